/*
 * Keeps the parameter values and effect units, sends each audio block through the enabled units
 * and blends the result with the dry signal. Setters store values and flags that the audio thread
 * picks up in a later block. Sending events and refreshing stale tables is left to the
 * housekeeping thread, which asks hasPendingWork and then calls doPendingWork. A state load goes
 * through PluginState, which calls the setters here, while a counter keeps them from notifying the
 * host. The constructor sets isReady after the preset is loaded, and until then processBlock
 * leaves its buffer alone.
 */
#include "ProcessorCore.h"

#include "InitPreset.h"
#include "PluginState.h"

namespace
{
    constexpr int kWetChannels = 2;

    /** Longest an offline block waits for its tables; past it the block plays the tables it has. */
    constexpr int kOfflineTableWaitMs = 2000;
}

ProcessorCore::ProcessorCore()
    : ProcessorCore (HostStart {})
{
}

ProcessorCore::ProcessorCore (HostStart start)
{
    // In place before the units are made and the preset is rendered, so the first envelopes
    // already use the host's tempo and sample rate.
    hostValues.setSampleRate ((float) start.sampleRate);
    hostValues.bpm = start.bpm;

    for (int k = 0; k < kNumEffectTypes; ++k)
    {
        effectUnits[(size_t) k] = std::make_unique<SplineEnvelopeBasedEffect> (params.data(), hostValues, [this, k] (int band, int sampleInBlock)
        {
            // Audio thread: the editor may hold the lock for as long as a dialog is open, so the
            // notification is dropped rather than waited for.
            const juce::ScopedTryLock scope (editorLock);

            // setRetriggerCallback takes the same lock, so the callback cannot be replaced while
            // it is being called.
            if (scope.isLocked() && retriggerCallback)
                retriggerCallback (band, (EffectType) k, sampleInBlock);
        });
    }

    // Each unit gets kMaxBands slots in a row, whether or not it uses them all, and
    // getShapeHistory computes the same index. A block handed back by a history goes through
    // setSplineBlock, so it counts as a state change like any other edit.
    for (int k = 0; k < kNumEffectTypes; ++k)
        for (int band = 0; band < SplineEnvelopeBasedEffect::kMaxBands; ++band)
            shapeHistories[(size_t) (k * SplineEnvelopeBasedEffect::kMaxBands + band)]
                = std::make_unique<ShapeHistory> ([this, k, band] (const double* block) { setSplineBlock ((EffectType) k, band, block); });

    properties = std::make_unique<PropertyProxy> ("Contorix");

    effectIsEnabled.fill (false);
    params.fill (0.0);

    // Allocated once at the largest accepted size, so processBlock never has to resize it; longer
    // blocks are turned away there.
    wetBuffer = std::make_unique<juce::AudioBuffer<float>> (kWetChannels, kMaxBlockSize);
    wetBuffer->clear();

    {
        // No block is processed before isReady is set, below.
        const juce::ScopedLock editorScope (editorLock);

        eventAggregator = std::make_shared<EventAggregator> ("eventaggregator");

        for (int k = 0; k < kNumEffectTypes; ++k)
            effectUnits[(size_t) k]->setEffectType ((EffectType) k);

        // These hold unless the preset has a settings element for the unit, whose "enabled" value
        // then replaces them.
        effectIsEnabled[kAmp] = true;
        effectIsEnabled[kMultibandAmp] = true;

        // The built-in preset: shapes, unit settings and parameters; renders every used envelope.
        const auto& preset = initPreset();
        // isReady is still false, so loadState returns once the values are applied and queues no
        // notices. Its load counter also keeps noteStateChange from making a virtual call before
        // the derived class has been constructed.
        loadState (preset.toRawUTF8(), (int) preset.getNumBytesAsUTF8());

        oscilloscopeEnabled = properties->getIntValue (PropertyProxy::oscilloscopeKey, PropertyProxy::defaultOscilloscope) != 0;
        isReady = true;
    }

    // Made last, because its thread uses the units, parameters and event aggregator. Until then
    // the pointer is null, which requestHousekeeping and processBlock check for.
    housekeeping = std::make_unique<HousekeepingThread> ([this] { return hasPendingWork(); },
                                                         [this] { doPendingWork(); });
}

