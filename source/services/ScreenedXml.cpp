#include "ScreenedXml.h"

#include <cstdint>
#include <vector>

namespace
{
    /** True when text is well-formed UTF-8 of characters XML allows: no stray continuation bytes,
        truncated or overlong sequences, surrogates or code points above U+10FFFF, and no control
        characters but tab, line feed and carriage return, nor U+FFFE or U+FFFF. (JUCE writes such
        a character back as a reference, which the check refuses: a file read with one in it would
        be refused once saved.) */
    bool isValidUtf8 (std::string_view text) noexcept
    {
        size_t i = 0;

        while (i < text.size())
        {
            const auto lead = (uint8_t) text[i];

            if (lead < 0x80)
            {
                if (lead < 0x20 && lead != '\t' && lead != '\n' && lead != '\r')
                    return false;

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

            if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff) || code == 0xfffe || code == 0xffff)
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
        exactly what could hurt the parser: it recurses once per nesting level, it expands entities
        declared in a DTD without limit, and a processing instruction inside an element followed by
        text never ends its loop.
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
                    // Processing instructions belong to the prolog. Inside an element, one followed
                    // by character data sends the parser round the same place for ever.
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
                        if ((int) open.size() >= ScreenedXml::maxDepth)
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

            const size_t start = ++i;

            for (; ! atEnd();)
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
                    // JUCE's parser goes through the whole value read so far at every reference in
                    // it: a long value full of references would take it hours.
                    referenceWork += i - start;

                    if (referenceWork > maxReferenceWork || ! readReference())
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

        // What references in attribute values cost JUCE's parser: the length of the value before
        // each, summed over the document. The documents we write have a handful in short values.
        size_t referenceWork = 0;
        static constexpr size_t maxReferenceWork = 64u << 20;
    };
}

bool ScreenedXml::isAcceptable (std::string_view text)
{
    return isValidUtf8 (text) && StrictXmlCheck (text).isAcceptable();
}

std::unique_ptr<juce::XmlElement> ScreenedXml::parse (std::string_view text, size_t maxBytes)
{
    if (text.size() > maxBytes)
        return {};

    if (const auto zero = text.find ('\0'); zero != std::string_view::npos)
        text = text.substr (0, zero);

    if (text.substr (0, 3) == "\xef\xbb\xbf")
        text.remove_prefix (3);

    if (text.empty() || ! isAcceptable (text))
        return {};

    return juce::XmlDocument::parse (juce::String::fromUTF8 (text.data(), (int) text.size()));
}

std::unique_ptr<juce::XmlElement> ScreenedXml::parse (const juce::String& text, size_t maxBytes)
{
    return parse (std::string_view (text.toRawUTF8(), text.getNumBytesAsUTF8()), maxBytes);
}

std::unique_ptr<juce::XmlElement> ScreenedXml::parseFile (const juce::File& file, size_t maxBytes)
{
    if (! file.existsAsFile() || file.getSize() < 0 || (juce::uint64) file.getSize() > (juce::uint64) maxBytes)
        return {};

    juce::MemoryBlock content;

    if (! file.loadFileAsData (content))
        return {};

    return parse (std::string_view (static_cast<const char*> (content.getData()), content.getSize()), maxBytes);
}
