/*
 * Reads and writes the colours by index through a table of member pointers, so copying, rotating
 * and applying a scheme are plain loops. applyScheme first brings the number into range, then
 * derives the flag and the colours from it, so the three stay in step. The text colour choice
 * compares contrast ratios against the fill.
 */
#include "ColorSet.h"

#include <cmath>

namespace
{
    using Member = juce::Colour ColorSet::*;

    // The order here is the index order: entry i of a scheme or table lands in member i, so
    // swapping two entries swaps those roles in every scheme.
    constexpr std::array<Member, ColorSet::numColours> members {
        &ColorSet::highlightColour, &ColorSet::knobColour, &ColorSet::accentColour, &ColorSet::backgroundColour,
        &ColorSet::faceColour, &ColorSet::trackColour, &ColorSet::frameColour, &ColorSet::panelColour,
        &ColorSet::panelHighlightColour, &ColorSet::extraColour, &ColorSet::shadowColour, &ColorSet::textColour
    };
}

juce::Colour& ColorSet::operator[] (int index) noexcept
{
    return this->*members[(size_t) juce::jlimit (0, numColours - 1, index)];
}

const juce::Colour& ColorSet::operator[] (int index) const noexcept
{
    return this->*members[(size_t) juce::jlimit (0, numColours - 1, index)];
}

void ColorSet::setStandardColors()
{
    copyFrom (getSchemeColours (0));
}

void ColorSet::copyFrom (const SchemeColours& colours)
{
    for (int i = 0; i < numColours; ++i)
        (*this)[i] = juce::Colour (colours[(size_t) i]);
}

void ColorSet::copyFrom (const ColorTable& table)
{
    for (int i = 0; i < numColours; ++i)
    {
        const auto& c = table[(size_t) i];
        (*this)[i] = juce::Colour (c[0], c[1], c[2], c[3]);
    }
}

void ColorSet::rotate()
{
    for (int i = 0; i < numColours; ++i)
    {
        auto& c = (*this)[i];
        // The new colour is complete before it is assigned, so (10, 20, 30) becomes (20, 30, 10);
        // three calls restore the set.
        c = juce::Colour (c.getGreen(), c.getBlue(), c.getRed(), c.getAlpha());
    }
}

const char* ColorSet::getSchemeName (int scheme) noexcept
{
    return getColourSchemeName (scheme);
}

void ColorSet::applyScheme (int n)
{
    const int s = n % numSchemes; // C++ keeps the sign of n, as the scheme numbering wants
    // With nine schemes, 10 gives 1 and -1 gives 8, while -9 leaves remainder 0 and so gives
    // scheme 0.
    colorScheme = s < 0 ? numSchemes - 1 : s;
    outlineInFrameColour = colorScheme != 6;
    copyFrom (getSchemeColours (colorScheme));
}

ColorSet ColorSet::forScheme (int n)
{
    ColorSet set;
    set.applyScheme (n);
    return set;
}

float ColorSet::contrastRatio (juce::Colour a, juce::Colour b)
{
    return getContrastRatio (a.getARGB(), b.getARGB());
}

juce::Colour ColorSet::textOn (juce::Colour fill) const
{
    const auto opaque = fill.withAlpha (1.0f);

    if (contrastRatio (textColour, opaque) >= 4.0f)
        return textColour;

    const juce::Colour dark (0xff141414), light (0xfff4f4f4);
    return contrastRatio (dark, opaque) >= contrastRatio (light, opaque) ? dark : light;
}
