#include "ProcessorTestHelpers.h"

#include "render/RenderProgress.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <sstream>

namespace
{
    juce::StringArray split (const char* commandLine)
    {
        return juce::StringArray::fromTokens (commandLine, " ", "\"");
    }

    struct BadOptionRow
    {
        const char* commandLine;
        const char* messagePart;
    };

    class RenderOptionErrors : public ::testing::TestWithParam<BadOptionRow> {};

    /** A scratch folder removed at the end of the test. */
    struct ScratchFolder
    {
        ScratchFolder() { dir.createDirectory(); }
        ~ScratchFolder() { dir.deleteRecursively(); }
        juce::File dir = juce::File::createTempFile ("contorix-render-test");
    };

    juce::AudioBuffer<float> readWav (const juce::File& file, double& rate)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        EXPECT_NE (reader, nullptr);
        if (reader == nullptr)
            return {};
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        rate = reader->sampleRate;
        return buffer;
    }

    void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), rate,
                                                                              (unsigned int) buffer.getNumChannels(), 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
}

TEST (RenderOptions, ParsesEveryOption)
{
    const auto parsed = parseRenderOptions (split ("in.wav -o out.wav --midi notes.mid --param 1=0.5 --param 9=0.25 "
                                                   "--block 100 --tempo 140 --start-ppq 2.5 --layout mono-to-stereo "
                                                   "--bits 24 --signal noise --seconds 2 --rate 48000"));
    ASSERT_TRUE (parsed.options.has_value()) << parsed.error;
    const auto& o = *parsed.options;
    EXPECT_EQ (o.inputFile.getFileName(), "in.wav");
    EXPECT_EQ (o.outputFile.getFileName(), "out.wav");
    EXPECT_EQ (o.midiFile.getFileName(), "notes.mid");
    ASSERT_EQ (o.params.size(), 2u);
    EXPECT_EQ (o.params[1].first, 9);
    EXPECT_EQ (o.params[1].second, 0.25f);
    EXPECT_EQ (o.blockSize, 100);
    EXPECT_EQ (o.tempo, 140.0);
    EXPECT_EQ (o.startPpq, 2.5);
    EXPECT_EQ (o.layout, RenderOptions::Layout::monoToStereo);
    EXPECT_EQ (o.bitsPerSample, 24);
    EXPECT_EQ (o.signal, RenderOptions::Signal::noise);
    EXPECT_EQ (o.seconds, 2.0);
    EXPECT_EQ (o.sampleRate, 48000.0);

    const auto defaults = parseRenderOptions ({});
    ASSERT_TRUE (defaults.options.has_value());
    EXPECT_EQ (defaults.options->inputFile, juce::File());
    EXPECT_EQ (defaults.options->blockSize, 512);
    EXPECT_EQ (defaults.options->plotFile, juce::File());
    EXPECT_EQ (defaults.options->plotWidth, 1600);
    EXPECT_EQ (defaults.options->plotHeight, 900);
    EXPECT_FALSE (defaults.options->quiet);

    const auto picture = parseRenderOptions (split ("--plot p.png --plot-size 800X450 --plot-scheme 8 --quiet --division pan=13"));
    ASSERT_TRUE (picture.options.has_value()) << picture.error;
    EXPECT_EQ (picture.options->plotFile.getFileName(), "p.png");
    EXPECT_EQ (picture.options->plotWidth, 800);
    EXPECT_EQ (picture.options->plotHeight, 450);
    EXPECT_EQ (picture.options->plotScheme, 8);
    EXPECT_TRUE (picture.options->quiet);
    ASSERT_EQ (picture.options->unitCommands.size(), 1u);
    EXPECT_EQ (picture.options->unitCommands[0].value, 13);
}

