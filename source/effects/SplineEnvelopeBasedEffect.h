#pragma once

#include "effects/MultiModeFilter.h"
#include "effects/SmoothedButterworthLowPass.h"
#include "definitions/SharedDefinitions.h"
#include "spline/SplineEnvelope.h"
#include "spline/SplineParameterBlock.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <vector>

/** Quarter notes per cycle for each tempo index 0 to 6: 1, 1/2, 1/3, 1/4, 2, 3 and 4. */
extern const std::array<float, 7> tempoDivisions;

/** The tempo index whose division equals beats exactly, or 0 when none does. */
int tempoIndexForBeats (float beats) noexcept;

/**
    One effect unit: plays user-drawn envelopes against the audio and lets them drive one kind of
    processing (gain, balance, filter cutoff or lo-fi). Multiband kinds split the signal into three
    bands that add up to the input and play one envelope per band.

    The envelope runs locked to the host's position, restarted by note-ons (looping or once), or free
    at a rate in Hz. Tables are rendered by the bands' SplineEnvelopes and adopted at block start.

    Threads: processBlock and applySpecificEnvelope run on the audio thread, which alone writes the
    playing state (positions, phases, smoothing, filters, band buffers). The editor and the state
    loader (message thread or a host thread) write beatsPerCycle, cycleMode, the band splits and the
    filter model, all atomics the audio thread picks up at its next block, and the spline blocks,
    under splineLock; the envelopes hand new tables over to the audio thread (see SplineEnvelope).
*/
class SplineEnvelopeBasedEffect
{
public:
    /** Number of band envelopes every unit owns; single-band kinds use band 0 only. */
    static constexpr int kMaxBands = 3;

    /** Builds a unit of kind "Amp" with the start values and split filters designed for the host's
        sample rate. params: the processor's 100 parameter values, read only. host: the processor's
        host values, which the unit, its envelopes and filters read; both must outlive the unit.
        onRetrigger: told the band a note restarted and the sample of the block it restarted at;
        called on the audio thread, so it must neither block nor allocate. */
    SplineEnvelopeBasedEffect (const ParameterValue* params, const HostValues& host,
                               std::function<void (int band, int sampleInBlock)> onRetrigger);

    /** Processes the first numSamples samples of channels 0 to numChannels - 1 (1 or 2) in place.
        Audio thread; allocates nothing and takes only the envelopes' locks by try-lock. */
    void processBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int numSamples, int numChannels);

    /** Renders the table of one band (0 to 2) or of every used band (-1) for the current cycle
        length; bands the kind does not use are ignored. Reads the blocks under splineLock.
        Any thread but the audio thread. */
    void updateSplineEnvelope (int band);

    /** Stores new band-split frequencies when both are above 0; the split filters glide to them
        over 256 samples from the next block. Any thread. */
    void setBandSplitFrequencies (float lowerHz, float upperHz);

    /** Applies a stretch of the envelope (table[tablePosition ...]) to numSamples samples of both
        channels of a band buffer from startSample, according to the unit's kind. Audio thread. */
    void applySpecificEnvelope (juce::AudioBuffer<float>& bandBuffer, int startSample, int numSamples,
                                int tablePosition, int tableLength, const float* table, int band);

    /** Applies the constant value h (a finished one-shot's last value) to numSamples samples of both
        channels of a band buffer from startSample. Audio thread. */
    void applyHeldValue (juce::AudioBuffer<float>& bandBuffer, int startSample, int numSamples, float h, int band);

    /** The cycle length in samples: beatsPerCycle quarter notes at the host's tempo and sample rate,
        or 44100 in Free mode. */
    int getCycleLength() const noexcept;

    /** Number of bands the kind uses: 3 for the multiband kinds, else 1. */
    int getNumBands() const noexcept { return isMultibandKind (effectType) ? 3 : 1; }

    /** Sets the kind. Message thread, before processing starts. */
    void setEffectType (EffectType type) noexcept { effectType = type; }

    /** Requests the filter model (0 to 7) of both channels' filters. Any thread. */
    void setFilterType (int type) noexcept;

    /** Asks for the split filters and the filters' upsamplers to be redesigned for a new sample rate
        at the start of the next block (no allocation). Any thread. */
    void setSampleRate (double sampleRate) noexcept { requestedSampleRate = sampleRate; }

    /** True when a used band plays a table whose length differs from the cycle length the current
        tempo and sample rate give, so that updateSplineEnvelope (-1) is due. Any thread; never blocks. */
    bool needsEnvelopeRefresh() const noexcept;

    /** Position of a band in its cycle, 0 to 1, as of the last block (in Free mode the free-running
        phase of band 0), for the editor's display. Any thread. */
    float getDisplayPosition (int band) const noexcept;

    /** Clears non-numbers from the band buffers the kind uses. Not while processing. */
    void clearNonFiniteBandSamples() noexcept;

    /** Has the next processBlock clear non-numbers from the band buffers first. Any thread. */
    void requestBandBufferCleanUp() noexcept { bandCleanUpRequested = true; }

    /** Guards splineParams: held by whoever writes a block (the state loader, the editor) and by
        updateSplineEnvelope while the envelopes read them. Never taken on the audio thread. Order:
        before the envelopes' locks. */
    juce::CriticalSection splineLock;

    //==============================================================================================
    std::array<SplineEnvelope, kMaxBands> envelopes;
    std::array<std::array<double, kSplineBlockSize>, kMaxBands> splineParams {};
    std::atomic<float> beatsPerCycle { 1.0f };
    float smoothedGain[kMaxBands][2] {};
    std::atomic<float> lowerBandSplitHz { 400.0f };
    std::atomic<float> upperBandSplitHz { 4000.0f };
    /** Lower split channel 0, upper split channel 0, lower split channel 1, upper split channel 1. */
    std::array<SmoothedButterworthLowPass, 4> splitFilters;
    std::array<int, kMaxBands> position {};
    std::array<float, kMaxBands> phase {};
    bool wasPlaying = false;
    std::array<juce::AudioBuffer<float>, kMaxBands> bandBuffers;
    EffectType effectType = kAmp;
    std::array<bool, kMaxBands> finished {};
    const HostValues& host;
    std::array<MultiModeFilter, 2> filters;
    const ParameterValue* params;
    std::atomic<int> cycleMode { kHostSynced };
    std::function<void (int, int)> onRetrigger;
    float smoothedBaseCutoff = 0.0f;
    std::vector<float> cutoffScratch;
    std::vector<float> freeRunEnvelope;
    int holdCounter[2] {};
    float heldSample[2] {};

private:
    void runEnvelope (int band, const juce::MidiBuffer& midi, int numSamples);
    void playSamples (int band, int& start, int n, int tableLength, const float* table, bool oneShot);
    void applyPendingSettings() noexcept;
    void splitIntoBands (int numSamples, int numChannels) noexcept;

    std::atomic<double> requestedSampleRate { 0.0 };
    std::array<std::atomic<float>, kMaxBands> displayPosition {}; // written by the audio thread after each block
    std::atomic<bool> bandCleanUpRequested { false };
    double designedSampleRate = 0.0;
    float appliedLowerSplitHz = 400.0f;
    float appliedUpperSplitHz = 4000.0f;
};
