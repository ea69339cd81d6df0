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
#include "spline/ShapeHistory.h"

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

    /** Whether the host renders offline (a bounce or export that waits for each block) rather than
        in real time. Offline, each block first brings the enabled units' tables in step with the
        tempo and sample rate and waits for them, so a render comes out the same every time; in real
        time the housekeeping thread does that within a few milliseconds. Audio thread. */
    void setRenderingOffline (bool offline) noexcept { renderingOffline = offline; }

    /** Processes one block in place: the first max(inputs, outputs) channels of the layout. Blocks
        over 8192 samples and blocks with "mix" at 0 pass through untouched (but the first at 0 after
        a mixed one, which glides down to the dry sound). Audio thread. */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    //==============================================================================================
    // Parameters, by index

    /** params[index] as float, or 0 outside 0..99. Any thread. */
    float getParameter (int index) const noexcept;

    /** The 100 values as the audio thread reads them. Any thread. */
    const ParameterValue* getParameterValues() const noexcept { return params.data(); }

    /** params[index] as stored (a double within [0, 1]), or 0 outside 0..99. Any thread. */
    double getParameterValue (int index) const noexcept { return index >= 0 && index < kNumParams ? params[(size_t) index].load() : 0.0; }

    /** All 100 values as plain doubles. Any thread. */
    std::array<double, kNumParams> getParameterSnapshot() const noexcept { return params.snapshot(); }

    /** Stores the value of one of the page's choices (its entry index x 0.01) in the parameter it
        reports to, exactly and silently, as the page keeps them. Indices outside 0..99 are ignored.
        Any thread but the audio thread. */
    void storeChoiceValue (int index, double value);

    /** Stores all 100 values as a state load does: as given (the loader holds them within [0, 1]),
        and silently: neither the event bus nor the host hears of them here (loadState tells the host
        afterwards). Any thread but the audio thread. */
    void loadParameterValues (const std::array<double, kNumParams>& values) noexcept;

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
    // The model: one setter per unit setting. The editor, the state loader, the renderer and the
    // tests change the units through these only. A setter that changes what a state saves, other
    // than within loadState, tells nonParameterStateChanged.

    /** Switches a unit on or off; at the start of the next block non-numbers are cleared from the
        wet buffer (and, when switched on, from the unit's band buffers). Any thread but the audio
        thread; never blocks. */
    void setEffectIsEnabled (int kind, bool on);
    bool isEffectEnabled (int kind) const noexcept { return kind >= 0 && kind < kNumEffectTypes && effectIsEnabled[(size_t) kind].load(); }

    /** Sets the cycle length of one unit, or of all six when the tempo is global, to the tempo
        division tempoIndex (0 to 13, see g_tempo_divisions; others are ignored) and re-renders their envelopes. Any thread
        but the audio thread. */
    void setTempo (int tempoIndex, EffectType kind);

    /** Sets the trigger mode (CycleMode) of one unit, or of all six when the trigger mode is global;
        envelopes are not rendered (a unit switched to Free wants its 44100-sample table: see
        updateSplineEnvelope). Any thread but the audio thread. */
    void setCycleMode (int mode, EffectType kind);

    /** Whether setTempo and setCycleMode act on every unit. Switching changes nothing else. Any
        thread but the audio thread. */
    void setTempoIsGlobal (bool global);
    bool isTempoGlobal() const noexcept { return tempoIsGlobal.load(); }
    void setCycleModeIsGlobal (bool global);
    bool isCycleModeGlobal() const noexcept { return cycleModeIsGlobal.load(); }

    /** Sets the band-split frequencies of a multiband unit (both above 0, else ignored). Any thread. */
    void setBandSplits (EffectType kind, float lowerHz, float upperHz);

    /** Sets the model (0 to 7) of the "Filter" unit's filters. Any thread. */
    void setFilterModel (int model);

    /** Replaces a band's spline block of a unit (kSplineBlockSize values) and, with renderEnvelope,
        re-renders that band's envelope; the state loader renders every envelope once it has set
        everything. Any thread but the audio thread. */
    void setSplineBlock (EffectType kind, int band, const double* block, bool renderEnvelope = true);

    /** A copy of a band's spline block of a unit. Any thread but the audio thread. */
    std::array<double, kSplineBlockSize> getSplineBlock (EffectType kind, int band) const;

    /** The undo history of a band's shape (bands outside 0 to 2 and kinds outside 0 to 5 are held to
        the nearest); its steps apply their blocks through setSplineBlock. Kept while the instance
        lives, never saved. Message thread only. */
    ShapeHistory& getShapeHistory (EffectType kind, int band);

    /** Re-renders one band's envelope (or every used band's with -1) of one unit. Not the audio thread. */
    void updateSplineEnvelope (EffectType kind, int band);

    /** True while any envelope of any unit renders on its thread. Any thread. */
    bool isRenderingEnvelopes() const;

    /** Announces pending parameter and sample-rate changes and refreshes envelopes that are out of
        step with the tempo or sample rate, now, on the calling thread; the housekeeping thread does
        the same every few milliseconds. Not the audio thread. */
    void dispatchPendingChanges();

    /** The unit of a kind (0 to 5), to read. Any thread. */
    const SplineEnvelopeBasedEffect& getUnit (int kind) const noexcept { return *effectUnits[(size_t) kind]; }

    /** The unit of a kind, to look at or set up its playing state between blocks (diagnostics and
        tests; settings go through the setters above). */
    SplineEnvelopeBasedEffect& getUnitForInspection (int kind) noexcept { return *effectUnits[(size_t) kind]; }

    /** The wet buffer the units process, to look at or set up between blocks (diagnostics and tests). */
    juce::AudioBuffer<float>& getWetBufferForInspection() noexcept { return *wetBuffer; }

    /** This instance's sample rate, tempo, position and transport, as its units see them. Any thread. */
    const HostValues& getHostValues() const noexcept { return hostValues; }

    //==============================================================================================
    // What an editor uses

    /** An editor opens: the oscilloscope's rings start afresh with the first one. Message thread. */
    void editorOpened() noexcept;

    /** An editor closed. Message thread. */
    void editorClosed() noexcept { --openEditors; }

    /** True while an editor of this instance exists. Any thread. */
    bool isEditorOpen() const noexcept { return openEditors.load() > 0; }

    /** Held around processor destruction, retrigger notices, editor resizing and shape dialogs; the
        audio thread only ever tries it. */
    juce::CriticalSection& getEditorLock() noexcept { return editorLock; }

    /** Told, on the audio thread, of every note that restarts a unit's band: the band, the kind and
        the sample of the block. It must neither block nor allocate. Set and emptied under the
        editor lock. Message thread. */
    void setRetriggerCallback (std::function<void (int band, EffectType kind, int sampleInBlock)> callback);

    /** Whether the audio thread fills the oscilloscope's rings (while an editor is open). Any thread. */
    void setOscilloscopeEnabled (bool enabled) noexcept { oscilloscopeEnabled = enabled; }
    bool isOscilloscopeEnabled() const noexcept { return oscilloscopeEnabled.load(); }

    /** The oscilloscope's rings: the audio thread writes them, one reader (the editor) reads them. */
    std::array<ScopeCapture, 2>& getScopeCapture() noexcept { return scopeCapture; }

    /** The user's settings, shared by all instances. Any thread. */
    PropertyProxy* getProperties() const noexcept { return properties.get(); }

    /** This instance's event bus. Any thread. */
    const std::shared_ptr<EventAggregator>& getEventBus() const noexcept { return eventAggregator; }

    /** The kind the editor showed when it last closed (not saved). Any thread. */
    void setLastShownKind (int kind) noexcept { lastShownKind = kind; }
    int getLastShownKind() const noexcept { return lastShownKind.load(); }