TEST (RenderOptions, SeveralInputsAreNamedAfterThemselvesInTheOutputFolder)
{
    const auto parsed = parseRenderOptions (split ("one/a.wav b.aiff --out-dir out --plot pictures --tempo 90"));
    ASSERT_TRUE (parsed.options.has_value()) << parsed.error;

    const auto renders = expandRenders (*parsed.options);
    ASSERT_EQ (renders.size(), 2u);
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    EXPECT_EQ (renders[0].inputFile, cwd.getChildFile ("one/a.wav"));
    EXPECT_EQ (renders[0].outputFile, cwd.getChildFile ("out/a.wav"));
    EXPECT_EQ (renders[0].plotFile, cwd.getChildFile ("pictures/a.png"));
    EXPECT_EQ (renders[1].inputFile, cwd.getChildFile ("b.aiff"));
    EXPECT_EQ (renders[1].outputFile, cwd.getChildFile ("out/b.wav"));
    EXPECT_EQ (renders[1].plotFile, cwd.getChildFile ("pictures/b.png"));

    for (const auto& render : renders)
        EXPECT_EQ (render.tempo, 90.0);

    // One input without a folder renders as given.
    const auto single = parseRenderOptions (split ("a.wav -o x.wav --plot x.png"));
    ASSERT_TRUE (single.options.has_value());
    const auto one = expandRenders (*single.options);
    ASSERT_EQ (one.size(), 1u);
    EXPECT_EQ (one[0].outputFile.getFileName(), "x.wav");
    EXPECT_EQ (one[0].plotFile.getFileName(), "x.png");
}

TEST_P (RenderOptionErrors, AreRefusedWithAClearMessage)
{
    const auto parsed = parseRenderOptions (split (GetParam().commandLine));
    EXPECT_FALSE (parsed.options.has_value());
    EXPECT_TRUE (parsed.error.contains (GetParam().messagePart)) << parsed.error;
}

INSTANTIATE_TEST_SUITE_P (BadCommandLines, RenderOptionErrors, ::testing::Values (
    BadOptionRow { "--frobnicate 1", "unknown option" },
    BadOptionRow { "--block", "needs a value" },
    BadOptionRow { "--block 0", "--block" },
    BadOptionRow { "--block 12x", "--block" },
    BadOptionRow { "--tempo -5", "--tempo" },
    BadOptionRow { "--tempo nan", "--tempo" },
    BadOptionRow { "--param 100=0.5", "0 to 99" },
    BadOptionRow { "--param 1", "INDEX=VALUE" },
    BadOptionRow { "--param x=1", "INDEX=VALUE" },
    BadOptionRow { "--layout surround", "--layout" },
    BadOptionRow { "--bits 8", "--bits" },
    BadOptionRow { "a.wav b.wav", "more than one input" },
    BadOptionRow { "--division amp=14", "0..13" },
    BadOptionRow { "--division amp=-1", "0..13" },
    BadOptionRow { "--plot-size 399x300", "400x300 to 7680x4320" },
    BadOptionRow { "--plot-size 1600x4321", "400x300 to 7680x4320" },
    BadOptionRow { "--plot-size 1600", "--plot-size" },
    BadOptionRow { "--plot-size 16x9x1", "--plot-size" },
    BadOptionRow { "--plot-size widexhigh", "--plot-size" },
    BadOptionRow { "--plot-scheme 9", "0 to 8" },
    BadOptionRow { "--out-dir out", "needs input files" },
    BadOptionRow { "a.wav b.wav --out-dir out -o c.wav", "-o names one output" },
    BadOptionRow { "x/a.wav y/a.wav --out-dir out", "same output" },
    BadOptionRow { "a.wav a.aiff --out-dir out", "same output" }));

