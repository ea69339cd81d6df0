/*
 * Puts the audio engine behind the calls a JUCE host makes. The constructor registers one
 * parameter object per index, and the host's calls by index, state and block are passed on to
 * ProcessorCore. Before each block the engine is given the layout, play head, sample rate and
 * offline flag, because processing reads them from its own fields. In the other direction, the
 * engine's two notification hooks are overridden here to tell the host about loaded values and
 * other state changes. The window and the version check come from PluginServices and may both be
 * absent.
 */
#include "PluginProcessor.h"

#include "IndexedParameter.h"

ContorixAudioProcessor::ContorixAudioProcessor()
    : ContorixAudioProcessor (PluginServices {}, HostStart {})
{
}

ContorixAudioProcessor::ContorixAudioProcessor (PluginServices servicesToUse, HostStart start)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      ProcessorCore (start),
      services (std::move (servicesToUse))
{
    // Added in ascending order, so getParameters()[i] is the object of index i;
    // setParameterNotifyingHost and loadedParameterChanged look objects up that way. The base
    // class owns them.
    for (int i = 0; i < kNumParams; ++i)
        addParameter (new IndexedParameter (*this, i));

    if (services.createVersionCheck)
        versionCheckThread = services.createVersionCheck (*this);
}

ContorixAudioProcessor::~ContorixAudioProcessor()
{
    // Done while this class still exists: after this destructor, the virtual
    // loadedParameterChanged would resolve to the engine's empty version.
    cancelLoadedParameterNotices();

    {
        const juce::ScopedLock editorScope (getEditorLock());

        // Asked to stop, the check ends within its network time-outs; after two seconds it is
        // stopped by force.
        for (int sleeps = 1; versionCheckThread != nullptr && versionCheckThread->isThreadRunning(); ++sleeps)
        {
            versionCheckThread->signalThreadShouldExit();
            versionCheckThread->notify();
            juce::Thread::sleep (100);

            if (sleeps > 20)
                versionCheckThread->stopThread (1000);
        }

        versionCheckThread.reset();
    }
}

void ContorixAudioProcessor::startVersionCheck()
{
    // A check that has run to its end can be started again by a later call; only a running one
    // makes the call do nothing.
    if (versionCheckThread != nullptr && ! versionCheckThread->isThreadRunning())
        versionCheckThread->startThread (juce::Thread::Priority::low);
}

//==================================================================================================
bool ContorixAudioProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto output = layout.getMainOutputChannelSet();
    const auto input = layout.getMainInputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    // The same rule as ProcessorCore::isLayoutSupported, so a change to one belongs in the other.
    // Stereo into mono is refused.
    return input == output
        || (input == juce::AudioChannelSet::mono() && output == juce::AudioChannelSet::stereo());
}

void ContorixAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    ProcessorCore::setLayout (getTotalNumInputChannels(), getTotalNumOutputChannels());
    ProcessorCore::prepare (sampleRate, samplesPerBlock);
}

void ContorixAudioProcessor::releaseResources()
{
}

void ContorixAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The audio thread itself, just before the engine reads them.
    ProcessorCore::setLayout (getTotalNumInputChannels(), getTotalNumOutputChannels());
    ProcessorCore::setPlayHead (getPlayHead());
    ProcessorCore::setBlockSampleRate (getSampleRate());
    ProcessorCore::setRenderingOffline (isNonRealtime());
    ProcessorCore::processBlock (buffer, midi);
}

//==================================================================================================
juce::AudioProcessorEditor* ContorixAudioProcessor::createEditor()
{
    if (! services.createEditor)
        return nullptr;

    // Counted before the window is made, since the scope rings restart only while the count of
    // open editors is still 0. The editor balances this by calling editorClosed.
    editorOpened();
    return services.createEditor (*this);
}

//==================================================================================================
void ContorixAudioProcessor::setParameterNotifyingHost (int index, float value)
{
    if (index < 0 || index >= kNumParams)
        return;

    // Compared with the stored value after the call, so a request the engine ignores, such as NaN,
    // raises no state notice.
    const float before = getParameter (index);
    getParameters()[index]->setValueNotifyingHost (value);

    // An LV2 host hears a value set here only as a patch:Set in the plug-in's output, which Ardour
    // does not count as a change to its project: the state notice does, so it asks to save.
    if (wrapperType == wrapperType_LV2 && getParameter (index) != before)
        nonParameterStateChanged();
}

const juce::String ContorixAudioProcessor::getParameterName (int index)
{
    return getParameterNameFor (index);
}

juce::String ContorixAudioProcessor::getParameterName (int index, int maximumLength)
{
    return juce::String (getParameterNameFor (index)).substring (0, maximumLength);
}

const juce::String ContorixAudioProcessor::getParameterText (int index)
{
    // Uses the editor's text form, not hostParameterText, so the free tempo is not shown in Hz
    // here.
    return paramToString (index, getParameter (index));
}

juce::String ContorixAudioProcessor::getParameterText (int index, int maximumLength)
{
    return getParameterText (index).substring (0, maximumLength);
}

//==================================================================================================
void ContorixAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    saveState (destData);
}

void ContorixAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    loadState (data, sizeInBytes);
}

void ContorixAudioProcessor::loadedParameterChanged (int index, float value)
{
    const auto& parameters = getParameters();

    // The engine already holds the value, so only the listeners are told; setValueNotifyingHost
    // would also store it again.
    if (index >= 0 && index < parameters.size())
        parameters[index]->sendValueChangedMessageToListeners (value);
}

void ContorixAudioProcessor::nonParameterStateChanged()
{
    // Only this one detail is flagged, so the host is not asked to refresh latency, programs or
    // parameter info.
    updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}
