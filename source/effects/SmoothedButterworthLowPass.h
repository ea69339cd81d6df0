#pragma once

#include <emmintrin.h>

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

    /** Filters two channels at once, each through its own filter, in the two lanes of SIMD
        registers: the same samples as left.process (leftSamples, numSamples) and
        right.process (rightSamples, numSamples). Sample i of a channel is at samples[i * stride],
        so a pair can also be interleaved (the right channel's pointer one past the left's, stride
        2). Filters in mid-glide at different points run one after the other. Audio thread; never
        blocks. */
    static void processPair (SmoothedButterworthLowPass& left, SmoothedButterworthLowPass& right,
                             float* leftSamples, float* rightSamples, int numSamples, int stride = 1) noexcept;

    /** The steady recursion of two filters, the left one's in lane 0 of SSE registers and the
        right one's in lane 1, one sample at a time, for loops that do more work per sample (the
        recursion's latency then hides behind that work). Rounds as process() does. Made while
        neither filter glides (see canStep()); the filters' state is taken at construction and
        given back by finish(). Audio thread; never blocks. */
    class PairStepper
    {
    public:
        PairStepper (SmoothedButterworthLowPass& leftFilter, SmoothedButterworthLowPass& rightFilter) noexcept
            : left (leftFilter), right (rightFilter),
              b0 (_mm_set_pd (right.b0, left.b0)), b1 (_mm_set_pd (right.b1, left.b1)), b2 (_mm_set_pd (right.b2, left.b2)),
              a1 (_mm_set_pd (right.a1, left.a1)), a2 (_mm_set_pd (right.a2, left.a2)),
              s1 (_mm_set_pd (right.w1, left.w1)), s2 (_mm_set_pd (right.w2, left.w2))
        {
        }

        /** True when neither filter glides, so that a stepper can run them. */
        static bool canStep (const SmoothedButterworthLowPass& l, const SmoothedButterworthLowPass& r) noexcept
        {
            return l.glideRemaining == 0 && r.glideRemaining == 0;
        }

        /** Filters one sample of each channel (left in lane 0 of x, right in lane 1) and returns the
            two outputs rounded to float, in lanes 0 and 1. */
        __m128 step (__m128d x) noexcept
        {
            const auto w = _mm_sub_pd (_mm_sub_pd (x, _mm_mul_pd (a1, s1)), _mm_mul_pd (a2, s2));
            const auto y = _mm_add_pd (_mm_add_pd (_mm_mul_pd (b0, w), _mm_mul_pd (b1, s1)), _mm_mul_pd (b2, s2));
            s2 = s1;
            s1 = w;
            return _mm_cvtpd_ps (y);
        }

        /** Filters the floats in lanes 0 and 1 of x. */
        __m128 step (__m128 x) noexcept { return step (_mm_cvtps_pd (x)); }

        /** What process() does every kRecoveryInterval samples and at its end: a filter whose
            state is no longer finite starts again from silence; the other keeps its state. */
        void recover() noexcept
        {
            const auto zero = _mm_setzero_pd();
            const auto keep = _mm_and_pd (_mm_cmpeq_pd (_mm_sub_pd (s1, s1), zero), _mm_cmpeq_pd (_mm_sub_pd (s2, s2), zero));
            s1 = _mm_and_pd (s1, keep);
            s2 = _mm_and_pd (s2, keep);
        }

        /** Gives the state back to the two filters. */
        void finish() noexcept
        {
            left.w1 = _mm_cvtsd_f64 (s1);
            left.w2 = _mm_cvtsd_f64 (s2);
            right.w1 = _mm_cvtsd_f64 (_mm_unpackhi_pd (s1, s1));
            right.w2 = _mm_cvtsd_f64 (_mm_unpackhi_pd (s2, s2));
        }

    private:
        SmoothedButterworthLowPass& left;
        SmoothedButterworthLowPass& right;
        __m128d b0, b1, b2, a1, a2;
        __m128d s1, s2;
    };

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

    /** Advances a glide in progress by one step, redesigning for the cutoff it reaches. */
    void stepGlide() noexcept;

    /** process() on every stride-th sample. */
    void processStrided (float* samples, int numSamples, int stride) noexcept;

    int glideLength = kDefaultGlideLength;
    double sampleRate = 44100.0;
    double targetCutoff = 1000.0;
    double currentCutoff = 1000.0;
    double glideStep = 0.0;
    int glideRemaining = 0;

    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double w1 = 0.0, w2 = 0.0;
};
