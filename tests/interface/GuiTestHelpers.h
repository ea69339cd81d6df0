#pragma once

#include "toolkit/VelquinLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A mouse event on a component, as the component's own handlers receive it. */
inline juce::MouseEvent mouseEventAt (juce::Component& component, float x, float y,
                                      juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                      int clicks = 1, juce::Point<float> downAt = { -1.0f, -1.0f })
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> position (x, y);
    const auto down = downAt.x < 0.0f ? position : downAt;
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &component, &component, now, down, now, clicks, down != position);
}

/** Paints a component (and its children) into an ARGB image of its size, on a transparent ground. */
inline juce::Image paintToImage (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

/** The pixel at (x, y), un-premultiplied. */
inline juce::Colour pixelAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y);
}

/** A look-and-feel with a scheme applied, for components under test. */
struct SchemedLookAndFeel
{
    explicit SchemedLookAndFeel (int scheme) { lookAndFeel.setColorScheme (scheme); }
    VelquinLookAndFeel lookAndFeel;
};
