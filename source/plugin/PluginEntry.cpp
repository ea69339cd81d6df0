#include "gui/PluginEditor.h"

// The plug-in's entry point: the only place that makes a processor with its window and its
// version check.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ContorixAudioProcessor (makeContorixServices());
}
