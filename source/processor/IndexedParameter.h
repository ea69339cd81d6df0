#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class ContorixAudioProcessor;

/**
    One host parameter: a view of one entry of the processor's params array. Host automation and the
    editor's host-notifying setter arrive through setValue, which forwards to the processor's
    setParameter so that every change takes the same path. Its ID is "param_" and the index: formats
    that address parameters by text (LV2) need one; VST3 addresses them by index.
*/
class IndexedParameter : public juce::AudioProcessorParameterWithID
{
public:
    IndexedParameter (ContorixAudioProcessor& owner, int index);

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    juce::String getLabel() const override { return {}; }
    juce::String getText (float value, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    /** Only the parameters that do something are offered for automation. */
    bool isAutomatable() const override;

private:
    ContorixAudioProcessor& processor;
    const int index;
};