protected:
    /** A state load changed parameter index to value: a plug-in tells its host. Message thread. */
    virtual void loadedParameterChanged (int index, float value);

    /** Drops loadedParameterChanged calls still to come; a subclass that overrides it calls this
        first in its destructor. Message thread. */
    void cancelLoadedParameterNotices() { cancelPendingUpdate(); }

    /** Something a state saves beyond the parameters changed (a shape, a unit's timing, trigger
        mode, switch, band splits or filter model, a choice's stored value, the global switches),
        other than by a state load: a plug-in tells its host the state needs saving. On the thread of
        the setter that changed it (any but the audio thread). */
    virtual void nonParameterStateChanged() {}

private:
    // Which thread writes what: the message thread writes retriggerCallback (under editorLock),
    // oscilloscopeEnabled and the editor count; the audio thread writes scopeCapture's samples and
    // the wet and band buffers; params, effectIsEnabled, the two global flags and the units'
    // settings may be written by any non-audio thread (params by the audio thread too) through
    // the setters, and are atomics.

    // Before the units that read it, so it outlives their envelope threads.
    HostValues hostValues; ///< written by prepare (message thread) and processBlock (audio thread); read by the units and the editor

    juce::CriticalSection editorLock;
    std::array<ScopeCapture, 2> scopeCapture;
    std::function<void (int band, EffectType kind, int sampleInBlock)> retriggerCallback; ///< under editorLock
    std::atomic<bool> oscilloscopeEnabled { false }; ///< message thread

    std::array<std::unique_ptr<SplineEnvelopeBasedEffect>, kNumEffectTypes> effectUnits;
    std::array<std::unique_ptr<ShapeHistory>, kNumEffectTypes * SplineEnvelopeBasedEffect::kMaxBands> shapeHistories; ///< message thread
    std::unique_ptr<PropertyProxy> properties;
    EffectEnabledFlags effectIsEnabled;
    ParameterValues params;

    std::shared_ptr<EventAggregator> eventAggregator;
    std::unique_ptr<juce::AudioBuffer<float>> wetBuffer; ///< the audio thread's
    std::atomic<bool> isReady { false };          ///< set once by the constructor
    std::atomic<bool> tempoIsGlobal { false };    ///< written through its setter (not the audio thread)
    std::atomic<bool> cycleModeIsGlobal { false }; ///< likewise
    std::atomic<int> lastShownKind { 0 };         ///< written by the editor (message thread)
    std::atomic<int> stateLoadsInProgress { 0 };  ///< counted up and down by loadState on its caller's thread

    /** Tells nonParameterStateChanged of a change, unless a state load makes it. */
    void noteStateChange();

    /** Takes a sample rate that differs from the host values'; the announcement follows off the
        audio thread. */
    void publishSampleRateIfChanged (float rate) noexcept;
    /** Takes this block's tempo, position and transport into the host values. */
    void publishPlayHead (int numSamples, double sampleRate) noexcept;

    /** Mixes the wet buffer into the block while "mix" and "make up" move from the given values to
        appliedMix and appliedMakeUp, sample by sample; wetChannels of the block take the wet sound.
        Audio thread. */
    void mixGliding (juce::AudioBuffer<float>& buffer, int wetChannels, int n, float mixFrom, float makeUpFrom) noexcept;

    /** Hands the wet buffer to the oscilloscope's rings while an editor shows it. Audio thread. */
    void captureWet (int bufferChannels, int n) noexcept;

    bool hasPendingWork() const;
    void doPendingWork();

    /** Has the housekeeping look for work now; on the audio thread it does nothing, as the thread
        finds the audio thread's work by itself. */
    void requestHousekeeping() noexcept;

    /** Tells loadedParameterChanged, on the message thread, the parameter values a state load changed. */
    void handleAsyncUpdate() override;

    int layoutInputs = 2, layoutOutputs = 2;          ///< set before processing
    juce::AudioPlayHead* blockPlayHead = nullptr;      ///< set before processing
    double blockSampleRate = 0.0;                      ///< audio thread (0: the prepared rate)
    bool renderingOffline = false;                     ///< audio thread
    float appliedMix = 0.0f, appliedMakeUp = 0.0f;     ///< audio thread: the values the last block ended at
    bool mixAndMakeUpGlide = false;                    ///< audio thread; cleared by prepare (never during a block)
    double preparedSampleRate = 0.0;                   ///< prepare (message thread)
    std::atomic<int> openEditors { 0 };                ///< editors of this instance that exist (message thread)
    ParameterChangeQueue parameterChanges;
    std::atomic<bool> sampleRateChangePending { false };      ///< set by whoever publishes a new rate
    std::atomic<bool> wetBufferCleanUpRequested { false };    ///< set by setEffectIsEnabled, cleared by the audio thread
    std::array<std::atomic<bool>, kNumParams> loadedValueChanged {}; ///< set by state loads, cleared on the message thread
    HostPositionTracker hostPosition;                         ///< audio thread only
    std::atomic<juce::Thread::ThreadID> audioThread { nullptr }; ///< written by the audio thread, each block

    // Last: stopped before the units it updates and the bus it announces on are destroyed.
    std::unique_ptr<HousekeepingThread> housekeeping;
};
