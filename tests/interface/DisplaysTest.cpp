/*
 * Drives the display components by hand: samples go into a ScopeCapture ring, components are
 * painted into images and mouse events are passed straight to them, and then pixels, positions or
 * counters are compared. The ring tests depend on order, because writes, restart marks, discards
 * and reads all move the same count of unread samples. The component tests mostly step time by
 * painting, since a paint moves a fade or a wobble on by one step. Where threads matter, a second
 * thread writes samples or announces an event while the test thread reads or shows the result.
 */
#include "GuiTestHelpers.h"

#include "toolkit/BigWaveShower.h"
#include "toolkit/LogoComponent.h"
#include "toolkit/MultiBandComponent.h"
#include "toolkit/ParameterShower.h"
#include "toolkit/SignalDisplays.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numeric>
#include <thread>

namespace
{
    /** A ring whose samples count up: sample k of the stream is k (mod 2^20), so every read shows
        where it came from. */
    struct CountingWriter
    {
        explicit CountingWriter (ScopeCapture& r) : ring (r) {}

        // Hands the ring the next n numbers as one block. The counter carries on between calls, so
        // blocks of different sizes still form one unbroken stream, and a gap or a repeat shows as
        // a step other than 1.
        void write (int n)
        {
            std::vector<float> block ((size_t) n);

            // The numbers stay below 2^20, and a float holds whole numbers exactly up to 2^24, so
            // the tests can compare samples with == and need no tolerance.
            for (auto& s : block)
                s = (float) (next++ % (1 << 20));

            ring.write (block.data(), n);
        }

        // Held by reference, so the ring has to outlive the writer.
        ScopeCapture& ring;
        // The value of the next sample before the modulo, and also the number of samples written
        // so far. Tests use it to predict what a coming sample will hold.
        long next = 0;
    };
}

TEST (ScopeRing, ASweepRestartedByANoteReadsOnFromTheRetriggeredSample)
{
    auto ring = std::make_unique<ScopeCapture>();
    CountingWriter writer (*ring);
    std::vector<float> out (8192);

    // A note 100 samples into the next block, read after that block was written: the trace starts
    // with the note's sample, not with silence or with what was played before it.
    writer.write (512);
    // The offset counts from the start of the block that is written next, so the mark has to come
    // before that write. Sample 100 of a block that starts at 512 holds 612, and 512 - 100 = 412
    // samples are left to read.
    ring->markRestart (100);
    writer.write (512);
    ASSERT_EQ (ring->read (out.data(), 8192), 412);
    EXPECT_EQ (out[0], 612.0f);
    EXPECT_EQ (out[411], 1023.0f);

    // Read between the note and the block that holds it: what came before goes, what follows the
    // note comes with the next read.
    writer.write (512);
    ring->markRestart (300);
    // The marked sample is not written yet, so there is nothing to return. The mark must survive
    // this empty read, or the next read would start at 1536 instead of 1836.
    EXPECT_EQ (ring->read (out.data(), 8192), 0);
    writer.write (512);
    writer.write (512);
    // 300 samples of the first block are skipped, which leaves 212 of it, and the second block
    // follows whole: 724 samples.
    ASSERT_EQ (ring->read (out.data(), 8192), 212 + 512);
    EXPECT_EQ (out[0], 1536.0f + 300.0f);

    // Across the ring's end, with nothing read for a while before the note.
    for (int i = 0; i < 46; ++i)
    {
        // 46 blocks bring the stream from 2560 to 379392. The two unread blocks below bring it to
        // 395776, so the block with the note runs over the ring's end at 398400 after 2624
        // samples, and the note at offset 5000 lies beyond the wrap.
        writer.write (8192);
        ring->discardAvailable();
    }

    writer.write (8192);
    writer.write (8192);
    // Taken before the block is written, while writer.next is still the number of that block's
    // first sample: 395776 + 5000 = 400776.
    const long noteAt = writer.next + 5000;
    ring->markRestart (5000);
    writer.write (8192);
    const int m = ring->read (out.data(), 8192);
    ASSERT_EQ (m, 3192);
    EXPECT_EQ (out[0], (float) (noteAt % (1 << 20)));

    // Without a new note, reads go on as before.
    writer.write (64);
    ASSERT_EQ (ring->read (out.data(), 8192), 64);
    EXPECT_EQ (out[0], (float) ((noteAt + 3192) % (1 << 20)));
}

