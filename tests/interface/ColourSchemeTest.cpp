#include "GuiTestHelpers.h"
#include "Waiting.h"

#include "toolkit/Colorable.h"
#include "toolkit/EventLoopTimer.h"
#include "toolkit/ParameterShower.h"
#include "toolkit/SignalDisplays.h"

#include <gtest/gtest.h>

#if JUCE_LINUX || JUCE_BSD
#include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

#include <array>
#include <thread>
#include <vector>

#include <unistd.h>

namespace
{
    struct SchemeRow
    {
        int scheme;
        const char* name;
        std::array<juce::uint32, 12> colours;
        bool outlineInFrameColour;
    };

    // The nine schemes, colours 0 to 11 as ARGB.
    const SchemeRow schemes[] = {
        { 0, "Velquin blue", { 0xFFE6F0FF, 0xFF90AEC8, 0xFFE6A064, 0xFF5A788C, 0xFF41535F, 0xFF1E2832, 0xC430323C, 0xFF506478, 0xFF64788C, 0xFF3C4650, 0x30000000, 0xFF000000 }, true },
        { 1, "Selka donna", { 0xFFB4B4B4, 0xFF5A5A5A, 0xFFB49646, 0xFF643030, 0xFF282828, 0xFF1C1C1C, 0xC4828282, 0xFF464646, 0xFF323232, 0xFF964646, 0x20000000, 0xFFE4E4DC }, true },
        { 2, "Dark and blue", { 0xFF8282FF, 0xFF5A5A5A, 0xFF9696A0, 0xFF1E1E1E, 0xFF464646, 0xFF000000, 0xC48282FF, 0xFF323232, 0xFF3C3C3C, 0xFF964646, 0x20000000, 0xFFE4E4DC }, true },
        { 3, "Dark and green", { 0xFF82FF82, 0xFF5A5A5A, 0xFF96A096, 0xFF1E1E1E, 0xFF464646, 0xFF000000, 0xC482FF82, 0xFF323232, 0xFF3C3C3C, 0xFF464696, 0x20000000, 0xFFE4DCE4 }, true },
        { 4, "Dark and pink", { 0xFFFF8282, 0xFF5A5A5A, 0xFFA09696, 0xFF1E1E1E, 0xFF464646, 0xFF000000, 0xC4FF8282, 0xFF323232, 0xFF3C3C3C, 0xFF469646, 0x20000000, 0xFFDCE4E4 }, true },
        { 5, "Selka blue", { 0xFFAABED2, 0xFF5A5A5A, 0xFFB4A858, 0xFF304664, 0xFF282828, 0xFF1C1C1C, 0xC4828282, 0xFF3C3C3C, 0xFF323232, 0xFF964646, 0x20000000, 0xFFE4E4DC }, true },
        { 6, "Red and blue", { 0xFFA5BEFF, 0xFF505FA5, 0xFFA06E8A, 0xFF340815, 0xFF55557D, 0xFF000F19, 0xFFB4BEFF, 0xFF788CB9, 0xFF87A0CD, 0xFFB44141, 0x2000001E, 0xFFFFE6EB }, false },
        { 7, "Pulzet blue", { 0xFFAABED2, 0xFF464646, 0xFFB4A858, 0xFF141E32, 0xFF323232, 0xFF1C0A00, 0xC4828282, 0xFF46505A, 0xFF50555A, 0xFF964646, 0x20000000, 0xFFE4E4DC }, true },
        { 8, "Modern retro", { 0xFF192D37, 0xFF466E82, 0xFF55AAB9, 0xFFA0A096, 0xFF413C37, 0xFF413C37, 0x40000000, 0xFF824B41, 0xFF78413C, 0xFF964646, 0x20000000, 0xFFFAFAFA }, true },
    };

    void expectScheme (const ColorSet& set, const SchemeRow& row)
    {
        for (int i = 0; i < ColorSet::numColours; ++i)
            EXPECT_EQ (set[i].getARGB(), row.colours[(size_t) i]) << row.name << " colour " << i;

        EXPECT_EQ (set.outlineInFrameColour, row.outlineInFrameColour) << row.name;
        EXPECT_EQ (set.colorScheme, row.scheme) << row.name;
        EXPECT_STREQ (ColorSet::getSchemeName (row.scheme), row.name);
    }

    struct Probe : Colorable
    {
        using Colorable::Colorable;
        void paint (juce::Graphics&) override {}
    };

    struct EventCounter : EventListener
    {
        using EventListener::EventListener;
        void receiveEvent (EventType, int value) override { values.push_back (value); }
        std::vector<int> values;
    };
}

