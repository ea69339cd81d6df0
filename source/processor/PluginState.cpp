#include "PluginState.h"

#include "PluginProcessor.h"
#include "spline/SparseXml.h"
#include "spline/SplineParameterBlock.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace
{
    //==============================================================================================
    // Reading values

    /** The decimal integer at the start of text, after any white space, with an optional '-'; 0 when
        there is none. Values beyond the int range saturate, so they can never wrap into range. */
    int readLeadingInteger (const juce::String& text) noexcept
    {
        auto p = text.getCharPointer().findEndOfWhitespace();
        const bool negative = *p == '-';

        if (negative)
            ++p;

        constexpr int64_t limit = (int64_t) std::numeric_limits<int>::max() + 1;
        int64_t value = 0;

        for (auto c = *p; c >= '0' && c <= '9'; c = *++p)
            value = std::min (value * 10 + (c - '0'), limit);

        return (int) std::clamp<int64_t> (negative ? -value : value,
                                          std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    }

    /** The decimal number at the start of text, after any white space and an optional '+'; 0 when
        there is none or when it does not fit a double. May be infinite or NaN when the text says so. */
    double readLeadingNumber (const juce::String& text)
    {
        const auto utf8 = text.trimStart().toStdString();
        const auto* begin = utf8.data() + (! utf8.empty() && utf8.front() == '+' ? 1 : 0);
        double value = 0.0;

        if (std::from_chars (begin, utf8.data() + utf8.size(), value).ec != std::errc())
            return 0.0;

        return value;
    }

    int readIntegerAttribute (const juce::XmlElement& element, const char* name)
    {
        return readLeadingInteger (element.getStringAttribute (name));
    }

    /** The first child whose tag equals name, ignoring letter case. */
    const juce::XmlElement* findChildIgnoringCase (const juce::XmlElement& parent, const juce::String& name)
    {
        for (auto* child = parent.getFirstChildElement(); child != nullptr; child = child->getNextElement())
            if (child->getTagName().equalsIgnoreCase (name))
                return child;

        return nullptr;
    }

    /** A split frequency a state may set: finite, above 0 and representable in single precision. */
    bool isUsableSplitFrequency (double hz) noexcept
    {
        return hz > 0.0 && hz <= (double) std::numeric_limits<float>::max();
    }

    /** Reads a sparse element into values[0 .. n-1] and clamps entries 0 .. clampedCount-1 to [0, 1].
        The target is written in one go, after the element has been read completely. */
    template <size_t n>
    void readSparseArray (const juce::XmlElement& element, double* target, int clampedCount)
    {
        std::array<double, n> values {};
        sparseSaveToDoubleArrayFromXmlElement (&element, values.data(), (int) n);

        for (int i = 0; i < clampedCount; ++i)
            values[(size_t) i] = std::clamp (values[(size_t) i], 0.0, 1.0);

        std::copy (values.begin(), values.end(), target);
    }

    //==============================================================================================
    // Checking the text before it is parsed

    /** True when text is well-formed UTF-8: no stray continuation bytes, truncated or overlong
        sequences, surrogates or code points above U+10FFFF. */
    bool isValidUtf8 (std::string_view text) noexcept
    {
        size_t i = 0;

        while (i < text.size())
        {
            const auto lead = (uint8_t) text[i];

            if (lead < 0x80)
            {
                ++i;
                continue;
            }

            int extra = 0;
            uint32_t code = 0, minimum = 0;

            if ((lead & 0xe0) == 0xc0)      { extra = 1; code = lead & 0x1fu; minimum = 0x80; }
            else if ((lead & 0xf0) == 0xe0) { extra = 2; code = lead & 0x0fu; minimum = 0x800; }
            else if ((lead & 0xf8) == 0xf0) { extra = 3; code = lead & 0x07u; minimum = 0x10000; }
            else                            return false;

            if (text.size() - i <= (size_t) extra)
                return false;

            for (int k = 1; k <= extra; ++k)
            {
                const auto next = (uint8_t) text[i + (size_t) k];

                if ((next & 0xc0) != 0x80)
                    return false;

                code = (code << 6) | (next & 0x3fu);
            }

            if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
                return false;

            i += (size_t) extra + 1;
        }

        return true;
    }

    /**
        A strict, non-recursive check of the document's structure, run before JUCE's parser sees the
        text. It accepts the XML that the state writer and any ordinary XML writer produce: a prolog
        of white space, comments and processing instructions, then one root element with properly
        nested, matching tags, quoted attributes, character data, comments, CDATA sections and the
        five predefined or numeric character references. After the root element it stops.

        Everything it accepts is parsed by juce::XmlDocument into the same tree. What it refuses is
        exactly what could hurt the parser: it recurses once per nesting level, and it expands
        entities declared in a DTD without limit.
    */
    class StrictXmlCheck
    {
    public:
        explicit StrictXmlCheck (std::string_view textToCheck) : s (textToCheck) {}

        bool isAcceptable()
        {
            if (! skipMisc())
                return false;

            std::vector<std::string_view> open;
            std::string_view name;

            if (peek() != '<' || ! isNameStart (peek (1)))
                return false;

            switch (readStartTag (name))
            {
                case Tag::bad:         return false;
                case Tag::selfClosing: return true;
                case Tag::opened:      open.push_back (name); break;
            }

            while (! open.empty())
            {
                if (atEnd())
                    return false;

                const char c = s[i];

                if (c == '&')
                {
                    if (! readReference())
                        return false;

                    continue;
                }

                if (c != '<')
                {
                    ++i;
                    continue;
                }

                if (startsWith ("<!--"))
                {
                    if (! skipPast (4, "-->"))
                        return false;
                }
                else if (startsWith ("<![CDATA["))
                {
                    if (! skipPast (9, "]]>"))
                        return false;
                }
                else if (startsWith ("<?"))
                {
                    if (! skipPast (2, "?>"))
                        return false;
                }
                else if (startsWith ("</"))
                {
                    i += 2;

                    if (readName() != open.back())
                        return false;

                    skipSpaces();

                    if (peek() != '>')
                        return false;

                    ++i;
                    open.pop_back();
                }
                else
                {
                    if (! isNameStart (peek (1)))
                        return false;

                    const auto tag = readStartTag (name);

                    if (tag == Tag::bad)
                        return false;

                    if (tag == Tag::opened)
                    {
                        if ((int) open.size() >= PluginState::kMaxStateDepth)
                            return false;

                        open.push_back (name);
                    }
                }
            }

            return true;
        }

    private:
        enum class Tag { bad, opened, selfClosing };

        static bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
        static bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

        static bool isNameStart (char c) noexcept
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
        }

        static bool isNameChar (char c) noexcept { return isNameStart (c) || isDigit (c) || c == '-' || c == '.'; }

        static int hexValue (char c) noexcept
        {
            if (isDigit (c))            return c - '0';
            if (c >= 'a' && c <= 'f')   return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')   return c - 'A' + 10;
            return -1;
        }

        bool atEnd() const noexcept { return i >= s.size(); }
        char peek (size_t ahead = 0) const noexcept { return i + ahead < s.size() ? s[i + ahead] : '\0'; }
        bool startsWith (std::string_view t) const noexcept { return s.substr (i, t.size()) == t; }

        void skipSpaces() noexcept
        {
            while (! atEnd() && isSpace (s[i]))
                ++i;
        }

        /** Skips an opening of openLength characters and everything up to and including terminator. */
        bool skipPast (size_t openLength, std::string_view terminator) noexcept
        {
            const auto at = s.find (terminator, i + openLength);

            if (at == std::string_view::npos)
                return false;

            i = at + terminator.size();
            return true;
        }

        /** White space, comments and processing instructions (the XML declaration among them). */
        bool skipMisc() noexcept
        {
            for (;;)
            {
                skipSpaces();

                if (startsWith ("<!--"))
                {
                    if (! skipPast (4, "-->"))
                        return false;
                }
                else if (startsWith ("<?"))
                {
                    if (! skipPast (2, "?>"))
                        return false;
                }
                else
                {
                    return true;
                }
            }
        }

        std::string_view readName() noexcept
        {
            const auto start = i;

            if (! isNameStart (peek()))
                return {};

            while (! atEnd() && isNameChar (s[i]))
                ++i;

            return s.substr (start, i - start);
        }

        /** A reference at '&': one of the five predefined entities, or a numeric reference to a
            character XML allows. */
        bool readReference() noexcept
        {
            ++i;

            for (const std::string_view entity : { "amp;", "lt;", "gt;", "quot;", "apos;" })
            {
                if (startsWith (entity))
                {
                    i += entity.size();
                    return true;
                }
            }

            if (peek() != '#')
                return false;

            ++i;
            const bool hex = peek() == 'x';

            if (hex)
                ++i;

            uint32_t code = 0;
            int digits = 0;

            for (;; ++i)
            {
                const int digit = hex ? hexValue (peek()) : (isDigit (peek()) ? peek() - '0' : -1);

                if (digit < 0)
                    break;

                if (++digits > (hex ? 6 : 7))
                    return false;

                code = code * (hex ? 16u : 10u) + (uint32_t) digit;
            }

            if (digits == 0 || peek() != ';')
                return false;

            ++i;
            return code == 0x9 || code == 0xa || code == 0xd || (code >= 0x20 && code <= 0xd7ff)
                || (code >= 0xe000 && code <= 0xfffd) || (code >= 0x10000 && code <= 0x10ffff);
        }

        bool readAttributeValue() noexcept
        {
            const char quote = peek();

            if (quote != '"' && quote != '\'')
                return false;

            for (++i; ! atEnd();)
            {
                const char c = s[i];

                if (c == quote)
                {
                    ++i;
                    return true;
                }

                if (c == '<')
                    return false;

                if (c == '&')
                {
                    if (! readReference())
                        return false;
                }
                else
                {
                    ++i;
                }
            }

            return false;
        }

        /** A start tag at '<' (or an empty-element tag), with its attributes. */
        Tag readStartTag (std::string_view& name) noexcept
        {
            ++i;
            name = readName();

            if (name.empty())
                return Tag::bad;

            for (;;)
            {
                const auto before = i;
                skipSpaces();

                if (startsWith ("/>"))
                {
                    i += 2;
                    return Tag::selfClosing;
                }

                if (peek() == '>')
                {
                    ++i;
                    return Tag::opened;
                }

                if (i == before || readName().empty())
                    return Tag::bad;

                skipSpaces();

                if (peek() != '=')
                    return Tag::bad;

                ++i;
                skipSpaces();

                if (! readAttributeValue())
                    return Tag::bad;
            }
        }

        std::string_view s;
        size_t i = 0;
    };
}

