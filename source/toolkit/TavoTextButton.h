#pragma once

#include "toolkit/Colorable.h"

#include <functional>
#include <memory>

/**
    A rounded text button, optionally a toggle; its text is the component name. Lit (accent colour)
    while pressed or switched on, knob colour under the pointer. Message thread.
*/
class TavoTextButton : public Colorable
{
public:
    TavoTextButton (const juce::String& text, std::shared_ptr<juce::Font> font, std::shared_ptr<EventAggregator> aggregator,
                    std::function<void (TavoTextButton*)> callback, bool isToggle);

    /** Runs the callback with this button. */
    virtual void sendUpdateEvent();

    bool isToggle = false;
    bool toggleState = false;
    bool isMouseDown = false, isMouseOver = false;

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    std::shared_ptr<juce::Font> font;
    std::function<void (TavoTextButton*)> callback;
};

/** A colour at alpha 0x33, as disabled controls draw their face and text. */
inline juce::Colour disabledColour (juce::Colour c) { return c.withAlpha ((juce::uint8) 0x33); }
