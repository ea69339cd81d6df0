#pragma once

#include "definitions/ColourSchemes.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

/**
    The twelve colours every custom control draws with, a style flag and the number of the scheme
    that filled them. The colours have fixed roles and are also addressable by index 0 to 11, in the
    order of the members below; schemes are copied in that order.
*/
struct ColorSet
{
    /** Number of colours in a set. */
    static constexpr int numColours = kNumSchemeColours;

    /** Number of colour schemes. */
    static constexpr int numSchemes = kNumColourSchemes;

    juce::Colour highlightColour;      ///< 0: knob pointer, band-split handles, spline curve and points
    juce::Colour knobColour;           ///< 1: knob body, hovered button face, highlighted panel outline
    juce::Colour accentColour;         ///< 2: value arcs, pressed or switched-on button face
    juce::Colour backgroundColour;     ///< 3: page background
    juce::Colour faceColour;           ///< 4: button and choice faces, oscilloscope panel
    juce::Colour trackColour;          ///< 5: slider track
    juce::Colour frameColour;          ///< 6: frames and outlines
    juce::Colour panelColour;          ///< 7: panel fill
    juce::Colour panelHighlightColour; ///< 8: highlighted panel fill, spline editor
    juce::Colour extraColour;          ///< 9: spare
    juce::Colour shadowColour;         ///< 10: drop shadows
    juce::Colour textColour;           ///< 11: text and tick marks

    /** True: a highlighted panel keeps frameColour for its outline; false: it uses knobColour. */
    bool outlineInFrameColour = true;

    /** The scheme last applied, 0 to 8. */
    int colorScheme = 0;

    ColorSet() { setStandardColors(); }

    /** The colour with the given index, 0 to 11. */
    juce::Colour& operator[] (int index) noexcept;
    const juce::Colour& operator[] (int index) const noexcept;

    /** Writes the twelve colours of scheme 0; the flag and the scheme number stay. */
    void setStandardColors();

    /** Copies twelve colours given as red, green, blue, alpha bytes, in index order. */
    void copyFrom (const std::array<std::array<juce::uint8, 4>, numColours>& table);

    /** Copies twelve colours given as ARGB values, in index order. */
    void copyFrom (const SchemeColours& colours);

    /** Replaces every colour's (red, green, blue) by (green, blue, red), keeping its alpha. */
    void rotate();

    /** Applies scheme n: n modulo 9 keeping n's sign; a negative result selects scheme 8. Sets the
        colours, the flag (false only for scheme 6) and colorScheme. */
    void applyScheme (int n);

    /** The menu label of a scheme ("Velquin blue" for 0, ..., "Modern retro" for 8). */
    static const char* getSchemeName (int scheme) noexcept;

    /** A set with scheme n applied. */
    static ColorSet forScheme (int n);

    /** The colour for text on a fill: textColour where it reads well (contrast ratio 4 or more),
        otherwise near-black or near-white, whichever stands out more. Some schemes put their text
        colour on a fill of almost the same lightness (a selected segment, a face). */
    juce::Colour textOn (juce::Colour fill) const;

    /** The contrast ratio of two colours (1 to 21), from their relative luminance. */
    static float contrastRatio (juce::Colour a, juce::Colour b);
};

using ColorTable = std::array<std::array<juce::uint8, 4>, ColorSet::numColours>;
