/*
 * A push or toggle button that acts on the press, not on the release. The mouse handlers keep
 * isMouseDown, isMouseOver and toggleState up to date and ask for a repaint, and paint derives the
 * face and text colours from them. The callback runs inside mouseDown.
 */
#include "TavoTextButton.h"

TavoTextButton::TavoTextButton (const juce::String& text, std::shared_ptr<juce::Font> fontToUse,
                                std::shared_ptr<EventAggregator> aggregatorToUse,
                                std::function<void (TavoTextButton*)> callbackToUse, bool toggle)
    : Colorable (text, std::move (aggregatorToUse)),
      isToggle (toggle),
      font (std::move (fontToUse)),
      callback (std::move (callbackToUse))
{
}

void TavoTextButton::sendUpdateEvent()
{
    jassert (callback != nullptr); // a button without a callback is a mistake of its owner

    if (callback)
        callback (this);
}

void TavoTextButton::mouseMove (const juce::MouseEvent&)
{
    isMouseOver = true;
    repaint();
}

void TavoTextButton::mouseEnter (const juce::MouseEvent&)
{
    isMouseOver = true;
    isMouseDown = false;
}

void TavoTextButton::mouseExit (const juce::MouseEvent&)
{
    isMouseOver = false;
    isMouseDown = false;
    safeRepaint();
}

void TavoTextButton::mouseUp (const juce::MouseEvent&)
{
    isMouseDown = false;
    repaint();
}

void TavoTextButton::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;

    // A right click neither switches the toggle nor runs the callback.
    if (e.mods.isRightButtonDown())
    {
        repaint();
        return;
    }

    // Switched before sendUpdateEvent, so the callback reads the new state from the button.
    if (isToggle)
        toggleState = ! toggleState;

    isMouseDown = true;
    isMouseOver = true;
    sendUpdateEvent();
    repaint();
}

void TavoTextButton::paint (juce::Graphics& g)
{
    const bool enabled = isEnabled();

    // Clears what the pointer left behind, so a button enabled again does not come back lit as
    // pressed or hovered. toggleState is kept.
    if (! enabled)
        isMouseDown = isMouseOver = false;

    const auto* colours = getColors();
    const float w = (float) getWidth(), h = (float) getHeight();

    g.setColour (juce::Colour (0x30000000));
    g.fillRoundedRectangle (2.0f, 2.0f, w - 2.0f, h - 2.0f, 6.0f);

    const bool lit = isMouseDown || (isToggle && toggleState);
    auto face = lit ? colours->accentColour : (isMouseOver ? colours->knobColour : colours->faceColour);

    if (! enabled)
        face = disabledColour (face);

    g.setColour (face);

    // The lit face sits half a pixel further right and down, towards the shadow drawn above, so it
    // looks pushed in.
    if (lit)
        g.fillRoundedRectangle (1.5f, 1.5f, w - 2.0f, h - 2.0f, 6.0f);
    else
        g.fillRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 6.0f);

    // The scheme's text colour, unless it would be lost on this face.
    const auto text = colours->textOn (lit ? colours->accentColour : (isMouseOver ? colours->knobColour : colours->faceColour));
    g.setColour (enabled ? text : disabledColour (text));

    if (font != nullptr)
        g.setFont (*font);

    g.drawFittedText (getName(), 1, 1, getWidth() - 2, getHeight() - 2, juce::Justification::centred, 1);
}
