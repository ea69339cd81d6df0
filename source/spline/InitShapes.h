#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <map>

/*
    The nine built-in shapes, addressed by key. Each is kept as the text of a shape file, so that it
    loads through the same path as a shape the user saved.

    A name denotes a built-in shape when it contains "init:": its key is then the text after the
    first "init:". A name without "init:" is itself the key. The preview strip names its built-in
    previews "init:" followed by the key.

    All functions may be called on any thread.
*/

/** Keys of the built-in shapes, in the order they are offered. */
inline constexpr std::array<const char*, 9> initShapes { "initshape",     "sidechain_long", "sidechain_medium",
                                                         "sidechain_short", "sine",         "filtershape_1",
                                                         "filtershape_2", "filtershape_3",  "filtershape_4" };

/** Map from key to the shape file text of each built-in shape; built on first use. */
const std::map<juce::String, juce::String>& initShapesMap();

/** The key a name denotes: the text after the first "init:", or the name itself. */
juce::String getInitShapeKey (const juce::String& name);

/** Whether the key of name is one of the built-in shapes. */
bool hasInitShape (const juce::String& name);

/** The shape file text of the built-in shape name denotes; empty when there is none. */
juce::String getInitShape (const juce::String& name);
