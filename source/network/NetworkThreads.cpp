/*
 * Asks a configured web service for the latest version with a form POST and acts on the JSON
 * reply. A check's run spaces itself from the last contact, may first probe a test address, posts
 * through sendWebWithPost, stores the reply under replyLock and hands it to handleResult, which
 * may open a web page, keep the named version and send an event. The last contact time and the
 * latest version are shared by the whole process, so the first is an atomic and the second sits
 * behind a mutex.
 */
#include "NetworkThreads.h"

#include "toolkit/WebBrowser.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <sys/utsname.h>

#include <atomic>
#include <mutex>

namespace
{
    // Starting at 0 makes the elapsed time huge for the first contact, so that one does not wait.
    std::atomic<juce::int64> lastConnectTime { 0 };

    std::mutex latestVersionLock;
    juce::String latestVersion;

    juce::int64 nowMs()
    {
        return juce::Time::currentTimeMillis();
    }

    juce::String kernelVersion()
    {
        struct utsname names {};
        // A failed uname gives an empty string, which leaves two spaces between "Linux" and "64
        // bits" in the host description.
        return uname (&names) == 0 ? juce::String (names.release) : juce::String();
    }

    /** Reads at most limit + 1 bytes of a stream; the caller tells an oversized reply by its size. */
    juce::MemoryBlock readLimited (juce::InputStream& stream, int limit)
    {
        juce::MemoryBlock data;
        char buffer[8192];

        // Until the stream has no more: a network stream may look exhausted while data is still on its way.
        while ((int) data.getSize() <= limit && ! juce::Thread::currentThreadShouldExit())
        {
            const int got = stream.read (buffer, (int) sizeof (buffer));

            // Zero or less stops the read whether the stream ended or failed; the caller gets the
            // bytes so far either way.
            if (got <= 0)
                break;

            // The chunk is added whole, so the block can pass limit by up to 8192 bytes; a size
            // above limit is what marks a reply as too large.
            data.append (buffer, (size_t) got);
        }

        return data;
    }

    /** True when the text's arrays and objects nest no deeper than maxDepth (brackets inside
        strings do not count; the parser takes strings in double or single quotes, each closed only
        by its own quote). The JSON parser recurses once per level. */
    bool nestsAtMost (const std::string& text, int maxDepth)
    {
        int depth = 0;
        char quote = 0; // the quote of the string being read, or 0 outside strings
        bool escaped = false;

        for (const char c : text)
        {
            if (quote != 0)
            {
                // Tested before the backslash and the quote, so an escaped character has no
                // effect: in "\"[" the inner quote leaves the string open and the bracket is not
                // counted as a level.
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '[' || c == '{')
            {
                // With maxDepth 2, [[1],[2]] peaks at 2 and passes, while [[[ reaches 3 and fails
                // at once.
                if (++depth > maxDepth)
                    return false;
            }
            else if ((c == ']' || c == '}') && depth > 0)
            {
                // Unmatched closers at depth 0 are ignored; counting below zero would let ]][[[
                // pass a limit of 2.
                --depth;
            }
        }

        return true;
    }
}

bool isWebAddress (const juce::URL& url)
{
    const auto scheme = url.getScheme().toLowerCase();
    return (scheme == "http" || scheme == "https") && url.getDomain().isNotEmpty();
}

//==================================================================================================
BasicNetworkThread::BasicNetworkThread (const juce::String& name)
    : juce::Thread (name)
{
}

BasicNetworkThread::~BasicNetworkThread()
{
    // Members of a derived class are already gone here, so a class whose run uses its own members
    // must stop the thread in its own destructor first.
    signalThreadShouldExit();
    notify();
    stopThread (100);
}

void BasicNetworkThread::waitIfTooSoon()
{
    const auto now = nowMs();
    // Reading the old time and storing the new one is a single atomic step, so two threads
    // arriving together cannot both measure from the same earlier contact. The stamp is taken
    // before the wait; run stamps again once its request is over.
    const auto elapsed = now - lastConnectTime.exchange (now);

    // A contact 300 ms ago gives a wait of 701 ms. This is the thread's own wait, so notify ends
    // it early and the caller must then check threadShouldExit.
    if (elapsed < 1000)
        wait ((int) (1001 - elapsed));
}

void BasicNetworkThread::updateLastConnectTime()
{
    lastConnectTime = nowMs();
}

juce::int64 BasicNetworkThread::getLastConnectTime() noexcept
{
    return lastConnectTime.load();
}

