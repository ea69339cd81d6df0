/*
 * Supplies the colours and names of nine schemes from seven stored palettes, and measures the
 * contrast between two colours. Schemes 3 and 4 are derived from scheme 2 by rotating its colour
 * channels, so a change to that palette changes all three. The numbers in the switch and the order
 * of the name table must agree.
 */
#include "definitions/ColourSchemes.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Rows are not scheme numbers: from row 3 on, the scheme is the row plus 2. Within a row the
    // order is that of the roles listed at SchemeColours.
    constexpr std::array<SchemeColours, 7> stored { {
        { 0xFFE6F0FF, 0xFF90AEC8, 0xFFE6A064, 0xFF5A788C, 0xFF41535F, 0xFF1E2832,
          0xC430323C, 0xFF506478, 0xFF64788C, 0xFF3C4650, 0x30000000, 0xFF000000 },
        { 0xFFB4B4B4, 0xFF5A5A5A, 0xFFB49646, 0xFF643030, 0xFF282828, 0xFF1C1C1C,
          0xC4828282, 0xFF464646, 0xFF323232, 0xFF964646, 0x20000000, 0xFFE4E4DC },
        { 0xFF8282FF, 0xFF5A5A5A, 0xFF9696A0, 0xFF1E1E1E, 0xFF464646, 0xFF000000,
          0xC48282FF, 0xFF323232, 0xFF3C3C3C, 0xFF964646, 0x20000000, 0xFFE4E4DC },
        { 0xFFAABED2, 0xFF5A5A5A, 0xFFB4A858, 0xFF304664, 0xFF282828, 0xFF1C1C1C,
          0xC4828282, 0xFF3C3C3C, 0xFF323232, 0xFF964646, 0x20000000, 0xFFE4E4DC },
        { 0xFFA5BEFF, 0xFF505FA5, 0xFFA06E8A, 0xFF340815, 0xFF55557D, 0xFF000F19,
          0xFFB4BEFF, 0xFF788CB9, 0xFF87A0CD, 0xFFB44141, 0x2000001E, 0xFFFFE6EB },
        { 0xFFAABED2, 0xFF464646, 0xFFB4A858, 0xFF141E32, 0xFF323232, 0xFF1C0A00,
          0xC4828282, 0xFF46505A, 0xFF50555A, 0xFF964646, 0x20000000, 0xFFE4E4DC },
        { 0xFF192D37, 0xFF466E82, 0xFF55AAB9, 0xFFA0A096, 0xFF413C37, 0xFF413C37,
          0x40000000, 0xFF824B41, 0xFF78413C, 0xFF964646, 0x20000000, 0xFFFAFAFA },
    } };

    /** Every colour's (red, green, blue) becomes (green, blue, red); alpha stays. */
    SchemeColours rotated (SchemeColours colours) noexcept
    {
        // Green and blue move up a byte and red drops to the lowest: 0xFF8282FF becomes
        // 0xFF82FF82, and a second turn makes it 0xFFFF8282. Greys stay as they are.
        for (auto& c : colours)
            c = (c & 0xFF000000u) | ((c & 0x0000FFFFu) << 8) | ((c >> 16) & 0xFFu);

        return colours;
    }
}

SchemeColours getSchemeColours (int scheme) noexcept
{
    switch (scheme)
    {
        case 1:  return stored[1];
        case 2:  return stored[2];
        case 3:  return rotated (stored[2]);         // scheme 2 in green
        case 4:  return rotated (rotated (stored[2])); // scheme 2 in pink
        case 5:  return stored[3];
        case 6:  return stored[4];
        case 7:  return stored[5];
        case 8:  return stored[6];
        // Serves scheme 0 as well as numbers out of range.
        default: return stored[0];
    }
}

const char* getColourSchemeName (int scheme) noexcept
{
    static constexpr const char* names[] = { "Velquin blue", "Selka donna", "Dark and blue", "Dark and green",
                                             "Dark and pink", "Selka blue", "Red and blue", "Pulzet blue",
                                             "Modern retro" };
    // The range check comes before the indexing, so a negative number is harmless too. The names
    // are literals, and the pointer stays valid for the whole run.
    return scheme >= 0 && scheme < kNumColourSchemes ? names[scheme] : "";
}

float getContrastRatio (std::uint32_t argbA, std::uint32_t argbB) noexcept
{
    // Relative luminance of an sRGB colour, as the web's accessibility guidelines define it.
    const auto luminance = [] (std::uint32_t argb)
    {
        // Uses only the lowest byte, which is why the caller shifts the wanted channel down and
        // needs no mask.
        const auto channel = [] (std::uint32_t v)
        {
            const float x = (float) (v & 0xffu) / 255.0f;
            return x <= 0.03928f ? x / 12.92f : std::pow ((x + 0.055f) / 1.055f, 2.4f);
        };

        return 0.2126f * channel (argb >> 16) + 0.7152f * channel (argb >> 8) + 0.0722f * channel (argb);
    };

    const float la = luminance (argbA), lb = luminance (argbB);
    // Taking the larger over the smaller makes the order of the arguments irrelevant, and the
    // added 0.05 keeps the divisor above zero: white and black give 1.05 / 0.05 = 21.
    return (std::max (la, lb) + 0.05f) / (std::min (la, lb) + 0.05f);
}
