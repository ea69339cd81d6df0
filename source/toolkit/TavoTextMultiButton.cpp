/*
 * A segmented selector whose mouse handling and drawing share one integer division of the width, W
 * * i / n. A press goes through segmentAt and isOnSwitch: on a switch it flips that segment's
 * state and reports it through toggleCallback, elsewhere it moves selectedIndex and runs
 * clickCallback. paint draws all faces, separators and switches first and the labels after them,
 * so no later face covers a label.
 */
#include "TavoTextMultiButton.h"

#include "TavoTextButton.h"

TavoTextMultiButton::TavoTextMultiButton (const juce::String& name, std::shared_ptr<juce::Font> fontToUse,
                                          std::shared_ptr<EventAggregator> aggregatorToUse,
                                          std::function<void()> onClick, std::function<void (int, bool)> onToggle)
    : Colorable (name, std::move (aggregatorToUse)),
      clickCallback (std::move (onClick)),
      toggleCallback (std::move (onToggle)),
      font (std::move (fontToUse))
{
    // The first segment's switch starts on; the others start off.
    toggleStates[0] = true;
}

int TavoTextMultiButton::segmentAt (int x) const noexcept
{
    if (numItems <= 0 || getWidth() <= 0)
        return 0;

    // At a width of 300 with 3 segments, x = 150 gives 1. x = 300 would give 3 and is limited to
    // 2, as are positions beyond the edge during a drag.
    return juce::jlimit (0, numItems - 1, x * numItems / getWidth());
}

bool TavoTextMultiButton::isOnSwitch (int x) const noexcept
{
    if (! hasToggles || numItems <= 0)
        return false;

    const int i = segmentAt (x);
    // The switch area is as wide as the control is high. At width 300, height 24 and 3 segments, x
    // = 110 lies 10 into segment 1 and is on its switch; x = 130 is not.
    return x - getWidth() * i / numItems < getHeight();
}

void TavoTextMultiButton::mouseMove (const juce::MouseEvent& e)
{
    isMouseOver = true;
    // Over a switch no segment is highlighted, since a click there would not select one.
    hoverIndex = isOnSwitch (e.x) ? -1 : segmentAt (e.x);
    repaint();
}

void TavoTextMultiButton::mouseEnter (const juce::MouseEvent& e)
{
    isMouseOver = true;
    isMouseDown = false;
    hoverIndex = isOnSwitch (e.x) ? -1 : segmentAt (e.x);
}

void TavoTextMultiButton::mouseExit (const juce::MouseEvent&)
{
    isMouseOver = false;
    isMouseDown = false;
    hoverIndex = -1;
    repaint();
}

void TavoTextMultiButton::mouseUp (const juce::MouseEvent&)
{
    isMouseDown = false;
    repaint();
}

void TavoTextMultiButton::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;

    isMouseDown = true;
    isMouseOver = true;
    hoverIndex = -1;
    const int i = segmentAt (e.x);

    if (isOnSwitch (e.x))
    {
        // toggleStates has a fixed 16 entries, so a press on a switch beyond them does nothing.
        if (i >= 0 && i < (int) toggleStates.size())
        {
            toggleStates[(size_t) i] = ! toggleStates[(size_t) i];

            if (toggleCallback)
                toggleCallback (i, toggleStates[(size_t) i]);
        }
    }
    else
    {
        // Set before the callback, which gets no argument and has to read the index from here. It
        // also runs when the selected segment is pressed again.
        selectedIndex = i;

        if (clickCallback)
            clickCallback();
    }

    repaint();
}

void TavoTextMultiButton::paint (juce::Graphics& g)
{
    const bool enabled = isEnabled();

    if (! enabled)
        isMouseDown = isMouseOver = false;

    const auto* colours = getColors();
    // At least one segment, so the divisions by n below are defined.
    const int n = juce::jmax (1, numItems);
    const int W = getWidth(), H = getHeight();
    const float s = (float) W / (float) n;
    const float h = (float) H - 1.0f;

    for (int i = 0; i < n; ++i)
    {
        const float x = (float) (W * i / n + 1);
        g.setColour (i == selectedIndex ? colours->accentColour : (i == hoverIndex ? colours->knobColour : colours->faceColour));

        // Only the outer corners of the row are rounded; a single segment is both first and last
        // and gets both sides.
        if (i == 0 || i == n - 1)
        {
            const bool first = i == 0, last = i == n - 1;
            juce::Path face;
            face.addRoundedRectangle (x, 0.0f, s, h, 6.0f, 6.0f,
                                      first, last, first && roundBottomCorners, last && roundBottomCorners);
            g.fillPath (face);
        }
        else
        {
            // Segment starts are cut to whole pixels while s is not, so the extra pixel closes
            // possible gaps; the next segment paints over the excess.
            g.fillRect (x, 0.0f, s + 1.0f, h);
        }

        if (i > 0)
        {
            g.setColour (colours->frameColour);
            g.drawLine (x, 0.0f, x, h);
        }

        if (hasToggles)
        {
            // The switch box is inset by a tenth of the height: at a height of 30, d is 3 and the
            // box is 23 square.
            const float d = (float) H * 0.1f;
            const bool on = i < (int) toggleStates.size() && toggleStates[(size_t) i];
            const juce::Rectangle<float> box (x + d, d, (float) H - 2.0f * d - 1.0f, (float) H - 2.0f * d - 1.0f);
            g.setColour (juce::Colour (on ? 0xff606060 : 0xff303030));
            g.fillRoundedRectangle (box, 5.4f);
            g.setColour (juce::Colour (0xff101010));
            g.drawRoundedRectangle (box, 5.4f, 2.0f);

            // The power symbol: an open ring and a stroke through its gap.
            const float r = (float) (int) ((float) H - 15.0f) * 0.5f;
            const float cx = (float) (W * i / n) + 8.0f + r, cy = r + 7.0f;
            juce::Path ring;
            // Angles run clockwise from the top, so an arc from 30 to 330 degrees leaves a gap of
            // 60 degrees at the top for the stroke.
            ring.addCentredArc (cx, cy, r, r, 0.0f, juce::MathConstants<float>::pi / 6.0f,
                                11.0f * juce::MathConstants<float>::pi / 6.0f, true);
            g.setColour (juce::Colour (on ? 0xff80b480 : 0xff783c3c));
            g.strokePath (ring, juce::PathStrokeType (2.0f));
            g.drawLine (x + (float) H * 0.5f, 6.0f, x + (float) H * 0.5f, 15.0f, 2.0f);
        }
    }

    if (font != nullptr)
        g.setFont (*font);

    for (int i = 0; i < n; ++i)
    {
        // Each label in the scheme's text colour unless it would be lost on its segment's face.
        const auto face = i == selectedIndex ? colours->accentColour : (i == hoverIndex ? colours->knobColour : colours->faceColour);
        const auto text = colours->textOn (face);
        g.setColour (enabled ? text : disabledColour (text));

        // The label keeps clear of the switch and of the next segment's separator.
        const int inset = hasToggles ? juce::roundToInt ((float) H * 0.12f) : 0;
        // With width 300, 3 segments, height 24 and switches, inset is 3: the label of segment 1
        // starts at 128 and is 68 wide, ending at 196, before the next segment at 200.
        const int left = W * i / n + 1 + (hasToggles ? H : 0) + inset;
        const int width = W / n - 2 - (hasToggles ? H : 0) - 2 * inset;
        // The empty check also keeps the modulo from dividing by zero.
        const auto label = items.isEmpty() ? juce::String() : items[i % items.size()];
        g.drawFittedText (label, left, 1, width, H - 2, juce::Justification::centred, 1);
    }
}
