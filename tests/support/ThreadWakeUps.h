#pragma once

#include <juce_core/juce_core.h>

#include <map>

/** How often a thread has gone to sleep and been woken: the context switches it made itself
    (waiting), and those the scheduler made it take (preempted). */
struct ThreadSwitches
{
    juce::int64 voluntary = 0;
    juce::int64 involuntary = 0;
};

/** This process's threads whose name starts with namePrefix, by thread id, with their switches so
    far (Linux /proc; none elsewhere). */
inline std::map<juce::String, ThreadSwitches> threadSwitches (const juce::String& namePrefix)
{
    std::map<juce::String, ThreadSwitches> threads;

    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        if (! task.getChildFile ("comm").loadFileAsString().startsWith (namePrefix))
            continue;

        auto& entry = threads[task.getFileName()];

        for (const auto& line : juce::StringArray::fromLines (task.getChildFile ("status").loadFileAsString()))
        {
            const auto count = line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

            if (line.startsWith ("voluntary_ctxt_switches:"))
                entry.voluntary = count;
            else if (line.startsWith ("nonvoluntary_ctxt_switches:"))
                entry.involuntary = count;
        }
    }

    return threads;
}
