#pragma once

// The cycle lengths of the tempo-based trigger modes. A state stores a unit's cycle length as its
// index in this table, so an index keeps its length for ever: new lengths go at the end, and lists
// shown to people order them by length instead (g_tempo_indices_by_length).

#include <array>
#include <cstddef>

/** One cycle length: quarter notes per cycle as the fraction quarters / per, with its label. */
struct TempoDivision
{
    int quarters;      ///< numerator of the quarter notes per cycle
    int per;           ///< denominator of the quarter notes per cycle
    const char* label; ///< the length as the page writes it: "1/1", "2/3", "16/1"

    /** Quarter notes per cycle in single precision, as the units keep it: quarters / per rounded once. */
    constexpr float beats() const noexcept { return (float) quarters / (float) per; }

    /** True when this cycle is shorter than the other one, compared exactly as fractions. */
    constexpr bool isShorterThan (const TempoDivision& other) const noexcept { return quarters * other.per < other.quarters * per; }
};

/** Number of tempo indices. */
constexpr int kNumTempoDivisions = 14;

/** The cycle lengths by tempo index: 1, 1/2, 1/3, 1/4, 2, 3, 4, 1/6, 2/3, 4/3, 3/4, 3/2, 8 and 16
    quarter notes. */
inline constexpr std::array<TempoDivision, kNumTempoDivisions> g_tempo_divisions { {
    { 1, 1, "1/1" }, { 1, 2, "1/2" }, { 1, 3, "1/3" }, { 1, 4, "1/4" }, { 2, 1, "2/1" }, { 3, 1, "3/1" }, { 4, 1, "4/1" },
    { 1, 6, "1/6" }, { 2, 3, "2/3" }, { 4, 3, "4/3" }, { 3, 4, "3/4" }, { 3, 2, "3/2" }, { 8, 1, "8/1" }, { 16, 1, "16/1" },
} };

/** The tempo indices ordered by cycle length, shortest first. */
inline constexpr std::array<int, kNumTempoDivisions> g_tempo_indices_by_length = []
{
    std::array<int, kNumTempoDivisions> order {};

    // Insertion sort: std::sort is not constexpr in C++17.
    for (int i = 0; i < kNumTempoDivisions; ++i)
    {
        int j = i;

        for (; j > 0 && g_tempo_divisions[(std::size_t) i].isShorterThan (g_tempo_divisions[(std::size_t) order[(std::size_t) j - 1]]); --j)
            order[(std::size_t) j] = order[(std::size_t) j - 1];

        order[(std::size_t) j] = i;
    }

    return order;
}();
