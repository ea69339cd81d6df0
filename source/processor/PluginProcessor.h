#pragma once

#include "HostPositionTracker.h"
#include "HousekeepingThread.h"
#include "ParameterChangeQueue.h"
#include "ParameterTable.h"
#include "toolkit/ScopeCapture.h"
#include "globalStuff.h"
#include "effects/SplineEnvelopeBasedEffect.h"
#include "network/NetworkThreads.h"
#include "toolkit/EventAggregator.h"
#include "toolkit/PropertyProxy.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

/** One on/off flag per effect unit. The message thread switches units while the audio thread and the
    envelope refresher read the flags, so each is an atomic; reads and writes look like plain bools. */
struct EffectEnabledFlags
{
    std::atomic<bool>& operator[] (size_t kind) noexcept { return flags[kind]; }
    const std::atomic<bool>& operator[] (size_t kind) const noexcept { return flags[kind]; }

    /** Sets every flag. */
    void fill (bool on) noexcept
    {
        for (auto& flag : flags)
            flag = on;
    }

    std::array<std::atomic<bool>, kNumEffectTypes> flags {};
};

/** The 100 parameter values. Host threads, the audio thread (hosts automate from their audio
    callback), the editor and the state loader write them; the audio thread reads them at every block.
    Each is an atomic; reads and writes look like plain doubles. */
struct ParameterValues
{
    ParameterValue& operator[] (size_t index) noexcept { return values[index]; }
    const ParameterValue& operator[] (size_t index) const noexcept { return values[index]; }

    ParameterValue* data() noexcept { return values.data(); }
    const ParameterValue* data() const noexcept { return values.data(); }

    /** Sets every value. */
    void fill (double value) noexcept
    {
        for (auto& v : values)
            v = value;
    }

    /** The values as plain doubles. */
    std::array<double, kNumParams> snapshot() const noexcept
    {
        std::array<double, kNumParams> copy {};

        for (size_t i = 0; i < copy.size(); ++i)
            copy[i] = values[i];

        return copy;
    }

    std::array<ParameterValue, kNumParams> values {};
};

/**
    The plug-in's audio processor: copies each block into a wet buffer, runs the enabled effect units
    on it in kind order, and mixes wet and dry by the "mix" and "make up" parameters. Keeps the
    host's sample rate, tempo, position and transport in host values of its own, which its units read.
*/
class ContorixAudioProcessor;

/** Makes the editor window of a processor (defined with the editor, which builds on the processor). */
juce::AudioProcessorEditor* createContorixEditor (ContorixAudioProcessor& processor);