TEST (RenderTool, AppliesMixAndMakeUpToAFile)
{
    ScratchFolder scratch;
    const auto input = makeTestBuffer (2, 3000);
    const auto inFile = scratch.dir.getChildFile ("in.wav");
    writeWav (inFile, input, 48000.0);

    RenderOptions options;
    options.inputFile = inFile;
    options.outputFile = scratch.dir.getChildFile ("out.wav");
    options.blockSize = 333; // blocks that do not divide the file
    options.params = { { kParamMix, 0.3f }, { kParamMakeUp, 0.8f } };
    options.unitCommands = { { RenderOptions::UnitCommand::Type::disable, kAmp, 0, 0, {} } }; // the preset's unit

    juce::String summary;
    const auto result = OfflineRenderer::render (options, summary);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    double rate = 0.0;
    const auto output = readWav (options.outputFile, rate);
    EXPECT_EQ (rate, 48000.0);
    ASSERT_EQ (output.getNumChannels(), 2);
    ASSERT_EQ (output.getNumSamples(), 3000);

    const float gain = 0.7f + 2.0f * 0.8f * 0.3f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 3000; ++i)
            ASSERT_NEAR (output.getSample (ch, i), gain * input.getSample (ch, i), 1.0e-6f) << ch << " " << i;
}

TEST (RenderTool, FailuresLeaveNoOutputFile)
{
    ScratchFolder scratch;
    const auto notAudio = scratch.dir.getChildFile ("notes.txt");
    notAudio.replaceWithText ("not audio");
    const auto notMidi = scratch.dir.getChildFile ("notes.mid");
    notMidi.replaceWithText ("not midi either");
    const auto notAState = scratch.dir.getChildFile ("broken.xml");
    notAState.replaceWithText ("<Contorix><params></Contorix>");
    const auto hostileShape = scratch.dir.getChildFile ("laughs.contorixshape");
    hostileShape.replaceWithText ("<!DOCTYPE Spline [<!ENTITY a \"&a;&a;\">]><Spline><spline>&a;</spline></Spline>");

    struct Row { juce::File input, midi, state, saveState; const char* messagePart; juce::File shape = {}; };
    const Row rows[] = {
        { scratch.dir.getChildFile ("missing.wav"), {}, {}, {}, "not found" },
        { notAudio, {}, {}, {}, "unsupported" },
        { {}, notMidi, {}, {}, "MIDI" },
        { {}, scratch.dir.getChildFile ("missing.mid"), {}, {}, "MIDI" },
        { {}, {}, scratch.dir.getChildFile ("missing.xml"), {}, "cannot read state file" },
        { {}, {}, scratch.dir, {}, "cannot read state file" },
        { {}, {}, notAState, {}, "not a plug-in state" },
        { {}, {}, {}, scratch.dir.getChildFile ("no-such-folder").getChildFile ("saved.xml"), "state folder does not exist" },
        { {}, {}, {}, {}, "not a Contorix shape: ", hostileShape },
        { {}, {}, {}, {}, "not a Contorix shape: ", scratch.dir.getChildFile ("absent.contorixshape") },
    };

    for (const auto& row : rows)
    {
        RenderOptions options;
        options.inputFile = row.input;
        options.midiFile = row.midi;
        options.stateFile = row.state;
        options.saveStateFile = row.saveState;
        if (row.shape != juce::File())
            options.unitCommands = { { RenderOptions::UnitCommand::Type::shape, kAmp, 0, 0, row.shape.getFullPathName() } };
        options.seconds = 0.1;
        options.outputFile = scratch.dir.getChildFile ("out.wav");

        juce::String summary;
        const auto result = OfflineRenderer::render (options, summary);
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains (row.messagePart)) << result.getErrorMessage();
        EXPECT_FALSE (options.outputFile.exists());
    }

    // Only the four files made above remain: no temporary output was left behind.
    EXPECT_EQ (scratch.dir.getNumberOfChildFiles (juce::File::findFiles), 4);
    EXPECT_FALSE (parseRenderOptions (split ("--state")).options.has_value());
}

