#pragma once

#include <juce_core/juce_core.h>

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

        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("contorix-home", {}, false);
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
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
