#pragma once

#include "HostPositionTracker.h"
#include "HousekeepingThread.h"
#include "ParameterChangeQueue.h"
#include "ParameterTable.h"
#include "ScopeCapture.h"
#include "globalStuff.h"
#include "effects/SplineEnvelopeBasedEffect.h"
#include "services/EventAggregator.h"
#include "services/PropertyProxy.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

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

/** What a host would report before the first block: the built-in preset's tables are rendered for
    it when a processor is made. */
struct HostStart
{
    double sampleRate = 44100.0;
    double bpm = 120.0;
};

/**
    The engine of one instance, without any plug-in format or window: the six effect units, the 100
    parameter values, the state, the host values, the event bus, the settings and the oscilloscope's
    rings. Each block is copied into a wet buffer, the enabled units run on it in kind order, and wet
    and dry are mixed by the "mix" and "make up" parameters.

    The plug-in's ContorixAudioProcessor is this engine inside a juce::AudioProcessor; the renderer,
    the benchmarks and the engine's tests drive it directly, the way a host drives the plug-in:
    setLayout, prepare, setPlayHead, then processBlock for every block.
*/
class ProcessorCore : private juce::AsyncUpdater
{
public:
    ProcessorCore();
    explicit ProcessorCore (HostStart start);
    ~ProcessorCore() override;

    ProcessorCore (const ProcessorCore&) = delete;
    ProcessorCore& operator= (const ProcessorCore&) = delete;

    //==============================================================================================
    // Blocks

    /** True for mono->mono, stereo->stereo and mono->stereo. */
    static bool isLayoutSupported (int inputChannels, int outputChannels) noexcept;

    /** The channel layout the blocks come in (a supported one). Not while processing. */
    void setLayout (int inputChannels, int outputChannels) noexcept;

    /** Takes the sample rate and block size (message thread, or as the host chooses). */
    void prepare (double sampleRate, int samplesPerBlock);

    /** The play head blocks read the tempo, position and transport from (null: none). Not while
        processing; it must outlive its use. */
    void setPlayHead (juce::AudioPlayHead* playHead) noexcept { blockPlayHead = playHead; }

    /** The host's sample rate as of this block, when it may differ from what prepare was given
        (0: the prepared one). Audio thread. */
    void setBlockSampleRate (double sampleRate) noexcept { blockSampleRate = sampleRate; }

    /** Processes one block in place: the first max(inputs, outputs) channels of the layout. Blocks
        over 8192 samples and blocks with "mix" at 0 pass through untouched. Audio thread. */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    //==============================================================================================
    // Parameters, by index

    /** params[index] as float, or 0 outside 0..99. Any thread. */
    float getParameter (int index) const noexcept;

    /** Stores the value, held within [0, 1] (not-a-number is ignored), and marks it changed. The
        housekeeping thread then refreshes every envelope for index 2 and announces parameterChanged
        (nested delivery allowed) on the bus, in the order of the changes. Indices outside 0..99 are
        ignored. Any thread, the audio thread included: never blocks or allocates. */
    void setParameter (int index, float value) noexcept;

    //==============================================================================================
    // State

    /** Replaces dest's contents with the state document. Any thread but the audio thread. */
    void saveState (juce::MemoryBlock& dest) const;

    /** Loads a state document (changing nothing when it is not one); then tells the parameters it
        changed to loadedParameterChanged, later, on the message thread. Any thread but the audio
        thread. */
    void loadState (const void* data, int sizeInBytes);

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

    //==============================================================================================
    // Editors

    /** An editor opens: the oscilloscope's rings start afresh with the first one. Message thread. */
    void editorOpened() noexcept;

    /** An editor closed. Message thread. */
    void editorClosed() noexcept { --openEditors; }

    /** True while an editor of this instance exists. Any thread. */
    bool isEditorOpen() const noexcept { return openEditors.load() > 0; }

private:
    // Before the units that read it, so it outlives their envelope threads.
    HostValues hostValues; ///< written by prepare (message thread) and processBlock (audio thread); read by the units and the editor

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
    EffectEnabledFlags effectIsEnabled;
    ParameterValues params;

    std::shared_ptr<EventAggregator> eventAggregator;
    std::shared_ptr<juce::AudioBuffer<float>> wetBuffer;
    std::atomic<bool> isReady { false };
    std::atomic<bool> tempoIsGlobal { false };
    std::atomic<bool> cycleModeIsGlobal { false };
    std::atomic<int> lastShownKind { 0 }; ///< the kind the editor showed when it last closed (not saved)

protected:
    /** A state load changed parameter index to value: a plug-in tells its host. Message thread. */
    virtual void loadedParameterChanged (int index, float value);

    /** Drops loadedParameterChanged calls still to come; a subclass that overrides it calls this
        first in its destructor. Message thread. */
    void cancelLoadedParameterNotices() { cancelPendingUpdate(); }

private:
    /** Takes a sample rate that differs from the host values'; the announcement follows off the
        audio thread. */
    void publishSampleRateIfChanged (float rate) noexcept;
    /** Takes this block's tempo, position and transport into the host values. */
    void publishPlayHead (int numSamples, double sampleRate) noexcept;

    bool hasPendingWork() const;
    void doPendingWork();

    /** Tells loadedParameterChanged, on the message thread, the parameter values a state load changed. */
    void handleAsyncUpdate() override;

    int layoutInputs = 2, layoutOutputs = 2;          ///< set before processing
    juce::AudioPlayHead* blockPlayHead = nullptr;      ///< set before processing
    double blockSampleRate = 0.0;                      ///< audio thread (0: the prepared rate)
    double preparedSampleRate = 0.0;                   ///< prepare (message thread)
    std::atomic<int> openEditors { 0 };                ///< editors of this instance that exist (message thread)
    ParameterChangeQueue parameterChanges;
    std::atomic<bool> sampleRateChangePending { false };      ///< set by whoever publishes a new rate
    std::atomic<bool> wetBufferCleanUpRequested { false };    ///< set by setEffectIsEnabled, cleared by the audio thread
    std::array<std::atomic<bool>, kNumParams> loadedValueChanged {}; ///< set by state loads, cleared on the message thread
    HostPositionTracker hostPosition;                         ///< audio thread only

    // Last: stopped before the units it updates and the bus it announces on are destroyed.
    std::unique_ptr<HousekeepingThread> housekeeping;
};
