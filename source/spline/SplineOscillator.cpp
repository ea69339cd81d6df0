#include "spline/SplineOscillator.h"

#include <algorithm>
#include <cmath>

namespace
{
/** Number of Bezier parameter steps per table sample of a curve segment. */
constexpr int64_t kStepsPerSample = 5;

/** The truncated sample count of a segment. A well-formed spline never gives more than n (its x
    difference is at most 1) nor less than 0; anything outside [-n, n], NaN included, comes from a
    malformed block and is clamped so that lengths, positions and step counts stay bounded. */
int64_t truncateSegmentLength (float samples, int64_t n) noexcept
{
    if (! (samples > static_cast<float> (-n)))
        return std::isnan (samples) ? 0 : -n;

    if (samples >= static_cast<float> (n))
        return n;

    return static_cast<int64_t> (samples);
}

/** Last sample index a curve step at horizontal position x reaches, clamped to `limit` so that a
    runaway position never overflows; x is known to be >= 0. */
int64_t lastReachedSample (float x, int64_t limit) noexcept
{
    return x >= static_cast<float> (limit) ? limit : static_cast<int64_t> (x);
}

/*  Curve segments are sampled at S = 5h parameter steps t = i / S. Step i has the horizontal position
    X(t) in samples from the segment's start; it writes its value to every sample k from the first one
    not yet written up to trunc(X), so each sample takes the value of the first step whose position
    reaches it, and a position that runs backwards rewrites nothing.

    renderCurveDirect does exactly that, step by step. renderCurveFast gives the same table in three
    passes that keep the per-step work free of unpredictable branches: positions of a batch of steps
    (vectorisable), then the first step that reaches each sample (a running maximum, writing step
    numbers into the table), then the values per sample from their step numbers (vectorisable). */

constexpr int kStepBatch = 256;

/** Largest segment the fast path takes: step numbers must be exact in single precision. */
constexpr int64_t kMaxFastSegment = (int64_t { 1 } << 24) / kStepsPerSample - 1;

template <typename PositionFn, typename ValueFn>
void renderCurveDirect (int64_t h, int64_t first, int64_t end, float* seg, PositionFn position, ValueFn value) noexcept
{
    const int64_t steps = kStepsPerSample * h;
    const auto stepsAsFloat = static_cast<float> (steps);
    int64_t next = 0;

    for (int64_t i = 0; i <= steps && next < end; ++i)
    {
        const float t = static_cast<float> (i) / stepsAsFloat;
        const float u = 1.0f - t;
        const float x = position (t, u);

        if (x >= static_cast<float> (next))
        {
            const int64_t last = lastReachedSample (x, end);
            const float v = value (t, u);

            for (int64_t k = std::max (next, first); k <= last && k < end; ++k)
                seg[k] = v;

            next = last + 1;
        }
    }
}

template <typename PositionFn, typename ValueFn>
void renderCurveFast (int64_t h, int64_t end, float* seg, PositionFn position, ValueFn value) noexcept
{
    const auto steps = static_cast<int32_t> (kStepsPerSample * h);
    const auto stepsAsFloat = static_cast<float> (steps);
    const auto endAsFloat = static_cast<float> (end);
    const auto endAsInt = static_cast<int32_t> (end);

    int32_t reach[kStepBatch];
    int32_t next = 0;     // samples [0, next) hold the number of the step that reached them first
    int32_t converted = 0; // samples [0, converted) hold their values

    for (int32_t base = 0; base <= steps && next < endAsInt; base += kStepBatch)
    {
        const int32_t count = std::min (kStepBatch, steps + 1 - base);

        // Pass 1: one past the last sample each step reaches, trunc(X) + 1 clamped to [0, end];
        // a position below 0 (or not a number) reaches nothing.
        for (int32_t j = 0; j < count; ++j)
        {
            const float t = static_cast<float> (base + j) / stepsAsFloat;
            const float x = position (t, 1.0f - t);
            const float clamped = x >= 0.0f ? std::min (x, endAsFloat) : -1.0f;
            reach[j] = std::min (static_cast<int32_t> (clamped) + 1, endAsInt);
        }

        // Pass 2: the running maximum of the reach is the first unwritten sample. Each step stores its
        // number at that sample whether or not it reaches it; a step that does not is overwritten by
        // the later one that does (the last step reaches the end, which the caller has checked).
        for (int32_t j = 0; j < count && next < endAsInt; ++j)
        {
            const auto stepNumber = static_cast<float> (base + j);
            seg[next] = stepNumber;

            if (reach[j] > next + 1)
                std::fill (seg + next + 1, seg + reach[j], stepNumber);

            next = std::max (next, reach[j]);
        }

        // Pass 3: samples before `next` are final: turn their step numbers into values.
        for (int32_t k = converted; k < next; ++k)
        {
            const float t = seg[k] / stepsAsFloat;
            seg[k] = value (t, 1.0f - t);
        }

        converted = next;
    }
}

template <typename PositionFn, typename ValueFn>
void renderCurve (int64_t h, int64_t d, int64_t n, float* out, PositionFn position, ValueFn value) noexcept
{
    // Only the part of the segment inside the table is written; h = 0 has no samples (and its only
    // step would have t = 0 / 0).
    const int64_t first = std::max<int64_t> (0, -d);
    const int64_t end = std::min (h, n - d);

    if (h <= 0 || first >= end)
        return;

    // The fast path relies on the final step (t = 1) reaching the end of the segment, as it does for
    // every curve with finite points.
    if (first == 0 && h <= kMaxFastSegment && position (1.0f, 0.0f) >= static_cast<float> (end))
        renderCurveFast (h, end, out + d, position, value);
    else
        renderCurveDirect (h, first, end, out + d, position, value);
}
} // namespace

