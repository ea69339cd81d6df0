#pragma once

// What every layer shares: the effect kinds, filter models and trigger modes with their names, the
// parameter indices, the block size limit, and the host values each instance keeps. Plain C++ and
// atomics only, so the spline model and the effect units can use it without the processor.

#include <array>
#include <atomic>

/** The kind of processing an effect unit does; also its index in the processor. */
enum EffectType
{
    kAmp = 0,
    kMultibandAmp = 1,
    kFilter = 2,
    kPan = 3,
    kMultibandPan = 4,
    kLoFi = 5
};

/** Number of effect units, one per EffectType. */
constexpr int kNumEffectTypes = 6;

/** Display names of the effect kinds, indexed by EffectType. */
extern const std::array<const char*, kNumEffectTypes> g_effect_types;

/** Number of filter models of the multi-mode filter. */
constexpr int kNumFilterTypes = 8;

/** Display names of the filter models, indexed by model number. */
extern const std::array<const char*, kNumFilterTypes> g_filter_types;

/** A unit's trigger mode. */
enum CycleMode
{
    kHostSynced = 0,
    kNoteTriggeredLoop = 1,
    kNoteTriggeredOneShot = 2,
    kFree = 3
};

/** Number of trigger modes. */
constexpr int kNumCycleModes = 4;

/** Display names of the trigger modes, indexed by CycleMode. */
extern const std::array<const char*, kNumCycleModes> g_cycle_modes;

/** True for the kinds that split the signal into three bands. */
inline bool isMultibandKind (int kind) noexcept { return kind == kMultibandAmp || kind == kMultibandPan; }

/** Largest block the processor works on; longer blocks pass through unprocessed. */
constexpr int kMaxBlockSize = 8192;

/** Number of host parameters; their indices are fixed. */
constexpr int kNumParams = 100;

/** Indices of the parameters that have a meaning. */
enum ParamIndex
{
    kParamChoiceCache = 0,     ///< the page's choices store their value here
    kParamMix = 1,             ///< wet/dry mix
    kParamEnvelopeRefresh = 2, ///< setting it makes every envelope re-check its table
    kParamKindShown = 3,       ///< the kind the page shows
    kParamResonance = 4,       ///< "Filter": resonance
    kParamFilterType = 5,      ///< text only: the filter model
    kParamDrive = 6,           ///< "Filter": drive
    kParamMakeUp = 9,          ///< wet gain, 2 x value
    kParamBaseCutoff = 10,     ///< "Filter": base cutoff
    kParamBitCrush = 11,       ///< "LoFi": bit crush
    kParamRateReduction = 12,  ///< "LoFi": rate reduction
    kParamFreeRate = 13        ///< Free mode rate: value^2 x 100 cycles per second
};

/** The parameter values as the audio thread reads them: 100 atomics, each within [0, 1]. */
using ParameterValue = std::atomic<double>;

/** The single-precision constant 1/44100 the sample-rate factor is computed with. */
constexpr float kInv44100 = 1.0f / 44100.0f;

/**
    What the host tells one plug-in instance about time. Each processor owns one and hands it to its
    units, envelopes and filters: hosts run several instances in one process, often on parallel
    threads, and give tracks different positions, so these values are never shared between
    instances. The processor writes them (prepareToPlay on the message thread, the play head at each
    block on the audio thread); anyone reads them. Atomics: a reader that sees last block's value is
    fine.
*/
struct HostValues
{
    std::atomic<float> sampleRate { 44100.0f };     ///< Hz
    std::atomic<float> sampleRateFactor { 1.0f };   ///< sampleRate * (1 / 44100)
    std::atomic<double> bpm { 120.0 };              ///< tempo the play head last reported
    std::atomic<double> paceRatio { 1.0 };          ///< the pace the beat position moves at over bpm (see HostPositionTracker)
    std::atomic<double> ppqPosition { 0.0 };        ///< quarter notes at the start of the block being processed
    std::atomic<bool> isPlaying { false };          ///< the host's transport runs
    std::atomic<int> maxExpectedBlockSize { 4096 }; ///< block size last given to prepareToPlay

    /** Sets the sample rate and its factor together. */
    void setSampleRate (float rate) noexcept
    {
        sampleRate = rate;
        sampleRateFactor = rate * kInv44100;
    }

    /** 44.1 kHz, 120 BPM, stopped at 0: what parts made without an owner read (previews, tests).
        Nobody writes it. */
    static const HostValues& defaults() noexcept
    {
        static const HostValues values;
        return values;
    }
};
