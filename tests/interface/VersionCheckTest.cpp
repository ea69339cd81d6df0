/*
 * Runs the online version check against a local HTTP server and looks at what it sends, announces
 * and opens. The fixture points the settings at the server, a test chooses the reply, and runCheck
 * runs one check thread to its end before anything is inspected. Results come back by several
 * ways: the recorded requests, the success flag, events on the bus, and the version kept by
 * getLatestVersion, which outlives a single check.
 */
#include "FakeOpener.h"
#include "TestHttpServer.h"
#include "Waiting.h"

#include "network/NetworkThreads.h"
#include "toolkit/ParameterShower.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
    // The counter is atomic because the check works in a thread of its own while the test resets
    // and reads the count from another.
    struct Announcements : EventListener
    {
        using EventListener::EventListener;
        void receiveEvent (EventType type, int) override { if (type == newerVersionAvailable) ++count; }
        std::atomic<int> count { 0 };
    };

    struct VersionCheck : ::testing::Test
    {
        // The two paths differ so that the recorded requests can be told apart: /ping is the
        // internet test, /api/contorix the service.
        void SetUp() override
        {
            bus->registerForEvent (newerVersionAvailable, &announcements);
            settings.setValue (PropertyProxy::versionCheckUrlKey, juce::String (server.address() + "/api/contorix"));
            settings.setValue (PropertyProxy::internetTestUrlKey, juce::String (server.address() + "/ping"));
        }

        void TearDown() override
        {
            settings.setValue (PropertyProxy::versionCheckUrlKey, juce::String());
            settings.setValue (PropertyProxy::internetTestUrlKey, juce::String());
        }

        /** Runs one check to its end. */
        void runCheck()
        {
            // The result is read only after the thread has ended. A failed ASSERT leaves just this
            // helper, not the calling test, and lastOk then keeps the value of the check before.
            CheckVersionOnlineThread check (bus, &settings);
            check.startThread();
            ASSERT_TRUE (check.waitForThreadToExit (20000)) << "the check ends";
            lastOk = check.lastRequestSucceeded();
        }

        /** The requests to the service (not the internet test). */
        std::vector<TestHttpServer::Request> serviceRequests() const
        {
            std::vector<TestHttpServer::Request> result;
            for (const auto& r : server.getRequests())
                if (r.path == "/api/contorix")
                    result.push_back (r);
            return result;
        }

        // Members are built in this order and destroyed in reverse, so the bus exists before
        // announcements is given it.
        TestHttpServer server;
        std::shared_ptr<EventAggregator> bus = std::make_shared<EventAggregator> ("version");
        Announcements announcements { bus };
        PropertyProxy settings { "Contorix" };
        bool lastOk = false;
    };

    /** A JSON reply of exactly size bytes naming a version. */
    std::string paddedReply (const std::string& version, size_t size)
    {
        // The size must cover head and tail, or the unsigned subtraction wraps to a huge count.
        // With version 1.8 they take 31 + 2 bytes, so a reply of 0xFFFFF bytes gets 1048542
        // padding characters.
        std::string head = "{\"latest_version\":\"" + version + "\",\"pad\":\"";
        const std::string tail = "\"}";
        head.append (size - head.size() - tail.size(), 'x');
        return head + tail;
    }
}