ProcessorCore::~ProcessorCore()
{
    // Goes first, as its callbacks use members that are destroyed after this body.
    housekeeping.reset();
}

//==================================================================================================
bool ProcessorCore::isLayoutSupported (int inputChannels, int outputChannels) noexcept
{
    if (outputChannels != 1 && outputChannels != 2)
        return false;

    // Mono to mono, stereo to stereo and mono to stereo pass; 2 in and 1 out does not.
    return inputChannels == outputChannels || (inputChannels == 1 && outputChannels == 2);
}

void ProcessorCore::setLayout (int inputChannels, int outputChannels) noexcept
{
    layoutInputs = inputChannels;
    layoutOutputs = outputChannels;
}

void ProcessorCore::publishSampleRateIfChanged (float rate) noexcept
{
    // Compared in single precision, the form in which the rate is stored, so an unchanged rate
    // costs a block no more than this test.
    if (rate == hostValues.sampleRate.load())
        return;

    hostValues.setSampleRate (rate);

    for (auto& unit : effectUnits)
        unit->setSampleRate (rate);

    // Raised after the new rate has reached the units. The audio thread may be the caller, so the
    // events themselves are left to doPendingWork.
    sampleRateChangePending = true;
}

void ProcessorCore::prepare (double sampleRate, int samplesPerBlock)
{
    // Has to come before the rate is stored below: afterwards the comparison would find no
    // difference and no change event would be sent.
    publishSampleRateIfChanged ((float) sampleRate);

    preparedSampleRate = sampleRate;
    hostValues.maxExpectedBlockSize = samplesPerBlock;
    hostValues.setSampleRate ((float) sampleRate);

    for (auto& unit : effectUnits)
        unit->setSampleRate (sampleRate);

    // The first block takes "mix" and "make up" as they are.
    mixAndMakeUpGlide = false;
    requestHousekeeping();
}

void ProcessorCore::publishPlayHead (int numSamples, double sampleRate) noexcept
{
    if (blockPlayHead == nullptr)
        return;

    // The tracker never passes on a tempo that is missing, zero, negative or not a number: the
    // units derive their cycle lengths from it.
    HostPositionTracker::Values values;

    // When the tracker has nothing to report, the values of the earlier block stay in force.
    if (! hostPosition.nextBlock (blockPlayHead->getPosition(), numSamples, sampleRate, values))
        return;

    if (values.hasTempo)
    {
        hostValues.bpm = values.bpm;
        // The pace relative to the host's tempo: a paceBpm of 60 at 120 bpm gives 0.5. The
        // division relies on the tracker never reporting a tempo of zero.
        hostValues.paceRatio = values.paceBpm / values.bpm;
    }

    // Position and play state are taken over even when the host gave no tempo.
    hostValues.ppqPosition = values.ppqPosition;
    hostValues.isPlaying = values.isPlaying;
}

