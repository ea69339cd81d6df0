#pragma once

#include "toolkit/Colorable.h"

#include <memory>

/**
    The product's logo: the name, the maker and the version. A click squashes it and it springs
    back when released; a right-click or a click with a modifier key sets it wobbling until the
    wobble dies out; dragging up or down tilts it. It animates through the page's repaint timer and
    leaves the timer once it is at rest.

    Message thread, except receiveEvent (any thread), which only marks the picture for redrawing.
*/
class LogoComponent : public Colorable
{
public:
    LogoComponent (const juce::String& name, std::shared_ptr<EventAggregator> aggregator,
                   std::shared_ptr<ComponentRepaintTimer> repaintTimer,
                   std::shared_ptr<juce::Font> smallFont, std::shared_ptr<juce::Font> largeFont);
    ~LogoComponent() override;

    /** Any event marks the picture for redrawing (the colours may have changed). Any thread. */
    void receiveEvent (EventType type, int value) override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    /** The version line: "version " and the version string cut before its last ".". */
    static juce::String versionLine (const juce::String& version);

    /** Runs one animation step; returns true when the logo has come to rest. Message thread. */
    bool stepAnimation();

    double getScale() const noexcept { return scale; }
    double getAngle() const noexcept { return angle; }
    double getWobbleEnergy() const noexcept { return wobbleEnergy; }
    bool isWobbling() const noexcept { return wobbleMode; }

private:
    void renderPicture();

    double wobblePhase1 = 0.0, wobblePhase2 = 0.0;
    double wobbleEnergy = 0.0;
    bool wobbleMode = false;
    double angle = 0.0;
    std::atomic<bool> redrawRequest { true }; // set by any thread, cleared on the message thread
    juce::Image picture;
    double scale = 1.0;
    std::shared_ptr<ComponentRepaintTimer> repaintTimer;
    std::shared_ptr<juce::Font> smallFont, largeFont;
    int lastDragOffset = 0;
};