TEST (ColourSchemes, EverySchemeHasItsColoursAndFlag)
{
    VelquinLookAndFeel lookAndFeel;
    expectScheme (lookAndFeel.getColorSet(), schemes[0]); // the standard colours at the start

    for (const auto& row : schemes)
    {
        lookAndFeel.setColorScheme (row.scheme);
        expectScheme (lookAndFeel.getColorSet(), row);
    }
}

TEST (ColourSchemes, NumbersWrapAndNegativeNumbersSelectTheLastScheme)
{
    struct Row { int requested, applied; };

    VelquinLookAndFeel lookAndFeel;

    for (const auto& row : { Row { 9, 0 }, Row { 10, 1 }, Row { 12, 3 }, Row { 17, 8 }, Row { -1, 8 }, Row { -4, 8 },
                             Row { -9, 0 } })
    {
        lookAndFeel.setColorScheme (row.requested);
        expectScheme (lookAndFeel.getColorSet(), schemes[row.applied]);
    }
}

TEST (ColourSchemes, RotatedSchemesStartFromTheTableEveryTime)
{
    VelquinLookAndFeel lookAndFeel;
    lookAndFeel.setColorScheme (3);
    lookAndFeel.setColorScheme (3);
    expectScheme (lookAndFeel.getColorSet(), schemes[3]);

    // The outline flag goes back to true after "Red and blue".
    lookAndFeel.setColorScheme (6);
    lookAndFeel.setColorScheme (4);
    expectScheme (lookAndFeel.getColorSet(), schemes[4]);
}

TEST (ColourSchemes, MenusTooltipsAndDialogTitlesAreReadableInEveryScheme)
{
    VelquinLookAndFeel lookAndFeel;

    for (int scheme = 0; scheme < ColorSet::numSchemes; ++scheme)
    {
        lookAndFeel.setColorScheme (scheme);

        for (const auto& [background, text] : { std::pair<int, int> { juce::PopupMenu::backgroundColourId, juce::PopupMenu::textColourId },
                                               std::pair<int, int> { juce::PopupMenu::highlightedBackgroundColourId, juce::PopupMenu::highlightedTextColourId },
                                               std::pair<int, int> { juce::TooltipWindow::backgroundColourId, juce::TooltipWindow::textColourId },
                                               // The shape dialogs' windows take the alert background.
                                               std::pair<int, int> { juce::AlertWindow::backgroundColourId, juce::FileChooserDialogBox::titleTextColourId } })
        {
            const auto contrast = std::abs (lookAndFeel.findColour (background).getPerceivedBrightness()
                                            - lookAndFeel.findColour (text).getPerceivedBrightness());
            EXPECT_GT (contrast, 0.4f) << ColorSet::getSchemeName (scheme);
        }
    }
}

TEST (ColourSchemes, ControlTextReadsOnEveryFaceOfEveryScheme)
{
    for (int scheme = 0; scheme < ColorSet::numSchemes; ++scheme)
    {
        const auto set = ColorSet::forScheme (scheme);

        for (const auto& fill : { set.faceColour, set.knobColour, set.accentColour })
            EXPECT_GE (ColorSet::contrastRatio (set.textOn (fill), fill.withAlpha (1.0f)), 4.0f)
                << ColorSet::getSchemeName (scheme) << " on " << fill.toDisplayString (true);

        // Where the scheme's own text colour reads, it is kept.
        if (ColorSet::contrastRatio (set.textColour, set.faceColour) >= 4.0f)
        {
            EXPECT_EQ (set.textOn (set.faceColour), set.textColour);
        }
    }

    EXPECT_NEAR (ColorSet::contrastRatio (juce::Colours::black, juce::Colours::white), 21.0f, 0.01f);
}

TEST (Colorable, DrawsWithItsLookAndFeelsSetWhichFollowsTheScheme)
{
    auto bus = std::make_shared<EventAggregator> ("test");
    VelquinLookAndFeel lookAndFeel;
    Probe probe ("probe", bus);
    probe.setLookAndFeel (&lookAndFeel);

    const auto* colours = probe.getColors();
    EXPECT_EQ (colours, &lookAndFeel.getColorSet());
    lookAndFeel.setColorScheme (8);
    EXPECT_EQ (probe.getColors()->backgroundColour.getARGB(), 0xFFA0A096u) << "the set changes in place";
    probe.setLookAndFeel (nullptr);
}