void ProcessorCore::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // No system call: the thread's id is read from a register, the count is one atomic increment.
    audioThread.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);

    if (housekeeping != nullptr)
        housekeeping->audioBlockStarted();

    const int n = buffer.getNumSamples();

    // The wet buffer holds kMaxBlockSize samples, so a longer block is returned as it came.
    if (! isReady.load() || n > kMaxBlockSize)
        return;

    // "mix" and "make up" glide from the values of the last block to this block's across it, so a
    // host moving them block by block makes no steps. At mix 0 a block passes through untouched,
    // unless the last one was mixed: this one glides down to the dry sound.
    const auto mix = (float) params[kParamMix];
    const auto makeUp = (float) params[kParamMakeUp];
    const bool glide = mixAndMakeUpGlide;
    const float mixFrom = glide ? appliedMix : mix;
    const float makeUpFrom = glide ? appliedMakeUp : makeUp;
    // Stored before the early return below, so a block skipped at mix 0 still counts as the last
    // one and a later block glides up from 0.
    appliedMix = mix;
    appliedMakeUp = makeUp;
    mixAndMakeUpGlide = true;

    // Both ends of the glide must be 0. The units do not run for such a block, and its play head
    // is not read.
    if (mix == 0.0f && mixFrom == 0.0f)
        return;

    // Falls back to the rate given to prepare when none was set for the block.
    const double sampleRate = blockSampleRate > 0.0 ? blockSampleRate : preparedSampleRate;
    publishSampleRateIfChanged ((float) sampleRate);

    // Flush denormal results and inputs to zero; left in place for the rest of the thread's life.
    juce::FloatVectorOperations::disableDenormalisedNumberSupport (true);

    // With a mono input only channel 0 carries signal. It is copied before the wet copy is taken,
    // so the dry and wet sound both reach the two sides.
    if (layoutInputs == 1 && layoutOutputs == 2 && buffer.getNumChannels() == 2 && n > 0)
        buffer.copyFrom (1, 0, buffer, 0, 0, n);

    publishPlayHead (n, sampleRate);

    // The host waits for an offline block, so it may wait for tables the new tempo made stale.
    if (renderingOffline)
        for (int k = 0; k < kNumEffectTypes; ++k)
            if (effectIsEnabled[(size_t) k])
                effectUnits[(size_t) k]->bringTablesUpToDate (kOfflineTableWaitMs);

    int c = buffer.getNumChannels();

    // The wet buffer has two channels, so a wider host buffer is cut down: with three buffer
    // channels, a layout of 1 output gives 1 and a layout of 6 gives 2.
    if (c >= 3)
        c = layoutOutputs < 3 ? layoutOutputs : 2;

    auto& wet = *wetBuffer;

    // Taking the request clears it, so the scan runs once per request. It covers the whole buffer
    // because the copy below overwrites just the first n samples of c channels, and a NaN
    // elsewhere would remain.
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

    // The units work on this copy, which leaves the host's buffer holding the dry signal for the
    // blend at the end.
    for (int ch = 0; ch < c; ++ch)
        wet.copyFrom (ch, 0, buffer, ch, 0, n);

    // The units are in series: each enabled one processes what the one before left in the wet
    // buffer, so the index order shapes the sound.
    for (int k = 0; k < kNumEffectTypes; ++k)
        if (effectIsEnabled[(size_t) k])
            effectUnits[(size_t) k]->processBlock (wet, midi, n, c);

    // Moving gains need a value per sample; the steady path below can use one factor for the whole
    // block.
    if (mixFrom != mix || makeUpFrom != makeUp)
    {
        mixGliding (buffer, c, n, mixFrom, makeUpFrom);
        return;
    }

    // The dry share is what the mix leaves over: mix 0.25 keeps 0.75. It is applied to every
    // buffer channel, including those that receive no wet signal.
    const auto dry = 1.0f - mix;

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

    // Make up 0.5 is unity gain, 0 silences the wet signal and 1 doubles it. With make up 0.75 and
    // mix 0.25 the wet signal is added at 1.5 * 0.25 = 0.375.
    const auto wetGain = 2.0f * makeUp;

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

    if (mix != 0.0f)
    {
        for (int ch = 0; ch < c; ++ch)
        {
            // At mix 1 the dry signal has been cleared above, so a plain addition leaves just the
            // wet signal.
            if (mix == 1.0f)
                juce::FloatVectorOperations::add (buffer.getWritePointer (ch), wet.getReadPointer (ch), n);
            else
                juce::FloatVectorOperations::addWithMultiply (buffer.getWritePointer (ch), wet.getReadPointer (ch), mix, n);
        }
    }

    // The wet buffer has its make-up gain by now but not the mix factor, so the scope shows the
    // effect at full strength whatever the mix.
    captureWet (buffer.getNumChannels(), n);
}

void ProcessorCore::mixGliding (juce::AudioBuffer<float>& buffer, int wetChannels, int n, float mixFrom, float makeUpFrom) noexcept
{
    auto& wet = *wetBuffer;
    // The end values come from appliedMix and appliedMakeUp, which processBlock has already set to
    // this block's values; the start values must therefore be passed in.
    const float mixTo = appliedMix, gainFrom = 2.0f * makeUpFrom, gainTo = 2.0f * appliedMakeUp;
    // For n = 0 this is infinite, but then no loop below uses it.
    const float step = 1.0f / (float) n;

    for (int ch = 0; ch < kWetChannels; ++ch)
    {
        auto* w = wet.getWritePointer (ch);

        // Counting from i + 1 makes the last sample land on the target, where the next block
        // starts. Over 4 samples a gain going from 0 to 1 takes 0.25, 0.5, 0.75 and 1.
        for (int i = 0; i < n; ++i)
            w[i] *= gainFrom + (gainTo - gainFrom) * step * (float) (i + 1);
    }

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* out = buffer.getWritePointer (ch);
        // Channels beyond the wet ones have nothing to add and just follow the dry gain.
        const float* w = ch < wetChannels ? wet.getReadPointer (ch) : nullptr;

        for (int i = 0; i < n; ++i)
        {
            const float m = mixFrom + (mixTo - mixFrom) * step * (float) (i + 1);
            out[i] = out[i] * (1.0f - m) + (w != nullptr ? w[i] * m : 0.0f);
        }
    }

    captureWet (buffer.getNumChannels(), n);
}

