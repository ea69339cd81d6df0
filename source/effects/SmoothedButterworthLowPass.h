#pragma once

/**
    A second-order Butterworth low-pass for one channel: a single biquad in direct form II whose
    cutoff changes glide linearly from the old to the new value over a fixed number of samples,
    the coefficients being redesigned for every sample of the glide.

    The design uses the bilinear transform with pre-warping, so the response is exactly 3 dB down
    at the cutoff at any sample rate. Coefficients and state are double precision; samples are
    float. All members are plain values: nothing here allocates, and every call may be made on the
    audio thread. An instance is not shared between threads.

    Typical use: construct with a glide length and an initial design, call setCutoff() when the
    cutoff moves (it glides), setup() or setSampleRate() when the sample rate changes (redesigns at
    once, without a glide), reset() to clear the signal state, process() per block.
*/
class SmoothedButterworthLowPass
{
public:
    /** Glide length of a default-constructed filter, in samples. */
    static constexpr int kDefaultGlideLength = 256;

    /** process() checks its state for non-finite values this often, in samples. */
    static constexpr int kRecoveryInterval = 64;

    /** A filter at 44.1 kHz with a 1 kHz cutoff and a 256-sample glide. */
    SmoothedButterworthLowPass() noexcept;

    /** A filter designed for sampleRate (Hz) and cutoffHz, gliding over glideLengthSamples
        samples (values below 1 make cutoff changes immediate). */
    SmoothedButterworthLowPass (int glideLengthSamples, double sampleRate, double cutoffHz) noexcept;

    /** Redesigns at once for a new sample rate and cutoff: any glide in progress ends, the signal
        state is kept. The cutoff is held inside (0, 0.49 x sampleRate) so that the filter stays
        stable. Any thread that owns the filter; never allocates. */
    void setup (double sampleRate, double cutoffHz) noexcept;

    /** Redesigns at once for a new sample rate, keeping the target cutoff; see setup(). */
    void setSampleRate (double sampleRate) noexcept;

    /** Starts a glide from the cutoff in effect now to cutoffHz over the glide length. Setting the
        cutoff that is already the target changes nothing. Audio thread; never blocks. */
    void setCutoff (double cutoffHz) noexcept;

    /** Clears the signal state (the design and any glide are kept). */
    void reset() noexcept;

    /** Filters one sample, advancing a glide in progress by one step. Audio thread; never blocks. */
    float processSample (float x) noexcept;

    /** Filters numSamples samples in place. After non-finite input the state is cleared at the next
        check, every kRecoveryInterval samples. Audio thread; never blocks. */
    void process (float* samples, int numSamples) noexcept;

    /** The sample rate of the design, in Hz. */
    double getSampleRate() const noexcept { return sampleRate; }

    /** The cutoff the filter is at or gliding towards, in Hz. */
    double getCutoff() const noexcept { return targetCutoff; }

    /** The cutoff the current coefficients were designed for, in Hz (moves during a glide). */
    double getCurrentCutoff() const noexcept { return currentCutoff; }

    /** True while a glide is in progress. */
    bool isGliding() const noexcept { return glideRemaining > 0; }

    /** The glide length in samples. */
    int getGlideLength() const noexcept { return glideLength; }

private:
    void design (double cutoffHz) noexcept;

    int glideLength = kDefaultGlideLength;
    double sampleRate = 44100.0;
    double targetCutoff = 1000.0;
    double currentCutoff = 1000.0;
    double glideStep = 0.0;
    int glideRemaining = 0;

    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double w1 = 0.0, w2 = 0.0;
};
