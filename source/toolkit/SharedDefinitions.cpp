/*
 * Defines the display-name tables and the playback state shared across the program. The table
 * sizes are constants, so a name left out of a list would become a null pointer, not a compile
 * error.
 */
#include "toolkit/SharedDefinitions.h"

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

// Each value is atomic by itself; reading two gives no common snapshot.
std::atomic<float> g_samplerate { 44100.0f };
std::atomic<float> g_samplerateFactor { 1.0f };
std::atomic<double> g_bpm { 120.0 };
std::atomic<double> g_ppqPosition { 0.0 };
std::atomic<bool> g_isPlaying { false };
std::atomic<int> g_maxExpectedBlockSize { 4096 };