//==================================================================================================
std::string hostNameFor (int type)
{
    using H = juce::PluginHostType;

    switch (type)
    {
        case H::AbletonLive6:            return "Ableton Live 6";
        case H::AbletonLive7:            return "Ableton Live 7";
        case H::AbletonLive8:            return "Ableton Live 8";
        // Live 9 and later share the name without a number, unlike 6 to 8.
        case H::AbletonLive9:
        case H::AbletonLive10:
        case H::AbletonLive11:
        case H::AbletonLiveGeneric:      return "Ableton Live";
        case H::AdobeAudition:           return "Adobe Audition";
        case H::AdobePremierePro:        return "Adobe Premiere";
        case H::AppleLogic:              return "Apple Logic";
        case H::CakewalkSonar8:          return "Cakewalk Sonar 8";
        case H::CakewalkSonarGeneric:
        case H::CakewalkByBandlab:       return "Cakewalk Sonar";
        case H::DaVinciResolve:          return "DaVinci Resolve";
        case H::AvidProTools:            return "ProTools";
        case H::DigitalPerformer:        return "DigitalPerformer";
        case H::FinalCut:                return "Final Cut";
        case H::FruityLoops:             return "FruityLoops";
        case H::MagixSamplitude:         return "Magix Samplitude";
        case H::MergingPyramix:          return "Pyramix";
        case H::MuseReceptorGeneric:     return "Muse Receptor";
        case H::Reaper:                  return "Reaper";
        case H::Renoise:                 return "Renoise";
        case H::SteinbergCubase4:        return "Steinberg Cubase 4";
        case H::SteinbergCubase5:        return "Steinberg Cubase 5";
        case H::SteinbergCubase5Bridged: return "Steinberg Cubase 5 Bridged";
        case H::SteinbergCubase6:        return "Steinberg Cubase 6";
        case H::SteinbergCubase7:        return "Steinberg Cubase 7";
        case H::SteinbergCubase8:        return "Steinberg Cubase 8";
        // From 8.5 on, Cubase is reported without its version.
        case H::SteinbergCubase8_5:
        case H::SteinbergCubase9:
        case H::SteinbergCubase9_5:
        case H::SteinbergCubase10:
        case H::SteinbergCubase10_5:
        case H::SteinbergCubaseGeneric:  return "Steinberg Cubase";
        case H::SteinbergNuendo3:        return "Steinberg Nuendo 3";
        case H::SteinbergNuendo4:        return "Steinberg Nuendo 4";
        case H::SteinbergNuendo5:        return "Steinberg Nuendo 5";
        case H::SteinbergNuendoGeneric:  return "Steinberg Nuendo";
        case H::SteinbergWavelab5:       return "Steinberg Wavelab 5";
        case H::SteinbergWavelab6:       return "Steinberg Wavelab 6";
        case H::SteinbergWavelab7:       return "Steinberg Wavelab 7";
        case H::SteinbergWavelab8:       return "Steinberg Wavelab 8";
        case H::SteinbergWavelabGeneric: return "Steinberg Wavelab";
        case H::SteinbergTestHost:       return "Steinberg TestHost";
        case H::StudioOne:               return "Studio One";
        case H::Tracktion3:              return "Tracktion 3";
        case H::TracktionGeneric:
        case H::TracktionWaveform:       return "Tracktion";
        case H::VBVSTScanner:            return "VBVSTScanner";
        case H::WaveBurner:              return "WaveBurner";
        default:                         return "Unknown";
    }
}

std::string createHostDataString()
{
    const juce::PluginHostType host;
    return hostNameFor ((int) host.type) + " " + juce::SystemStats::getJUCEVersion().toStdString()
         + " Linux " + kernelVersion().toStdString() + " 64 bits";
}

PostResult sendWebWithPost (const std::map<std::string, std::string>& fields, const std::string& url)
{
    PostResult result;
    // withParameter returns a changed copy, so each result has to be assigned back.
    auto address = juce::URL (juce::String (url)).withParameter ("contorix", "contorix");

    for (const auto& [key, value] : fields)
        address = address.withParameter (juce::String (key), juce::String (value));

    // A form POST: JUCE sends the fields form-encoded (application/x-www-form-urlencoded).
    const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inPostData)
                             .withConnectionTimeoutMs (10000);
    const auto stream = address.createInputStream (options);

    if (stream == nullptr)
    {
        result.ok = false;
        return result;
    }

    const auto data = readLimited (*stream, kMaxReplyBytes);

    // Exactly kMaxReplyBytes (1048575) is accepted and one byte more is refused. An oversized
    // reply is dropped whole, since a cut one would be broken JSON.
    if (data.getSize() == 0 || (int) data.getSize() > kMaxReplyBytes)
    {
        result.ok = false;
        return result;
    }

    const auto* bytes = static_cast<const char*> (data.getData());
    // The block has no terminating NUL, so strnlen is bounded by its size. A reply that starts
    // with a NUL gives an empty string with ok still true.
    result.reply.assign (bytes, strnlen (bytes, data.getSize()));
    return result;
}

