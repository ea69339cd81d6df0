/*
 * Runs audio through a ProcessorCore block by block and writes the result as a WAV file, with a
 * plot and a saved state on request. render() is the full path: it checks the targets, gets the
 * input and the MIDI, builds the channel buffer, configures a new processor, calls process() and
 * then writes the files. Configuration runs in a fixed order (layout, state file, parameters, unit
 * settings), so later steps apply on top of earlier ones. The sample rate comes from the input and
 * governs MIDI timing, the play head and the output file. Failures travel back as juce::Result,
 * and the first one ends the render.
 */
#include "OfflineRenderer.h"

#include "processor/ProcessorCore.h"
#include "processor/PluginState.h"
#include "spline/InitShapes.h"
#include "spline/ShapeStorage.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

RenderPlayHead::RenderPlayHead (double rate, double tempo, double start)
    : sampleRate (rate), bpm (tempo), startPpq (start)
{
}

// Derives every time value from the sample position, so seconds and quarter notes cannot drift
// apart. At 44100 Hz and 120 BPM, position 22050 is 0.5 seconds, which adds 0.5 * 120 / 60 = 1
// quarter note to startPpq. The default TimeSignature is 4/4.
juce::Optional<juce::AudioPlayHead::PositionInfo> RenderPlayHead::getPosition() const
{
    PositionInfo info;
    const double seconds = (double) position / sampleRate;
    info.setBpm (bpm);
    info.setTimeSignature (TimeSignature {});
    info.setTimeInSamples (position);
    info.setTimeInSeconds (seconds);
    info.setPpqPosition (startPpq + seconds * bpm / 60.0);
    info.setIsPlaying (true);
    return info;
}

bool OfflineRenderer::setLayout (ProcessorCore& processor, int inputChannels, int outputChannels)
{
    // Asked before the processor is touched, so a refused layout leaves its current one in place.
    if (! ProcessorCore::isLayoutSupported (inputChannels, outputChannels))
        return false;

    processor.setLayout (inputChannels, outputChannels);
    return true;
}

// Blocks are processed in order and in place, so audio holds the output on return. blockSize must
// be above zero, or the loop would never advance; the option parser admits 1 to 65536.
void OfflineRenderer::process (ProcessorCore& processor, juce::AudioBuffer<float>& audio, const juce::MidiBuffer& midi,
                               double sampleRate, int blockSize, double bpm, double startPpq,
                               const std::function<void (int, int)>& afterBlock)
{
    RenderPlayHead playHead (sampleRate, bpm, startPpq);
    // The play head and the offline flag are set before prepare(), so both already apply while the
    // processor gets ready.
    processor.setPlayHead (&playHead);
    processor.setRenderingOffline (true);
    processor.prepare (sampleRate, blockSize);

    const int total = audio.getNumSamples();
    juce::MidiBuffer blockMidi;
    // Reserves space once up front, so that filling the block's events rarely has to allocate
    // inside the loop.
    blockMidi.ensureSize (4096);

    for (int start = 0; start < total; start += blockSize)
    {
        // The last block may be shorter: 1000 samples in blocks of 512 give one of 512 and one of
        // 488.
        const int n = std::min (blockSize, total - start);
        // This buffer only refers to the samples of audio from start onwards and copies nothing,
        // which is why the processor's writes land directly in the caller's buffer.
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, n);

        blockMidi.clear();
        // The range includes start and excludes start + n, so an event on a block border goes to
        // one block only. Positions are rebased to the block: with start 512, an event at 600 is
        // sent at offset 88. Events at or after the end of the audio fall in no block and are not
        // sent.
        for (const auto event : midi)
            if (event.samplePosition >= start && event.samplePosition < start + n)
                blockMidi.addEvent (event.getMessage(), event.samplePosition - start);

        // Must come before processBlock, so that a position query made during the block gets the
        // block's first sample.
        playHead.setSamplePosition (start);
        processor.processBlock (block, blockMidi);

        if (afterBlock)
            afterBlock (start, n);
    }

    // The play head lives on this function's stack, so the processor has to let go of its pointer
    // before the function returns.
    processor.setRenderingOffline (false);
    processor.setPlayHead (nullptr);
}