class ContorixAudioProcessor : public juce::AudioProcessor,
                               private juce::AsyncUpdater
{
public:
    /** What a host would report before the first block: the built-in preset's tables are rendered
        for it at construction. */
    struct HostStart
    {
        double sampleRate = 44100.0;
        double bpm = 120.0;
    };

    ContorixAudioProcessor();
    explicit ContorixAudioProcessor (HostStart start);
    ~ContorixAudioProcessor() override;

    //==============================================================================================
    // Host interface

    /** Message thread (or as the host chooses). Publishes the sample rate and block size. */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    /** Does nothing. */
    void releaseResources() override;
    /** Audio thread. Blocks over 8192 samples and blocks with "mix" at 0 pass through untouched. */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    /** True for mono->mono, stereo->stereo and mono->stereo. */
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override { return "Contorix"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    /** The one program's name, "Default": hosts that list programs as presets show it. */
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================================
    // Parameters, by index

    // The index-based calls of the host interface. The host and its wrappers reach the same values
    // through one parameter object per index (see IndexedParameter).

    /** 100. */
    int getNumParameters() override { return kNumParams; }
    /** params[index] as float, or 0 outside 0..99. Any thread. */
    float getParameter (int index) override;
    /** Stores the value, held within [0, 1] (not-a-number is ignored), and marks it changed. The
        housekeeping thread then refreshes every envelope for index 2 and announces parameterChanged
        (nested delivery allowed) on the bus, in the order of the changes. Indices outside 0..99 are
        ignored. Any thread, the audio thread included: never blocks or allocates. */
    void setParameter (int index, float value) override;
    /** Stores the value through setParameter and tells the host. Message thread. */
    void setParameterNotifyingHost (int index, float value);
    /** The host name of a parameter. */
    const juce::String getParameterName (int index) override;
    /** The host name cut to its first maximumLength characters. */
    juce::String getParameterName (int index, int maximumLength) override;
    /** paramToString of the parameter's value. */
    const juce::String getParameterText (int index) override;
    /** The same text cut to its first maximumLength characters. */
    juce::String getParameterText (int index, int maximumLength) override;

    //==============================================================================================
    // Timing and switching of the units, for the editor and the state loader.

    /** Sets the cycle length of one unit, or of all six when tempoIsGlobal, to the tempo division
        tempoIndex (0 to 6; others are ignored) and re-renders their envelopes. Not the audio thread. */
    void setTempo (int tempoIndex, EffectType kind);
    /** Switches a unit on or off; at the start of the next block non-numbers are cleared from the
        wet buffer (and, when switched on, from the unit's band buffers). Any thread but the audio
        thread; never blocks. */
    void setEffectIsEnabled (int kind, bool on);
    /** Re-renders one band's envelope (or every used band's with -1) of one unit. Not the audio thread. */
    void updateSplineEnvelope (EffectType kind, int band);

    /** Starts the version check (nothing happens while one is running). Message thread. */
    void startVersionCheck();

    /** True while any envelope of any unit renders on its thread. Any thread. */
    bool isRenderingEnvelopes() const;

    /** Announces pending parameter and sample-rate changes and refreshes envelopes that are out of
        step with the tempo or sample rate, now, on the calling thread; the housekeeping thread does
        the same every few milliseconds. Not the audio thread. */
    void dispatchPendingChanges();

    /** The unit of a kind (0 to 5). */
    SplineEnvelopeBasedEffect& getUnit (int kind) noexcept { return *effectUnits[(size_t) kind]; }

    /** This instance's sample rate, tempo, position and transport, as its units see them. Any thread. */
    const HostValues& getHostValues() const noexcept { return hostValues; }

private:
    // Before the units that read it, so it outlives their envelope threads.
    HostValues hostValues; ///< written by prepareToPlay (message thread) and processBlock (audio thread); read by the units and the editor

public:
    //==============================================================================================
    // Members the editor and the state read and write directly.

    // Which thread writes what: the message thread writes retriggerCallback (under editorLock),
    // oscilloscopeEnabled and the editor flag; the audio thread writes scopeCapture's samples and
    // the wet and band buffers; params, effectIsEnabled, the two global flags and the units' settings
    // may be written by any non-audio thread (params by the audio thread too) and are atomics.

    juce::CriticalSection editorLock;  ///< processor destruction, retrigger notifications, editor resizing, shape dialogs; the audio thread only ever tries it
    juce::CriticalSection processLock; ///< held for the whole of block processing
    std::array<ScopeCapture, 2> scopeCapture;
    std::function<void (int band, EffectType kind, int sampleInBlock)> retriggerCallback; ///< set and emptied under editorLock; called on the audio thread, so it must neither block nor allocate
    std::atomic<bool> oscilloscopeEnabled { false };

    std::array<std::unique_ptr<SplineEnvelopeBasedEffect>, kNumEffectTypes> effectUnits;
    std::unique_ptr<PropertyProxy> properties; ///< the user's settings, shared by all instances
    std::shared_ptr<CheckVersionOnlineThread> versionCheckThread; ///< made with the processor, started by the editor page
    EffectEnabledFlags effectIsEnabled;
    ParameterValues params;

    std::shared_ptr<EventAggregator> eventAggregator;
    std::shared_ptr<juce::AudioBuffer<float>> wetBuffer;
    std::atomic<bool> isReady { false };
    std::atomic<bool> tempoIsGlobal { false };
    std::atomic<bool> cycleModeIsGlobal { false };
    std::atomic<int> lastShownKind { 0 }; ///< the kind the editor showed when it last closed (not saved)

    /** True while an editor of this processor exists. */
    bool isEditorOpen() const noexcept { return openEditors.load() > 0; }

    /** Called by an editor as it closes. Message thread. */
    void editorClosed() noexcept { --openEditors; }

private:
    /** Takes a sample rate that differs from the host values'; the announcement follows off the
        audio thread. */
    void publishSampleRateIfChanged() noexcept;
    /** Takes this block's tempo, position and transport into the host values. */
    void publishPlayHead (int numSamples) noexcept;

    bool hasPendingWork() const;
    void doPendingWork();

    /** Tells the host, on the message thread, the parameter values a state load changed. */
    void handleAsyncUpdate() override;

    std::atomic<int> openEditors { 0 }; ///< editors of this processor that exist (message thread)
    ParameterChangeQueue parameterChanges;
    std::atomic<bool> sampleRateChangePending { false };      ///< set by whoever publishes a new rate
    std::atomic<bool> wetBufferCleanUpRequested { false };    ///< set by setEffectIsEnabled, cleared by the audio thread
    std::array<std::atomic<bool>, kNumParams> loadedValueChanged {}; ///< set by state loads, cleared on the message thread
    HostPositionTracker hostPosition;                         ///< audio thread only

    // Last: stopped before the units it updates and the bus it announces on are destroyed.
    std::unique_ptr<HousekeepingThread> housekeeping;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ContorixAudioProcessor)
};