//==================================================================================================
juce::String PluginState::splineElementName (int unit, int band)
{
    return "EnvelopeSpline_" + juce::String (unit) + "_Band_" + juce::String (band);
}

juce::String PluginState::unitElementName (int unit)
{
    return "effect_" + juce::String (unit);
}

void PluginState::appendUnitElement (juce::XmlElement& root, int unit, int tempoIndex, int cycleMode, bool enabled,
                                     float lowerBandSplitHz, float upperBandSplitHz)
{
    auto* element = root.createNewChildElement (unitElementName (unit));
    element->setAttribute ("tempo", tempoIndex);
    element->setAttribute ("cycleMode", cycleMode);
    element->setAttribute ("enabled", enabled ? 1 : 0);
    // Written as the float's exact value (up to 20 significant digits), not JUCE's shortest form.
    element->setAttribute ("lowerBandSplitHz", sparseFormatNumber ((double) lowerBandSplitHz));
    element->setAttribute ("upperBandSplitHz", sparseFormatNumber ((double) upperBandSplitHz));
}

std::unique_ptr<juce::XmlElement> PluginState::createStateXml (const ContorixAudioProcessor& processor)
{
    auto root = std::make_unique<juce::XmlElement> ("Contorix");
    root->setAttribute ("data_version", 1);

    for (int k = 0; k < kNumEffectTypes; ++k)
    {
        const auto& unit = *processor.effectUnits[(size_t) k];

        for (int band = 0; band < unit.getNumBands(); ++band)
            sparseSaveFromDoubleArrayToXmlElement (root.get(), kSplineBlockSize, unit.splineParams[(size_t) band].data(),
                                                   splineElementName (k, band));

        appendUnitElement (*root, k, tempoIndexForBeats (unit.beatsPerCycle.load()), unit.cycleMode.load(),
                           processor.effectIsEnabled[(size_t) k], unit.lowerBandSplitHz.load(), unit.upperBandSplitHz.load());
    }

    sparseSaveFromDoubleArrayToXmlElement (root.get(), kNumParams, processor.params.data(), "params");

    root->setAttribute ("filterType", processor.effectUnits[kFilter]->filters[0].filterType.load());
    root->setAttribute ("tempoIsGlobal", processor.tempoIsGlobal ? 1 : 0);
    root->setAttribute ("cycleModeIsGlobal", processor.cycleModeIsGlobal ? 1 : 0);
    return root;
}

