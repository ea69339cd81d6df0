/*
 * Checks which addresses WebBrowser accepts and what its opener then receives. The first test runs
 * a table of addresses through isSafeAddress alone. The second goes through open with a FakeOpener
 * in place, whose recorded calls show the arguments and the process id. The opener runs as a
 * process of its own, so the test polls with eventually before it reads them.
 */
#include "toolkit/WebBrowser.h"

#include "FakeOpener.h"
#include "Waiting.h"

#include <gtest/gtest.h>

TEST (WebBrowser, AcceptsOnlyPlainWebAddresses)
{
    struct Row { juce::String address; bool safe; };

    const Row rows[] = {
        { "https://contorix.example.org", true },
        { "http://example.org/news?a=1&b=%2F#top", true },
        { "HTTPS://example.org/(x)*+,=!~_.-:@[]", true },
        { "http://[::1]:8080/", true },
        { "http://user@example.org/", true },
        { "https://example.org/" + juce::String::repeatedString ("a", 2048 - 20), true },
        { "https://example.org/" + juce::String::repeatedString ("a", 2048 - 19), false },
        { "", false },
        { "https://", false },
        { "http://:80/", false },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "/usr/bin/xterm", false },
        { "ftp://example.org/", false },
        { "http://127.0.0.1/$(touch /tmp/x)", false },
        { "http://example.org/`id`", false },
        { "http://example.org/\"||id||\"", false },
        { "http://example.org/'x'", false },
        { "http://example.org/a;id", false },
        { "http://example.org/a|id", false },
        { "http://example.org/a b", false },
        { "http://example.org/a\nb", false },
        { "http://example.org/a\tb", false },
        { "http://example.org/%zz", false },
        { "http://example.org/%4", false },
        { juce::String::fromUTF8 ("http://example.org/caf\xc3\xa9"), false },
        { "http://example.org/<script>", false },
        { "http://example.org/a\\b", false },
        { "http://example.org/{a}", false },
    };

    for (const auto& row : rows)
        EXPECT_EQ (WebBrowser::isSafeAddress (row.address), row.safe) << row.address;
}

TEST (WebBrowser, TheOpenerGetsTheAddressAsOneUnchangedArgumentAndIsCollected)
{
    FakeOpener opener;

    // Refused addresses go first, so an opener started for one would add to the count checked
    // below.
    EXPECT_FALSE (WebBrowser::open ("http://127.0.0.1/$(touch /tmp/x)"));
    EXPECT_FALSE (WebBrowser::open ("http://example.org/\"; id; \""));

    const juce::String address ("https://example.org/news?a=1&b=(2)#top");
    ASSERT_TRUE (WebBrowser::open (address));
    // Asserted, because calls[0] below needs at least one entry.
    ASSERT_TRUE (eventually ([&] { return opener.calls().size() >= 1; }));

    const auto calls = opener.calls();
    ASSERT_EQ (calls.size(), 1u) << "refused addresses never reach the opener";
    EXPECT_EQ (calls[0].arguments, juce::StringArray { address });

    // The opener has ended; it must not stay behind as a zombie.
    EXPECT_TRUE (eventually ([&] { return processIsGone (calls[0].pid); })) << calls[0].pid;
}