TEST (ScopeRing, ReadsTheOldestUnreadSamplesAcrossTheWrap)
{
    auto ring = std::make_unique<ScopeCapture>();
    CountingWriter writer (*ring);
    std::vector<float> out (8192);

    // Fill close to the end of the ring, read it all, then write across the wrap.
    for (int i = 0; i < 48; ++i)
    {
        writer.write (8000);
        // A read returns at most what the buffer holds and 0 once nothing is unread, so this loop
        // empties the ring after each block and keeps the backlog far from the ring's size.
        while (ring->read (out.data(), 8192) > 0) {}
    }

    ASSERT_EQ (ring->writeIndex.load(), 384000);
    writer.write (8000);
    writer.write (8000); // this one wraps: 392000 + 8000 > 398400
    // 384000 + 16000 = 400000, which is 1600 past the ring's size of 398400.
    EXPECT_EQ (ring->writeIndex.load(), 1600);
    EXPECT_EQ (ring->available.load(), 16000);

    // 16000 unread samples do not fit into the buffer, so the first read takes the oldest 8192, up
    // to number 392191, and leaves 7808 for the second. The stretch that crosses the wrap is in
    // that second read.
    ASSERT_EQ (ring->read (out.data(), 8192), 8192);
    EXPECT_EQ (out[0], 384000.0f);
    EXPECT_EQ (out[8191], 392191.0f);
    ASSERT_EQ (ring->read (out.data(), 8192), 7808);
    EXPECT_EQ (out[0], 392192.0f);
    EXPECT_EQ (out[7807], 399999.0f) << "continues seamlessly across the wrap";
    EXPECT_EQ (ring->available.load(), 0);
    EXPECT_EQ (ring->read (out.data(), 8192), 0);
}

TEST (ScopeRing, AnOverfullRingIsEmptiedInsteadOfRead)
{
    auto ring = std::make_unique<ScopeCapture>();
    CountingWriter writer (*ring);
    std::vector<float> out (8192);

    for (int i = 0; i < 49; ++i)
        writer.write (8192); // 401408 written, never read: the writer's own rule restarts the count

    EXPECT_LE (ring->available.load(), ScopeCapture::ringSize);
    // 48 blocks are 393216 samples and still fit. The 49th would make 401408, which is 3008 more
    // than the ring holds, so the count starts again with that block alone.
    EXPECT_EQ (ring->available.load(), 8192 * 49 - ScopeCapture::ringSize > 0 ? 8192 : -1);
    ASSERT_EQ (ring->read (out.data(), 8192), 8192);
    EXPECT_EQ (out[0], (float) (8192 * 48)) << "after the restart the newest block is what is unread";

    for (int i = 0; i < 47; ++i)
        writer.write (8192);

    // 47 more blocks on top of an emptied ring make 385024 unread samples. That is below the
    // ring's size, so the writer does not restart the count, but above the backlog the reader
    // accepts.
    EXPECT_GT (ring->available.load(), ScopeCapture::maxReadableBacklog);
    EXPECT_EQ (ring->read (out.data(), 8192), 0) << "too far behind: dropped";
    EXPECT_EQ (ring->available.load(), 0);
    writer.write (100);
    ASSERT_EQ (ring->read (out.data(), 8192), 100);
    // 49 + 47 = 96 blocks were written before these 100 samples, so the first of them is number
    // 786432.
    EXPECT_EQ (out[0], (float) ((8192L * 96) % (1 << 20)));

    // The writer restarted the count while a read of a full block was under way: the read takes
    // the count to zero, never below, so the trace does not go blank until the ring refills.
    ring->available = 100;
    // Calls the reader's second half alone, with a count smaller than the block it read, to
    // reproduce that overlap without needing two threads to meet at the right moment.
    ring->consume (8192);
    EXPECT_EQ (ring->available.load(), 0);
}