TEST (Colorable, WithoutTheLookAndFeelDrawsStandardColoursAndAsksEveryBusForIt)
{
    auto bus = std::make_shared<EventAggregator> ("test");
    auto other = std::make_shared<EventAggregator> ("other instance");
    EventCounter counter (other);
    other->registerForEvent (colorsChanged, &counter);

    juce::LookAndFeel_V4 plain;
    Probe probe ("probe", bus);
    probe.setLookAndFeel (&plain);

    const auto* colours = probe.getColors();
    EXPECT_EQ (colours->backgroundColour.getARGB(), 0xFF5A788Cu);
    EXPECT_EQ (colours->colorScheme, 0);
    probe.getColors();
    EXPECT_EQ (counter.values, (std::vector<int> { 0, 0 })) << "announced at every call, value 0";
    probe.setLookAndFeel (nullptr);
}

TEST (Colorable, RepaintsAskedForOffTheMessageThreadWaitForThePagesTick)
{
    auto bus = std::make_shared<EventAggregator> ("test");
    Probe probe ("probe", bus);

    std::thread audio ([&] { bus->sendEvent (colorsChanged, 1, false); });
    audio.join();
    EXPECT_TRUE (probe.needsRepaint()) << "noted, not painted, on the other thread";

    probe.safeRepaintIfNeedRepaint();
    EXPECT_FALSE (probe.needsRepaint());

    bus->sendEvent (colorsChanged, 0, false); // informational: no repaint
    bus->sendEvent (colorsChanged, 1, false); // on the message thread: at once
    EXPECT_FALSE (probe.needsRepaint());
}

TEST (ComponentRepaintTimer, KeepsEachComponentOnceAndChoosesItsPeriodByBlockSize)
{
    ComponentRepaintTimer timer;
    juce::Component a, b;
    timer.addComponent (&a);
    timer.addComponent (&a);
    timer.addComponent (nullptr);
    timer.addComponent (&b);
    EXPECT_TRUE (timer.contains (&a));
    timer.removeComponent (&a);
    EXPECT_FALSE (timer.contains (&a)) << "one removal takes it out: it was listed once";
    EXPECT_TRUE (timer.contains (&b));
    timer.timerCallback(); // repaints what is listed; an idle read-out is skipped
    timer.removeComponent (nullptr);

    struct Row { int block, period; };

    for (const auto& row : { Row { 64, 25 }, Row { 255, 25 }, Row { 256, 33 }, Row { 511, 33 }, Row { 512, 50 },
                             Row { 2047, 50 }, Row { 2048, 66 }, Row { 8192, 66 } })
        EXPECT_EQ (ComponentRepaintTimer::periodForBlockSize (row.block), row.period) << row.block;
}

namespace
{
    /** A plain window that counts its paints. */
    struct PaintCountingWindow : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colours::darkgrey);
            ++paints;
        }

        int paints = 0;
    };

    /** Opens a PaintCountingWindow on the desktop and waits for its first paint. It is large enough
        for a whole-window paint to go through shared memory, which the display server confirms. */
    std::unique_ptr<PaintCountingWindow> openPaintCountingWindow()
    {
        auto window = std::make_unique<PaintCountingWindow>();
        window->setOpaque (true);
        window->setBounds (40, 900, 200, 120);
        window->addToDesktop (0);
        window->setVisible (true);
        pumpMessagesUntil ([&] { return window->paints > 0; });
        return window;
    }
}

// Guards JUCE patch 03-linux-window-rests-when-idle.
TEST (ComponentRepaintTimer, PaintsItsWindowWithinTheTick)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display";

    const auto window = openPaintCountingWindow();
    ASSERT_GT (window->paints, 0) << "the window never appeared";

    ComponentRepaintTimer timer;
    timer.addComponent (window.get());

    // Between two ticks the display server confirms the last paint. Either the message loop reads
    // that confirmation as it comes, or a pointer query (as a tooltip's poll makes) reads it off the
    // connection before the window sees it. Either way the window is free to paint at the next tick.
    // A display server held up past the 30 ms between two ticks (a busy machine) makes one tick
    // late now and then; a confirmation that is lost makes every tick late.
    for (const bool queryPointer : { false, true })
    {
        std::vector<int> late;

        for (int tick = 0; tick < 8; ++tick)
        {
            if (queryPointer)
            {
                juce::Thread::sleep (30);
                juce::Desktop::getMousePosition();
            }
            else
            {
                juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
            }

            const int before = window->paints;
            timer.timerCallback();

            if (window->paints != before + 1)
                late.push_back (tick);
        }

        EXPECT_LE (late.size(), 1u) << late.size() << " of 8 ticks left their paint for later"
                                    << (queryPointer ? " after a pointer query" : "");
    }
}