TEST (RenderTool, CommandLineReportsErrorsWithNonZeroExit)
{
    ScratchFolder scratch;
    juce::ChildProcess child;
    const auto out = scratch.dir.getChildFile ("x.wav");
    ASSERT_TRUE (child.start (juce::StringArray { CONTORIX_RENDER_EXE, scratch.dir.getChildFile ("nope.wav").getFullPathName(),
                                                  "-o", out.getFullPathName() }));
    const auto text = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (10000));
    EXPECT_NE (child.getExitCode(), 0u);
    EXPECT_TRUE (text.contains ("input file not found")) << text;
    EXPECT_FALSE (out.exists());

    juce::ChildProcess ok;
    ASSERT_TRUE (ok.start (juce::StringArray { CONTORIX_RENDER_EXE, "--seconds", "0.5", "--signal", "sine",
                                               "--param", "1=1", "-o", out.getFullPathName() }));
    const auto okText = ok.readAllProcessOutput();
    ASSERT_TRUE (ok.waitForProcessToFinish (10000));
    EXPECT_EQ (ok.getExitCode(), 0u) << okText;
    EXPECT_TRUE (okText.contains (out.getFullPathName()));
    double rate = 0.0;
    const auto rendered = readWav (out, rate);
    EXPECT_EQ (rendered.getNumSamples(), 22050);
    EXPECT_GT (rendered.getMagnitude (0, rendered.getNumSamples()), 0.1f);
}

TEST (RenderTool, NoteTriggeredAmpFollowsTheNotes)
{
    ScratchFolder scratch;

    // Two notes at 120 BPM: at 0.5 s and at 1.25 s, the second in the middle of a cycle.
    juce::MidiMessageSequence track;
    for (const int tick : { 960, 2400 })
    {
        track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), tick);
        track.addEvent (juce::MidiMessage::noteOff (1, 60), tick + 100);
    }
    track.updateMatchedPairs();
    juce::MidiFile midiFile;
    midiFile.setTicksPerQuarterNote (960);
    midiFile.addTrack (track);
    const auto midiPath = scratch.dir.getChildFile ("notes.mid");
    {
        juce::FileOutputStream stream (midiPath);
        ASSERT_TRUE (stream.openedOk());
        ASSERT_TRUE (midiFile.writeTo (stream));
    }

    const auto out = scratch.dir.getChildFile ("amp.wav");
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { CONTORIX_RENDER_EXE, "--signal", "sine", "--seconds", "2",
                                                  "--midi", midiPath.getFullPathName(),
                                                  "--enable", "amp", "--mode", "amp=loop", "--division", "amp=0",
                                                  "--shape", "amp=sidechain_short",
                                                  "--param", "1=1", "--param", "9=0.5",
                                                  "-o", out.getFullPathName() }));
    const auto text = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (30000));
    ASSERT_EQ (child.getExitCode(), 0u) << text;

    double rate = 0.0;
    const auto audio = readWav (out, rate);
    ASSERT_EQ (audio.getNumSamples(), 88200);

    // The sine has amplitude 0.5, so RMS 0.354 where the envelope is fully open.
    auto rms = [&] (double fromSeconds, double toSeconds)
    {
        return audio.getRMSLevel (0, (int) (fromSeconds * rate), (int) ((toSeconds - fromSeconds) * rate));
    };

    for (const double note : { 0.5, 1.25 })
    {
        EXPECT_GT (rms (note - 0.12, note - 0.02), 0.3f) << "open before the note at " << note;
        EXPECT_LT (rms (note + 0.005, note + 0.025), 0.1f) << "ducked just after the note at " << note;
        EXPECT_GT (rms (note + 0.2, note + 0.3), 0.3f) << "open again after the note at " << note;
    }
}

