#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

/**
    Puts a fake "xdg-open" first on PATH while alive, so that what the program hands to the system's
    web page opener can be read back. Each call appends its process id, then each argument it got on
    a line of its own, then an end line, to a record file.
*/
struct FakeOpener
{
    /** One call of the opener: its process id and its arguments. */
    struct Call
    {
        int pid = 0;
        juce::StringArray arguments;
    };

    FakeOpener()
    {
        auto path = juce::File::getSpecialLocation (juce::File::tempDirectory)
                        .getChildFile ("contorix-opener-XXXXXX").getFullPathName().toStdString();

        if (mkdtemp (path.data()) == nullptr)
            std::abort();

        folder = juce::File (path);
        record = folder.getChildFile ("calls.txt");

        const auto script = folder.getChildFile ("xdg-open");
        script.replaceWithText ("#!/bin/sh\n{ echo \"pid $$\"; for a in \"$@\"; do printf 'arg %s\\n' \"$a\"; done; echo end; } >> '"
                                + record.getFullPathName() + "'\n",
                                false, false, "\n");
        chmod (script.getFullPathName().toRawUTF8(), 0755);

        if (const char* old = std::getenv ("PATH"))
            oldPath = std::string (old);

        setenv ("PATH", (path + ":" + oldPath.value_or ("/usr/bin:/bin")).c_str(), 1);
    }

    ~FakeOpener()
    {
        if (oldPath.has_value())
            setenv ("PATH", oldPath->c_str(), 1);
        else
            unsetenv ("PATH");

        folder.deleteRecursively();
    }

    FakeOpener (const FakeOpener&) = delete;
    FakeOpener& operator= (const FakeOpener&) = delete;

    /** The calls recorded so far that have finished writing their record. */
    std::vector<Call> calls() const
    {
        std::vector<Call> result;
        Call current;

        for (const auto& line : juce::StringArray::fromLines (record.loadFileAsString()))
        {
            if (line.startsWith ("pid "))
                current = Call { line.substring (4).getIntValue(), {} };
            else if (line.startsWith ("arg "))
                current.arguments.add (line.substring (4));
            else if (line == "end")
                result.push_back (current);
        }

        return result;
    }

    juce::File folder, record;
    std::optional<std::string> oldPath;
};

/** True when the process has ended and been collected by its parent (no zombie left). */
inline bool processIsGone (int pid)
{
    return ! juce::File ("/proc/" + juce::String (pid)).exists();
}
