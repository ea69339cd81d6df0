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
    juce::File outputFile { "contorix-render.wav" };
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
    bool showHelp = false;
};

/** Parses the command line (without the program name). Returns the options, or an error message. */
struct ParseResult
{
    std::optional<RenderOptions> options;
    juce::String error;
};

ParseResult parseRenderOptions (const juce::StringArray& args);

/** The usage text printed by --help. */
juce::String getRenderUsage();
