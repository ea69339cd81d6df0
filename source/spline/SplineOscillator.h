#pragma once

#include "spline/SplineParameterBlock.h"

#include <array>
#include <cstdint>

/** Renders the sixteen render records of a spline into an envelope table: n floats covering one cycle,
    sample 0 at x = 0, each holding the envelope value 1 - y. Linear segments are interpolated per
    sample; quadratic and cubic segments are evaluated as Bezier curves at five parameter steps per
    sample and held between steps. A render never writes outside out[0 ... n - 1], whatever the records
    hold, and never allocates.
*/
class SplineOscillator
{
public:
    /** Renders from source[0 ... 15], which the owner keeps current; the oscillator never writes it. */
    explicit SplineOscillator (const Osc4Data* source) noexcept;

    /** Renders n samples into out, which must hold at least n floats; n < 1 leaves out untouched.
        Any thread, but one render per oscillator at a time. */
    void calculateFullEnvelope (int n, float* out) noexcept;

    /** Refreshes the working copy from the source before a render. Same thread as the render. */
    void reset() noexcept;

    /** Replaces every point type of the working copy other than 0, 1, 2, 3 and 10 by 10. Same thread as
        the render. */
    void sanityCheckModulatedPoints() noexcept;

private:
    void renderLinear (const Osc4Data& p, const Osc4Data& q, int64_t h, int64_t d, int64_t n, float* out) const noexcept;
    void renderQuadratic (const Osc4Data& p, const Osc4Data& q, float diff, int64_t h, int64_t d, int64_t n, float* out) const noexcept;
    void renderCubic (const Osc4Data& p, const Osc4Data& q, float diff, int64_t h, int64_t d, int64_t n, float* out) const noexcept;

    const Osc4Data* source;
    std::array<Osc4Data, kNumSplineSlots> working {};
};