// Guards JUCE patch 10-small-paints-need-no-confirmation.
TEST (ComponentRepaintTimer, ASmallAreaIsPaintedAgainWithoutWaitingForTheDisplayServer)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display";

    const auto window = openPaintCountingWindow();
    ASSERT_GT (window->paints, 0) << "the window never appeared";

    // A paint the loop makes once the first (whole-window) paint is confirmed.
    const int shown = window->paints;
    window->repaint (0, 0, 7, 120);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return window->paints > shown; })) << "the first paint was never confirmed";

    // A play marker's frame: two narrow strips, painted at once, again and again, with no message
    // read in between. None waits for a confirmation, so every frame is on screen when asked.
    auto* peer = window->getPeer();
    ASSERT_NE (peer, nullptr);

    for (int frame = 0; frame < 5; ++frame)
    {
        const int before = window->paints;
        window->repaint (10 * frame, 0, 7, 120);
        window->repaint (10 * frame + 20, 0, 7, 120);
        peer->performAnyPendingRepaintsNow();
        EXPECT_EQ (window->paints, before + 1) << "frame " << frame << " waited for the display server";
    }
}

TEST (EventLoopTimer, TicksOnTheMessageLoopUntilStopped)
{
    struct Counting : EventLoopTimer
    {
        void timerCallback() override { ++ticks; }
        int ticks = 0;
    };

    Counting timer;
    EXPECT_FALSE (timer.isTimerRunning());
    timer.startTimer (10);
    EXPECT_EQ (timer.getTimerInterval(), 10);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return timer.ticks >= 3; })) << "the message loop delivers its ticks";

    timer.stopTimer();
    EXPECT_EQ (timer.getTimerInterval(), 0);
    const int stoppedAt = timer.ticks;
    juce::MessageManager::getInstance()->runDispatchLoopUntil (60);
    EXPECT_EQ (timer.ticks, stoppedAt) << "no tick after stopping, not even one already due";

    timer.startTimer (10);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return timer.ticks > stoppedAt; })) << "a stopped timer starts again";
    timer.startTimer (0);
    EXPECT_FALSE (timer.isTimerRunning()) << "a period below 1 ms stops it";
}

#if JUCE_LINUX || JUCE_BSD
// Guards JUCE patch 09-window-frame-clock-on-the-event-loop.
TEST (ComponentRepaintTimer, AWindowPaintsOnAClockTheEventLoopPolls)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display";

    const auto descriptorsBefore = juce::LinuxEventLoopInternal::getRegisteredFds().size();
    auto window = openPaintCountingWindow();
    ASSERT_GT (window->paints, 0) << "the window never appeared";

    // The window's frame clock is one more descriptor of the event loop, gone with the window.
    EXPECT_EQ (juce::LinuxEventLoopInternal::getRegisteredFds().size(), descriptorsBefore + 1);

    // A repaint nobody paints at once is painted by that clock, which only the loop serves.
    for (int i = 0; i < 3; ++i)
    {
        const int before = window->paints;
        window->repaint();
        EXPECT_TRUE (pumpMessagesUntil ([&] { return window->paints > before; })) << "repaint " << i;
    }

    window.reset();
    EXPECT_EQ (juce::LinuxEventLoopInternal::getRegisteredFds().size(), descriptorsBefore);
}

// Guards JUCE patch 14-event-loop-skips-callbacks-unregistered-in-the-round.
TEST (EventLoop, ACallbackTakenAwayEarlierInTheSameRoundIsNotCalled)
{
    // Two descriptors ready in one round of the loop, and the first one's callback takes the
    // second's away, as a window closed by a message takes its frame clock (descriptor, callback
    // and all) with it. Calling the second anyway would run a callback whose owner is gone.
    std::array<int, 2> first {}, second {};
    ASSERT_EQ (::pipe (first.data()), 0);
    ASSERT_EQ (::pipe (second.data()), 0);
    ASSERT_LT (first[0], second[0]) << "the loop serves ready descriptors in their order";

    int firstCalls = 0, secondCalls = 0;
    const auto drain = [] (int fd) { char byte = 0; return ::read (fd, &byte, 1); };
    juce::LinuxEventLoop::registerFdCallback (second[0], [&] (int fd) { drain (fd); ++secondCalls; });
    juce::LinuxEventLoop::registerFdCallback (first[0], [&] (int fd)
    {
        drain (fd);
        ++firstCalls;
        juce::LinuxEventLoop::unregisterFdCallback (second[0]);
    });

    ASSERT_EQ (::write (first[1], "x", 1), 1);
    ASSERT_EQ (::write (second[1], "x", 1), 1);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return firstCalls > 0; }));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (firstCalls, 1);
    EXPECT_EQ (secondCalls, 0);

    juce::LinuxEventLoop::unregisterFdCallback (first[0]);

    for (const int fd : { first[0], first[1], second[0], second[1] })
        ::close (fd);
}
#endif
