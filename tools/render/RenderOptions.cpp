/*
 * Turns command-line arguments into RenderOptions and expands a run with several inputs into one
 * set of options per file. parseRenderOptions walks the arguments once, checks each value as it is
 * read, and stops at the first error with a message and no options. Rules that involve several
 * options, such as --out-dir with -o, are checked after the loop, when the order of the arguments
 * no longer matters. expandRenders relies on those checks, in particular on input names being
 * distinct. Unit options are stored as a list in the order given and are carried out later, when
 * the render is set up.
 */
#include "RenderOptions.h"

#include "definitions/ColourSchemes.h"
#include "definitions/TempoDivisions.h"
#include "processor/ParameterTable.h"
#include "processor/ValueText.h"
#include "processor/globalStuff.h"

#include <cmath>

namespace
{
    // Whole-string number parsing: "12x", "" and "nan" are refused.
    bool parseDouble (const juce::String& text, double& result)
    {
        // Surrounding spaces are accepted. result is written only on success, so a caller's
        // default survives a refused text.
        const auto trimmed = text.trim();

        if (trimmed.isEmpty())
            return false;

        // Has to stay alive as a named variable, because end points into its characters.
        const auto utf8 = trimmed.toStdString();
        char* end = nullptr;
        const double value = std::strtod (utf8.c_str(), &end);

        // strtod stops at the first character it cannot use, so anything but the terminator there
        // means trailing text. The finite check also refuses "inf".
        if (end == nullptr || *end != '\0' || ! std::isfinite (value))
            return false;

        result = value;
        return true;
    }

    // Goes through parseDouble, so "12.0" and "1e3" count as whole numbers while "1.5" does not.
    // The limit of 1.0e9 keeps the cast within the range of int.
    bool parseInt (const juce::String& text, int& result)
    {
        double value = 0.0;

        if (! parseDouble (text, value) || value != std::floor (value) || std::abs (value) > 1.0e9)
            return false;

        result = (int) value;
        return true;
    }
}

// Accepts a short name, the unit's full name or its number, in any letter case: "MBAmp" and "1"
// both give 1. Returns -1 for anything else, which callers must check before using it as an index.
int parseEffectKind (const juce::String& text)
{
    const auto t = text.trim().toLowerCase();
    // The position in this list is the returned kind, so the order has to match the EffectType
    // values and g_effect_types, and a new kind needs an entry here.
    const char* shortNames[] = { "amp", "mbamp", "filter", "pan", "mbpan", "lofi" };

    for (int k = 0; k < kNumEffectTypes; ++k)
        if (t == shortNames[k] || t == juce::String (g_effect_types[(size_t) k]).toLowerCase() || t == juce::String (k))
            return k;

    return -1;
}

namespace
{
    // Works like parseEffectKind: "OneShot" and "2" both give 2, and -1 means unknown. The order
    // of the names defines the mode numbers.
    int parseCycleMode (const juce::String& text)
    {
        const auto t = text.trim().toLowerCase();
        const char* names[] = { "host", "loop", "oneshot", "free" };

        for (int m = 0; m < kNumCycleModes; ++m)
            if (t == names[m] || t == juce::String (m))
                return m;

        return -1;
    }
}

namespace
{
    juce::String divisionList()
    {
        juce::String list;

        // Rows are ordered by length, but each shows the division's own index, which is what
        // --division expects. The numbers in the first column are therefore not necessarily
        // ascending.
        for (const int index : g_tempo_indices_by_length)
            list << juce::String (index).paddedLeft (' ', 4) << "  " << juce::String (g_tempo_divisions[(size_t) index].label).paddedRight (' ', 6)
                 << ValueText::tempoName (index) << "\n";

        return list;
    }
}

