#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <thread>

/** Polls until the condition holds, for work on another thread that a busy machine may delay; the
    generous limit (30 s) only keeps a broken build from hanging. */
template <typename Condition>
bool eventually (Condition condition)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (30);

    while (! condition())
    {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return true;
}

/** Runs the message loop until done() is true or about ten seconds have passed, for work that
    timers and messages bring however late a busy machine serves them. */
template <typename Predicate>
bool pumpMessagesUntil (Predicate done)
{
    for (int i = 0; i < 500 && ! done(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    return done();
}
