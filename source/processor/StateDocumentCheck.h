#pragma once

#include <string_view>

/** Deepest element nesting a state document may have; the format itself needs three levels. */
constexpr int kMaxStateDocumentDepth = 32;

/**
    True when a state document's text may be handed to JUCE's XML parser: well-formed UTF-8 holding
    one well-formed element tree (matching tags, quoted attributes, the predefined and numeric
    character references, comments, CDATA and processing instructions), nested at most
    kMaxStateDocumentDepth levels deep and without a DTD.

    The check walks the text without recursion. It exists because the parser recurses once per
    nesting level and expands entities a DTD declares without limit, and because its UTF-8 walk may
    read past the end of invalid text.
*/
bool isAcceptableStateText (std::string_view text);