// The ranges and defaults in this text are written out by hand, while the checks are in
// parseRenderOptions and the defaults in RenderOptions, so a change to either has to be repeated
// here. Only the list of divisions is generated.
juce::String getRenderUsage()
{
    return "Usage: contorix-render [options] [input.wav]\n"
           "       contorix-render [options] a.wav b.wav ... --out-dir DIR\n"
           "Runs Contorix over a WAV file (or a generated test signal) the way a host does, and\n"
           "writes the processed audio. Several inputs are rendered one after the other with the same\n"
           "settings, each at its own sample rate, into DIR/a.wav, DIR/b.wav...; an input that fails\n"
           "is reported by name, the others are still rendered, and the exit status says whether any\n"
           "failed. A render that runs longer than about two seconds shows its progress on standard\n"
           "error when that is a terminal.\n"
           "\n"
           "  -o, --out FILE        output WAV (default contorix-render.wav)\n"
           "  --out-dir DIR         with several inputs: the existing folder the outputs go to\n"
           "  --plot FILE.png       a picture of the render: input and output waveforms and the\n"
           "                        envelope each enabled unit played, on a time axis in seconds and\n"
           "                        beats (with --out-dir: a folder, where each picture is NAME.png)\n"
           "  --plot-size WxH       picture size in pixels (default 1600x900; 400x300 to 7680x4320)\n"
           "  --plot-scheme N       colour scheme of the picture, 0-8 (default 0)\n"
           "  --quiet               print nothing but errors (no summary, no progress line)\n"
           "  --midi FILE           standard MIDI file whose notes are sent with the audio\n"
           "  --param I=V           set parameter I (0-99) to V before rendering; repeatable\n"
           "  --block N             block size in samples (default 512)\n"
           "  --tempo BPM           tempo the play head reports (default 120)\n"
           "  --start-ppq Q         play head position at the first sample, quarter notes (default 0)\n"
           "  --layout L            match-input, mono, stereo or mono-to-stereo (default match-input)\n"
           "  --bits B              output sample format: 16, 24 or 32 (float, default)\n"
           "  --signal S            generated signal when no input is given: chord, sine or noise\n"
           "  --seconds S           length of the generated signal (default 4)\n"
           "  --rate HZ             sample rate of the generated signal (default 44100)\n"
           "\n"
           "Effect units (KIND: amp, mbamp, filter, pan, mbpan, lofi or 0-5):\n"
           "  --enable KIND         switch a unit on; repeatable\n"
           "  --disable KIND        switch a unit off; repeatable\n"
           "  --mode KIND=MODE      trigger mode: host, loop, oneshot or free (or 0-3)\n"
           "  --division KIND=I     cycle length: tempo division 0-13 (listed below)\n"
           "  --shape KIND[:BAND]=S envelope of a unit's band (0-2): a built-in shape or a shape file\n"
           "  --filter-type N       model of the Filter unit, 0-7\n"
           "  --list-shapes         print the built-in shapes and exit\n"
           "  -h, --help            this text\n"
           "\n"
           "Plug-in state (the XML document a host keeps with a project):\n"
           "  --state FILE          start from this state instead of the built-in preset; the\n"
           "                        parameter and unit options above are applied on top of it\n"
           "  --save-state FILE     write the state the processor ended with\n"
           "\n"
           "Tempo divisions for --division, shortest first (quarter notes per cycle):\n"
         + divisionList();
}

