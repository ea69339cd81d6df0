#pragma once

#include "effects/SmoothedButterworthLowPass.h"
#include "definitions/SharedDefinitions.h"

#include <atomic>

/**
    The resonant filter of the "Filter" effect kind, one instance per channel, with eight models:

    0 "Transistor ladder", 1 "K 2pole", 2 "Diode ladder" (non-linear low-passes) and the five outputs
    of a linear two-pole state-variable filter: 3 low pass, 4 high pass, 5 band pass, 6 notch, 7 peak.

    The cutoff is normalised, 0 to 1 (1 is about 20 kHz for the state-variable models), and given per
    sample (filterBlock) or once per block (filterStaticBlock); resonance and drive are 0 to 1. Up to
    80 kHz the filter runs at twice the sample rate: the input is zero-stuffed, smoothed by a
    Butterworth low-pass at 22 kHz (the upsampler) and, after the model, each pair of double-rate
    samples is summed back into one. Work is done in chunks of at most 128 input samples so the
    double-rate scratch buffers live on the stack.

    Non-finite input: the model states are checked after every chunk and cleared when they are no
    longer finite, and the upsampler recovers the same way, so one bad sample cannot silence the
    filter for good.

    Model changes: the owner sets filterType and then typeChanged (or calls setFilterType()) from any
    thread; the audio thread applies the change at the start of its next block, and the new model
    starts from a zeroed state. The states of all models are held inline, so neither processing nor
    a model change allocates.

    The sample rate of the owner's host values decides between the oversampled and the plain path at
    every call; the upsampler is designed for twice that rate at construction and again by
    setSampleRate().

    Stereo: filterBlockPair() and filterStaticBlockPair() run the filters of two channels together,
    the left one's state in one lane of SSE registers and the right one's in the other. The models
    are written once as templates on the sample type (float, or FloatPair for two lanes), so a pair
    gives the same samples as the two filters one after the other.
*/
class MultiModeFilter
{
public:
    /** Largest number of input samples processed in one go; double-rate scratch is twice this. */
    static constexpr int kChunkSize = 128;

    /** Highest sample rate (Hz) at which the filter runs at twice the rate. */
    static constexpr float kMaxOversampledRate = 80000.0f;

    /** Cutoff of the upsampler's smoothing low-pass, in Hz. */
    static constexpr double kUpsamplerCutoffHz = 22000.0;

    /** Glide length of the upsampler's low-pass, in samples. */
    static constexpr int kUpsamplerGlideLength = 16;

    /** Number of filter models. */
    static constexpr int kNumModels = 8;

    /** Least damping of the state-variable models (that of resonance 0.999): at resonance 1 they ring
        at a bounded level instead of growing without limit. */
    static constexpr float kMinSvfDamping = 0.001f;

    /** Highest cutoff of the state-variable models, in Hz at their 44.1 kHz design rate. */
    static constexpr float kMaxSvfCutoffHz = 0.49f * 44100.0f;

    /** Model numbers, as stored in filterType. */
    enum Model
    {
        transistorLadder = 0,
        twoPole = 1,
        diodeLadder = 2,
        svfLowPass = 3,
        svfHighPass = 4,
        svfBandPass = 5,
        svfNotch = 6,
        svfPeak = 7
    };

    /** Coefficients and integrators of the state-variable models. */
    struct SvfState
    {
        float cutoffHz = 1000.0f;     ///< last cutoff, Hz at the fixed design rate
        float q = 1.0f;               ///< quality factor
        float sampleRate = 44100.0f;  ///< fixed design rate of the coefficient
        float g = 1.0f;               ///< tan (pi * cutoffHz / sampleRate)
        float r = 1.0f;               ///< damping, 0.5 / q
        float ic1 = 0.0f;             ///< first integrator
        float ic2 = 0.0f;             ///< second integrator
    };

    /** Builds the "Transistor ladder" model and designs the upsampler for twice the host's sample
        rate. host: the owner's host values, which must outlive the filter. */
    explicit MultiModeFilter (const HostValues& host = HostValues::defaults()) noexcept;

    /** Redesigns the upsampler for twice sampleRate (Hz) without allocating; its signal state is
        kept (call reset() to clear it). Not concurrently with processing. */
    void setSampleRate (double sampleRate) noexcept;

    /** Clears the current model's state, the upsampler's state and the remembered cutoff; the
        model stays. Not concurrently with processing. */
    void reset() noexcept;

    /** Requests model newType (0 to 7; other values leave only the drive gains); applied at the
        start of the next block. Any thread. */
    void setFilterType (int newType) noexcept;

    /** Clears typeChanged and replaces the model state by a zeroed one of filterType (none for a
        number outside 0 to 7). Audio thread, or before processing starts. */
    void switchType() noexcept;

    /** Filters n samples in place with one normalised cutoff per sample, oversampled by two up to
        80 kHz. Audio thread; never blocks or allocates. */
    void filterBlock (float* samples, int n, const float* cutoff, float resonance, float drive) noexcept;

    /** Filters n samples in place with one normalised cutoff for all of them, on the same
        oversampled or plain path as filterBlock. The remembered per-sample cutoff is not touched.
        Audio thread; never blocks or allocates. */
    void filterStaticBlock (float* samples, int n, float cutoff, float resonance, float drive) noexcept;

