#include "PluginProcessor.h"

#include "IndexedParameter.h"
#include "InitPreset.h"
#include "PluginState.h"

namespace
{
    constexpr int kWetChannels = 2;
}

ContorixAudioProcessor::ContorixAudioProcessor()
    : ContorixAudioProcessor (HostStart {})
{
}

ContorixAudioProcessor::ContorixAudioProcessor (HostStart start)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    hostValues.setSampleRate ((float) start.sampleRate);
    hostValues.bpm = start.bpm;

    for (int i = 0; i < kNumParams; ++i)
        addParameter (new IndexedParameter (*this, i));

    for (int k = 0; k < kNumEffectTypes; ++k)
    {
        effectUnits[(size_t) k] = std::make_unique<SplineEnvelopeBasedEffect> (params.data(), hostValues, [this, k] (int band, int sampleInBlock)
        {
            // Audio thread: the editor may hold the lock for as long as a dialog is open, so the
            // notification is dropped rather than waited for.
            const juce::ScopedTryLock scope (editorLock);

            if (scope.isLocked() && retriggerCallback)
                retriggerCallback (band, (EffectType) k, sampleInBlock);
        });
    }

    properties = std::make_unique<PropertyProxy> ("Contorix");

    effectIsEnabled.fill (false);
    params.fill (0.0);

    wetBuffer = std::make_shared<juce::AudioBuffer<float>> (kWetChannels, kMaxBlockSize);
    wetBuffer->clear();

    {
        const juce::ScopedLock editorScope (editorLock);
        const juce::ScopedLock processScope (processLock);

        eventAggregator = std::make_shared<EventAggregator> ("eventaggregator");

        for (int k = 0; k < kNumEffectTypes; ++k)
            getUnit (k).setEffectType ((EffectType) k);

        getUnit (kFilter).envelopes[0].setSquared (true);

        effectIsEnabled[kAmp] = true;
        effectIsEnabled[kMultibandAmp] = true;

        // The built-in preset: shapes, unit settings and parameters; renders every used envelope.
        const auto& preset = initPreset();
        setStateInformation (preset.toRawUTF8(), (int) preset.getNumBytesAsUTF8());

        oscilloscopeEnabled = properties->getIntValue (PropertyProxy::oscilloscopeKey, PropertyProxy::defaultOscilloscope) != 0;
        versionCheckThread = std::make_shared<CheckVersionOnlineThread> (eventAggregator, properties.get());

        isReady = true;
    }

    housekeeping = std::make_unique<HousekeepingThread> ([this] { return hasPendingWork(); },
                                                         [this] { doPendingWork(); });
}

ContorixAudioProcessor::~ContorixAudioProcessor()
{
    {
        const juce::ScopedLock editorScope (editorLock);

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

    housekeeping.reset();
}

void ContorixAudioProcessor::startVersionCheck()
{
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

    return input == output
        || (input == juce::AudioChannelSet::mono() && output == juce::AudioChannelSet::stereo());
}

void ContorixAudioProcessor::publishSampleRateIfChanged() noexcept
{
    const auto rate = (float) getSampleRate();

    if (rate == hostValues.sampleRate.load())
        return;

    hostValues.setSampleRate (rate);

    for (auto& unit : effectUnits)
        unit->setSampleRate (rate);

    sampleRateChangePending = true;
}

void ContorixAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    publishSampleRateIfChanged();

    hostValues.maxExpectedBlockSize = samplesPerBlock;
    hostValues.setSampleRate ((float) sampleRate);

    for (auto& unit : effectUnits)
        unit->setSampleRate (sampleRate);
}

void ContorixAudioProcessor::releaseResources()
{
}

void ContorixAudioProcessor::publishPlayHead (int numSamples) noexcept
{
    auto* hostPlayHead = getPlayHead();

    if (hostPlayHead == nullptr)
        return;

    // The tracker never passes on a tempo that is missing, zero, negative or not a number: the
    // units derive their cycle lengths from it.
    HostPositionTracker::Values values;

    if (! hostPosition.nextBlock (hostPlayHead->getPosition(), numSamples, getSampleRate(), values))
        return;

    if (values.hasTempo)
        hostValues.bpm = values.bpm;

    hostValues.ppqPosition = values.ppqPosition;
    hostValues.isPlaying = values.isPlaying;
}

void ContorixAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();

    if (! isReady.load() || n > kMaxBlockSize || params[kParamMix] == 0.0)
        return;

    publishSampleRateIfChanged();

    // Flush denormal results and inputs to zero; left in place for the rest of the thread's life.
    juce::FloatVectorOperations::disableDenormalisedNumberSupport (true);

    if (getTotalNumInputChannels() == 1 && getTotalNumOutputChannels() == 2
        && buffer.getNumChannels() == 2 && n > 0)
        buffer.copyFrom (1, 0, buffer, 0, 0, n);

    publishPlayHead (n);

    int c = buffer.getNumChannels();

    if (c >= 3)
        c = getTotalNumOutputChannels() < 3 ? getTotalNumOutputChannels() : 2;

    const juce::ScopedLock processScope (processLock);
    auto& wet = *wetBuffer;

    if (wetBufferCleanUpRequested.exchange (false))
    {
        for (int ch = 0; ch < wet.getNumChannels(); ++ch)
        {
            auto* samples = wet.getWritePointer (ch);

            for (int i = 0; i < wet.getNumSamples(); ++i)
                if (std::isnan (samples[i]))
                    samples[i] = 0.0f;
        }
    }

    for (int ch = 0; ch < c; ++ch)
        wet.copyFrom (ch, 0, buffer, ch, 0, n);

    for (int k = 0; k < kNumEffectTypes; ++k)
        if (effectIsEnabled[(size_t) k])
            getUnit (k).processBlock (wet, midi, n, c);

    const auto dry = (float) (1.0 - params[kParamMix]);

    if (dry != 1.0f)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            if (dry == 0.0f)
                buffer.clear (ch, 0, n);
            else
                juce::FloatVectorOperations::multiply (buffer.getWritePointer (ch), dry, n);
        }
    }

    const auto wetGain = 2.0f * (float) params[kParamMakeUp];

    if (wetGain != 1.0f)
    {
        for (int ch = 0; ch < kWetChannels; ++ch)
        {
            if (wetGain == 0.0f)
                wet.clear (ch, 0, n);
            else
                juce::FloatVectorOperations::multiply (wet.getWritePointer (ch), wetGain, n);
        }
    }

    const auto mix = (float) params[kParamMix];

    if (mix != 0.0f)
    {
        for (int ch = 0; ch < c; ++ch)
        {
            if (mix == 1.0f)
                juce::FloatVectorOperations::add (buffer.getWritePointer (ch), wet.getReadPointer (ch), n);
            else
                juce::FloatVectorOperations::addWithMultiply (buffer.getWritePointer (ch), wet.getReadPointer (ch), mix, n);
        }
    }

    if (oscilloscopeEnabled.load() && isEditorOpen())
        for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
            scopeCapture[(size_t) ch].write (wet.getReadPointer (ch), n);
}

//==================================================================================================
juce::AudioProcessorEditor* ContorixAudioProcessor::createEditor()
{
    // The rings start afresh with the first editor; while another editor is open the audio thread
    // writes them, and they are left as they are.
    if (oscilloscopeEnabled.load() && openEditors.load() == 0)
        for (auto& capture : scopeCapture)
            capture.restart();

    ++openEditors;
    return createContorixEditor (*this);
}


//==================================================================================================
float ContorixAudioProcessor::getParameter (int index)
{
    if (index < 0 || index >= kNumParams)
        return 0.0f;

    return (float) params[(size_t) index];
}

void ContorixAudioProcessor::setParameter (int index, float value)
{
    if (index < 0 || index >= kNumParams || std::isnan (value))
        return;

    params[(size_t) index] = juce::jlimit (0.0, 1.0, (double) value);
    parameterChanges.markChanged (index);
}

