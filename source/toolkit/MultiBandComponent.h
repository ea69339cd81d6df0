#pragma once

#include "toolkit/Colorable.h"

#include <functional>

/**
    Shows the two band-split frequencies of a multiband kind as draggable handles over band-edge
    curves; 20 Hz at the left edge, 20 kHz at the right, on a power-law scale. The handles keep at
    least 75 pixels apart and 15 pixels from the edges. Message thread.
*/
class MultiBandComponent : public Colorable
{
public:
    /** Least distance between the handles, and between a handle and an edge, in pixels. */
    static constexpr float minHandleDistance = 75.0f, minEdgeDistance = 15.0f;

    /** Side of a handle's square, in pixels. */
    static constexpr float handleSize = 15.0f;

    MultiBandComponent (const juce::String& name, std::shared_ptr<EventAggregator> aggregator);

    /** The split frequencies; the handles are placed from them at the first paint. */
    float lowSplitHz = 0.0f, highSplitHz = 0.0f;

    /** Run after every drag step; the owner reads lowSplitHz and highSplitHz. Must be set. */
    std::function<void()> onSplitChanged;

    /** Position (0 .. width) of a frequency in Hz, and back. */
    static float frequencyToX (float hz, float width) noexcept;
    static float xToFrequency (float x, float width) noexcept;

    void paint (juce::Graphics&) override;
    void drawHandle (juce::Graphics&, float x, bool highlighted);
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /** Handle centres (x) and drag state, for tests. */
    float getHandleX (int handle) const noexcept { return handle == 0 ? handle1.x : handle2.x; }
    bool isGrabbed (int handle) const noexcept { return handle == 0 ? handle1.grabbed : handle2.grabbed; }

    /** Places the handles from the frequencies if both are set and they are not placed yet. */
    void placeHandlesIfNeeded();

private:
    struct Handle
    {
        float x = 0.0f, y = 0.0f;
        bool grabbed = false;
    };

    bool contains (const Handle& handle, juce::Point<float> p) const noexcept;

    bool positionsSet = false;
    float curveWidth = 0.0f;
    Handle handle1, handle2;
};