TEST (RenderTool, StartsFromAStateFileAndSavesTheStateItEndsWith)
{
    ScratchFolder scratch;

    // A state with every unit off, full mix and make-up at 0.25: the output is half the input.
    const auto stateFile = scratch.dir.getChildFile ("quiet.xml");
    {
        ProcessorCore source;
        for (int k = 0; k < kNumEffectTypes; ++k)
            source.setEffectIsEnabled (k, false);
        source.setParameter (kParamMix, 1.0f);
        source.setParameter (kParamMakeUp, 0.25f);
        juce::MemoryBlock state;
        source.saveState (state);
        ASSERT_TRUE (stateFile.replaceWithData (state.getData(), state.getSize()));
    }

    const auto input = makeTestBuffer (2, 2000);
    const auto inFile = scratch.dir.getChildFile ("in.wav");
    writeWav (inFile, input, 44100.0);

    // The state first, a parameter on top of it, and the state the render ended with saved.
    const auto out = scratch.dir.getChildFile ("out.wav");
    const auto saved = scratch.dir.getChildFile ("saved.xml");
    const auto parsed = parseRenderOptions (juce::StringArray { inFile.getFullPathName(), "--state", stateFile.getFullPathName(),
                                                                "--param", "6=0.5", "--save-state", saved.getFullPathName(),
                                                                "-o", out.getFullPathName() });
    ASSERT_TRUE (parsed.options.has_value()) << parsed.error;

    juce::String summary;
    const auto result = OfflineRenderer::render (*parsed.options, summary);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_TRUE (summary.contains (saved.getFullPathName())) << summary;

    double rate = 0.0;
    const auto output = readWav (out, rate);
    ASSERT_EQ (output.getNumSamples(), 2000);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 2000; ++i)
            ASSERT_NEAR (output.getSample (ch, i), 0.5f * input.getSample (ch, i), 1.0e-6f) << ch << " " << i;

    ProcessorCore reloaded;
    juce::MemoryBlock bytes;
    ASSERT_TRUE (saved.loadFileAsData (bytes));
    reloaded.loadState (bytes.getData(), (int) bytes.getSize());
    EXPECT_EQ (reloaded.getParameterValue (kParamMakeUp), 0.25);
    EXPECT_EQ (reloaded.getParameterValue (kParamDrive), 0.5);
    for (int k = 0; k < kNumEffectTypes; ++k)
        EXPECT_FALSE (reloaded.isEffectEnabled (k)) << k;
}

TEST (RenderTool, SeveralInputsRenderEachAtItsRateAndABadOneIsNamedWithoutStoppingTheOthers)
{
    ScratchFolder scratch;
    const auto out = scratch.dir.getChildFile ("out");
    const auto pictures = scratch.dir.getChildFile ("pictures");
    ASSERT_TRUE (out.createDirectory());
    ASSERT_TRUE (pictures.createDirectory());

    writeWav (scratch.dir.getChildFile ("first.wav"), makeTestBuffer (2, 3000), 44100.0);
    writeWav (scratch.dir.getChildFile ("third.wav"), makeTestBuffer (1, 2000), 48000.0);
    scratch.dir.getChildFile ("second.wav").replaceWithText ("not audio");

    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { CONTORIX_RENDER_EXE, "--quiet",
                                                  scratch.dir.getChildFile ("first.wav").getFullPathName(),
                                                  scratch.dir.getChildFile ("second.wav").getFullPathName(),
                                                  scratch.dir.getChildFile ("third.wav").getFullPathName(),
                                                  "--out-dir", out.getFullPathName(), "--plot", pictures.getFullPathName(),
                                                  "--enable", "pan", "--division", "pan=11" }));
    const auto text = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (30000));
    EXPECT_EQ (child.getExitCode(), 1u) << text;

    // Only errors are printed: the bad input, by name, and the count.
    const auto lines = juce::StringArray::fromLines (text.trim());
    ASSERT_EQ (lines.size(), 2) << text;
    EXPECT_TRUE (lines[0].startsWith ("contorix-render: second.wav: unsupported or unreadable audio file")) << text;
    EXPECT_EQ (lines[1], "contorix-render: 1 of 3 inputs failed");

    struct Row { const char* name; double rate; int channels, frames; };

    for (const auto& row : { Row { "first", 44100.0, 2, 3000 }, Row { "third", 48000.0, 1, 2000 } })
    {
        double rate = 0.0;
        const auto rendered = readWav (out.getChildFile (juce::String (row.name) + ".wav"), rate);
        EXPECT_EQ (rate, row.rate) << row.name;
        EXPECT_EQ (rendered.getNumChannels(), row.channels) << row.name;
        EXPECT_EQ (rendered.getNumSamples(), row.frames) << row.name;
        EXPECT_TRUE (pictures.getChildFile (juce::String (row.name) + ".png").existsAsFile()) << row.name;
    }

    // Nothing else: no output or picture for the bad input, no temporary file.
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFiles), 2);
    EXPECT_EQ (pictures.getNumberOfChildFiles (juce::File::findFiles), 2);
}

