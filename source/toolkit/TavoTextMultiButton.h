#pragma once

#include "toolkit/Colorable.h"

#include <array>
#include <functional>
#include <memory>

/**
    A row of segments of which one is selected, optionally each with an on/off switch at its left
    end: the effect-kind selector (with the units' switches) and the band selector. Message thread.
*/
class TavoTextMultiButton : public Colorable
{
public:
    TavoTextMultiButton (const juce::String& name, std::shared_ptr<juce::Font> font, std::shared_ptr<EventAggregator> aggregator,
                         std::function<void()> clickCallback, std::function<void (int index, bool state)> toggleCallback);

    juce::StringArray items;  ///< segment labels; segment i shows item i modulo their number
    int numItems = 3;         ///< number of segments; the owner sets it to the number of items
    int selectedIndex = 0;
    int hoverIndex = -1;
    bool hasToggles = false;
    std::array<bool, 16> toggleStates {};
    bool roundBottomCorners = true;
    bool isMouseDown = false, isMouseOver = false;

    std::function<void()> clickCallback;
    std::function<void (int index, bool state)> toggleCallback;

    /** The segment under x, and whether (x, y) lies on its switch. */
    int segmentAt (int x) const noexcept;
    bool isOnSwitch (int x) const noexcept;

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    std::shared_ptr<juce::Font> font;
};
