#include "TemporaryHome.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

namespace
{
    // Block processing switches the calling thread to flush denormals to zero and leaves it so, as a
    // host's audio thread would keep it. Tests share one thread: each starts with the default.
    struct RestoreFloatingPointMode : ::testing::EmptyTestEventListener
    {
        void OnTestStart (const ::testing::TestInfo&) override
        {
            juce::FloatVectorOperations::disableDenormalisedNumberSupport (false);
        }
    };
}

int main (int argc, char** argv)
{
    // Every processor reads and may write the user's settings file under HOME: the tests get a
    // home of their own and never touch the real one.
    const TemporaryHome home;

    int result = 0;
    {
        // The message thread the timers, the event bus and the state's host notices run on.
        juce::ScopedJuceInitialiser_GUI juce;
        ::testing::InitGoogleTest (&argc, argv);
        ::testing::UnitTest::GetInstance()->listeners().Append (new RestoreFloatingPointMode());
        result = RUN_ALL_TESTS();
    }

    return result;
}