SplineOscillator::SplineOscillator (const Osc4Data* sourceRecords) noexcept
    : source (sourceRecords)
{
    reset();
}

void SplineOscillator::reset() noexcept
{
    if (source != nullptr)
        std::copy (source, source + kNumSplineSlots, working.begin());

    sanityCheckModulatedPoints();
}

void SplineOscillator::sanityCheckModulatedPoints() noexcept
{
    for (auto& record : working)
    {
        switch (record.type)
        {
            case toInt (SplinePointType::Start):
            case toInt (SplinePointType::Linear):
            case toInt (SplinePointType::Quadratic):
            case toInt (SplinePointType::Cubic):
            case toInt (SplinePointType::NoPoint):
                break;
            default:
                record.type = toInt (SplinePointType::NoPoint);
                break;
        }
    }
}

void SplineOscillator::calculateFullEnvelope (int n, float* out) noexcept
{
    if (n < 1 || out == nullptr)
        return;

    reset();

    // Samples no segment reaches (a block with no segment, or one whose segments run backwards)
    // hold the start height, never what the table held before.
    std::fill (out, out + n, working[0].y);

    const auto total = static_cast<int64_t> (n);
    const auto nAsFloat = static_cast<float> (n);
    int64_t d = 0; // first sample not yet written; may leave [0, n] for malformed blocks

    for (int l = 1; l < kNumSplineSlots; ++l)
    {
        const Osc4Data& p = working[static_cast<size_t> (l - 1)];
        const Osc4Data& q = working[static_cast<size_t> (l)];

        if (q.type == toInt (SplinePointType::NoPoint) || q.type == toInt (SplinePointType::Start))
            break;

        const float diff = q.x - p.x;
        const int64_t h = truncateSegmentLength (diff * nAsFloat, total);

        if (q.type == toInt (SplinePointType::Linear))
            renderLinear (p, q, h, d, total, out);
        else if (q.type == toInt (SplinePointType::Quadratic))
            renderQuadratic (p, q, diff, h, d, total, out);
        else
            renderCubic (p, q, diff, h, d, total, out);

        d += h;
    }

    for (int i = 0; i < n; ++i)
        out[i] = 1.0f - out[i];

    if (d > 0 && d < total)
        std::fill (out + d, out + total, out[d - 1]);
}

void SplineOscillator::renderLinear (const Osc4Data& p, const Osc4Data& q, int64_t h, int64_t d, int64_t n,
                                     float* out) const noexcept
{
    const int64_t steps = h < 1 ? 1 : h;
    const auto stepsAsFloat = static_cast<float> (steps);
    const auto startY = static_cast<double> (p.y);

    // Only the part of the segment that lies inside the table is written.
    const int64_t first = std::max<int64_t> (0, -d);
    const int64_t end = std::min (steps, n - d);

    for (int64_t m = first; m < end; ++m)
    {
        const float s = static_cast<float> (m) / stepsAsFloat;
        const float towardsEnd = s * q.y;
        out[d + m] = static_cast<float> (static_cast<double> (towardsEnd) + (1.0 - static_cast<double> (s)) * startY);
    }
}

void SplineOscillator::renderQuadratic (const Osc4Data& p, const Osc4Data& q, float diff, int64_t h, int64_t d,
                                        int64_t n, float* out) const noexcept
{
    const auto length = static_cast<float> (h);
    const float twoR = 2.0f * ((q.cx1 - p.x) / diff);
    const float y0 = p.y, y1 = q.cy1, y2 = q.y;

    renderCurve (h, d, n, out,
                 [=] (float t, float u) { return length * t * (twoR * u + t); },
                 [=] (float t, float u) { return (u * y0 + t * y1) * u + (t * y2 + u * y1) * t; });
}

void SplineOscillator::renderCubic (const Osc4Data& p, const Osc4Data& q, float diff, int64_t h, int64_t d,
                                    int64_t n, float* out) const noexcept
{
    const auto length = static_cast<float> (h);
    const float r1 = (q.cx1 - p.x) / diff * length;
    const float r2 = (q.cx2 - p.x) / diff * length;
    const float y0 = p.y, y1 = q.cy1, y2 = q.cy2, y3 = q.y;

    renderCurve (h, d, n, out,
                 [=] (float t, float u) { return (((t * r2 + u * r1) * 2.0f + u * r1) * u + (t * length + u * r2) * t) * t; },
                 [=] (float t, float u)
                 {
                     // de Casteljau
                     const float a = t * y1 + u * y0;
                     const float b = t * y2 + u * y1;
                     const float c = t * y3 + u * y2;
                     const float left = b * t + a * u;
                     const float right = c * t + b * u;
                     return right * t + left * u;
                 });
}