// Merges the notes of all tracks into result, which is added to and not cleared first.
// Controllers, pitch bends and other events are left out.
juce::Result OfflineRenderer::readMidiFile (const juce::File& file, double sampleRate, juce::MidiBuffer& result)
{
    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return juce::Result::fail ("cannot open MIDI file " + file.getFullPathName());

    juce::MidiFile midiFile;

    if (! midiFile.readFrom (stream))
        return juce::Result::fail ("not a standard MIDI file: " + file.getFullPathName());

    // Applies the file's own tempo map. It has to run before the loop below, which multiplies the
    // time stamps by the sample rate as seconds: 0.5 s at 48000 Hz becomes sample 24000.
    midiFile.convertTimestampTicksToSeconds();

    for (int t = 0; t < midiFile.getNumTracks(); ++t)
        for (const auto* holder : *midiFile.getTrack (t))
            if (holder->message.isNoteOnOrOff())
                result.addEvent (holder->message, (int) std::lround (holder->message.getTimeStamp() * sampleRate));

    return juce::Result::ok();
}

// Every channel gets the same samples, so the signal is centred in stereo. Peaks stay at or below
// 0.5, which leaves headroom for units that add gain.
juce::AudioBuffer<float> OfflineRenderer::makeTestSignal (RenderOptions::Signal signal, int numChannels, double sampleRate, double seconds)
{
    const int length = (int) std::lround (seconds * sampleRate);
    juce::AudioBuffer<float> buffer (numChannels, length);
    buffer.clear();
    // The fixed seed makes the noise identical from run to run, so two renders can be compared.
    juce::Random random (1234);

    for (int i = 0; i < length; ++i)
    {
        const double t = i / sampleRate;
        double value = 0.0;

        switch (signal)
        {
            case RenderOptions::Signal::sine:
                value = 0.5 * std::sin (juce::MathConstants<double>::twoPi * 440.0 * t);
                break;

            case RenderOptions::Signal::noise:
                // Maps the random range 0 to 1 onto -0.5 to 0.5.
                value = 0.5 * (random.nextDouble() * 2.0 - 1.0);
                break;

            case RenderOptions::Signal::chord:
            {
                // A minor chord of slightly detuned saws: rich enough to hear gain, filter and pan shapes.
                const double notes[] = { 110.0, 130.81, 164.81, 220.0 };
                // Four notes with two detunings each make eight saws of amplitude 0.05, so the sum
                // stays within 0.4. The fmod term is the phase, 0 to 1, which the rest stretches
                // to -1 to 1.
                for (const double f : notes)
                    for (const double detune : { 0.998, 1.002 })
                        value += 0.05 * (2.0 * std::fmod (t * f * detune, 1.0) - 1.0);
                break;
            }
        }

        for (int ch = 0; ch < numChannels; ++ch)
            buffer.setSample (ch, i, (float) value);
    }

    return buffer;
}

namespace
{
    // Fills audio and sampleRate either from the generated signal or from the input file. Both are
    // meant to be used only when the result is ok.
    juce::Result readInput (const RenderOptions& options, juce::AudioBuffer<float>& audio, double& sampleRate)
    {
        if (options.inputFile == juce::File())
        {
            // With matchInput there is no file to match, so the generated signal is stereo.
            const bool mono = options.layout == RenderOptions::Layout::mono || options.layout == RenderOptions::Layout::monoToStereo;
            const int channels = mono ? 1 : 2;
            sampleRate = options.sampleRate;
            audio = OfflineRenderer::makeTestSignal (options.signal, channels, sampleRate, options.seconds);
            return juce::Result::ok();
        }

        if (! options.inputFile.existsAsFile())
            return juce::Result::fail ("input file not found: " + options.inputFile.getFullPathName());

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (options.inputFile));

        if (reader == nullptr)
            return juce::Result::fail ("unsupported or unreadable audio file: " + options.inputFile.getFullPathName()
                                       + " (WAV or AIFF expected)");

        // Checked before any audio is loaded, since the mixing in render() is laid out for one or
        // two channels.
        if (reader->numChannels < 1 || reader->numChannels > 2)
            return juce::Result::fail ("only mono and stereo input is supported, the file has "
                                       + juce::String (reader->numChannels) + " channels");

        // Buffer sizes are int, so the 64-bit length is limited to 1073741823 samples before the
        // casts below.
        if (reader->lengthInSamples > (juce::int64) std::numeric_limits<int>::max() / 2)
            return juce::Result::fail ("input file too long");

