#include "ColorSet.h"

#include <cmath>

namespace
{
    using Member = juce::Colour ColorSet::*;

    constexpr std::array<Member, ColorSet::numColours> members {
        &ColorSet::highlightColour, &ColorSet::knobColour, &ColorSet::accentColour, &ColorSet::backgroundColour,
        &ColorSet::faceColour, &ColorSet::trackColour, &ColorSet::frameColour, &ColorSet::panelColour,
        &ColorSet::panelHighlightColour, &ColorSet::extraColour, &ColorSet::shadowColour, &ColorSet::textColour
    };

    /** A table entry from an ARGB value. */
    constexpr std::array<juce::uint8, 4> rgba (juce::uint32 argb)
    {
        return { (juce::uint8) (argb >> 16), (juce::uint8) (argb >> 8), (juce::uint8) argb, (juce::uint8) (argb >> 24) };
    }

    constexpr std::array<juce::uint32, ColorSet::numColours> standardColours {
        0xFFE6F0FF, 0xFF90AEC8, 0xFFE6A064, 0xFF5A788C, 0xFF41535F, 0xFF1E2832,
        0xC430323C, 0xFF506478, 0xFF64788C, 0xFF3C4650, 0x30000000, 0xFF000000
    };
}

const ColorTable standardColors2 { rgba (0xFFB4B4B4), rgba (0xFF5A5A5A), rgba (0xFFB49646), rgba (0xFF643030),
                                   rgba (0xFF282828), rgba (0xFF1C1C1C), rgba (0xC4828282), rgba (0xFF464646),
                                   rgba (0xFF323232), rgba (0xFF964646), rgba (0x20000000), rgba (0xFFE4E4DC) };

const ColorTable standardColors3 { rgba (0xFF8282FF), rgba (0xFF5A5A5A), rgba (0xFF9696A0), rgba (0xFF1E1E1E),
                                   rgba (0xFF464646), rgba (0xFF000000), rgba (0xC48282FF), rgba (0xFF323232),
                                   rgba (0xFF3C3C3C), rgba (0xFF964646), rgba (0x20000000), rgba (0xFFE4E4DC) };

const ColorTable standardColors4 { rgba (0xFFAABED2), rgba (0xFF5A5A5A), rgba (0xFFB4A858), rgba (0xFF304664),
                                   rgba (0xFF282828), rgba (0xFF1C1C1C), rgba (0xC4828282), rgba (0xFF3C3C3C),
                                   rgba (0xFF323232), rgba (0xFF964646), rgba (0x20000000), rgba (0xFFE4E4DC) };

const ColorTable standardColors5 { rgba (0xFFA5BEFF), rgba (0xFF505FA5), rgba (0xFFA06E8A), rgba (0xFF340815),
                                   rgba (0xFF55557D), rgba (0xFF000F19), rgba (0xFFB4BEFF), rgba (0xFF788CB9),
                                   rgba (0xFF87A0CD), rgba (0xFFB44141), rgba (0x2000001E), rgba (0xFFFFE6EB) };

const ColorTable standardColors6 { rgba (0xFFAABED2), rgba (0xFF464646), rgba (0xFFB4A858), rgba (0xFF141E32),
                                   rgba (0xFF323232), rgba (0xFF1C0A00), rgba (0xC4828282), rgba (0xFF46505A),
                                   rgba (0xFF50555A), rgba (0xFF964646), rgba (0x20000000), rgba (0xFFE4E4DC) };

const ColorTable standardColors7 { rgba (0xFF192D37), rgba (0xFF466E82), rgba (0xFF55AAB9), rgba (0xFFA0A096),
                                   rgba (0xFF413C37), rgba (0xFF413C37), rgba (0x40000000), rgba (0xFF824B41),
                                   rgba (0xFF78413C), rgba (0xFF964646), rgba (0x20000000), rgba (0xFFFAFAFA) };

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
    for (int i = 0; i < numColours; ++i)
        (*this)[i] = juce::Colour (standardColours[(size_t) i]);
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
        c = juce::Colour (c.getGreen(), c.getBlue(), c.getRed(), c.getAlpha());
    }
}

const char* ColorSet::getSchemeName (int scheme) noexcept
{
    static constexpr const char* names[] = { "Velquin blue", "Selka donna", "Dark and blue", "Dark and green",
                                             "Dark and pink", "Selka blue", "Red and blue", "Pulzet blue",
                                             "Modern retro" };
    return scheme >= 0 && scheme < numSchemes ? names[scheme] : "";
}

void ColorSet::applyScheme (int n)
{
    const int s = n % numSchemes; // C++ keeps the sign of n, as the scheme numbering wants
    colorScheme = s;
    outlineInFrameColour = true;

    switch (s)
    {
        case 0: setStandardColors(); break;
        case 1: copyFrom (standardColors2); break;
        case 2:
        case 3:
        case 4:
            copyFrom (standardColors3);

            for (int i = 0; i < s - 2; ++i)
                rotate();
            break;
        case 5: copyFrom (standardColors4); break;
        case 6: copyFrom (standardColors5); outlineInFrameColour = false; break;
        case 7: copyFrom (standardColors6); break;
        case 8: copyFrom (standardColors7); break;
        default:
            colorScheme = 8;
            copyFrom (standardColors7);
            break;
    }
}

ColorSet ColorSet::forScheme (int n)
{
    ColorSet set;
    set.applyScheme (n);
    return set;
}

float ColorSet::contrastRatio (juce::Colour a, juce::Colour b)
{
    const auto luminance = [] (juce::Colour c)
    {
        const auto channel = [] (juce::uint8 v)
        {
            const float x = (float) v / 255.0f;
            return x <= 0.03928f ? x / 12.92f : std::pow ((x + 0.055f) / 1.055f, 2.4f);
        };

        return 0.2126f * channel (c.getRed()) + 0.7152f * channel (c.getGreen()) + 0.0722f * channel (c.getBlue());
    };

    const float la = luminance (a), lb = luminance (b);
    return (juce::jmax (la, lb) + 0.05f) / (juce::jmin (la, lb) + 0.05f);
}

juce::Colour ColorSet::textOn (juce::Colour fill) const
{
    const auto opaque = fill.withAlpha (1.0f);

    if (contrastRatio (textColour, opaque) >= 4.0f)
        return textColour;

    const juce::Colour dark (0xff141414), light (0xfff4f4f4);
    return contrastRatio (dark, opaque) >= contrastRatio (light, opaque) ? dark : light;
}
