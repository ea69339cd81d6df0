/*
 * Translates the colour scheme in colorSet into JUCE's colour ids, supplies the fonts and draws
 * the tooltips. The ids hold copies, so a change to colorSet shows in JUCE's own widgets only
 * after updateJuceColours has run, as the constructor and setColorScheme both do. Menus, tooltips,
 * text fields and alerts share one background and text pair, chosen for contrast and not taken
 * straight from the scheme.
 */
#include "VelquinLookAndFeel.h"

namespace
{
    /** Of the candidates, the colour that stands out most against text (by luminance difference). */
    juce::Colour bestBackgroundFor (juce::Colour text, std::initializer_list<juce::Colour> candidates)
    {
        // Reads the first candidate at once, so the list must not be empty.
        juce::Colour best = *candidates.begin();
        // Below any real distance, so the first candidate is always taken; on a tie the earlier
        // one stays.
        float bestDistance = -1.0f;

        for (const auto& c : candidates)
        {
            const auto distance = std::abs (c.getPerceivedBrightness() - text.getPerceivedBrightness());

            if (distance > bestDistance)
            {
                best = c;
                bestDistance = distance;
            }
        }

        // Made opaque, since the scheme's colours may be translucent and the brightness compared
        // above leaves alpha out.
        return best.withAlpha (1.0f);
    }

    /** Black or white text, whichever reads better on a background. */
    juce::Colour textOn (juce::Colour background)
    {
        return background.getPerceivedBrightness() > 0.55f ? juce::Colour (0xff101010) : juce::Colour (0xfff4f4f4);
    }
}

VelquinLookAndFeel::VelquinLookAndFeel()
{
    colorSet.setStandardColors();
    colorSet.outlineInFrameColour = true;
    colorSet.colorScheme = 0;
    updateJuceColours();
}

// The scheme has to be applied first, as updateJuceColours reads the colours from colorSet.
void VelquinLookAndFeel::setColorScheme (int n)
{
    colorSet.applyScheme (n);
    updateJuceColours();
}

// Any of the fonts may be null; the places that use the menu and small fonts then fall back to a
// default size.
void VelquinLookAndFeel::setFonts (std::shared_ptr<juce::Font> large, std::shared_ptr<juce::Font> small,
                                   std::shared_ptr<juce::Font> menu)
{
    largeFont = std::move (large);
    smallFont = std::move (small);
    menuFont = std::move (menu);
}

juce::Font VelquinLookAndFeel::getPopupMenuFont()
{
    return menuFont != nullptr ? *menuFont : juce::Font (10.0f);
}

juce::Font VelquinLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    // The button's height is ignored, so text buttons match the menus at every size.
    return getPopupMenuFont();
}

