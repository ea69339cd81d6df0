#pragma once

#include "toolkit/ColorSet.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/**
    The editor's look-and-feel: carries the colour set every custom control draws with and the
    editor's fonts. setColorScheme rewrites the set in place, so components that keep a pointer to
    it always draw with the current scheme. Popup menus, tooltips and JUCE's own widgets take their
    colours from the set too.

    Message thread only.
*/
class VelquinLookAndFeel : public juce::LookAndFeel_V3
{
public:
    /** Starts with the standard colours (scheme 0) and no fonts. */
    VelquinLookAndFeel();

    /** Applies scheme n (wrapping as ColorSet::applyScheme does) and updates JUCE's colour ids. */
    void setColorScheme (int n);

    /** The colour set; rewritten in place by setColorScheme. */
    const ColorSet& getColorSet() const noexcept { return colorSet; }
    ColorSet& getColorSet() noexcept { return colorSet; }

    /** Fonts handed over by the editor: 100-point large, 14-point small, 18-point menu font. */
    void setFonts (std::shared_ptr<juce::Font> large, std::shared_ptr<juce::Font> small, std::shared_ptr<juce::Font> menu);

    std::shared_ptr<juce::Font> getLargeFont() const noexcept { return largeFont; }
    std::shared_ptr<juce::Font> getSmallFont() const noexcept { return smallFont; }
    std::shared_ptr<juce::Font> getMenuFont() const noexcept { return menuFont; }

    /** A copy of the menu font; a plain 10-point font while none is set. */
    juce::Font getPopupMenuFont() override;

    /** A copy of the menu font (as getPopupMenuFont), whatever the button and height. */
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;

    /** Tooltips in the small font, in the scheme's colours. */
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

private:
    void updateJuceColours();

    ColorSet colorSet;
    std::shared_ptr<juce::Font> largeFont, smallFont, menuFont;
};
