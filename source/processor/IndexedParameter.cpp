/*
 * Presents one index of the processor as a host parameter that stores no value itself: reads and
 * writes go to the processor, while the name, default, texts and automatability come from the
 * parameter table's functions.
 */
#include "IndexedParameter.h"

#include "ParameterTable.h"
#include "PluginProcessor.h"

IndexedParameter::IndexedParameter (ContorixAudioProcessor& owner, int indexToUse)
    : juce::AudioProcessorParameterWithID (juce::ParameterID ("param_" + juce::String (indexToUse), 1),
                                           getParameterNameFor (indexToUse)),
      processor (owner),
      index (indexToUse)
{
}

float IndexedParameter::getValue() const
{
    return (float) processor.getParameterValue (index);
}

void IndexedParameter::setValue (float newValue)
{
    processor.setParameter (index, newValue);
}

float IndexedParameter::getDefaultValue() const
{
    return getParameterDefault (index);
}

juce::String IndexedParameter::getText (float value, int maximumStringLength) const
{
    const juce::String text (hostParameterText (index, value));
    // A negative length means no limit; 0 gives an empty text.
    return maximumStringLength >= 0 ? text.substring (0, maximumStringLength) : text;
}

float IndexedParameter::getValueForText (const juce::String& text) const
{
    return parameterValueForText (index, text.toStdString());
}

bool IndexedParameter::isAutomatable() const
{
    // Follows from the name, since unnamed indices count as unused.
    return isParameterInUse (index);
}
