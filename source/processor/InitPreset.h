#pragma once

#include <juce_core/juce_core.h>

/** Number of characters of the built-in preset's text. */
constexpr int kInitPresetLength = 14515;

/** The built-in preset a new instance starts from: a state document (see PluginState) on one line,
    its line breaks removed and its indentation kept. Only the "Amp" unit is on; every unit has its
    shapes, timing and splits, and the parameters hold their start values. Built on first use; any
    thread. */
const juce::String& initPreset();