TEST_F (VersionCheck, PostsTheVersionAndHostToTheServiceAfterTheInternetTest)
{
    server.setReply ("{\"latest_version\":\"1.6\"}");
    runCheck();

    const auto requests = server.getRequests();
    // An ASSERT, since the lines below index both entries. Their order is part of the test: the
    // internet test has to come before the service.
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[0].path, "/ping");
    EXPECT_EQ (requests[0].method, "POST");
    EXPECT_EQ (requests[1].method, "POST");
    EXPECT_EQ (requests[1].path, "/api/contorix");
    EXPECT_EQ (requests[1].contentType, "application/x-www-form-urlencoded");

    // Fields in order: contorix, hostDataString, softwareVersion.
    const juce::String body (requests[1].body);
    // Splitting at each & gives three parts only if the host text does not bring in an unescaped
    // one of its own.
    const auto fields = juce::StringArray::fromTokens (body, "&", {});
    ASSERT_EQ (fields.size(), 3) << body;
    EXPECT_EQ (fields[0], "contorix=contorix");
    EXPECT_TRUE (fields[1].startsWith ("hostDataString="));
    EXPECT_EQ (fields[2], "softwareVersion=1.6.0");
    // Plus signs turn into spaces before the percent escapes are resolved, so an escaped plus in
    // the host text would remain a plus.
    const auto host = juce::URL::removeEscapeChars (fields[1].fromFirstOccurrenceOf ("=", false, false).replace ("+", " "));
    EXPECT_TRUE (host.startsWith ("Unknown JUCE v7.0.5 Linux ")) << host;
    EXPECT_TRUE (host.endsWith (" 64 bits")) << host;
    EXPECT_EQ (announcements.count.load(), 0) << "1.6 is the running version";
}

TEST_F (VersionCheck, RepliesAnnounceOnlyANewerVersion)
{
    // ok is about the transfer and announced about its content, so a reply that makes no sense can
    // still be a successful request.
    struct Row { std::string reply; bool ok; bool announced; };

    // 1.6.0 is announced although the check itself posts 1.6.0, so the reply is measured against
    // 1.6 and the two spellings are not equal. The padded pair marks the size limit: 1048575 bytes
    // are taken, one more is refused as a whole.
    const Row rows[] = {
        { "{\"latest_version\":\"1.6\"}", true, false },
        { "{\"latest_version\":\"1.7\"}", true, true },
        { "{\"latest_version\":\"1.6.0\"}", true, true },
        { "not json at all", true, false },
        { "{\"open_url\":\"\"}", true, false },
        { "", false, false },
        { paddedReply ("1.8", 0xFFFFF), true, true },
        { paddedReply ("1.9", 0x100000), false, false },
        { std::string (500000, '['), true, false }, // nested too deep to parse: ignored, not a crash
        // The same behind a string that opens with one quote and holds the other.
        { "['\"'," + std::string (400000, '[') + std::string (400000, ']') + ",'\"']", true, false },
    };

    for (const auto& row : rows)
    {
        // Cut to 40 characters, as some replies are close to a megabyte and would flood a failure
        // message.
        SCOPED_TRACE (row.reply.substr (0, 40));
        server.setReply (row.reply);
        announcements.count = 0;
        runCheck();
        EXPECT_EQ (lastOk, row.ok);
        EXPECT_EQ (announcements.count.load() > 0, row.announced);
    }

    // The version is kept across checks, so this depends on the row order: 1.8 comes last among
    // the accepted versions, and the rows after it must leave it alone.
    EXPECT_EQ (getLatestVersion(), "1.8") << "the refused reply named nothing";
}

TEST_F (VersionCheck, TheReadOutShowsTheNewerVersion)
{
    // Created before the check runs so that it is already on the bus when the announcement is
    // sent.
    ParameterShower readOut ("parametershower", bus);
    readOut.setSize (400, 50);
    readOut.latestVersionSource = [] { return getLatestVersion(); };
    server.setReply ("{\"latest_version\":\"1.7\"}");
    runCheck();

    readOut.showPendingTexts();
    EXPECT_EQ (readOut.getText(), "newer version available 1.7");
}

TEST_F (VersionCheck, OnlyPlainWebPagesReachTheBrowserAsOneUnchangedArgument)
{
    FakeOpener opener;
    // Holds a query, an ampersand and parentheses, which are valid in a web address but have a
    // meaning in a shell, so any added quoting or splitting would show in the recorded argument.
    const std::string good = "https://example.org/news?from=1.6&to=(1.7)";

    // These go straight to handleResult, with no thread or server between. They cover other
    // schemes, a bare path, and web addresses with backticks, quotes, a semicolon, a pipe or a
    // space. The backslash and quote pairs are JSON escapes, so the address itself contains plain
    // quotes.
    for (const std::string url : { "file:///etc/passwd", "javascript:alert(1)", "/bin/sh", "http://example.org/`id`",
                                   "http://example.org/\\\"||id||\\\"", "http://example.org/a;id",
                                   "http://example.org/a|id", "http://example.org/a b" })
        handleResult ("{\"open_url\":\"" + url + "\"}", bus.get());

    // And through the network, as a stranger's service would answer.
    for (const std::string& url : { std::string ("http://127.0.0.1/$(touch /tmp/x)"), good })
    {
        server.setReply ("{\"open_url\":\"" + url + "\"}");
        runCheck();
    }

    // Only the last reply's address was opened, exactly as the reply wrote it.
    ASSERT_TRUE (eventually ([&] { return ! opener.calls().empty(); }));
    const auto calls = opener.calls();
    // A single call also proves that none of the eight addresses above, nor the one with the
    // command substitution, was opened.
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0].arguments, juce::StringArray { juce::String (good) });
}

