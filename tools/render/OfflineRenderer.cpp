#include "OfflineRenderer.h"
