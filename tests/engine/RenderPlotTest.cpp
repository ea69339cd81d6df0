// The renderer's picture: its size, its lanes, its text drawn without a display, and that it is
// written only with a render that succeeded.

#include "ProcessorTestHelpers.h"

#include "render/RenderPlot.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
    /** A scratch folder removed at the end of the test. */
    struct ScratchFolder
    {
        ScratchFolder() { dir.createDirectory(); }
        ~ScratchFolder() { dir.deleteRecursively(); }
        juce::File dir = juce::File::createTempFile ("contorix-plot-test");
    };

    /** Renders with the real plot, keeping the trace the picture was drawn from. */
    struct PlottedRender
    {
        juce::Result run (const RenderOptions& options)
        {
            OfflineRenderer::Hooks hooks;
            hooks.writePlot = [this] (const RenderTrace& drawnTrace, const juce::File& png, const RenderOptions& o)
            {
                trace = drawnTrace;
                ++pictures;
                return failPlot ? juce::Result::fail ("the plot failed") : RenderPlot::write (drawnTrace, png, o.plotWidth, o.plotHeight, o.plotScheme);
            };

            return OfflineRenderer::render (options, summary, hooks);
        }

        RenderTrace trace;
        juce::String summary;
        int pictures = 0;
        bool failPlot = false;
    };

    /** Half a second of a sine with only the given units on, drawn into scratch/plot.png. */
    RenderOptions plotOptions (const juce::File& dir, const std::vector<int>& enabled, int width = 1600, int height = 900)
    {
        RenderOptions options;
        options.signal = RenderOptions::Signal::sine;
        options.seconds = 0.5;
        options.outputFile = dir.getChildFile ("out.wav");
        options.plotFile = dir.getChildFile ("plot.png");
        options.plotWidth = width;
        options.plotHeight = height;

        using Type = RenderOptions::UnitCommand::Type;

        for (int k = 0; k < kNumEffectTypes; ++k)
            options.unitCommands.push_back ({ Type::disable, k, 0, 0, {} });

        for (const int k : enabled)
            options.unitCommands.push_back ({ Type::enable, k, 0, 0, {} });

        return options;
    }
}

TEST (RenderPlot, HasItsSizeAndOneNamedLanePerEnabledUnitAndBand)
{
    struct Row
    {
        std::vector<int> enabled;
        int width, height;
        std::vector<juce::String> lanes;
    };

    const Row rows[] = {
        { { kAmp }, 1600, 900, { "Amp" } },
        { { kMultibandAmp, kPan }, 900, 500, { "M.Band amp low", "M.Band amp mid", "M.Band amp high", "Pan" } },
        { {}, 400, 300, {} },
        { { kLoFi, kAmp, kMultibandPan, kFilter, kPan, kMultibandAmp }, 2400, 1350,
          { "Amp", "M.Band amp low", "M.Band amp mid", "M.Band amp high", "Filter", "Pan", "M.Band pan low", "M.Band pan mid",
            "M.Band pan high", "LoFi" } },
    };

    for (const auto& row : rows)
    {
        ScratchFolder scratch;
        const auto options = plotOptions (scratch.dir, row.enabled, row.width, row.height);
        PlottedRender render;
        const auto result = render.run (options);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_TRUE (render.summary.contains (options.plotFile.getFullPathName())) << render.summary;

        const auto image = juce::ImageFileFormat::loadFrom (options.plotFile);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), row.width);
        EXPECT_EQ (image.getHeight(), row.height);

        std::vector<juce::String> names;
        for (const auto& lane : render.trace.lanes)
            names.push_back (lane.name);

        EXPECT_EQ (names, row.lanes);
        EXPECT_EQ (render.trace.input.size(), 2u);
        EXPECT_EQ (render.trace.output.size(), 2u);

        // Every unit played from the first sample to the last: no column of its lane is empty.
        for (const auto& lane : render.trace.lanes)
        {
            ASSERT_EQ (lane.envelope.getNumColumns(), row.width);

            for (int c = 0; c < lane.envelope.getNumColumns(); ++c)
            {
                ASSERT_FALSE (lane.envelope[c].isEmpty()) << lane.name << " column " << c;
                ASSERT_GE (lane.envelope[c].low, 0.0f) << lane.name;
                ASSERT_LE (lane.envelope[c].high, 1.0f) << lane.name;
            }
        }
    }
}