void ContorixAudioProcessor::setParameterNotifyingHost (int index, float value)
{
    if (index < 0 || index >= kNumParams)
        return;

    getParameters()[index]->setValueNotifyingHost (value);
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
    return paramToString (index, getParameter (index));
}

juce::String ContorixAudioProcessor::getParameterText (int index, int maximumLength)
{
    return getParameterText (index).substring (0, maximumLength);
}

//==================================================================================================
void ContorixAudioProcessor::setTempo (int tempoIndex, EffectType kind)
{
    if (tempoIndex < 0 || tempoIndex >= (int) tempoDivisions.size())
        return;

    const float beats = tempoDivisions[(size_t) tempoIndex];

    for (int k = 0; k < kNumEffectTypes; ++k)
    {
        if (tempoIsGlobal || k == kind)
        {
            getUnit (k).beatsPerCycle = beats;
            getUnit (k).updateSplineEnvelope (-1);
        }
    }
}

void ContorixAudioProcessor::setEffectIsEnabled (int kind, bool on)
{
    if (kind < 0 || kind >= kNumEffectTypes)
        return;

    effectIsEnabled[(size_t) kind] = on;

    // The buffers belong to the audio thread: it clears them before its next block.
    wetBufferCleanUpRequested = true;

    if (on)
        getUnit (kind).requestBandBufferCleanUp();
}

bool ContorixAudioProcessor::isRenderingEnvelopes() const
{
    for (auto& unit : effectUnits)
        for (auto& envelope : unit->envelopes)
            if (envelope.isRendering())
                return true;

    return false;
}

void ContorixAudioProcessor::dispatchPendingChanges()
{
    housekeeping->runNow();
}

bool ContorixAudioProcessor::hasPendingWork() const
{
    if (sampleRateChangePending.load() || parameterChanges.hasChanges())
        return true;

    for (int k = 0; k < kNumEffectTypes; ++k)
        if (effectIsEnabled[(size_t) k] && effectUnits[(size_t) k]->needsEnvelopeRefresh())
            return true;

    return false;
}

void ContorixAudioProcessor::doPendingWork()
{
    if (sampleRateChangePending.exchange (false))
    {
        eventAggregator->sendEvent (sampleRateChanged, 0, false);
        EventAggregator::sendGlobalEvent (sampleRateChanged, 0);
    }

    parameterChanges.drain ([this] (int index)
    {
        if (index == kParamEnvelopeRefresh)
            for (auto& unit : effectUnits)
                unit->updateSplineEnvelope (-1);

        eventAggregator->sendEvent (parameterChanged, index, true);
    });

    // Tables that were rendered for another tempo or sample rate. Disabled units are brought up to
    // date once they are switched on.
    for (int k = 0; k < kNumEffectTypes; ++k)
        if (effectIsEnabled[(size_t) k] && getUnit (k).needsEnvelopeRefresh())
            getUnit (k).updateSplineEnvelope (-1);
}

void ContorixAudioProcessor::updateSplineEnvelope (EffectType kind, int band)
{
    if (kind >= 0 && kind < kNumEffectTypes)
        getUnit (kind).updateSplineEnvelope (band);
}

//==================================================================================================
void ContorixAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    PluginState::write (*this, destData);
}

void ContorixAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto before = params.snapshot();

    if (! PluginState::read (*this, data, sizeInBytes) || ! isReady.load())
        return;

    // The load itself announces nothing; the host still has to learn the new values to show them.
    bool anyChanged = false;

    for (size_t i = 0; i < before.size(); ++i)
    {
        if (params[i] != before[i])
        {
            loadedValueChanged[i] = true;
            anyChanged = true;
        }
    }

    if (anyChanged)
        triggerAsyncUpdate();
}

void ContorixAudioProcessor::handleAsyncUpdate()
{
    const auto& parameters = getParameters();

    for (int i = 0; i < kNumParams && i < parameters.size(); ++i)
        if (loadedValueChanged[(size_t) i].exchange (false))
            parameters[i]->sendValueChangedMessageToListeners ((float) params[(size_t) i]);
}

//==================================================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ContorixAudioProcessor();
}