TEST (ScopeRing, ReaderAndDiscardNeverTearAWriteInProgress)
{
    // Under ThreadSanitizer this shows that the reader only touches samples the writer finished.
    auto ring = std::make_unique<ScopeCapture>();
    std::atomic<bool> stop { false };

    std::thread audio ([&]
    {
        // The writer and its counter live on this thread. The ring is the one object both threads
        // touch, apart from the stop flag.
        CountingWriter writer (*ring);

        while (! stop)
        {
            writer.write (512);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    std::vector<float> out (8192);
    int consistent = 0, reads = 0;

    for (int i = 0; i < 2000; ++i)
    {
        // Discarding now and then mixes the second way of moving the unread count into the run. It
        // leaves gaps between reads, which is allowed, but must not leave one inside a read.
        if (i % 50 == 49)
            ring->discardAvailable();

        const int m = ring->read (out.data(), 8192);

        if (m > 1)
        {
            ++reads;
            bool ascending = true;

            // A sample has to be one more than its predecessor. 0 is accepted as well, because the
            // stream goes from 1048575 back to 0.
            for (int k = 1; k < m; ++k)
                ascending = ascending && (out[(size_t) k] == out[(size_t) k - 1] + 1.0f || out[(size_t) k] == 0.0f);

            consistent += ascending ? 1 : 0;
        }

        std::this_thread::sleep_for (std::chrono::microseconds (300));
    }

    // The flag has to be set before the join, since the writer loop ends on nothing else.
    stop = true;
    audio.join();
    // Guards against a run in which hardly anything was read, where the comparison below would
    // hold without proving much.
    EXPECT_GT (reads, 10);
    EXPECT_EQ (consistent, reads) << "every read is one unbroken stretch of the stream";
}

TEST (BigWaveShower, AWrappedSweepErasesBothEndsAndSplitsTheSamplesByDistance)
{
    auto bus = std::make_shared<EventAggregator> ("scope");
    auto rings = std::make_unique<std::array<ScopeCapture, 2>>();
    float position = 0.0f;
    // The sweep position is fetched through the callback, so changing the local variable and
    // painting again is how the test moves the sweep.
    BigWaveShower scope ("bigwaveshower", bus, rings.get(), [&] { return position; });
    scope.setSize (400, 100);

    // Samples go in before the position moves, and the paint then spreads them over the columns
    // between the old position and the new one. Both rings get the same block, so both traces
    // coincide.
    const auto sweep = [&] (float to, int samples, float value)
    {
        std::vector<float> block ((size_t) samples, value);
        for (auto& ring : *rings)
            ring.write (block.data(), samples);
        position = to;
        paintToImage (scope);
    };

    sweep (0.9f, 900, 0.5f);  // a trace at +0.5 from 0 to 360
    const auto& picture = scope.getPicture();
    const auto traced = [&] (int x)
    {
        for (int y = 0; y < 100; ++y)
            if (picture.getPixelAt (x, y).getAlpha() > 0)
                return true;
        return false;
    };
    EXPECT_TRUE (traced (100));
    EXPECT_TRUE (traced (350));

    // 0.9 to 0.1: columns 360..399 and 0..39 are swept; the first half of the samples (+1, top)
    // goes to the right end, the second half (-1, bottom) to the left.
    std::vector<float> block (200);
    // The sweep covers 40 columns at the right and 40 at the left. With equal distances the 200
    // samples split evenly, 100 to each end.
    std::fill (block.begin(), block.begin() + 100, 1.0f);
    std::fill (block.begin() + 100, block.end(), -1.0f);
    for (auto& ring : *rings)
        ring.write (block.data(), 200);
    position = 0.1f;
    paintToImage (scope);

    // Gives the topmost row with something drawn in column x, or -1 for an empty column. Row 0 is
    // the top, so a high sample value gives a low row.
    const auto rowOfTrace = [&] (int x)
    {
        for (int y = 0; y < 100; ++y)
            if (picture.getPixelAt (x, y).getAlpha() > 0)
                return y;
        return -1;
    };
    EXPECT_LE (rowOfTrace (380), 1) << "+1 is drawn at the top";
    EXPECT_GE (rowOfTrace (20), 98) << "-1 is drawn at the bottom";
    EXPECT_TRUE (traced (200)) << "columns not swept keep their trace";
    EXPECT_EQ (scope.getFadeAlpha(), 255);
}

TEST (BigWaveShower, SilenceAndSwitchingOffFadeNewTracesOut)
{
    auto bus = std::make_shared<EventAggregator> ("scope");
    auto rings = std::make_unique<std::array<ScopeCapture, 2>>();
    BigWaveShower scope ("bigwaveshower", bus, rings.get(), [] { return 0.5f; });
    scope.setSize (100, 50);
    std::vector<float> silence (64, 0.0f);

    for (auto& ring : *rings)
        ring.write (silence.data(), 64); // marks both rings silent

    std::vector<int> alphas;

    for (int paint = 0; paint < 130; ++paint)
    {
        paintToImage (scope);
        alphas.push_back (scope.getFadeAlpha());
    }

    // The first paint already fades: 255 - 3 = 252. After 64 paints the alpha is 255 - 192 = 63,
    // and 63 further paints by 1 reach 0 at index 126, where it stays.
    EXPECT_EQ (alphas[0], 252);
    EXPECT_EQ (alphas[63], 63) << "by 3 down to 63";
    EXPECT_EQ (alphas[126], 0) << "then by 1 down to 0";
    EXPECT_EQ (alphas.back(), 0);

    BigWaveShower narrow ("narrow", bus, rings.get(), [] { return 0.5f; });
    narrow.setSize (1, 50);
    paintToImage (narrow);
    EXPECT_FALSE (narrow.getPicture().isValid()) << "narrower than 2 pixels: no picture";
}

TEST (EnvelopePositionShower, MarkerStaysInsideAtPositionsBeyondTheCycle)
{
    // 1.3 is held at the right edge. Wrapped round to 0.3 the marker would stand near column 60
    // instead.
    EnvelopePositionShower shower ([] { return 1.3f; });
    shower.setSize (200, 40);
    const auto image = paintToImage (shower);
    EXPECT_GT (image.getPixelAt (198, 20).getBrightness(), 0.5f) << "marker at the right edge";
    EXPECT_EQ (image.getPixelAt (100, 20).getAlpha(), 0);
}

TEST (EnvelopePositionShower, APaintOfAnotherAreaLeavesTheMarkerWhereTheNextFrameClearsIt)
{
    // A read-out fading over the curve repaints its own area while the marker moves: that paint must
    // not move the marker, or the frame that follows clears the wrong place and leaves a stripe.
    float position = 0.25f;
    EnvelopePositionShower shower ([&position] { return position; });
    shower.setSize (200, 40);
    // Kept and painted into again below, the way a window keeps its old pixels outside the area
    // that is repainted.
    auto image = paintToImage (shower);
    ASSERT_GT (image.getPixelAt (49, 20).getBrightness(), 0.5f) << "marker at a quarter";

    const auto paintArea = [&] (juce::Rectangle<int> area)
    {
        juce::Graphics g (image);
        g.reduceClipRegion (area);
        g.setColour (juce::Colours::transparentBlack);
        // The second argument replaces the pixels. Blending a transparent colour over them would
        // change nothing, and the old marker would seem to survive the repaint.
        g.getInternalContext().fillRect (area, true);
        shower.paintEntireComponent (g, true);
    };

    position = 0.75f;
    paintArea ({ 0, 10, 200, 10 }); // the read-out's rows only
    EXPECT_LT (image.getPixelAt (149, 15).getBrightness(), 0.5f) << "no piece of the marker at its new place";
    EXPECT_GT (image.getPixelAt (49, 15).getBrightness(), 0.5f) << "the marker stays whole where it was";

    ASSERT_TRUE (shower.repaintChangedArea()) << "the frame still sees the marker to move";
    // Stands in for the two repaints of that frame: a strip round the old marker at column 49 and
    // one round the new marker at column 149, both over the full height.
    paintArea ({ 44, 0, 7, 40 });
    paintArea ({ 144, 0, 7, 40 });

    // Row 15 lies in the rows painted in between, and rows 2 and 37 lie above and below them, so a
    // marker cleared or drawn only in part is noticed.
    for (int y : { 2, 15, 37 })
    {
        EXPECT_LT (image.getPixelAt (49, y).getBrightness(), 0.5f) << "old place cleared, row " << y;
        EXPECT_GT (image.getPixelAt (149, y).getBrightness(), 0.5f) << "new place drawn, row " << y;
    }

    EXPECT_FALSE (shower.repaintChangedArea()) << "nothing moved since";
}

TEST (MultiBandComponent, MapsFrequenciesOnItsPowerScaleAndKeepsHandlesApart)
{
    struct Row { float hz; };

    for (const auto& row : { Row { 20.0f }, Row { 200.0f }, Row { 2000.0f }, Row { 20000.0f } })
    {
        const float x = MultiBandComponent::frequencyToX (row.hz, 400.0f);
        // The scale starts at 20 Hz and spans 19980 Hz. For 200 Hz it gives 400 * (180 /
        // 19980)^(2/7), about 104, and for 2000 Hz about 207, so the low frequencies get most of
        // the width.
        EXPECT_NEAR (x, 400.0f * std::pow ((row.hz - 20.0f) / 19980.0f, 2.0f / 7.0f), 1.0e-3f);
        EXPECT_NEAR (MultiBandComponent::xToFrequency (x, 400.0f), row.hz, row.hz * 1.0e-4f);
    }

    auto bus = std::make_shared<EventAggregator> ("bands");
    MultiBandComponent bands ("bands", bus);
    bands.setSize (400, 60);
    bands.lowSplitHz = 200.0f;
    bands.highSplitHz = 2000.0f;
    int changes = 0;
    bands.onSplitChanged = [&] { ++changes; };
    // Takes the handle positions from the two split frequencies, so the size and both frequencies
    // have to be set first.
    bands.placeHandlesIfNeeded();

    const float x1 = bands.getHandleX (0), x2 = bands.getHandleX (1);
    EXPECT_NEAR (x1, 400.0f * std::pow (180.0f / 19980.0f, 2.0f / 7.0f), 1.0e-3f);

    // Grab handle 1 (strictly inside its square) and drag it onto handle 2.
    bands.mouseDown (mouseEventAt (bands, x1 + 3.0f, 32.0f));
    ASSERT_TRUE (bands.isGrabbed (0));
    bands.mouseDrag (mouseEventAt (bands, x2 + 50.0f, 32.0f));
    // Handle 2 stands near 207, so the drag aims at about 257 but stops 75 pixels short of it,
    // near 132.
    EXPECT_FLOAT_EQ (bands.getHandleX (0), x2 - 75.0f);
    bands.mouseDrag (mouseEventAt (bands, -40.0f, 32.0f));
    EXPECT_FLOAT_EQ (bands.getHandleX (0), 15.0f);
    // The frequency follows the position where the handle stopped, not the pointer: x = 15 is
    // about 20.2 Hz.
    EXPECT_NEAR (bands.lowSplitHz, MultiBandComponent::xToFrequency (15.0f, 400.0f), 1.0e-3f);
    bands.mouseUp (mouseEventAt (bands, 0.0f, 32.0f));

    bands.mouseDown (mouseEventAt (bands, x2, 32.0f));
    bands.mouseDrag (mouseEventAt (bands, 500.0f, 32.0f));
    EXPECT_FLOAT_EQ (bands.getHandleX (1), 385.0f);
    // One change for each of the three drags. Pressing and releasing do not count as changes.
    EXPECT_EQ (changes, 3);

    // The edge of a handle's square is outside it.
    bands.mouseUp (mouseEventAt (bands, 0.0f, 0.0f));
    // The square reaches 7.5 pixels to either side of the handle's centre, and a press exactly on
    // that border does not grab it.
    bands.mouseDown (mouseEventAt (bands, bands.getHandleX (1) + 7.5f, 30.0f));
    EXPECT_FALSE (bands.isGrabbed (1));
}

TEST (ParameterShower, FadesWithinItsLimitsAndLongTextsHoldOffShortOnes)
{
    auto bus = std::make_shared<EventAggregator> ("readout");
    ParameterShower shower ("parametershower", bus);
    shower.setSize (400, 50);

    shower.setLongTimeText ("contorix");
    int maxBackground = 0;

    for (int paint = 0; paint < 40; ++paint)
    {
        if (paint == 10)
            shower.showText ("0.500"); // ignored: the long text still shows

        const auto image = paintToImage (shower);
        // Pixel (5, 25) is near the left edge, away from the text, so it shows the background
        // alone.
        maxBackground = juce::jmax (maxBackground, (int) image.getPixelAt (5, 25).getAlpha());
        EXPECT_LE (shower.getTextAlpha(), 1.0);
    }

    EXPECT_EQ (shower.getText(), "contorix");
    EXPECT_LE (maxBackground, 100) << "never darker than black at alpha 100";

    // The text holds for at least a second of wall-clock time, then fades.
    for (int paint = 0; paint < 1000 && shower.isAnimating(); ++paint)
    {
        paintToImage (shower);
        // The hold is measured in real time, so painting as fast as possible would use up the 1000
        // paints before it ended. With the pause they last at least five seconds.
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    EXPECT_FALSE (shower.isAnimating());
    shower.showText ("0.250");
    EXPECT_EQ (shower.getText(), "0.250") << "once the long text is over, values show again";
}

TEST (ParameterShower, NewerVersionAnnouncedOnAnotherThreadShowsOnTheMessageThread)
{
    auto bus = std::make_shared<EventAggregator> ("readout");
    ParameterShower shower ("parametershower", bus);
    shower.setSize (400, 50);
    shower.latestVersionSource = [] { return juce::String ("1.7"); };

    // The event is sent on the other thread, which may leave only a note that a text is waiting.
    // Joining first makes sure the note is there before the checks.
    std::thread check ([&] { bus->sendEvent (newerVersionAvailable, 0, false); });
    check.join();
    EXPECT_NE (shower.getText(), "newer version available 1.7") << "not shown on the other thread";

    shower.showPendingTexts();
    EXPECT_EQ (shower.getText(), "newer version available 1.7");
    EXPECT_EQ (shower.getLongTimeFrames(), ParameterShower::longHoldFrames);

    // Without a version the event must not replace the text set after it, even though an
    // announcement is pending when showPendingTexts runs.
    shower.latestVersionSource = [] { return juce::String(); };
    bus->sendEvent (newerVersionAvailable, 0, false);
    shower.setLongTimeText ("other");
    shower.showPendingTexts();
    EXPECT_EQ (shower.getText(), "other") << "no version known: nothing to show";
}

TEST (LogoComponent, AWobbleDiesOutAndAPlainClickIsAnnounced)
{
    struct Clicks : EventListener
    {
        using EventListener::EventListener;
        void receiveEvent (EventType, int) override { ++count; }
        int count = 0;
    };

    auto bus = std::make_shared<EventAggregator> ("logo");
    auto timer = std::make_shared<ComponentRepaintTimer>();
    Clicks clicks (bus);
    bus->registerForEvent (logoClicked, &clicks);
    LogoComponent logo ("logo", bus, timer, std::make_shared<juce::Font> (14.0f), std::make_shared<juce::Font> (100.0f));
    logo.setSize (220, 90);

    // A right click starts the wobble and puts the logo on the repaint timer, but does not send
    // logoClicked.
    logo.mouseDown (mouseEventAt (logo, 50, 40, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    EXPECT_TRUE (logo.isWobbling());
    EXPECT_TRUE (timer->contains (&logo));
    EXPECT_EQ (clicks.count, 0);

    int paints = 0;

    // Membership in the timer is the sign that the logo still moves. The limit of 2000 paints ends
    // the loop if the wobble never settles.
    while (timer->contains (&logo) && paints < 2000)
    {
        paintToImage (logo);
        ++paints;
    }

    EXPECT_LT (paints, 2000) << "the wobble dies out and the logo leaves the timer";
    EXPECT_LT (logo.getWobbleEnergy(), 1.0e-4);

    logo.mouseDown (mouseEventAt (logo, 50, 40));
    EXPECT_EQ (clicks.count, 1);
    // The logo shrinks while the button is held and takes a different size, 1.15, on release.
    EXPECT_EQ (logo.getScale(), 0.7);
    logo.mouseUp (mouseEventAt (logo, 50, 40));
    EXPECT_EQ (logo.getScale(), 1.15);
    EXPECT_EQ (LogoComponent::versionLine ("1.6.0"), "version 1.6");
}
