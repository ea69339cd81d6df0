#pragma once

#include "effects/MultiModeFilter.h"
#include "effects/SmoothedButterworthLowPass.h"
#include "definitions/SharedDefinitions.h"
#include "definitions/TempoDivisions.h"
#include "spline/SplineEnvelope.h"
#include "spline/SplineParameterBlock.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <vector>

/** Quarter notes per cycle for each tempo index 0 to 13, in single precision (see g_tempo_divisions). */
extern const std::array<float, kNumTempoDivisions> tempoDivisions;

/** The tempo index whose division equals beats: exactly, or for a value worked out another way than
    the table's, within a millionth of it (thirds and sixths have no exact binary form); 0 when none
    does. */
int tempoIndexForBeats (float beats) noexcept;

/**
    One effect unit: plays user-drawn envelopes against the audio and lets them drive one kind of
    processing (gain, balance, filter cutoff or lo-fi). Multiband kinds split the signal into three
    bands that add up to the input and play one envelope per band.

    The envelope runs locked to the host's position, restarted by note-ons (looping or once), or free
    at a rate in Hz. Tables are rendered by the bands' SplineEnvelopes and adopted at block start.

    Threads: processBlock runs on the audio thread, which alone writes the playing state (positions,
    phases, smoothing, filters, band buffers). The processor's setters (message thread or a host
    thread) write the settings: the cycle length, the trigger mode, the band splits and the filter
    model, atomics the audio thread picks up at its next block, and the spline blocks, under the
    unit's lock, which the audio thread never takes; the envelopes hand new tables over to the audio
    thread (see SplineEnvelope).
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

    SplineEnvelopeBasedEffect (const SplineEnvelopeBasedEffect&) = delete;
    SplineEnvelopeBasedEffect& operator= (const SplineEnvelopeBasedEffect&) = delete;

    /** Processes the first numSamples samples of channels 0 to numChannels - 1 (1 or 2) in place.
        Audio thread; allocates nothing and takes only the envelopes' locks by try-lock. */
    void processBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int numSamples, int numChannels);

    /** Sets the kind (the "Filter" unit plays band 0's envelope squared). Message thread, before
        processing starts. */
    void setEffectType (EffectType type) noexcept;
    EffectType getEffectType() const noexcept { return effectType; }

    /** Number of bands the kind uses: 3 for the multiband kinds, else 1. */
    int getNumBands() const noexcept { return isMultibandKind (effectType) ? 3 : 1; }

    //==============================================================================================
    // Settings. The processor's setters write them (any thread but the audio thread); the audio
    // thread picks them up at its next block. Reads: any thread.

    /** The trigger mode (CycleMode). */
    void setCycleMode (int mode) noexcept { cycleMode = mode; }
    int getCycleMode() const noexcept { return cycleMode.load(); }

    /** Quarter notes per cycle in the tempo modes. */
    void setBeatsPerCycle (float beats) noexcept { beatsPerCycle = beats; }
    float getBeatsPerCycle() const noexcept { return beatsPerCycle.load(); }

    /** Requests the filter model (0 to 7) of both channels' filters. */
    void setFilterType (int type) noexcept;
    /** The model last requested, which a state saves. */
    int getFilterType() const noexcept { return filters[0].filterType.load(); }

    /** Stores new band-split frequencies when both are above 0; the split filters glide to them
        over 256 samples from the next block. */
    void setBandSplitFrequencies (float lowerHz, float upperHz);
    float getLowerBandSplitHz() const noexcept { return lowerBandSplitHz.load(); }
    float getUpperBandSplitHz() const noexcept { return upperBandSplitHz.load(); }

    /** Replaces a band's spline block (kSplineBlockSize values) under the unit's lock; the envelope
        is rendered by updateSplineEnvelope. Bands outside 0 to 2 are ignored. */
    void setSplineBlock (int band, const double* block);
    /** A copy of a band's spline block, taken under the unit's lock. */
    std::array<double, kSplineBlockSize> getSplineBlock (int band) const;

    //==============================================================================================
    // Envelopes and timing

    /** Renders the table of one band (0 to 2) or of every used band (-1) for the current cycle
        length; bands the kind does not use are ignored. Reads the blocks under the unit's lock.
        Any thread but the audio thread. */
    void updateSplineEnvelope (int band);

    /** The cycle length in samples: beatsPerCycle quarter notes at the host's tempo and sample rate,
        or 44100 in Free mode. */
    int getCycleLength() const noexcept;

    /** The cycle length in samples at a tempo, as getCycleLength (0 when there is none). */
    int cycleLengthAt (double bpm) const noexcept;

    /** True when a used band plays a table whose length differs from the cycle length the current
        tempo and sample rate give, and no render for that length is on its way, so that
        updateSplineEnvelope (-1) is due. Any thread; never blocks. */
    bool needsEnvelopeRefresh() const noexcept;

    /** For a host rendering offline, which waits for every block: renders the tables the tempo or
        sample rate made stale and waits until every used band plays a table of the length asked for,
        so that what comes out never depends on how fast the machine ran. Gives up after timeoutMs
        (the current tables keep playing) and returns whether the tables are current. Waits and may
        allocate: the audio thread only while the host renders offline, never in real time. */
    bool bringTablesUpToDate (int timeoutMs);

    /** A band's envelope (0 to 2). Any thread. */
    const SplineEnvelope& getEnvelope (int band) const noexcept { return envelopes[(size_t) juce::jlimit (0, kMaxBands - 1, band)]; }

    /** Position of a band in its cycle, 0 to 1, as of the last block (in Free mode the free-running
        phase of band 0), for the editor's display. Any thread. */
    float getDisplayPosition (int band) const noexcept;

    /** Asks for the split filters and the filters' upsamplers to be redesigned for a new sample rate
        at the start of the next block (no allocation). Any thread. */
    void setSampleRate (double sampleRate) noexcept { requestedSampleRate = sampleRate; }

    /** Clears non-numbers from the band buffers the kind uses. Not while processing. */
    void clearNonFiniteBandSamples() noexcept;

    /** Has the next processBlock clear non-numbers from the band buffers first. Any thread. */
    void requestBandBufferCleanUp() noexcept { bandCleanUpRequested = true; }

    //==============================================================================================
    // The playing state, to look at or set up between blocks (diagnostics and tests). Audio thread,
    // or while no block is processed.

    /** The sample of its table a band plays next. */
    int getPlayPosition (int band) const noexcept { return position[(size_t) band]; }
    /** Moves a band to a sample of its table, as a running cycle would have. */
    void setPlayPosition (int band, int sample) noexcept { position[(size_t) band] = sample; }
    /** A one-shot band that reached its end (and holds its last value). */
    bool hasFinished (int band) const noexcept { return finished[(size_t) band]; }
    /** A band's free-running phase, 0 to 1. */
    float getPhase (int band) const noexcept { return phase[(size_t) band]; }
    /** The gain the amp kinds last applied to a band's channel. */
    float getSmoothedGain (int band, int channel) const noexcept { return smoothedGain[band][channel]; }
    /** A band's buffer: the band's part of the last block. */
    juce::AudioBuffer<float>& getBandBuffer (int band) noexcept { return bandBuffers[(size_t) band]; }

    /** Has a band copy the envelope values it plays into destination from the next block on, one
        value per sample at the sample's index in the block: its table's value (for the Filter kind
        the squared one, before any kind's smoothing), Free mode's interpolated value, or a finished
        one-shot's held value. Samples the band does not play (before it has a table) are left as
        they are; null records nothing. The destination must hold a whole block and stay valid while
        set. For pictures of what a render did. */
    void setEnvelopeRecording (int band, float* destination) noexcept { recording[(size_t) juce::jlimit (0, kMaxBands - 1, band)] = destination; }

    /** The lock of the spline blocks, to hold while checking that the audio thread never waits on it. */
    const juce::CriticalSection& getSplineLock() const noexcept { return splineLock; }

