#pragma once

#include "services/EventAggregator.h"
#include "services/PropertyProxy.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

/** What a form POST brought back. */
struct PostResult
{
    bool ok = true;
    std::string reply;
};

/** The most bytes a reply may have. */
constexpr int kMaxReplyBytes = 0xFFFFF;

/**
    Base of the threads that talk to the network: they keep at least a second between contacts made
    by any of them in the process.
*/
class BasicNetworkThread : public juce::Thread
{
public:
    explicit BasicNetworkThread (const juce::String& name);

    /** Tells the thread to exit, wakes its wait, and waits at most 100 ms for it to end. */
    ~BasicNetworkThread() override;

    /** Waits out the rest of the second since the last contact (ending early when told to exit),
        and notes now as the last contact. On this thread. */
    void waitIfTooSoon();

    /** Notes now as the last contact. */
    static void updateLastConnectTime();

    /** Wall-clock milliseconds of the last contact of any network thread (0: none yet). */
    static juce::int64 getLastConnectTime() noexcept;
};

/**
    The version check: posts the running version and the host's description to the address in the
    settings ("version_check_url"; empty, the default, means no check and no contact of any kind) and
    announces a newer version on the bus (event 1021). A web page the reply names is opened only when
    it is a plain http or https address (WebBrowser); nothing else of the reply is acted upon.

    Started by the editor page five seconds after it opens; one check per start.
*/
class CheckVersionOnlineThread : public BasicNetworkThread
{
public:
    /** The path every version check goes to, on the service's host. */
    static constexpr const char* servicePath = "/api/contorix";

    /** The running version. */
    static constexpr const char* softwareVersion = CONTORIX_VERSION_STRING;

    CheckVersionOnlineThread (std::shared_ptr<EventAggregator> bus, PropertyProxy* settings,
                              const juce::String& name = "list preset thread");

    /** Stops a check still running, waiting up to two seconds. */
    ~CheckVersionOnlineThread() override;

    void run() override;

    /** Whether the last request succeeded, and its reply. Read after the thread has ended. */
    bool lastRequestSucceeded() const noexcept { return ok.load(); }
    std::string getLastReply() const;

    /** The address of the check from the settings, or an empty URL when the check is off (no
        address, or one that is not http or https). */
    juce::URL getServiceAddress() const;

    /** The internet-test address from the settings, or an empty URL for none. */
    juce::URL getInternetTestAddress() const;

private:
    std::shared_ptr<EventAggregator> bus;
    PropertyProxy* settings;
    std::atomic<bool> ok { false }; // written by the check's own thread
    mutable std::mutex replyLock;
    std::string reply;
};

/** The host's description: its name, JUCE's version, the system and "64 bits". */
std::string createHostDataString();

/** The host name for a JUCE host type ("Unknown" for hosts not in the list). */
std::string hostNameFor (int juceHostType);

/** POSTs the form fields (after "contorix" = "contorix", in key order) to url and reads the reply:
    ok is false when the address cannot be read, the reply is empty or larger than kMaxReplyBytes.
    The reply is cut at its first NUL byte. */
PostResult sendWebWithPost (const std::map<std::string, std::string>& fields, const std::string& url);

/** True when a POST without fields to address can be opened and read. */
bool testWebAccessIsWorking (const juce::URL& address);

/** Acts on a reply: opens its open_url (only what WebBrowser::isSafeAddress accepts) and announces a latest_version that
    differs from the running version's major.minor on the bus. */
void handleResult (const std::string& reply, EventAggregator* bus);

/** The latest version a reply named (empty until one did). Any thread. */
juce::String getLatestVersion();

/** True for http and https addresses with a host: the service addresses the check may contact. */
bool isWebAddress (const juce::URL& url);