void VelquinLookAndFeel::updateJuceColours()
{
    const auto& c = colorSet;
    const auto menuBackground = bestBackgroundFor (c.textColour, { c.faceColour, c.panelColour, c.knobColour,
                                                                   c.backgroundColour, c.highlightColour });
    // The scheme's text colour stays if it is more than 0.45 away in brightness. Text at 0.9 on a
    // background of 0.3 is kept; on 0.5 the distance is 0.4, and textOn gives the light text
    // instead.
    const auto menuText = std::abs (menuBackground.getPerceivedBrightness() - c.textColour.getPerceivedBrightness()) > 0.45f
                              ? c.textColour : textOn (menuBackground);
    // Opaque, so that the text chosen for it by textOn meets the brightness it was chosen for.
    const auto highlight = c.accentColour.withAlpha (1.0f);

    setColour (juce::PopupMenu::backgroundColourId, menuBackground);
    setColour (juce::PopupMenu::textColourId, menuText);
    setColour (juce::PopupMenu::headerTextColourId, menuText);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, highlight);
    setColour (juce::PopupMenu::highlightedTextColourId, textOn (highlight));

    setColour (juce::TooltipWindow::backgroundColourId, menuBackground.withAlpha (0.95f));
    setColour (juce::TooltipWindow::textColourId, menuText);
    setColour (juce::TooltipWindow::outlineColourId, c.frameColour.withAlpha (1.0f));

    setColour (juce::TextButton::buttonColourId, c.faceColour);
    setColour (juce::TextButton::buttonOnColourId, c.accentColour);
    setColour (juce::TextButton::textColourOffId, c.textColour);
    setColour (juce::TextButton::textColourOnId, textOn (c.accentColour));
    setColour (juce::Slider::rotarySliderFillColourId, c.accentColour);
    setColour (juce::Slider::rotarySliderOutlineColourId, c.knobColour);
    setColour (juce::Slider::thumbColourId, c.highlightColour);
    setColour (juce::Slider::trackColourId, c.trackColour);
    setColour (juce::Label::textColourId, c.textColour);
    setColour (juce::ToggleButton::textColourId, c.textColour);
    setColour (juce::ToggleButton::tickColourId, c.highlightColour);
    // The same pair as the menus, which keeps typed text readable under schemes whose own face and
    // text colours are close.
    setColour (juce::TextEditor::backgroundColourId, menuBackground);
    setColour (juce::TextEditor::textColourId, menuText);
    setColour (juce::TextEditor::highlightColourId, highlight);
    setColour (juce::TextEditor::highlightedTextColourId, textOn (highlight));
    setColour (juce::CaretComponent::caretColourId, menuText);
    setColour (juce::TextEditor::outlineColourId, c.frameColour);
    setColour (juce::TextEditor::focusedOutlineColourId, c.accentColour);
    setColour (juce::ResizableWindow::backgroundColourId, c.backgroundColour);
    setColour (juce::ScrollBar::thumbColourId, c.highlightColour.withAlpha (0.55f));
    setColour (juce::ScrollBar::trackColourId, c.faceColour.withAlpha (0.5f));
    setColour (juce::AlertWindow::backgroundColourId, menuBackground);
    setColour (juce::AlertWindow::textColourId, menuText);
    setColour (juce::FileChooserDialogBox::titleTextColourId, menuText); // the shape dialogs' titles, on the alert background
}

juce::Rectangle<int> VelquinLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                           juce::Rectangle<int> parentArea)
{
    const auto font = smallFont != nullptr ? *smallFont : juce::Font (14.0f);
    // The 16 is the margin of 8 on each side that drawTooltip takes off again; a text 120 wide
    // gives a tip of 136. Longer texts stop at 400.
    const int width = juce::jmin (400, font.getStringWidth (tipText) + 16);
    const int height = (int) std::ceil (font.getHeight()) + 10;

    // The tip opens towards the middle of the area. With a width of 136 and the pointer at 900,
    // right of centre, it spans 752 to 888, 12 short of the pointer. constrainedWithin then moves
    // it inside if it still sticks out.
    return juce::Rectangle<int> (screenPos.x > parentArea.getCentreX() ? screenPos.x - (width + 12) : screenPos.x + 24,
                                 screenPos.y > parentArea.getCentreY() ? screenPos.y - (height + 6) : screenPos.y + 6,
                                 width, height)
        .constrainedWithin (parentArea);
}

void VelquinLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const juce::Rectangle<float> area (0.0f, 0.0f, (float) width, (float) height);
    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    // Reduced by half the line's width, so the one-pixel outline falls wholly inside the tip.
    g.drawRoundedRectangle (area.reduced (0.5f), 4.0f, 1.0f);
    g.setColour (findColour (juce::TooltipWindow::textColourId));
    // Must be the font that getTooltipBounds measured with, or the text no longer fits the size
    // worked out there.
    g.setFont (smallFont != nullptr ? *smallFont : juce::Font (14.0f));
    g.drawFittedText (text, area.toNearestInt().reduced (8, 2), juce::Justification::centred, 2);
}