bool testWebAccessIsWorking (const juce::URL& address)
{
    const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inPostData).withConnectionTimeoutMs (10000);
    const auto stream = address.createInputStream (options);

    if (stream == nullptr)
        return false;

    // The content is read and discarded: once the stream opens, even an empty or oversized reply
    // counts as working access.
    readLimited (*stream, kMaxReplyBytes);
    return true;
}

juce::String getLatestVersion()
{
    const std::lock_guard<std::mutex> lock (latestVersionLock);
    return latestVersion;
}

void handleResult (const std::string& reply, EventAggregator* bus)
{
    // A reply nested deeper than any the service sends could exhaust the parser's stack.
    if (! nestsAtMost (reply, 64))
        return;

    // Text that is not valid JSON parses to a void value whose properties read as empty strings,
    // so neither step below does anything.
    const auto json = juce::JSON::parse (juce::String::fromUTF8 (reply.data(), (int) reply.size()));

    // The launcher refuses anything but a plain http or https address.
    if (const auto openUrl = json["open_url"].toString(); openUrl.isNotEmpty())
        WebBrowser::open (openUrl);

    const auto latest = json["latest_version"].toString();

    // A reply without a version leaves the one stored earlier in place.
    if (latest.isEmpty())
        return;

    {
        // The inner scope releases the mutex before the event is sent, so a receiver may call
        // getLatestVersion straight from its handler without deadlocking, and it finds the new
        // value there.
        const std::lock_guard<std::mutex> lock (latestVersionLock);
        latestVersion = latest;
    }

    const juce::String running (CheckVersionOnlineThread::softwareVersion);

    // Dropping two characters turns a version such as 2.5.1 into 2.5, the form the service's value
    // is compared with. The test is for any difference, not for a higher number.
    if (latest != running.dropLastCharacters (2) && bus != nullptr)
        bus->sendEvent (newerVersionAvailable, 0, false);
}

//==================================================================================================
CheckVersionOnlineThread::CheckVersionOnlineThread (std::shared_ptr<EventAggregator> busToUse, PropertyProxy* settingsToUse,
                                                    const juce::String& name)
    : BasicNetworkThread (name),
      bus (std::move (busToUse)),
      settings (settingsToUse)
{
}

CheckVersionOnlineThread::~CheckVersionOnlineThread()
{
    // Stopped here, while the members run() uses still exist; reads end at the next chunk.
    signalThreadShouldExit();
    // Wakes a check still waiting in waitIfTooSoon, which then sees the exit flag and returns
    // before making contact.
    notify();
    stopThread (2000);
}

juce::URL CheckVersionOnlineThread::getServiceAddress() const
{
    if (settings == nullptr)
        return {};

    // Trimming lets an address stored with stray spaces around it still pass isWebAddress.
    const juce::URL address (settings->getStringValue (PropertyProxy::versionCheckUrlKey, {}).trim());
    return isWebAddress (address) ? address : juce::URL();
}

juce::URL CheckVersionOnlineThread::getInternetTestAddress() const
{
    if (settings == nullptr)
        return {};

    const juce::URL address (settings->getStringValue (PropertyProxy::internetTestUrlKey, {}).trim());
    return isWebAddress (address) ? address : juce::URL();
}

std::string CheckVersionOnlineThread::getLastReply() const
{
    // Returns a copy, so the lock is not held while the caller works on the text.
    const std::lock_guard<std::mutex> lock (replyLock);
    return reply;
}

void CheckVersionOnlineThread::run()
{
    // No address of ours or the user's: no contact of any kind.
    const auto service = getServiceAddress();

    if (service.isEmpty())
        return;

    waitIfTooSoon();

    // The wait may have been cut short by the destructor, so nothing is sent in that case.
    if (threadShouldExit())
        return;

    try
    {
        // The probe runs only when a test address is set; if it fails, the service is not
        // contacted and the stamp from waitIfTooSoon stands as the last contact.
        if (const auto test = getInternetTestAddress(); ! test.isEmpty() && ! testWebAccessIsWorking (test))
            return;

        const std::map<std::string, std::string> fields { { "softwareVersion", softwareVersion },
                                                          { "hostDataString", createHostDataString() } };
        // toString (false) leaves out query parameters in the configured address; the POST carries
        // just these fields and the fixed "contorix" one.
        auto result = sendWebWithPost (fields, service.toString (false).toStdString());
        ok = result.ok;
        // Held only to the end of the try block. getLastReply below takes the same mutex, which is
        // not recursive, so a longer hold would deadlock.
        const std::lock_guard<std::mutex> lock (replyLock);
        reply = std::move (result.reply);
    }
    catch (...)
    {
        ok = false;
    }

    // Reached after failures too, so the next contact is spaced from the end of this attempt.
    updateLastConnectTime();

    // A check told to exit during the request opens no page and sends no event.
    if (ok.load() && ! threadShouldExit())
        handleResult (getLastReply(), bus.get());
}
