#pragma once

// The shared enumerations, parameter indices and process-wide host values, under the name the
// processor and the editor know them by.
#include "definitions/SharedDefinitions.h"
