#pragma once

#include <cstdint>

/*  The spline parameter block: the flat array of 1024 doubles that describes one envelope shape, and
    the compact render records (Osc4Data) the renderer works from.

    Layout: index 0 reserved; indices 1 to 480 hold sixteen point slots of 30 entries (field f of slot
    k sits at index 30k + f, f = 1 to 30); indices 481 to 1023 reserved. Every entry is in [0, 1]:
    geometry is normalised to the editing area, integers are stored multiplied by 0.01.
*/

/** Number of doubles in a spline parameter block. */
constexpr int kSplineBlockSize = 1024;

/** Number of point slots in a block. */
constexpr int kNumSplineSlots = 16;

/** Number of entries of one point slot. */
constexpr int kSplineSlotStride = 30;

/** Entries 0 to kSplineNumClampedEntries - 1 are clamped to [0, 1] after every editor write. */
constexpr int kSplineNumClampedEntries = 480;

/** Field numbers (1 to 30) within a point slot. */
enum SplineSlotField
{
    kFieldX = 1,                      ///< x, 0 = start of the cycle, 1 = end
    kFieldY = 2,                      ///< y from the top: 0 = envelope value 1, 1 = envelope value 0
    kFieldControl1X = 3,
    kFieldControl1Y = 4,
    kFieldControl2X = 5,
    kFieldControl2Y = 6,
    kFieldPointType = 7,              ///< SplinePointType x 0.01
    kFieldPointModDirection = 8,      ///< integer x 0.01 (0 off, 1 horizontal, 2 vertical)
    kFieldPointModAmount = 9,         ///< amount x 0.5
    kFieldPointModSpeedMode = 10,     ///< integer x 0.01
    kFieldPointModRate = 11,          ///< as is
    kFieldPointModShape = 12,         ///< integer x 0.01
    kFieldControl1ModDirection = 13,
    kFieldControl1ModAmount = 14,
    kFieldControl1ModSpeedMode = 15,
    kFieldControl1ModRate = 16,       ///< 0 is replaced by kDefaultControl1ModRate when a slot is written
    kFieldControl1ModShape = 17,
    kFieldControl2ModDirection = 18,
    kFieldControl2ModAmount = 19,
    kFieldControl2ModSpeedMode = 20,
    kFieldControl2ModRate = 21,
    kFieldControl2ModShape = 22,
    kFirstReservedField = 23          ///< fields 23 to 30 are never written by the editor
};

/** Index in the block of field f (1 to 30) of point slot k (0 to 15). */
constexpr int splineFieldIndex (int slot, int field) noexcept { return kSplineSlotStride * slot + field; }

/** Stored in field 16 of every written slot whose control 1 rate is 0: 1 / 2.01 (bits 3FDFD73E68701462). */
constexpr double kDefaultControl1ModRate = 0.49751243781094534;

/** The kind of a point, i.e. of the segment that ends at it. Stored in a block multiplied by 0.01;
    held as a plain int32_t in Osc4Data, since a block may carry values outside this list. */
enum class SplinePointType : int32_t
{
    Start = 0,        ///< first point, always in slot 0; ends no segment
    Linear = 1,       ///< straight segment from the previous point
    Quadratic = 2,    ///< quadratic Bezier segment with control 1
    Cubic = 3,        ///< cubic Bezier segment with controls 1 and 2
    NoPoint = 10      ///< empty slot
};

/** The stored integer of a point type. */
constexpr int32_t toInt (SplinePointType type) noexcept { return static_cast<int32_t> (type); }

/** Stores an integer the way a block does: n x 0.01. Any thread. */
constexpr double encodeSplineInteger (int value) noexcept { return value * 0.01; }

/** Reads back an integer stored as n x 0.01: value x 100, taken to single precision, rounded half away
    from zero (lroundf). Values that are not numbers or lie outside the 32-bit range give INT32_MIN.
    Any thread. */
int32_t decodeSplineInteger (double stored) noexcept;

/** The render record of one point slot. Floats are the slot values in single precision; integer
    fields are decoded; the three amounts keep their stored (halved) value. */
struct Osc4Data
{
    float x = 0.0f;
    float cx1 = 0.0f;
    float cx2 = 0.0f;
    float y = 0.0f;
    float cy1 = 0.0f;
    float cy2 = 0.0f;
    int32_t type = toInt (SplinePointType::NoPoint);

    int32_t pointModDirection = 0;
    float pointModAmount = 0.0f;
    float pointModRate = 0.0f;
    int32_t pointModShape = 0;
    int32_t pointModSpeedMode = 0;

    int32_t control1ModDirection = 0;
    float control1ModAmount = 0.0f;
    float control1ModRate = 0.0f;
    int32_t control1ModShape = 0;
    int32_t control1ModSpeedMode = 0;

    int32_t control2ModDirection = 0;
    float control2ModAmount = 0.0f;
    float control2ModRate = 0.0f;
    int32_t control2ModShape = 0;
    int32_t control2ModSpeedMode = 0;

    /** Equal when every field except the three modulation amounts is equal (float ==), so a change of
        an amount alone never asks for a new render. */
    bool operator== (const Osc4Data& other) const noexcept;

    /** Negation of operator==. */
    bool operator!= (const Osc4Data& other) const noexcept { return ! (*this == other); }
};

/** Fills records[k] from point slot k of block, k = 0 to 15; the result depends only on the block.
    A null block leaves the records untouched. Any thread; no allocation. */
void updateOsc4DataFromParams (Osc4Data* records, const double* block) noexcept;
