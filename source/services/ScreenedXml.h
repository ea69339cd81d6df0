#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <string_view>

/**
    The one reader of every XML document that comes from outside the program: a host's saved state,
    shape files, the settings file and text from the clipboard.

    Before JUCE's parser sees a text, it must be well-formed UTF-8 (a leading byte-order mark is
    skipped; the text ends at its first NUL byte) holding one well-formed element tree (matching
    tags, quoted attributes, the predefined and numeric character references, comments, CDATA and
    processing instructions), nested at most maxDepth levels deep, without a DTD and no longer than
    the caller's limit. The check walks the text without recursion. It exists because the parser
    recurses once per nesting level, expands entities a DTD declares without limit (and reads
    external ones from disk), and may read past the end of invalid UTF-8.

    Everything here is plain, thread-safe code; any thread but the audio thread.
*/
namespace ScreenedXml
{
    /** Deepest element nesting a document may have; Contorix's own documents need three levels. */
    constexpr int maxDepth = 32;

    /** Largest plug-in state accepted from a host, in bytes. */
    constexpr size_t maxStateBytes = 16 * 1024 * 1024;

    /** Largest shape document accepted (a file or the clipboard), in bytes: a full shape is under
        a hundred kilobytes. */
    constexpr size_t maxShapeBytes = 1024 * 1024;

    /** Largest settings file accepted, in bytes. */
    constexpr size_t maxSettingsBytes = 1024 * 1024;

    /** True when text may be handed to JUCE's parser (see above; no size limit is applied). */
    bool isAcceptable (std::string_view text);

    /** The element tree of text, or nullptr when the text is longer than maxBytes, fails the
        screening or does not parse. */
    std::unique_ptr<juce::XmlElement> parse (std::string_view text, size_t maxBytes);

    /** The same for a JUCE string (screened as its UTF-8 form). */
    std::unique_ptr<juce::XmlElement> parse (const juce::String& text, size_t maxBytes);

    /** The same for the whole content of a file; nullptr too when the file cannot be read. The
        file's size is checked before anything is read. */
    std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, size_t maxBytes);
}