// Returns either complete options or an error message, never both. Values may be stored in options
// before their range is checked, which does no harm because a failure discards the whole object.
ParseResult parseRenderOptions (const juce::StringArray& args)
{
    RenderOptions options;
    // outputFile has a default, so its value alone cannot tell whether -o was given. The --out-dir
    // check after the loop needs to know.
    bool outputNamed = false;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        auto fail = [&] (const juce::String& message) { return ParseResult { std::nullopt, message }; };

        if (arg == "-h" || arg == "--help")
        {
            // Parsing goes on after a flag, so an error in a later argument is still reported in
            // place of the help.
            options.showHelp = true;
            continue;
        }

        if (arg == "--list-shapes")
        {
            options.listShapes = true;
            continue;
        }

        if (arg == "--quiet")
        {
            options.quiet = true;
            continue;
        }

        // Anything without a leading dash is an input file, and so is a lone "-", which is taken
        // as a file name and not as standard input. Relative paths are resolved against the
        // working directory, absolute ones stay as they are.
        if (! arg.startsWith ("-") || arg == "-")
        {
            options.inputFiles.push_back (juce::File::getCurrentWorkingDirectory().getChildFile (arg));
            continue;
        }

        // All options without a value were handled above, so whatever gets here needs one, an
        // unknown option included.
        if (i + 1 >= args.size())
            return fail ("option " + arg + " needs a value");

        // Takes the next argument whatever it looks like, so "--start-ppq -4" reads -4 as a value
        // and not as an option. Advancing i keeps the loop from seeing it again.
        const auto value = args[++i];
        auto bad = [&] (const juce::String& expected) { return fail ("bad value for " + arg + ": \"" + value + "\" (" + expected + ")"); };

        if (arg == "-o" || arg == "--out")
        {
            if (value.isEmpty())
                return bad ("a file name");
            options.outputFile = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            outputNamed = true;
        }
        else if (arg == "--out-dir" || arg == "--plot")
        {
            // An empty name would resolve to the working directory itself, so it is refused.
            if (value.isEmpty())
                return bad (arg == "--plot" ? "a file name" : "a folder");
            (arg == "--plot" ? options.plotFile : options.outDir) = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        }
        else if (arg == "--plot-size")
        {
            // Lower-casing first lets "1600X900" pass as well. Exactly two parts are required, so
            // "1600" and "1x2x3" are refused.
            const auto parts = juce::StringArray::fromTokens (value.toLowerCase(), "x", {});

            if (parts.size() != 2 || ! parseInt (parts[0], options.plotWidth) || ! parseInt (parts[1], options.plotHeight)
                || options.plotWidth < RenderOptions::minPlotWidth || options.plotWidth > RenderOptions::maxPlotWidth
                || options.plotHeight < RenderOptions::minPlotHeight || options.plotHeight > RenderOptions::maxPlotHeight)
                return bad ("WIDTHxHEIGHT from " + juce::String (RenderOptions::minPlotWidth) + "x" + juce::String (RenderOptions::minPlotHeight)
                            + " to " + juce::String (RenderOptions::maxPlotWidth) + "x" + juce::String (RenderOptions::maxPlotHeight));
        }
        else if (arg == "--plot-scheme")
        {
            // The limit comes from kNumColourSchemes but the message is fixed text, so both need
            // attention when a scheme is added.
            if (! parseInt (value, options.plotScheme) || options.plotScheme < 0 || options.plotScheme >= kNumColourSchemes)
                return bad ("0 to 8");
        }
        else if (arg == "--midi")
        {
            options.midiFile = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        }
        else if (arg == "--param")
        {
            // Splits at the first equals sign: "7=0.5" sets parameter 7 to 0.5. eq <= 0 covers
            // both a missing sign (-1) and a missing index (0).
            const int eq = value.indexOfChar ('=');
            int index = -1;
            double v = 0.0;

            if (eq <= 0 || ! parseInt (value.substring (0, eq), index) || ! parseDouble (value.substring (eq + 1), v))
                return bad ("INDEX=VALUE");
            if (index < 0 || index >= kNumParams)
                return bad ("the index must be 0 to 99");

            // The list keeps repeated indices and their order; the value is only required to be a
            // finite number.
            options.params.emplace_back (index, (float) v);
        }
        else if (arg == "--block")
        {
            // The lower limit matters to the render loop, which advances by this many samples each
            // time.
            if (! parseInt (value, options.blockSize) || options.blockSize < 1 || options.blockSize > 65536)
                return bad ("1 to 65536");
        }
        else if (arg == "--tempo")
        {
            // Zero is excluded, so there is always a beat of finite length to work with.
            if (! parseDouble (value, options.tempo) || options.tempo <= 0.0 || options.tempo > 1000.0)
                return bad ("a tempo above 0 and up to 1000 BPM");
        }
        else if (arg == "--start-ppq")
        {
            // Any finite number is accepted; a negative one starts the render before the song's
            // zero point.
            if (! parseDouble (value, options.startPpq))
                return bad ("a number of quarter notes");
        }
        else if (arg == "--layout")
        {
            // Unlike the unit names, these words must match exactly, lower case included.
            if (value == "match-input")         options.layout = RenderOptions::Layout::matchInput;
            else if (value == "mono")           options.layout = RenderOptions::Layout::mono;
            else if (value == "stereo")         options.layout = RenderOptions::Layout::stereo;
            else if (value == "mono-to-stereo") options.layout = RenderOptions::Layout::monoToStereo;
            else return bad ("match-input, mono, stereo or mono-to-stereo");
        }
        else if (arg == "--bits")
        {
            if (! parseInt (value, options.bitsPerSample)
                || (options.bitsPerSample != 16 && options.bitsPerSample != 24 && options.bitsPerSample != 32))
                return bad ("16, 24 or 32");
        }
        else if (arg == "--signal")
        {
            if (value == "chord")      options.signal = RenderOptions::Signal::chord;
            else if (value == "sine")  options.signal = RenderOptions::Signal::sine;
            else if (value == "noise") options.signal = RenderOptions::Signal::noise;
            else return bad ("chord, sine or noise");
        }
        else if (arg == "--seconds")
        {
            // Together with the highest --rate this bounds the generated signal at 3600 * 384000 =
            // 1382400000 samples, which still fits an int.
            if (! parseDouble (value, options.seconds) || options.seconds <= 0.0 || options.seconds > 3600.0)
                return bad ("above 0 and up to 3600");
        }
        else if (arg == "--rate")
        {
            if (! parseDouble (value, options.sampleRate) || options.sampleRate < 8000.0 || options.sampleRate > 384000.0)
                return bad ("8000 to 384000");
        }
        else if (arg == "--enable" || arg == "--disable")
        {
            const int kind = parseEffectKind (value);
            if (kind < 0)
                return bad ("an effect kind");

            using Type = RenderOptions::UnitCommand::Type;
            // The fields are type, kind, band, value and shape; those a command does not use are
            // left at zero or empty.
            options.unitCommands.push_back ({ arg == "--enable" ? Type::enable : Type::disable, kind, 0, 0, {} });
        }
        else if (arg == "--mode" || arg == "--division")
        {
            // Without an equals sign eq is -1 and kind becomes -1, so the value is refused below
            // whatever setting holds.
            const int eq = value.indexOfChar ('=');
            const int kind = eq > 0 ? parseEffectKind (value.substring (0, eq)) : -1;
            const auto setting = value.substring (eq + 1);
            int number = -1;

            // Both branches leave -1 in number for a bad setting, so one check below serves both
            // options.
            if (arg == "--mode")
                number = parseCycleMode (setting);
            else if (! parseInt (setting, number) || number < 0 || number >= kNumTempoDivisions)
                number = -1;

            if (kind < 0 || number < 0)
                return bad (arg == "--mode" ? "KIND=host|loop|oneshot|free" : "KIND=0..13, see --help");

            using Type = RenderOptions::UnitCommand::Type;
            options.unitCommands.push_back ({ arg == "--mode" ? Type::mode : Type::division, kind, 0, number, {} });
        }
        else if (arg == "--shape")
        {
            // Takes "mbamp:2=curves/a=b" apart as kind 1, band 2 and shape "curves/a=b", since
            // only the first equals sign splits. Without a colon the band is 0.
            const int eq = value.indexOfChar ('=');
            // jmax turns the -1 of a missing equals sign into an empty target, which then fails as
            // an unknown kind.
            const auto target = value.substring (0, juce::jmax (0, eq));
            const int colon = target.indexOfChar (':');
            const int kind = parseEffectKind (colon >= 0 ? target.substring (0, colon) : target);
            int band = 0;

            if (eq <= 0 || kind < 0 || value.substring (eq + 1).isEmpty()
                || (colon >= 0 && (! parseInt (target.substring (colon + 1), band) || band < 0 || band > 2)))
                return bad ("KIND[:BAND]=SHAPE");

            // Band 0 is valid for every kind, so "pan:0=..." is the same as "pan=...".
            if (band > 0 && ! isMultibandKind (kind))
                return bad ("only the multiband kinds have bands 1 and 2");

            // The shape is kept as text only. Whether it names a built-in shape or a readable file
            // is decided by applyUnitSettings during the render.
            options.unitCommands.push_back ({ RenderOptions::UnitCommand::Type::shape, kind, band, 0, value.substring (eq + 1) });
        }
        else if (arg == "--state" || arg == "--save-state")
        {
            if (value.isEmpty())
                return bad ("a file name");

            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            (arg == "--state" ? options.stateFile : options.saveStateFile) = file;
        }
        else if (arg == "--filter-type")
        {
            // The range starts at 0 because a negative filterType tells the renderer to leave the
            // model alone.
            if (! parseInt (value, options.filterType) || options.filterType < 0 || options.filterType > 7)
                return bad ("0 to 7");
        }
        else
        {
            return fail ("unknown option " + arg + " (try --help)");
        }
    }

    // The lambda of the same name inside the loop is out of scope here, so the checks across
    // options need their own.
    auto fail = [] (const juce::String& message) { return ParseResult { std::nullopt, message }; };
    const bool several = options.outDir != juce::File();

    // Lets a single render read inputFile without looking at the list. Without inputs it stays
    // empty, which selects the generated signal.
    if (! options.inputFiles.empty())
        options.inputFile = options.inputFiles.front();

    // Names the second file, since the first would have been fine on its own.
    if (options.inputFiles.size() > 1 && ! several)
        return fail ("more than one input file given: " + options.inputFiles[1].getFileName() + " (give --out-dir DIR to render several)");

    if (several && options.inputFiles.empty())
        return fail ("--out-dir needs input files");

    // Refused whatever the number of inputs, so even a single file with --out-dir is named after
    // its input.
    if (several && outputNamed)
        return fail ("-o names one output: with --out-dir the outputs are named after the inputs");

    // Two inputs of the same name would write the same output.
    for (size_t i = 0; several && i < options.inputFiles.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (options.inputFiles[i].getFileNameWithoutExtension() == options.inputFiles[j].getFileNameWithoutExtension())
                return fail ("two inputs would be written to the same output: " + options.inputFiles[j].getFullPathName()
                             + " and " + options.inputFiles[i].getFullPathName());

    return { options, {} };
}

// Gives one entry per render, in the order of the inputs. Without an output folder the options
// already describe a single render and are returned unchanged.
std::vector<RenderOptions> expandRenders (const RenderOptions& options)
{
    if (options.outDir == juce::File())
        return { options };

    std::vector<RenderOptions> renders;

    for (const auto& input : options.inputFiles)
    {
        // Each render starts as a full copy, so all settings are shared and only the file names
        // below differ.
        auto render = options;
        const auto name = input.getFileNameWithoutExtension();
        render.inputFile = input;
        render.inputFiles = { input };
        // Only the base name is used: "in/kick.aiff" is written to "kick.wav" in the folder. That
        // is why the parser compares names without folder and extension.
        render.outputFile = options.outDir.getChildFile (name + ".wav");

        // With several inputs plotFile is a folder, and each picture in it takes its input's name.
        if (options.plotFile != juce::File())
            render.plotFile = options.plotFile.getChildFile (name + ".png");

        renders.push_back (render);
    }

    return renders;
}
