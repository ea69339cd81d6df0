#pragma once

// The colour schemes as plain numbers, for everything that draws in them: the interface's colour
// sets and the renderer's plot, which has no interface code.

#include <array>
#include <cstdint>

/** Number of colour schemes. */
constexpr int kNumColourSchemes = 9;

/** Number of colours in a scheme. */
constexpr int kNumSchemeColours = 12;

/** A scheme's colours as 0xAARRGGBB, in the order of their roles: highlight, knob, accent,
    background, face, track, frame, panel, panel highlight, extra, shadow and text. */
using SchemeColours = std::array<std::uint32_t, kNumSchemeColours>;

/** The colours of scheme 0 to 8; scheme 0's for any other number. */
SchemeColours getSchemeColours (int scheme) noexcept;

/** The name of scheme 0 to 8 ("Velquin blue" ... "Modern retro"); empty for any other number. */
const char* getColourSchemeName (int scheme) noexcept;

/** The contrast ratio of two opaque colours given as 0xAARRGGBB (alpha ignored): 1 for the same
    colour, 21 for black on white; text wants 4.5 or more, large text and lines 3. */
float getContrastRatio (std::uint32_t argbA, std::uint32_t argbB) noexcept;
