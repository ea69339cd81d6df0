#pragma once

#include "ParameterTable.h"
#include "EnvelopeRefresher.h"
#include "ScopeCapture.h"
#include "globalStuff.h"
#include "effects/SplineEnvelopeBasedEffect.h"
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

/**
    The plug-in's audio processor: copies each block into a wet buffer, runs the enabled effect units
    on it in kind order, and mixes wet and dry by the "mix" and "make up" parameters. Publishes the
    host's sample rate, tempo, position and transport in the process-wide variables.
*/
class ContorixAudioProcessor : public juce::AudioProcessor
{
public:
    ContorixAudioProcessor();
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
    const juce::String getProgramName (int) override { return {}; }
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
    /** Stores the value, refreshes every envelope for index 2, then announces parameterChanged
        (nested delivery allowed) on the bus. Indices outside 0..99 are ignored. Any thread. */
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
    /** Switches a unit on or off and clears non-numbers from the wet buffer (and, when switched on,
        from the unit's band buffers). Message thread. */
    void setEffectIsEnabled (int kind, bool on);
    /** Re-renders one band's envelope (or every used band's with -1) of one unit. Not the audio thread. */
    void updateSplineEnvelope (EffectType kind, int band);

    /** True while any envelope of any unit renders on its thread. Any thread. */
    bool isRenderingEnvelopes() const;

    /** The unit of a kind (0 to 5). */
    SplineEnvelopeBasedEffect& getUnit (int kind) noexcept { return *effectUnits[(size_t) kind]; }

    //==============================================================================================
    // Members the editor and the state read and write directly.

    juce::CriticalSection editorLock;  ///< processor destruction, retrigger notifications, editor resizing
    juce::CriticalSection processLock; ///< held for the whole of block processing
    std::array<ScopeCapture, 2> scopeCapture;
    std::function<void (int band, EffectType kind)> retriggerCallback;
    std::atomic<bool> oscilloscopeEnabled { false };

    std::array<std::unique_ptr<SplineEnvelopeBasedEffect>, kNumEffectTypes> effectUnits;
    std::unique_ptr<PropertyProxy> properties; ///< the user's settings, shared by all instances
    EffectEnabledFlags effectIsEnabled;
    std::array<double, kNumParams> params {};

    std::shared_ptr<EventAggregator> eventAggregator;
    std::shared_ptr<juce::AudioBuffer<float>> wetBuffer;
    std::atomic<bool> isReady { false };
    bool tempoIsGlobal = false;
    bool cycleModeIsGlobal = false;

    /** True while an editor of this processor exists. */
    bool isEditorOpen() const noexcept { return editorOpen.load(); }

    /** Called by the editor as it closes. Message thread. */
    void editorClosed() noexcept { editorOpen = false; }

private:
    /** Publishes a sample rate that differs from g_samplerate and announces it. */
    void publishSampleRateIfChanged();
    /** Copies the play head's tempo, position and transport into the process-wide variables. */
    void publishPlayHead();

    std::atomic<bool> editorOpen { false };

    // Last: stopped before the units it updates are destroyed.
    std::unique_ptr<EnvelopeRefresher> envelopeRefresher;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ContorixAudioProcessor)
};
