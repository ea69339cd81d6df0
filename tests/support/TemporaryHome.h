#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

/** Points HOME at a fresh temporary folder while alive, and restores it after: settings and shape
    files written meanwhile never reach the real user's. */
struct TemporaryHome
{
    TemporaryHome()
    {
        if (const char* old = std::getenv ("HOME"))
            oldHome = std::string (old);

        // mkdtemp picks the name and makes the folder in one step: test processes started together
        // each get a folder of their own, never one another's.
        auto path = juce::File::getSpecialLocation (juce::File::tempDirectory)
                        .getChildFile ("contorix-home-XXXXXX").getFullPathName().toStdString();

        if (mkdtemp (path.data()) == nullptr)
        {
            std::perror ("no temporary home");
            std::abort(); // rather than let the tests write the real user's settings
        }

        folder = juce::File (path);
        setenv ("HOME", path.c_str(), 1);
    }

    ~TemporaryHome()
    {
        if (oldHome.has_value())
            setenv ("HOME", oldHome->c_str(), 1);
        else
            unsetenv ("HOME");

        folder.deleteRecursively();
    }

    TemporaryHome (const TemporaryHome&) = delete;
    TemporaryHome& operator= (const TemporaryHome&) = delete;

    juce::File folder;
    std::optional<std::string> oldHome;
};
