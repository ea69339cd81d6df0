#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

/** What contorix-render was asked to do. */
struct RenderOptions
{
    enum class Signal { chord, sine, noise };
    enum class Layout { matchInput, mono, stereo, monoToStereo };

    juce::File inputFile;             ///< WAV to process; none: a generated test signal
    std::vector<juce::File> inputFiles; ///< every input named, in order (inputFile is the first)
    juce::File outputFile { "contorix-render.wav" };
    juce::File outDir;                ///< with several inputs: the folder each output goes to, as NAME.wav
    juce::File midiFile;              ///< standard MIDI file with the notes to send; none: no notes
    int blockSize = 512;              ///< samples per processBlock call, 1..8192+
    double sampleRate = 44100.0;      ///< of the generated signal (a file brings its own)
    double seconds = 4.0;             ///< length of the generated signal
    Signal signal = Signal::chord;
    Layout layout = Layout::matchInput;
    double tempo = 120.0;             ///< play head tempo in BPM
    double startPpq = 0.0;            ///< play head position of the first sample, in quarter notes
    int bitsPerSample = 32;           ///< output WAV: 16, 24 or 32 (float)
    std::vector<std::pair<int, float>> params; ///< parameter index and value, applied in order

    /** A change to one effect unit, applied in command-line order before rendering. */
    struct UnitCommand
    {
        enum class Type { enable, disable, mode, division, shape };
        Type type;
        int kind = 0;          ///< EffectType
        int band = 0;          ///< for shape: band 0 to 2
        int value = 0;         ///< mode (CycleMode) or tempo division index
        juce::String shape;    ///< for shape: a built-in shape's name or a shape file's path
    };

    std::vector<UnitCommand> unitCommands;
    int filterType = -1;                       ///< model of the "Filter" unit, 0 to 7; -1 keeps it
    juce::File stateFile;                      ///< plug-in state loaded before the other settings; none: the built-in preset
    juce::File saveStateFile;                  ///< where the state the processor ended with is written; none: not written
    bool showHelp = false;
    bool listShapes = false;
    bool quiet = false;                        ///< no line but errors

    /** The picture of the render. With outDir it names a folder, where each input's picture goes
        as NAME.png. None: no picture. */
    juce::File plotFile;
    int plotWidth = 1600, plotHeight = 900;   ///< pixels
    int plotScheme = 0;                       ///< colour scheme 0 to 8

    static constexpr int minPlotWidth = 400, maxPlotWidth = 7680;
    static constexpr int minPlotHeight = 300, maxPlotHeight = 4320;
};

/** The effect kind named by text: an index 0 to 5, the kind's name ("M.Band amp") or a short name
    (amp, mbamp, filter, pan, mbpan, lofi), letter case ignored; -1 when none. */
int parseEffectKind (const juce::String& text);

/** Parses the command line (without the program name). Returns the options, or an error message. */
struct ParseResult
{
    std::optional<RenderOptions> options;
    juce::String error;
};

ParseResult parseRenderOptions (const juce::StringArray& args);

/** The renders a command line asks for: itself for one input (or none), or one per input with the
    output and picture named after the input in their folders. */
std::vector<RenderOptions> expandRenders (const RenderOptions& options);

/** The usage text printed by --help. */
juce::String getRenderUsage();