    /** Filters two channels at once, left through the filter `left` and right through `right`,
        each exactly as its own filterBlock would, in the two lanes of SIMD registers. Both filters
        must read the same host values. A pending model change of either is applied at the start
        of the call; while the two run different models they are processed one after the other.
        Audio thread; never blocks or allocates. */
    static void filterBlockPair (MultiModeFilter& left, MultiModeFilter& right, float* leftSamples, float* rightSamples,
                                 int n, const float* leftCutoff, const float* rightCutoff, float resonance, float drive) noexcept;

    /** As filterBlockPair with one normalised cutoff per channel for the whole block, each channel
        as its filter's filterStaticBlock would. Audio thread; never blocks or allocates. */
    static void filterStaticBlockPair (MultiModeFilter& left, MultiModeFilter& right, float* leftSamples, float* rightSamples,
                                       int n, float leftCutoff, float rightCutoff, float resonance, float drive) noexcept;

    /** Runs the model over n samples at the rate they are given, with one model cutoff per sample
        (already scaled for that rate), including the drive gains. Audio thread. */
    void filterBlockInternal (float* samples, int n, const float* cutoff, float resonance, float drive) noexcept;

    /** As filterBlockInternal with one model cutoff for all n samples; the coefficient is computed
        once per call. Audio thread. */
    void filterStaticBlockInternal (float* samples, int n, float cutoff, float resonance, float drive) noexcept;

    /** The double-rate smoothing low-pass, for callers that oversample around the Internal calls. */
    SmoothedButterworthLowPass& getUpsampler() noexcept { return upsampler; }

    /** Factor that turns a normalised cutoff into the model cutoff at a sample rate:
        22050 / rate on the oversampled path (0.5 at 44.1 kHz), 44100 / rate otherwise. */
    static float modelCutoffScale (float sampleRate) noexcept;

    /** True when a block at this sample rate is processed at twice the rate. */
    static bool isOversampled (float sampleRate) noexcept { return sampleRate <= kMaxOversampledRate; }

    /** The model whose state exists (the one that runs), or -1 for none. */
    int getActiveModel() const noexcept { return activeModel; }

    /** The state-variable record while one of models 3 to 7 is active, else null. */
    const SvfState* getSvfState() const noexcept;

    /** Set (after filterType) to have the audio thread switch models at its next block. */
    std::atomic<bool> typeChanged { false }; // set by setFilterType (any thread), cleared by the audio thread

    /** Requested model number, 0 to 7. */
    std::atomic<int> filterType { transistorLadder }; // written by setFilterType (any thread)

private:
    const HostValues* host;

    // The models' states, as templates on the sample type: float for one channel, FloatPair for
    // two channels in SIMD lanes.
    template <typename Value>
    struct LadderLanes
    {
        Value x1 {}, s1 {}, s2 {}, s3 {}, s4 {};
    };

    template <typename Value>
    struct TwoPoleLanes
    {
        Value s0 {}, s1 {};
    };

    template <typename Value>
    struct DiodeLanes
    {
        Value s0 {}, s1 {}, s2 {}, s3 {};
    };

    template <typename Value>
    struct SvfLanes
    {
        Value ic1 {}, ic2 {};
    };

    using LadderState = LadderLanes<float>;
    using TwoPoleState = TwoPoleLanes<float>;
    using DiodeState = DiodeLanes<float>;

    /** Clears the model states when a non-finite input has made them non-finite, so that the filter
        recovers as soon as its input is finite again. Run after every chunk. */
    void clearStateIfNotFinite() noexcept;

    template <bool perSampleCutoff>
    void processFrame (float* samples, int n, const float* cutoffs, float staticCutoff,
                       float resonance, float drive) noexcept;

    /** Applies pending model changes to both, and tells whether they can run as a pair. */
    static bool preparePair (MultiModeFilter& left, MultiModeFilter& right) noexcept;

    /** Filters m frames (at most kChunkSize) of a pair, oversampled or not, with the chunk's model
        cutoffs interleaved (perSampleCutoff: two frames per input frame when oversampled) or one
        model cutoff per channel. */
    template <bool perSampleCutoff>
    static void runPairChunk (MultiModeFilter& left, MultiModeFilter& right, float* leftSamples, float* rightSamples,
                              int m, bool oversampled, const float* cutoffs, float leftCutoff, float rightCutoff,
                              float resonance, float drive) noexcept;

    /** processFrame for a pair: runs the model over n frames, reading frame i's input (left and
        right, before the drive gain) from input (i) and writing the output frames interleaved
        into frames. */
    template <bool perSampleCutoff, typename Input>
    static void processPairFrame (MultiModeFilter& left, MultiModeFilter& right, float* frames, int n,
                                  const float* cutoffs, float leftCutoff, float rightCutoff,
                                  float resonance, float drive, Input&& input) noexcept;

    int activeModel = -1;
    LadderState ladderState;
    TwoPoleState twoPoleState;
    SvfState svfState;
    DiodeState diodeState;

    SmoothedButterworthLowPass upsampler;
    float previousCutoff = 0.0f;
};
