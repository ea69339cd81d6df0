#include "WebBrowser.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace
{
    bool isHexDigit (juce::juce_wchar c) noexcept
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    /** RFC 3986's unreserved and reserved characters, less those a shell gives a meaning to that
        no web address needs: the quote, '$' and ';'. */
    bool isAllowedCharacter (juce::juce_wchar c) noexcept
    {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            return true;

        return c != 0 && juce::CharPointer_ASCII ("-._~:/?#[]@!&()*+,=%").indexOf (c) >= 0;
    }

   #if JUCE_LINUX || JUCE_BSD
    /**
        Keeps every opener it started until the process has ended and been collected. Its thread
        sleeps while no opener runs and looks twice a second while one does.
    */
    class OpenerKeeper : private juce::Thread
    {
    public:
        OpenerKeeper() : juce::Thread ("web page opener") {}

        ~OpenerKeeper() override { stopThread (2000); }

        bool start (const juce::StringArray& command)
        {
            auto process = std::make_unique<juce::ChildProcess>();

            if (! process->start (command, 0))
                return false;

            {
                const std::lock_guard<std::mutex> lock (mutex);
                running.push_back (std::move (process));
            }

            startThread();
            notify();
            return true;
        }

    private:
        void run() override
        {
            while (! threadShouldExit())
            {
                bool anyLeft = false;

                {
                    const std::lock_guard<std::mutex> lock (mutex);

                    // isRunning collects the exit status of a process that has ended.
                    running.erase (std::remove_if (running.begin(), running.end(),
                                                   [] (const auto& p) { return ! p->isRunning(); }),
                                   running.end());
                    anyLeft = ! running.empty();
                }

                wait (anyLeft ? 500 : -1);
            }
        }

        std::mutex mutex;
        std::vector<std::unique_ptr<juce::ChildProcess>> running; // guarded by mutex
    };

    OpenerKeeper& getOpenerKeeper()
    {
        static OpenerKeeper keeper;
        return keeper;
    }
   #endif
}

bool WebBrowser::isSafeAddress (const juce::String& address)
{
    if (address.isEmpty() || address.length() > maxAddressLength)
        return false;

    for (auto p = address.getCharPointer(); ! p.isEmpty(); ++p)
    {
        if (! isAllowedCharacter (*p))
            return false;

        if (*p == '%' && ! (isHexDigit (p[1]) && isHexDigit (p[2])))
            return false;
    }

    const auto lower = address.toLowerCase();
    const auto rest = lower.startsWith ("https://") ? address.substring (8)
                    : lower.startsWith ("http://")  ? address.substring (7)
                                                    : juce::String();

    // A host must follow the scheme (after any user information).
    const auto hostAndPort = rest.upToFirstOccurrenceOf ("/", false, false)
                                 .upToFirstOccurrenceOf ("?", false, false)
                                 .upToFirstOccurrenceOf ("#", false, false)
                                 .fromLastOccurrenceOf ("@", false, false);
    return hostAndPort.isNotEmpty() && ! hostAndPort.startsWithChar (':');
}

bool WebBrowser::open (const juce::String& address)
{
    if (! isSafeAddress (address))
        return false;

   #if JUCE_LINUX || JUCE_BSD
    return getOpenerKeeper().start (juce::StringArray { "xdg-open", address });
   #else
    // Elsewhere JUCE hands the address to the system's own call, with no shell in between.
    return juce::URL (address).launchInDefaultBrowser();
   #endif
}
