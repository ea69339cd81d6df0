#include "RenderOptions.h"
