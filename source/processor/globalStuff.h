#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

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

// Process-wide variables: one set per loaded plug-in module, shared (and overwritten) by every
// instance in the host process. Written by the processor, read by units, envelopes and the editor.
// Lock-free atomics: a reader that sees last block's value is fine, but the values are written on
// the audio thread while envelope threads and the editor read them.

/** Current sample rate in Hz. */
extern std::atomic<float> g_samplerate;
/** g_samplerate * (1 / 44100). */
extern std::atomic<float> g_samplerateFactor;
/** Host tempo in beats per minute, as last reported by the play head. */
extern std::atomic<double> g_bpm;
/** Host position in quarter notes, as last reported by the play head. */
extern std::atomic<double> g_ppqPosition;
/** Host transport is running. */
extern std::atomic<bool> g_isPlaying;
/** Block size last given to prepareToPlay. */
extern std::atomic<int> g_maxExpectedBlockSize;

/** The single-precision constant 1/44100 the sample-rate factor is computed with. */
constexpr float kInv44100 = 1.0f / 44100.0f;
