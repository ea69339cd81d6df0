/*
 * Holds the display names that callers look up by effect kind, filter model and trigger mode, so
 * each table's order must follow that numbering.
 */
#include "definitions/SharedDefinitions.h"

const std::array<const char*, kNumEffectTypes> g_effect_types {
    "Amp", "M.Band amp", "Filter", "Pan", "M.Band pan", "LoFi"
};

const std::array<const char*, kNumFilterTypes> g_filter_types {
    "Transistor ladder", "K 2pole", "Diode ladder", "SVF 2p low pass",
    "SVF 2p high pass", "SVF 2p band pass", "SVF notch", "SVF Peak"
};

const std::array<const char*, kNumCycleModes> g_cycle_modes {
    "Host synced", "Note trig. loop", "Note trig. 1 shot", "Free"
};