void ProcessorCore::captureWet (int bufferChannels, int n) noexcept
{
    // Skipped while no editor is open, as nothing is there to draw the samples; at most two
    // channels are kept.
    if (oscilloscopeEnabled.load() && isEditorOpen())
        for (int ch = 0; ch < juce::jmin (2, bufferChannels); ++ch)
            scopeCapture[(size_t) ch].write (wetBuffer->getReadPointer (ch), n);
}

//==================================================================================================
void ProcessorCore::editorOpened() noexcept
{
    // The rings start afresh with the first editor; while another editor is open the audio thread
    // writes them, and they are left as they are.
    if (oscilloscopeEnabled.load() && openEditors.load() == 0)
        for (auto& capture : scopeCapture)
            capture.restart();

    // Raised after the restart, because captureWet starts writing to the rings once an editor
    // counts as open.
    ++openEditors;
}

//==================================================================================================
float ProcessorCore::getParameter (int index) const noexcept
{
    if (index < 0 || index >= kNumParams)
        return 0.0f;

    return (float) params[(size_t) index];
}

void ProcessorCore::setParameter (int index, float value) noexcept
{
    // NaN has to be refused here, because it fails both comparisons in jlimit and would be stored.
    // Infinite values are clamped like any others.
    if (index < 0 || index >= kNumParams || std::isnan (value))
        return;

    params[(size_t) index] = juce::jlimit (0.0, 1.0, (double) value);
    // Marked after the value is stored, so whoever handles the mark finds the new value. From the
    // audio thread no wake follows, and the mark waits for the next housekeeping run.
    parameterChanges.markChanged (index);
    requestHousekeeping();
}

//==================================================================================================
void ProcessorCore::setTempo (int tempoIndex, EffectType kind)
{
    if (tempoIndex < 0 || tempoIndex >= (int) tempoDivisions.size())
        return;

    const float beats = tempoDivisions[(size_t) tempoIndex];
    bool changed = false;

    for (int k = 0; k < kNumEffectTypes; ++k)
    {
        // With the global flag on, kind is ignored and every unit takes the tempo.
        if (tempoIsGlobal || k == kind)
        {
            // Compared before the new value is set. Exact comparison works because tempos set here
            // come from the same table.
            changed = changed || effectUnits[(size_t) k]->getBeatsPerCycle() != beats;
            effectUnits[(size_t) k]->setBeatsPerCycle (beats);
            effectUnits[(size_t) k]->updateSplineEnvelope (-1);
        }
    }

    // One notice after the loop, however many units changed.
    if (changed)
        noteStateChange();
}

void ProcessorCore::setCycleMode (int mode, EffectType kind)
{
    if (mode < 0 || mode >= kNumCycleModes)
        return;

    bool changed = false;

    for (int k = 0; k < kNumEffectTypes; ++k)
    {
        if (cycleModeIsGlobal || k == kind)
        {
            changed = changed || effectUnits[(size_t) k]->getCycleMode() != mode;
            // Unlike a tempo change, this renders no envelopes.
            effectUnits[(size_t) k]->setCycleMode (mode);
        }
    }

    if (changed)
        noteStateChange();
}

void ProcessorCore::setTempoIsGlobal (bool global)
{
    // Only the flag changes: units with different tempos keep them until the next setTempo call.
    if (tempoIsGlobal.exchange (global) != global)
        noteStateChange();
}

void ProcessorCore::setCycleModeIsGlobal (bool global)
{
    if (cycleModeIsGlobal.exchange (global) != global)
        noteStateChange();
}

