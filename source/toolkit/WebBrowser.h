#pragma once

#include <juce_core/juce_core.h>

/**
    Opens web pages in the user's browser.

    Addresses reach this from places a stranger may write (a version-check reply, the settings file),
    so no shell ever sees them: on Linux the system's opener, xdg-open, is started directly with the
    address as its one argument, and only plain http and https addresses are accepted at all. The
    opener may run as long as the browser it starts; each one is collected when it ends, so none is
    left behind as a zombie process.
*/
namespace WebBrowser
{
    /** The longest address accepted, in characters. */
    constexpr int maxAddressLength = 2048;

    /** True for an http or https address with a host, of at most maxAddressLength characters, made
        only of the characters RFC 3986 allows in a URI (percent signs followed by two hex digits)
        other than the quote, '$' and ';'. Anything a shell or a command line could read as more than
        text (quotes, spaces, backticks, '$', ';', '|', control and non-ASCII characters) is refused. */
    bool isSafeAddress (const juce::String& address);

    /** Opens address in the default browser if isSafeAddress accepts it. Returns false, starting
        nothing, for a refused address or when the opener cannot be started. Any thread but the
        audio thread; does not wait for the browser. */
    bool open (const juce::String& address);
}
