#include "DesktopErrors.h"
#include "TemporaryHome.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    // Every processor reads and may write the user's settings file under HOME: the tests get a
    // home of their own and never touch the real one.
    const TemporaryHome home;
    letDesktopBeUsedFromSeveralThreads();
    reportDesktopErrorsInsteadOfQuitting();

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }

    return result;
}