        // The file's own rate wins; the rate in the options applies to generated signals only.
        sampleRate = reader->sampleRate;
        audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);

        if (! reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true))
            return juce::Result::fail ("cannot read the audio of " + options.inputFile.getFullPathName());

        return juce::Result::ok();
    }

    /** Writes the audio into temp, the temporary file beside the output. */
    juce::Result writeOutput (const RenderOptions& options, const juce::AudioBuffer<float>& audio, double sampleRate,
                              const juce::TemporaryFile& temp)
    {
        // Messages name the final target, since the temporary file's name would mean nothing to
        // the user.
        const auto target = options.outputFile;

        {
            // The enclosing braces matter: the writer is destroyed at their end, which completes
            // the WAV header and closes the stream. Only then can the caller move the file into
            // place.
            auto stream = temp.getFile().createOutputStream();

            if (stream == nullptr)
                return juce::Result::fail ("cannot write to " + target.getFullPathName());

            juce::WavAudioFormat wav;
            // Keeps ownership here until a writer exists. If createWriterFor returns null it has
            // not taken the stream, and this pointer deletes it.
            std::unique_ptr<juce::OutputStream> streamToGive (stream.release());
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (streamToGive.get(), sampleRate,
                                                                                  (unsigned int) audio.getNumChannels(),
                                                                                  options.bitsPerSample, {}, 0));
            if (writer == nullptr)
                return juce::Result::fail ("cannot create a WAV writer for " + target.getFullPathName());

            streamToGive.release(); // the writer owns the stream now

            if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
                return juce::Result::fail ("cannot write the audio to " + target.getFullPathName());
        }

        return juce::Result::ok();
    }

    /** Refuses, before anything is rendered, outputs that cannot be written or would replace an input. */
    juce::Result checkTargets (const RenderOptions& options)
    {
        const auto output = options.outputFile;

        if (! output.getParentDirectory().isDirectory())
            return juce::Result::fail ("output folder does not exist: " + output.getParentDirectory().getFullPathName());

        if (output.isDirectory())
            return juce::Result::fail ("the output is a folder: " + output.getFullPathName());

        // Compared only when there is an input file, as a generated signal has nothing to
        // overwrite.
        if (options.inputFile != juce::File() && output == options.inputFile)
            return juce::Result::fail ("the output would replace the input: " + output.getFullPathName());

        // Everything below concerns the plot, so a render without one is done here.
        if (options.plotFile == juce::File())
            return juce::Result::ok();

        if (! options.plotFile.getParentDirectory().isDirectory())
            return juce::Result::fail ("plot folder does not exist: " + options.plotFile.getParentDirectory().getFullPathName());

        if (options.plotFile == output || options.plotFile == options.inputFile || options.plotFile.isDirectory())
            return juce::Result::fail ("the plot cannot be written to " + options.plotFile.getFullPathName());

        return juce::Result::ok();
    }

    // The title line of the picture, with file names only, such as "a.wav  to  b.wav".
    juce::String describeRender (const RenderOptions& options)
    {
        const auto input = options.inputFile != juce::File() ? options.inputFile.getFileName() : juce::String ("test signal");
        return input + "  to  " + options.outputFile.getFileName();
    }
}

// Works in two passes: the commands run in the order given, then each affected unit's envelope is
// updated once, however many commands touched it. A shape that cannot be loaded ends the function
// at once, with the earlier commands already applied.
juce::Result OfflineRenderer::applyUnitSettings (ProcessorCore& processor, const RenderOptions& options)
{
    using Type = RenderOptions::UnitCommand::Type;
    std::array<bool, kNumEffectTypes> changed {};

    // The same setters the editor uses, with the same rules: a state with a global tempo or trigger
    // mode applies a division or mode to every unit.
    for (const auto& command : options.unitCommands)
    {
        const auto kind = (EffectType) command.kind;

        switch (command.type)
        {
            case Type::enable:   processor.setEffectIsEnabled (kind, true); break;
            case Type::disable:  processor.setEffectIsEnabled (kind, false); break;
            case Type::mode:     processor.setCycleMode (command.value, kind); break;
            case Type::division: processor.setTempo (command.value, kind); break;

            case Type::shape:
            {
                auto name = command.shape;

                // Built-in names are tried first, so a file with the same name is reached only
                // through a path such as ./name. Other names are resolved against the working
                // directory.
                if (! hasInitShape (name))
                    name = juce::File::getCurrentWorkingDirectory().getChildFile (name).getFullPathName();

                std::array<double, kSplineBlockSize> block {};

                if (! ShapeStorage::loadShapeFromPath (name, block.data()))
                    return juce::Result::fail ("not a Contorix shape: " + command.shape
                                               + " (no readable shape file, nor a built-in shape: see --list-shapes)");

                processor.setSplineBlock (kind, command.band, block.data(), false);
                break;
            }
        }

        // Normally marks only the command's own unit. With a global tempo or trigger mode, one
        // command can alter all units, so all are marked.
        for (int k = 0; k < kNumEffectTypes; ++k)
            if (k == command.kind || processor.isTempoGlobal() || processor.isCycleModeGlobal())
                changed[(size_t) k] = true;
    }

    // A negative filterType means none was asked for, and the model from the preset or state file
    // stays.
    if (options.filterType >= 0)
        processor.setFilterModel (options.filterType);

    for (int k = 0; k < kNumEffectTypes; ++k)
        if (changed[(size_t) k])
            processor.updateSplineEnvelope ((EffectType) k, -1);

    // Tables re-rendered on the envelopes' threads are adopted by the first block once they are done.
    for (int waited = 0; processor.isRenderingEnvelopes() && waited < 30000; waited += 5)
        juce::Thread::sleep (5);

    return juce::Result::ok();
}