private:
    void runEnvelope (int band, const juce::MidiBuffer& midi, int numSamples);
    void playSamples (int band, int& start, int n, int tableLength, const float* table, bool oneShot);

    /** Plays a block from a table of another length than the cycle, read with interpolation at
        the cycle's pace from startPhase (0 to 1). */
    void playAtCycleLength (int band, int n, int tableLength, int cycleLength, const float* table, double startPhase);
    void applyPendingSettings() noexcept;

    /** Copies n played envelope values to a band's recording, if it has one, from sample start. */
    void record (int band, int start, const float* values, int n) noexcept;
    /** Fills n samples of a band's recording, if it has one, from sample start with a held value. */
    void recordHeld (int band, int start, float value, int n) noexcept;
    void splitIntoBands (int numSamples, int numChannels) noexcept;

    /** Applies a stretch of the envelope (table[tablePosition ...]) to numSamples samples of both
        channels of a band buffer from startSample, according to the unit's kind. */
    void applySpecificEnvelope (juce::AudioBuffer<float>& bandBuffer, int startSample, int numSamples,
                                int tablePosition, int tableLength, const float* table, int band);

    /** Applies the constant value h (a finished one-shot's last value) to numSamples samples of both
        channels of a band buffer from startSample. */
    void applyHeldValue (juce::AudioBuffer<float>& bandBuffer, int startSample, int numSamples, float h, int band);

    // Which thread writes what: the settings' setters write the atomics and, under splineLock, the
    // blocks; everything else is the audio thread's (set up before processing starts).

    /** Guards splineParams: held by whoever writes a block and by updateSplineEnvelope while the
        envelopes read them. Never taken on the audio thread. Order: before the envelopes' locks. */
    mutable juce::CriticalSection splineLock;

    std::array<SplineEnvelope, kMaxBands> envelopes;
    std::array<std::array<double, kSplineBlockSize>, kMaxBands> splineParams {}; ///< under splineLock
    std::atomic<float> beatsPerCycle { 1.0f };        ///< setters
    std::atomic<float> lowerBandSplitHz { 400.0f };   ///< setters
    std::atomic<float> upperBandSplitHz { 4000.0f };  ///< setters
    std::atomic<int> cycleMode { kHostSynced };       ///< setters
    EffectType effectType = kAmp;                     ///< before processing starts
    const HostValues& host;
    const ParameterValue* params;
    std::function<void (int, int)> onRetrigger;

    // The audio thread's.
    float smoothedGain[kMaxBands][2] {};
    /** Lower split channel 0, upper split channel 0, lower split channel 1, upper split channel 1. */
    std::array<SmoothedButterworthLowPass, 4> splitFilters;
    std::array<int, kMaxBands> position {};
    std::array<float, kMaxBands> phase {};
    bool wasPlaying = false;
    std::array<juce::AudioBuffer<float>, kMaxBands> bandBuffers;
    std::array<bool, kMaxBands> finished {};
    std::array<MultiModeFilter, 2> filters;
    float smoothedBaseCutoff = 0.0f;
    std::array<std::vector<float>, 2> cutoffScratch;   ///< the "Filter" kind's cutoffs, per channel
    std::vector<float> freeRunEnvelope;
    int holdCounter[2] {};
    float heldSample[2] {};
    std::array<float*, kMaxBands> recording {};

    std::atomic<double> requestedSampleRate { 0.0 };             ///< any thread
    std::array<std::atomic<float>, kMaxBands> displayPosition {}; ///< the audio thread, after each block
    std::atomic<bool> bandCleanUpRequested { false };            ///< any thread sets, the audio thread clears
    double designedSampleRate = 0.0;
    float appliedLowerSplitHz = 400.0f;
    float appliedUpperSplitHz = 4000.0f;
};
