/*
 * Shows two band-split frequencies as draggable handles on a warped frequency axis, with curves
 * for the band edges. The handles are placed from the frequencies at the first paint or press that
 * finds both non-zero. While positionsSet holds, the handles lead: a drag limits their positions,
 * converts them back to frequencies and then calls onSplitChanged.
 */
#include "MultiBandComponent.h"

#include <cmath>

MultiBandComponent::MultiBandComponent (const juce::String& name, std::shared_ptr<EventAggregator> aggregatorToUse)
    : Colorable (name, std::move (aggregatorToUse))
{
}

float MultiBandComponent::frequencyToX (float hz, float width) noexcept
{
    // The exponent 2/7 inverts the 3.5 used in xToFrequency, which puts about 1786 Hz at
    // mid-width. Frequencies below 20 Hz land at 0, as a negative base would give NaN.
    return width * std::pow (juce::jmax (0.0f, (hz - 20.0f) / 19980.0f), 2.0f / 7.0f);
}

float MultiBandComponent::xToFrequency (float x, float width) noexcept
{
    return 20.0f + 19980.0f * std::pow (juce::jmax (0.0f, x / width), 3.5f);
}

void MultiBandComponent::placeHandlesIfNeeded()
{
    // A frequency of 0 counts as not yet set, so placement waits for both.
    if (positionsSet || lowSplitHz == 0.0f || highSplitHz == 0.0f)
        return;

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    handle1 = { frequencyToX (lowSplitHz, w), h * 0.5f, false };
    handle2 = { frequencyToX (highSplitHz, w), h * 0.5f, false };
    positionsSet = true;
}

void MultiBandComponent::paint (juce::Graphics& g)
{
    placeHandlesIfNeeded();

    const auto* colours = getColors();
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    curveWidth = w * 0.1f;
    const float c = curveWidth;
    const float x1 = handle1.x, x2 = handle2.x;
    const float m = (x1 + x2) / 2.0f;

    // Runs along the top, then bends down to the bottom edge; the shared control point makes the
    // bend tight. With w = 400, c is 40: the curves around x1 leave the top at x1 - 40 and x1 + 40
    // and end at x1 + 20 and x1 - 20, crossing at the split.
    const auto edge = [h] (float startX, float cornerX, float curveX, float endX)
    {
        juce::Path p;
        p.startNewSubPath (startX, 1.0f);
        p.lineTo (cornerX, 1.0f);
        p.cubicTo (curveX, 1.0f, curveX, 1.0f, endX, h);
        return p;
    };

    g.setColour (colours->highlightColour);
    const juce::PathStrokeType stroke (2.0f);
    g.strokePath (edge (0.0f, x1 - c, x1, x1 + c * 0.5f), stroke);
    g.strokePath (edge (m, x1 + c, x1, x1 - c * 0.5f), stroke);
    g.strokePath (edge (m, x2 - c, x2, x2 + c * 0.5f), stroke);
    g.strokePath (edge (w, x2 + c, x2, x2 - c * 0.5f), stroke);

    g.fillRect ((int) x1, 0, 1, getHeight());
    g.fillRect ((int) x2, 0, 1, getHeight());

    drawHandle (g, x1, handle1.grabbed);
    drawHandle (g, x2, handle2.grabbed);
}

void MultiBandComponent::drawHandle (juce::Graphics& g, float x, bool highlighted)
{
    const auto* colours = getColors();
    const juce::Rectangle<float> square (x - handleSize / 2.0f, (float) (getHeight() / 2) - handleSize / 2.0f,
                                         handleSize, handleSize);
    g.setColour (highlighted ? colours->accentColour : colours->knobColour);
    g.fillRoundedRectangle (square, 2.0f);
    g.setColour (colours->highlightColour);
    g.drawRoundedRectangle (square, 2.0f, 1.0f);
}

bool MultiBandComponent::contains (const Handle& handle, juce::Point<float> p) const noexcept
{
    // Uses the same integer half height as drawHandle, so the hit area matches the drawn square,
    // borders excluded.
    const float top = (float) (getHeight() / 2) - handleSize / 2.0f;
    const float left = handle.x - handleSize / 2.0f;
    return p.x > left && p.x < left + handleSize && p.y > top && p.y < top + handleSize;
}

void MultiBandComponent::mouseDown (const juce::MouseEvent& e)
{
    placeHandlesIfNeeded();
    handle1.grabbed = contains (handle1, e.position);
    handle2.grabbed = contains (handle2, e.position);
    repaint();
}

void MultiBandComponent::mouseDrag (const juce::MouseEvent& e)
{
    const auto w = (float) getWidth();
    // Both positions are taken before either moves, so with both handles grabbed each is limited
    // by where the other was.
    const float before1 = handle1.x, before2 = handle2.x;

    // The edge limit is applied last and therefore wins when both distances cannot be kept.
    if (handle1.grabbed)
        handle1.x = juce::jmax (minEdgeDistance, juce::jmin (e.position.x, before2 - minHandleDistance));

    if (handle2.grabbed)
        handle2.x = juce::jmin (w - minEdgeDistance, juce::jmax (e.position.x, before1 + minHandleDistance));

    if (! (handle1.grabbed || handle2.grabbed))
        return;

    // Written before the callback, so that onSplitChanged can read the new values.
    lowSplitHz = xToFrequency (handle1.x, w);
    highSplitHz = xToFrequency (handle2.x, w);

    if (onSplitChanged)
        onSplitChanged();

    repaint();
}

void MultiBandComponent::mouseUp (const juce::MouseEvent&)
{
    handle1.grabbed = false;
    handle2.grabbed = false;
    repaint();
}