TEST (RenderPlot, LanesShowTheEnvelopeAsItPlayedAndNameItsTiming)
{
    // A one-shot started by nothing plays its table once and then holds its last value; the picture
    // shows the same.
    ScratchFolder scratch;
    auto options = plotOptions (scratch.dir, { kPan }, 800, 450);
    options.seconds = 3.0;
    options.unitCommands.push_back ({ RenderOptions::UnitCommand::Type::mode, kPan, 0, kNoteTriggeredOneShot, {} });
    options.unitCommands.push_back ({ RenderOptions::UnitCommand::Type::division, kPan, 0, 11, {} });

    PlottedRender render;
    ASSERT_TRUE (render.run (options).wasOk());
    ASSERT_EQ (render.trace.lanes.size(), 1u);
    const auto& lane = render.trace.lanes[0];
    EXPECT_EQ (lane.detail, "3/2 dotted quarter note, note trig. 1 shot");

    // 3/2 quarter notes at 120 BPM: 0.75 s, a quarter of the 800 columns; then one value to the end.
    const auto& held = lane.envelope[799];
    EXPECT_EQ (held.low, held.high);

    for (int c = 201; c < 800; ++c)
    {
        ASSERT_EQ (lane.envelope[c].low, held.low) << c;
        ASSERT_EQ (lane.envelope[c].high, held.low) << c;
    }

    float lowest = 1.0f, highest = 0.0f;
    for (int c = 0; c < 200; ++c)
    {
        lowest = std::min (lowest, lane.envelope[c].low);
        highest = std::max (highest, lane.envelope[c].high);
    }

    EXPECT_GT (highest - lowest, 0.3f) << "the preset's pan shape moves during its one cycle";
}

TEST (RenderPlot, DrawsItsTextWithoutADisplay)
{
    RenderTrace trace;
    trace.title = "drawn headless";
    trace.numSamples = 44100;
    trace.input = trace.output = { ColumnPeaks (100, 44100) };

    const auto image = RenderPlot::draw (trace, 800, 450, 0);
    const auto page = image.getPixelAt (2, 2);

    // The title row holds the title's glyphs, in another colour than the page.
    int inked = 0;
    for (int y = 10; y < 50; ++y)
        for (int x = 10; x < 300; ++x)
            inked += image.getPixelAt (x, y) != page ? 1 : 0;

    EXPECT_GT (inked, 200);

    // The schemes give different pictures.
    EXPECT_NE (RenderPlot::draw (trace, 800, 450, 8).getPixelAt (2, 2), page);
}

TEST (RenderPlot, IsWrittenOnlyWhenTheRenderSucceeds)
{
    ScratchFolder scratch;
    const auto notMidi = scratch.dir.getChildFile ("notes.mid");
    notMidi.replaceWithText ("not midi");

    struct Row
    {
        std::function<void (RenderOptions&)> change;
        const char* messagePart;
        bool failPlot = false;
    };

    const Row rows[] = {
        { [&] (auto& o) { o.inputFile = scratch.dir.getChildFile ("missing.wav"); }, "input file not found" },
        { [&] (auto& o) { o.midiFile = notMidi; }, "not a standard MIDI file" },
        { [&] (auto& o) { o.stateFile = scratch.dir.getChildFile ("missing.xml"); }, "cannot read state file" },
        { [&] (auto& o) { o.plotFile = scratch.dir.getChildFile ("no-such-folder").getChildFile ("plot.png"); }, "plot folder does not exist" },
        { [&] (auto& o) { o.plotFile = o.outputFile; }, "the plot cannot be written" },
        { [&] (auto& o) { o.plotFile = scratch.dir; }, "the plot cannot be written" },
        { [&] (auto& o) { o.outputFile = scratch.dir.getChildFile ("no-such-folder").getChildFile ("out.wav"); }, "output folder does not exist" },
        { [] (auto&) {}, "the plot failed", true },
    };

    for (const auto& row : rows)
    {
        auto options = plotOptions (scratch.dir, { kAmp });
        row.change (options);
        PlottedRender render;
        render.failPlot = row.failPlot;
        const auto result = render.run (options);

        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains (row.messagePart)) << result.getErrorMessage();
        EXPECT_EQ (render.pictures, row.failPlot ? 1 : 0) << row.messagePart;
        EXPECT_FALSE (scratch.dir.getChildFile ("plot.png").exists()) << row.messagePart;
        EXPECT_FALSE (scratch.dir.getChildFile ("out.wav").exists()) << row.messagePart;
        EXPECT_EQ (scratch.dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << row.messagePart << ": only notes.mid";
    }

    PlottedRender render;
    ASSERT_TRUE (render.run (plotOptions (scratch.dir, { kAmp })).wasOk());
    EXPECT_TRUE (scratch.dir.getChildFile ("plot.png").existsAsFile());
    EXPECT_TRUE (scratch.dir.getChildFile ("out.wav").existsAsFile());
}
