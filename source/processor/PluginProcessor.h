#pragma once

#include "ProcessorCore.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

class ContorixAudioProcessor;

/** What only the plug-in brings to a processor: its window and its version check. The plug-in's
    entry point gives both; a processor made without them has no editor and checks nothing. */
struct PluginServices
{
    /** Makes the editor window of a processor. Message thread. */
    std::function<juce::AudioProcessorEditor* (ContorixAudioProcessor&)> createEditor;

    /** Makes the processor's version-check thread (not started). Message thread. */
    std::function<std::unique_ptr<juce::Thread> (ContorixAudioProcessor&)> createVersionCheck;
};

/**
    The plug-in's audio processor: the engine (ProcessorCore) inside a juce::AudioProcessor. It adds
    what a host sees: the buses and their layouts, one parameter object per index, the play head and
    sample rate it hands the engine with every block, the state calls, the editor and the version
    check.
*/
class ContorixAudioProcessor : public juce::AudioProcessor,
                               public ProcessorCore
{
public:
    ContorixAudioProcessor();
    explicit ContorixAudioProcessor (PluginServices services, HostStart start = {});
    ~ContorixAudioProcessor() override;

    //==============================================================================================
    // Host interface

    /** Message thread (or as the host chooses). Takes the sample rate and block size. */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    /** Does nothing. */
    void releaseResources() override;
    /** Audio thread. Hands the engine the layout, sample rate and play head, then the block. */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::setPlayHead;

    /** True for mono->mono, stereo->stereo and mono->stereo. */
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    /** The editor the plug-in's services make (null without them). Message thread. */
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return services.createEditor != nullptr; }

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
    /** See ProcessorCore::getParameter. */
    float getParameter (int index) override { return ProcessorCore::getParameter (index); }
    /** See ProcessorCore::setParameter. */
    void setParameter (int index, float value) override { ProcessorCore::setParameter (index, value); }
    /** Stores the value through setParameter and tells the host (as an LV2 plug-in, also that the
        state changed). Message thread. */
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
    /** Starts the version check (nothing happens while one runs, or without one). Message thread. */
    void startVersionCheck();

    /** Called by an editor as it closes. Message thread. */
    void editorClosed() noexcept { ProcessorCore::editorClosed(); }

private:
    /** Tells the host a parameter value a state load changed. Message thread. */
    void loadedParameterChanged (int index, float value) override;

    /** Tells the host the state changed beyond the parameters (a VST3 host marks its project
        modified, an LV2 host hears state:StateChanged with the next block). Any thread but the
        audio thread. */
    void nonParameterStateChanged() override;

    PluginServices services;
    std::unique_ptr<juce::Thread> versionCheckThread; ///< made with the processor, started by the editor page

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ContorixAudioProcessor)
};