TEST_F (VersionCheck, ChecksKeepASecondApart)
{
    server.setReply ("{\"latest_version\":\"1.6\"}");
    // Without the internet test each check makes one request, so the two arrival times can be
    // compared directly.
    settings.setValue (PropertyProxy::internetTestUrlKey, juce::String());
    runCheck();
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    runCheck();

    const auto requests = serviceRequests();
    // Each runCheck creates a new thread object, so the time of the last check has to be kept
    // outside it. The bound of 950 leaves 50 ms for timing noise.
    ASSERT_EQ (requests.size(), 2u);
    // Started 300 ms apart, the second waited the rest of the second (about 700 ms) first.
    EXPECT_GE (requests[1].receivedAtMs - requests[0].receivedAtMs, 950);
}

TEST_F (VersionCheck, AClosedPortShowsNothingAndEnds)
{
    // A port bound but not listening refuses connections, and no other test can be given it while
    // the socket holds it.
    const int holder = ::socket (AF_INET, SOCK_STREAM, 0);
    ASSERT_GE (holder, 0);
    // The port stays zero, which asks the system for a free one at bind; getsockname then tells
    // which it chose.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);
    ASSERT_EQ (::bind (holder, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
    ASSERT_EQ (::getsockname (holder, reinterpret_cast<sockaddr*> (&address), &length), 0);
    const int closedPort = ntohs (address.sin_port);

    settings.setValue (PropertyProxy::versionCheckUrlKey, juce::String ("http://127.0.0.1:" + std::to_string (closedPort) + "/api/contorix"));
    // With the internet test off, the refused connection can only be that of the service request
    // itself.
    settings.setValue (PropertyProxy::internetTestUrlKey, juce::String());
    runCheck();
    ::close (holder);
    EXPECT_FALSE (lastOk);
    EXPECT_EQ (announcements.count.load(), 0);
}

TEST_F (VersionCheck, WithoutAnAddressNothingIsContacted)
{
    // Empty, blank and non-HTTP addresses. The internet test address from SetUp still leads to the
    // server, so an empty request list shows that the check gives up before that step too.
    for (const char* address : { "", "   ", "ftp://127.0.0.1/api/contorix", "file:///tmp/x" })
    {
        settings.setValue (PropertyProxy::versionCheckUrlKey, juce::String (address));
        runCheck();
    }

    EXPECT_TRUE (server.getRequests().empty()) << "not even the internet test";
}

TEST (HostDescription, NamesTheHostsByTheirJuceType)
{
    using H = juce::PluginHostType;
    // Some types keep their version in the name and others do not: Live 8 is named in full, Live
    // 11 only as Ableton Live. A type without a name here, such as Ardour, and a number outside
    // the enumeration both give Unknown.
    EXPECT_EQ (hostNameFor (H::Reaper), "Reaper");
    EXPECT_EQ (hostNameFor (H::AbletonLive8), "Ableton Live 8");
    EXPECT_EQ (hostNameFor (H::AbletonLive11), "Ableton Live");
    EXPECT_EQ (hostNameFor (H::SteinbergCubase5Bridged), "Steinberg Cubase 5 Bridged");
    EXPECT_EQ (hostNameFor (H::AvidProTools), "ProTools");
    EXPECT_EQ (hostNameFor (H::Ardour), "Unknown");
    EXPECT_EQ (hostNameFor (-3), "Unknown");
}