juce::Result OfflineRenderer::loadStateFile (ProcessorCore& processor, const juce::File& file)
{
    juce::MemoryBlock bytes;

    if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
        return juce::Result::fail ("cannot read state file " + file.getFullPathName());

    if (! PluginState::read (processor, bytes.getData(), (int) bytes.getSize()))
        return juce::Result::fail ("not a plug-in state (no well-formed XML document): " + file.getFullPathName());

    // Polls every 5 ms for at most 6000 rounds, about 30 seconds, then goes on, so a stuck
    // envelope thread cannot hang the program.
    for (int waited = 0; processor.isRenderingEnvelopes() && waited < 30000; waited += 5)
        juce::Thread::sleep (5);

    return juce::Result::ok();
}

juce::Result OfflineRenderer::saveStateFile (ProcessorCore& processor, const juce::File& file)
{
    if (! file.getParentDirectory().isDirectory())
        return juce::Result::fail ("state folder does not exist: " + file.getParentDirectory().getFullPathName());

    juce::MemoryBlock state;
    processor.saveState (state);

    // Sits in the target's folder, so the final step is a rename, and deletes itself if it was not
    // moved. An existing state file therefore survives a failed write.
    juce::TemporaryFile temp (file);

    if (! temp.getFile().replaceWithData (state.getData(), state.getSize()) || ! temp.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot write the state to " + file.getFullPathName());

    return juce::Result::ok();
}

// Cheap checks come first, so that a bad path or a missing hook is reported before any audio is
// read. summary is set only on success.
juce::Result OfflineRenderer::render (const RenderOptions& options, juce::String& summary, const Hooks& hooks)
{
    if (options.plotFile != juce::File() && ! hooks.writePlot)
        return juce::Result::fail ("this program draws no plots");

    if (auto result = checkTargets (options); result.failed())
        return result;

    juce::AudioBuffer<float> input;
    double sampleRate = 44100.0;

    if (auto result = readInput (options, input, sampleRate); result.failed())
        return result;

    juce::MidiBuffer midi;

    // Read after the input, because the events are placed in samples and need its sample rate.
    if (options.midiFile != juce::File())
        if (auto result = readMidiFile (options.midiFile, sampleRate, midi); result.failed())
            return result;

    int inputChannels = input.getNumChannels();
    int outputChannels = inputChannels;

    switch (options.layout)
    {
        case RenderOptions::Layout::matchInput: break;
        case RenderOptions::Layout::mono:         inputChannels = outputChannels = 1; break;
        case RenderOptions::Layout::stereo:       inputChannels = outputChannels = 2; break;
        case RenderOptions::Layout::monoToStereo: inputChannels = 1; outputChannels = 2; break;
    }

    // The buffer the processor sees: the input's channels, mixed down or duplicated to the layout's
    // input, plus room for the outputs.
    juce::AudioBuffer<float> audio (std::max (inputChannels, outputChannels), input.getNumSamples());
    // Needed because the mixdown adds to what is there, and because an output channel without an
    // input must start silent.
    audio.clear();

    for (int ch = 0; ch < inputChannels; ++ch)
    {
        // Three cases: equal counts copy channel by channel; a stereo input to a mono layout is
        // averaged, so 0.8 and 0.2 give 0.5; a mono input to a stereo layout is copied to both
        // channels.
        if (input.getNumChannels() == inputChannels)
            audio.copyFrom (ch, 0, input, ch, 0, input.getNumSamples());
        else if (inputChannels == 1)
            for (int src = 0; src < input.getNumChannels(); ++src)
                audio.addFrom (0, 0, input, src, 0, input.getNumSamples(), 1.0f / (float) input.getNumChannels());
        else
            audio.copyFrom (ch, 0, input, 0, 0, input.getNumSamples());
    }

    // What a host reports before the first block: the processor renders its tables for it.
    ProcessorCore processor ({ sampleRate, options.tempo });

    if (! setLayout (processor, inputChannels, outputChannels))
        return juce::Result::fail ("the plug-in refused the channel layout");

    if (options.stateFile != juce::File())
        if (auto result = loadStateFile (processor, options.stateFile); result.failed())
            return result;

    // Applied after the state file, so these values override the stored ones, and in the order
    // given.
    for (const auto& [index, value] : options.params)
        processor.setParameter (index, value);

    if (auto result = applyUnitSettings (processor, options); result.failed())
        return result;

    const auto total = audio.getNumSamples();
    const bool plotting = options.plotFile != juce::File();
    RenderTrace trace;

    // Has to be taken now, because process() overwrites the same buffer with the output.
    if (plotting)
        trace.input = RenderTrace::fold (audio, inputChannels, options.plotWidth);

    {
        // Only for a picture: the units copy what they play into the recorder's buffers.
        std::unique_ptr<EnvelopeRecorder> recorder;

        if (plotting)
            recorder = std::make_unique<EnvelopeRecorder> (processor, options.plotWidth, (juce::int64) total);

        if (hooks.progress)
            hooks.progress (0.0, 0.0);

        // The callback runs after each block, while the recorder still exists. Progress counts
        // finished samples: after the first 512 of 2048 it reports 0.25.
        process (processor, audio, midi, sampleRate, options.blockSize, options.tempo, options.startPpq, [&] (int start, int n)
        {
            if (recorder != nullptr)
                recorder->blockDone (start, n);

            if (hooks.progress && total > 0)
                hooks.progress ((double) (start + n) / (double) total, (double) (start + n) / sampleRate);
        });

        // Collected before the closing brace destroys the recorder.
        if (recorder != nullptr)
            trace.lanes = recorder->getLanes();
    }

    audio.setSize (outputChannels, audio.getNumSamples(), true);

    // Saved after processing, so the file holds the state the processor ended with, not the one it
    // began with.
    if (options.saveStateFile != juce::File())
        if (auto result = saveStateFile (processor, options.saveStateFile); result.failed())
            return result;

    // Written beside their targets and moved into place only when both are complete, so a failed
    // render never leaves a partial file behind, nor a picture without its audio.
    juce::TemporaryFile audioTemp (options.outputFile);

    if (auto result = writeOutput (options, audio, sampleRate, audioTemp); result.failed())
        return result;

    // Declared outside the block below so that the temporary picture lives until it is moved at
    // the end.
    std::unique_ptr<juce::TemporaryFile> plotTemp;

    if (plotting)
    {
        trace.title = describeRender (options);
        trace.sampleRate = sampleRate;
        trace.bpm = options.tempo;
        trace.startPpq = options.startPpq;
        trace.numSamples = total;
        trace.output = RenderTrace::fold (audio, outputChannels, options.plotWidth);

        // Marks note starts only, and only those inside the audio, matching the events process()
        // sent.
        for (const auto event : midi)
            if (event.samplePosition >= 0 && event.samplePosition < total && event.getMessage().isNoteOn())
                trace.noteOns.push_back (event.samplePosition);

        plotTemp = std::make_unique<juce::TemporaryFile> (options.plotFile);

        if (auto result = hooks.writePlot (trace, plotTemp->getFile(), options); result.failed())
            return result;
    }

    if (! audioTemp.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot move the output into place at " + options.outputFile.getFullPathName());

    // The audio is already in place here, so it is deleted again when the picture cannot follow:
    // the two appear together or not at all.
    if (plotTemp != nullptr && ! plotTemp->overwriteTargetFileWithTemporary())
    {
        options.outputFile.deleteFile();
        return juce::Result::fail ("cannot move the plot into place at " + options.plotFile.getFullPathName());
    }

    // The peak is the largest absolute sample over all output channels, where 1.0 is full scale.
    summary = "wrote " + options.outputFile.getFullPathName() + ": " + juce::String (audio.getNumSamples()) + " frames, "
            + juce::String (outputChannels) + " channel(s), " + juce::String (sampleRate, 0) + " Hz, peak "
            + juce::String (audio.getMagnitude (0, audio.getNumSamples()), 4);

    if (options.saveStateFile != juce::File())
        summary << "; state saved to " << options.saveStateFile.getFullPathName();

    if (plotting)
        summary << "; plot " << options.plotFile.getFullPathName();

    return juce::Result::ok();
}