TEST (RenderTool, LinksNoInterfaceCode)
{
    juce::ChildProcess nm;
    ASSERT_TRUE (nm.start (juce::StringArray { "nm", "-C", "--defined-only", CONTORIX_RENDER_EXE }, juce::ChildProcess::wantStdOut));
    const auto symbols = juce::StringArray::fromLines (nm.readAllProcessOutput());
    ASSERT_TRUE (nm.waitForProcessToFinish (30000));
    ASSERT_EQ (nm.getExitCode(), 0u);

    // The listing is real: the engine and the plot are in it.
    EXPECT_TRUE (symbols.joinIntoString ("\n").contains ("ProcessorCore::processBlock"));
    EXPECT_TRUE (symbols.joinIntoString ("\n").contains ("RenderPlot::draw"));

    for (const auto* marker : { "TheGui", "GuiPage", "MultiChoice", "ColorSet", "VelquinLookAndFeel", "SplineOscillatorEditor",
                                "ContorixAudioProcessor", "juce::Component::", "juce::LookAndFeel", "juce::AudioProcessor::",
                                "juce::TopLevelWindow" })
        for (const auto& symbol : symbols)
            ASSERT_FALSE (symbol.contains (marker)) << symbol;
}

TEST (RenderProgress, ShowsALineOnlyForRendersThatRunLongAndClearsIt)
{
    struct Report { double fraction, audioSeconds, wallSeconds; const char* expected; };

    // Each row is one report; expected is what it writes ("" for nothing).
    const Report reports[] = {
        { 0.50, 30.0, 0.30, "" },                                   // too early to tell
        { 0.80, 48.0, 0.60, "" },                                   // will end within 0.75 s
        { 0.10, 6.2, 0.60, "\rlong.wav  10 %  10x real time" },     // will take 6 s
        { 0.11, 6.6, 0.65, "" },                                    // a tenth of a second has not passed
        { 0.20, 1.44, 1.20, "\rlong.wav  20 %  1.2x real time" },
        { 0.25, 26.4, 2.50, "\rlong.wav  25 %  11x real time " },   // padded over the longer line
    };

    std::ostringstream out;
    RenderProgress progress (out, "long.wav", true);

    for (const auto& report : reports)
    {
        out.str ({});
        progress.update (report.fraction, report.audioSeconds, report.wallSeconds);
        EXPECT_EQ (out.str(), report.expected) << report.wallSeconds;
    }

    out.str ({});
    progress.finish();
    EXPECT_EQ (out.str(), "\r" + std::string (29, ' ') + "\r");

    // A render that runs past two seconds shows it whatever its estimate said; off a terminal, or
    // quiet, nothing is ever written.
    std::ostringstream late, hidden;
    RenderProgress lateProgress (late, "x", true), hiddenProgress (hidden, "x", false);

    for (const auto& [fraction, wall] : { std::pair { 0.5, 0.5 }, std::pair { 0.6, 1.0 }, std::pair { 0.9, 2.0 }, std::pair { 0.99, 3.0 } })
    {
        lateProgress.update (fraction, wall, wall);
        hiddenProgress.update (fraction / 10.0, wall, wall);
    }

    hiddenProgress.finish();
    EXPECT_EQ (late.str(), "\rx  90 %  1.0x real time\rx  99 %  1.0x real time");
    EXPECT_EQ (hidden.str(), "");
}