juce::String PluginState::createDocumentText (const juce::XmlElement& root)
{
    juce::XmlElement::TextFormat format;
    format.dtd = {};
    format.addDefaultHeader = true;
    format.customEncoding = "UTF-8";
    format.lineWrapLength = 60;
    format.newLineChars = "\r\n";
    return root.toString (format);
}

void PluginState::write (const ContorixAudioProcessor& processor, juce::MemoryBlock& dest)
{
    const auto text = createDocumentText (*createStateXml (processor));
    dest.replaceAll (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

std::unique_ptr<juce::XmlElement> PluginState::parseDocument (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    const auto* zero = static_cast<const char*> (std::memchr (bytes, 0, (size_t) sizeInBytes));
    const std::string_view text (bytes, zero != nullptr ? (size_t) (zero - bytes) : (size_t) sizeInBytes);

    if (text.empty() || ! isValidUtf8 (text) || ! StrictXmlCheck (text).isAcceptable())
        return {};

    return juce::XmlDocument::parse (juce::String::fromUTF8 (text.data(), (int) text.size()));
}

void PluginState::applyPluginState (ContorixAudioProcessor& processor, const juce::XmlElement& root)
{
    for (int k = 0; k < kNumEffectTypes; ++k)
    {
        auto& unit = processor.getUnit (k);

        for (int band = 0; band < unit.getNumBands(); ++band)
            if (const auto* spline = findChildIgnoringCase (root, splineElementName (k, band)))
                readSparseArray<kSplineBlockSize> (*spline, unit.splineParams[(size_t) band].data(), kSplineNumClampedEntries);

        const auto* settings = findChildIgnoringCase (root, unitElementName (k));

        if (settings == nullptr)
            continue;

        // Both global flags act with the values they had before this load: they are read last.
        const int tempo = readIntegerAttribute (*settings, "tempo");

        if (tempo >= 0 && tempo < (int) tempoDivisions.size())
            processor.setTempo (tempo, (EffectType) k);

        const int cycleMode = readIntegerAttribute (*settings, "cycleMode");

        if (cycleMode >= 0 && cycleMode < kNumCycleModes)
        {
            for (int other = 0; other < kNumEffectTypes; ++other)
                if (processor.cycleModeIsGlobal || other == k)
                    processor.getUnit (other).cycleMode = cycleMode;
        }

        processor.effectIsEnabled[(size_t) k] = readIntegerAttribute (*settings, "enabled") != 0;

        if (isMultibandKind (k))
        {
            const double lower = readLeadingNumber (settings->getStringAttribute ("lowerBandSplitHz"));
            const double upper = readLeadingNumber (settings->getStringAttribute ("upperBandSplitHz"));

            if (isUsableSplitFrequency (lower) && isUsableSplitFrequency (upper))
                unit.setBandSplitFrequencies ((float) lower, (float) upper);
        }
    }

    const int filterType = readIntegerAttribute (root, "filterType");

    if (filterType >= 0 && filterType < kNumFilterTypes)
        processor.getUnit (kFilter).setFilterType (filterType);

    processor.tempoIsGlobal = readIntegerAttribute (root, "tempoIsGlobal") != 0;
    processor.cycleModeIsGlobal = readIntegerAttribute (root, "cycleModeIsGlobal") != 0;

    // Loaded silently: neither the host nor the event bus hears about these values.
    if (const auto* values = findChildIgnoringCase (root, "params"))
        readSparseArray<kNumParams> (*values, processor.params.data(), kNumParams);

    for (int k = 0; k < kNumEffectTypes; ++k)
        processor.getUnit (k).updateSplineEnvelope (-1);
}

bool PluginState::read (ContorixAudioProcessor& processor, const void* data, int sizeInBytes)
{
    const auto root = parseDocument (data, sizeInBytes);

    if (root == nullptr)
        return false;

    applyPluginState (processor, *root);
    return true;
}
