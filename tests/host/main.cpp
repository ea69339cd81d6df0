#include "TemporaryHome.h"

#include <cstdio>

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <X11/Xlib.h>

namespace
{
    // What a desktop host does at start: Xlib used from several threads (the plug-in's own message
    // thread among them), and an error handler that reports instead of ending the process (without
    // a window manager some window-manager properties do not exist).
    int reportXError (Display*, XErrorEvent* event)
    {
        static bool reported = false;

        if (! reported)
            std::fprintf (stderr, "X error %d (request %d) ignored; later ones silently\n",
                          (int) event->error_code, (int) event->request_code);

        reported = true;
        return 0;
    }
}

int main (int argc, char** argv)
{
    // Every processor reads and may write the user's settings file under HOME: the tests get a
    // home of their own and never touch the real one.
    const TemporaryHome home;
    XInitThreads();
    XSetErrorHandler (reportXError);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }

    return result;
}
