#pragma once

#include "RenderOptions.h"
#include "RenderTrace.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

class ProcessorCore;

/** A play head as a host's transport reports it: fixed tempo, playing, advancing with the audio. */
class RenderPlayHead : public juce::AudioPlayHead
{
public:
    RenderPlayHead (double sampleRate, double bpm, double startPpq);

    /** Moves the play head to a sample position from the start of the render. */
    void setSamplePosition (juce::int64 samplePosition) noexcept { position = samplePosition; }

    juce::Optional<PositionInfo> getPosition() const override;

private:
    double sampleRate, bpm, startPpq;
    juce::int64 position = 0;
};

/** Drives a processor over whole buffers of audio the way a host does, without a device or a GUI. */
namespace OfflineRenderer
{
    /** Sets the processor's layout (input and output channel counts), or returns false when the
        processor refuses it. */
    bool setLayout (ProcessorCore& processor, int inputChannels, int outputChannels);

    /** Prepares the processor and runs processBlock over the audio in blocks of blockSize, with a
        playing play head at the given tempo and start position and the MIDI events (sample positions
        from the start of the audio) cut into the blocks they fall in. audio holds max(in, out)
        channels of the processor's layout and is processed in place. */
    void process (ProcessorCore& processor, juce::AudioBuffer<float>& audio, const juce::MidiBuffer& midi,
                  double sampleRate, int blockSize, double bpm, double startPpq,
                  const std::function<void (int start, int numSamples)>& afterBlock = {});

    /** Reads the note events of a standard MIDI file as sample positions at the given rate. */
    juce::Result readMidiFile (const juce::File& file, double sampleRate, juce::MidiBuffer& result);

    /** The generated test signal: a demo loop suitable for hearing envelopes. */
    juce::AudioBuffer<float> makeTestSignal (RenderOptions::Signal signal, int numChannels, double sampleRate, double seconds);

    /** Applies the options' unit commands and filter model to a processor, re-renders the changed
        units' envelopes and waits until their tables are ready. Fails for a shape it cannot load. */
    juce::Result applyUnitSettings (ProcessorCore& processor, const RenderOptions& options);

    /** Loads a saved plug-in state into a processor and waits until its envelopes are rendered.
        Fails, changing nothing, for a file that is missing or unreadable or that holds no state. */
    juce::Result loadStateFile (ProcessorCore& processor, const juce::File& file);

    /** Writes the processor's state to a file, replacing it only once the whole text is written. */
    juce::Result saveStateFile (ProcessorCore& processor, const juce::File& file);

    /** What a render tells the program that runs it, and the picture it cannot draw itself. */
    struct Hooks
    {
        /** Told the share of the audio processed, 0 to 1, and its length in seconds: 0 just before the
            first block, then after each block. */
        std::function<void (double fractionDone, double secondsDone)> progress;

        /** Draws and writes the picture of a trace as a PNG file; needed for options with a plot file. */
        std::function<juce::Result (const RenderTrace& trace, const juce::File& png, const RenderOptions& options)> writePlot;
    };

    /** Does everything one render of contorix-render does: reads or generates the input, renders it
        through a new processor, and writes the output and, when asked, the state and the picture. On
        failure returns the error and leaves neither output nor picture; on success summary describes
        what was written. */
    juce::Result render (const RenderOptions& options, juce::String& summary, const Hooks& hooks = {});
}
