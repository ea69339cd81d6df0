#pragma once

#include "RenderTrace.h"

#include <juce_graphics/juce_graphics.h>

/**
    The picture of a render: its input and output waveforms and, under them, one lane per enabled
    unit and band with the envelope it played, named, over a time axis in seconds and beats. Drawn
    with JUCE's graphics classes into an image, with the embedded Comfortaa typeface, so it needs no
    display. Any thread.
*/
namespace RenderPlot
{
    /** Draws a trace into a picture of the given size in colour scheme 0 to 8. */
    juce::Image draw (const RenderTrace& trace, int width, int height, int scheme);

    /** Writes a picture as a PNG file, replacing it only once the whole file is written. */
    juce::Result writePng (const juce::Image& image, const juce::File& file);

    /** Draws a trace and writes it as a PNG file of the given size and scheme. */
    juce::Result write (const RenderTrace& trace, const juce::File& file, int width, int height, int scheme);
}
