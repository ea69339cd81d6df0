#pragma once

#include <string>

/** Number of host parameters; their indices are fixed. */
constexpr int kNumParams = 100;

/** Indices of the parameters that have a meaning. */
enum ParamIndex
{
    kParamChoiceCache = 0,   ///< the page's choices store their value here
    kParamMix = 1,           ///< wet/dry mix
    kParamEnvelopeRefresh = 2, ///< setting it makes every envelope re-check its table
    kParamKindShown = 3,     ///< the kind the page shows
    kParamResonance = 4,     ///< "Filter": resonance
    kParamFilterType = 5,    ///< text only: the filter model
    kParamDrive = 6,         ///< "Filter": drive
    kParamMakeUp = 9,        ///< wet gain, 2 x value
    kParamBaseCutoff = 10,   ///< "Filter": base cutoff
    kParamBitCrush = 11,     ///< "LoFi": bit crush
    kParamRateReduction = 12,///< "LoFi": rate reduction
    kParamFreeRate = 13      ///< Free mode rate: value^2 x 100 cycles per second
};

/** The name the host shows for a parameter: "mix", "resonance", "filter type", "make up" or "not used". */
const char* getParameterNameFor (int index) noexcept;

/** The value a parameter has in the built-in preset, which hosts offer as its default. */
float getParameterDefault (int index) noexcept;

/** The text form of a parameter value, as the host and the editor show it. */
std::string paramToString (int index, float value);
