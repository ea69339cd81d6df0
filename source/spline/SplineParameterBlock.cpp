/*
 * Converts the flat block of doubles into sixteen typed render records and compares such records.
 * The conversion narrows geometry, amounts and rates to float and sends the integer fields through
 * one decoder, which maps unusable values to INT32_MIN. It does not judge whether a decoded value
 * is meaningful.
 */
#include "spline/SplineParameterBlock.h"

#include <cmath>
#include <limits>

// The range test is negated so that NaN, which fails every comparison, also takes the early
// return. Its bound, 2147483520, is the largest float below 2^31.
int32_t decodeSplineInteger (double stored) noexcept
{
    // The narrowing absorbs the error of the 0.01 scale: 0.29 * 100.0 is just under 29 in double
    // but exactly 29 as a float.
    const auto scaled = static_cast<float> (stored * 100.0);

    // lroundf has no defined result outside the range of long, and a long outside the 32-bit range
    // does not fit the record's fields: such values (NaN and infinities included) map to INT32_MIN,
    // which is no valid type, direction or code.
    if (! (std::fabs (scaled) <= 2147483520.0f))
        return std::numeric_limits<int32_t>::min();

    return static_cast<int32_t> (std::lroundf (scaled));
}

// A NaN in a compared float field makes a record unequal even to itself.
bool Osc4Data::operator== (const Osc4Data& other) const noexcept
{
    return x == other.x && cx1 == other.cx1 && cx2 == other.cx2
        && y == other.y && cy1 == other.cy1 && cy2 == other.cy2
        && type == other.type
        && pointModDirection == other.pointModDirection
        && pointModRate == other.pointModRate
        && pointModShape == other.pointModShape
        && pointModSpeedMode == other.pointModSpeedMode
        && control1ModDirection == other.control1ModDirection
        && control1ModRate == other.control1ModRate
        && control1ModShape == other.control1ModShape
        && control1ModSpeedMode == other.control1ModSpeedMode
        && control2ModDirection == other.control2ModDirection
        && control2ModRate == other.control2ModRate
        && control2ModShape == other.control2ModShape
        && control2ModSpeedMode == other.control2ModSpeedMode;
}

void updateOsc4DataFromParams (Osc4Data* records, const double* block) noexcept
{
    if (records == nullptr || block == nullptr)
        return;

    for (int k = 0; k < kNumSplineSlots; ++k)
        records[k].type = toInt (SplinePointType::NoPoint);

    for (int k = 0; k < kNumSplineSlots; ++k)
    {
        // Fields count from 1, so slot[0] is not part of this slot; x of slot 2 is block[61].
        const double* slot = block + kSplineSlotStride * k;
        auto asFloat = [slot] (int field) { return static_cast<float> (slot[field]); };
        auto asInt = [slot] (int field) { return decodeSplineInteger (slot[field]); };

        Osc4Data& r = records[k];
        r.x = asFloat (kFieldX);
        r.cx1 = asFloat (kFieldControl1X);
        r.cx2 = asFloat (kFieldControl2X);
        r.y = asFloat (kFieldY);
        r.cy1 = asFloat (kFieldControl1Y);
        r.cy2 = asFloat (kFieldControl2Y);
        // Not checked against the known types: 0.07 gives 7, which SplineOscillator turns into
        // NoPoint in its own copy before rendering.
        r.type = asInt (kFieldPointType);

        r.pointModDirection = asInt (kFieldPointModDirection);
        r.pointModAmount = asFloat (kFieldPointModAmount);
        r.pointModRate = asFloat (kFieldPointModRate);
        r.pointModShape = asInt (kFieldPointModShape);
        r.pointModSpeedMode = asInt (kFieldPointModSpeedMode);

        r.control1ModDirection = asInt (kFieldControl1ModDirection);
        r.control1ModAmount = asFloat (kFieldControl1ModAmount);
        r.control1ModRate = asFloat (kFieldControl1ModRate);
        r.control1ModShape = asInt (kFieldControl1ModShape);
        r.control1ModSpeedMode = asInt (kFieldControl1ModSpeedMode);

        r.control2ModDirection = asInt (kFieldControl2ModDirection);
        r.control2ModAmount = asFloat (kFieldControl2ModAmount);
        r.control2ModRate = asFloat (kFieldControl2ModRate);
        r.control2ModShape = asInt (kFieldControl2ModShape);
        r.control2ModSpeedMode = asInt (kFieldControl2ModSpeedMode);
    }
}