void ProcessorCore::setEffectIsEnabled (int kind, bool on)
{
    if (kind < 0 || kind >= kNumEffectTypes)
        return;

    // Only a real change is reported, but the clean-up below is requested even when the switch
    // keeps its position.
    if (effectIsEnabled[(size_t) kind].exchange (on) != on)
        noteStateChange();

    // The buffers belong to the audio thread: it clears them before its next block.
    wetBufferCleanUpRequested = true;

    if (on)
        effectUnits[(size_t) kind]->requestBandBufferCleanUp();

    // A unit switched on is brought up to date with the tempo and sample rate.
    requestHousekeeping();
}

void ProcessorCore::setBandSplits (EffectType kind, float lowerHz, float upperHz)
{
    if (kind < 0 || kind >= kNumEffectTypes)
        return;

    auto& unit = *effectUnits[(size_t) kind];
    const float lowerBefore = unit.getLowerBandSplitHz(), upperBefore = unit.getUpperBandSplitHz();
    // The splits are read back from the unit for the comparison, so a request it does not take
    // over raises no notice.
    unit.setBandSplitFrequencies (lowerHz, upperHz);

    if (unit.getLowerBandSplitHz() != lowerBefore || unit.getUpperBandSplitHz() != upperBefore)
        noteStateChange();
}

void ProcessorCore::setFilterModel (int model)
{
    const int before = effectUnits[kFilter]->getFilterType();
    effectUnits[kFilter]->setFilterType (model);

    if (effectUnits[kFilter]->getFilterType() != before)
        noteStateChange();
}

void ProcessorCore::setSplineBlock (EffectType kind, int band, const double* block, bool renderEnvelope)
{
    if (kind < 0 || kind >= kNumEffectTypes)
        return;

    // The whole block is compared before and after, so storing an identical shape does not mark
    // the project as changed.
    const auto before = effectUnits[(size_t) kind]->getSplineBlock (band);
    effectUnits[(size_t) kind]->setSplineBlock (band, block);

    if (effectUnits[(size_t) kind]->getSplineBlock (band) != before)
        noteStateChange();

    // A state load passes false here and renders all units once at its end, instead of rendering
    // for each block it stores.
    if (renderEnvelope)
        effectUnits[(size_t) kind]->updateSplineEnvelope (band);
}

std::array<double, kSplineBlockSize> ProcessorCore::getSplineBlock (EffectType kind, int band) const
{
    // A kind out of range is held to the nearest unit, since there has to be a block to return;
    // the setters ignore such a kind instead.
    return effectUnits[(size_t) juce::jlimit (0, kNumEffectTypes - 1, (int) kind)]->getSplineBlock (band);
}

ShapeHistory& ProcessorCore::getShapeHistory (EffectType kind, int band)
{
    const int k = juce::jlimit (0, kNumEffectTypes - 1, (int) kind);
    const int b = juce::jlimit (0, SplineEnvelopeBasedEffect::kMaxBands - 1, band);
    return *shapeHistories[(size_t) (k * SplineEnvelopeBasedEffect::kMaxBands + b)];
}

void ProcessorCore::storeChoiceValue (int index, double value)
{
    // Stored without clamping and without a parameter-change mark, so no parameterChanged event
    // follows; a different value does count as a state change.
    if (index >= 0 && index < kNumParams && params[(size_t) index].exchange (value) != value)
        noteStateChange();
}

void ProcessorCore::loadParameterValues (const std::array<double, kNumParams>& values) noexcept
{
    // Nothing is marked as changed: loadState compares the values itself afterwards. They are not
    // clamped either, so the caller must supply them within 0 to 1, as PluginState does.
    for (size_t i = 0; i < values.size(); ++i)
        params[i] = values[i];
}

void ProcessorCore::setRetriggerCallback (std::function<void (int, EffectType, int)> callback)
{
    // Waits for a callback in progress on another thread, so after this returns the old one is no
    // longer running and what it captured may go.
    const juce::ScopedLock scope (editorLock);
    retriggerCallback = std::move (callback);
}

bool ProcessorCore::isRenderingEnvelopes() const
{
    for (auto& unit : effectUnits)
        for (int band = 0; band < SplineEnvelopeBasedEffect::kMaxBands; ++band)
            if (unit->getEnvelope (band).isRendering())
                return true;

    return false;
}

