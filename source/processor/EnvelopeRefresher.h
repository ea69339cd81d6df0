#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/**
    A small background thread that keeps envelope tables in step with the host's tempo and sample
    rate. Every few milliseconds it asks whether any table was rendered for another tempo or rate and,
    if so, has it updated; the audio thread only publishes the values and adopts finished tables.
    Works without a message loop, so offline rendering gets the same behaviour as a host.
*/
class EnvelopeRefresher : private juce::Thread
{
public:
    /** needsRefresh and refresh run on this object's thread; refresh must not run on the audio thread. */
    EnvelopeRefresher (std::function<bool()> needsRefresh, std::function<void()> refresh, int intervalMs = 20);

    /** Stops the thread, waiting for a refresh in progress to finish. */
    ~EnvelopeRefresher() override;

    /** Checks and refreshes at once on the calling thread (used by tests and by code that needs the
        tables current before going on). */
    void refreshNowIfNeeded();

private:
    void run() override;

    std::function<bool()> needsRefresh;
    std::function<void()> refresh;
    const int intervalMs;
    juce::CriticalSection refreshLock;
};