void ProcessorCore::dispatchPendingChanges()
{
    housekeeping->runNow();
}

void ProcessorCore::requestHousekeeping() noexcept
{
    // The audio thread must not signal another thread, which could make it wait. Relaxed order is
    // enough, as the test only asks whether the stored id is the caller's own.
    if (housekeeping != nullptr && juce::Thread::getCurrentThreadId() != audioThread.load (std::memory_order_relaxed))
        housekeeping->wake();
}

bool ProcessorCore::hasPendingWork() const
{
    // These conditions mirror the steps of doPendingWork. Work added there needs its test here, or
    // the thread will not notice it.
    if (sampleRateChangePending.load() || parameterChanges.hasChanges())
        return true;

    for (int k = 0; k < kNumEffectTypes; ++k)
        if (effectIsEnabled[(size_t) k] && effectUnits[(size_t) k]->needsEnvelopeRefresh())
            return true;

    return false;
}

void ProcessorCore::doPendingWork()
{
    // Cleared before the events go out, so a rate change that arrives meanwhile sets the flag
    // again and gets its own round.
    if (sampleRateChangePending.exchange (false))
    {
        eventAggregator->sendEvent (sampleRateChanged, 0, false);
        EventAggregator::sendGlobalEvent (sampleRateChanged, 0);
    }

    parameterChanges.drain ([this] (int index)
    {
        // A change of this parameter renders every unit again, disabled ones included, before
        // listeners hear of it.
        if (index == kParamEnvelopeRefresh)
            for (auto& unit : effectUnits)
                unit->updateSplineEnvelope (-1);

        eventAggregator->sendEvent (parameterChanged, index, true);
    });

    // Tables that were rendered for another tempo or sample rate. Disabled units are brought up to
    // date once they are switched on.
    for (int k = 0; k < kNumEffectTypes; ++k)
        if (effectIsEnabled[(size_t) k] && effectUnits[(size_t) k]->needsEnvelopeRefresh())
            effectUnits[(size_t) k]->updateSplineEnvelope (-1);
}

void ProcessorCore::updateSplineEnvelope (EffectType kind, int band)
{
    if (kind >= 0 && kind < kNumEffectTypes)
        effectUnits[(size_t) kind]->updateSplineEnvelope (band);
}

//==================================================================================================
void ProcessorCore::saveState (juce::MemoryBlock& dest) const
{
    PluginState::write (*this, dest);
}

void ProcessorCore::loadState (const void* data, int sizeInBytes)
{
    // Taken before anything is applied, to find out afterwards which parameters the load really
    // changed.
    const auto before = params.snapshot();

    {
        // The host that loads a state knows it changed.
        ++stateLoadsInProgress;
        const juce::ScopeGuard loaded { [this] { --stateLoadsInProgress; } };

        // Refused data has changed nothing, and during construction there is no listener yet, so
        // both end here. The guard lowers the counter on this path too.
        if (! PluginState::read (*this, data, sizeInBytes) || ! isReady.load())
            return;
    }

    // The load itself announces nothing; a host still has to learn the new values to show them.
    bool anyChanged = false;

    for (size_t i = 0; i < before.size(); ++i)
    {
        if (params[i] != before[i])
        {
            // Flags are raised per index before the update is triggered, so the handler finds
            // them. Several loads in a row merge into one pass.
            loadedValueChanged[i] = true;
            anyChanged = true;
        }
    }

    if (anyChanged)
        triggerAsyncUpdate();

    requestHousekeeping();
}

void ProcessorCore::handleAsyncUpdate()
{
    for (int i = 0; i < kNumParams; ++i)
        if (loadedValueChanged[(size_t) i].exchange (false))
            loadedParameterChanged (i, (float) params[(size_t) i]);
}

// Does nothing by default, for an engine without a host; the plug-in's processor overrides it.
void ProcessorCore::loadedParameterChanged (int, float)
{
}

void ProcessorCore::noteStateChange()
{
    // A count rather than a flag, so that when loads overlap, the first to finish does not end the
    // silence for the other.
    if (stateLoadsInProgress.load() == 0)
        nonParameterStateChanged();
}
