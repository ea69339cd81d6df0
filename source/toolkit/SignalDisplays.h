#pragma once

#include "toolkit/Colorable.h"

#include <functional>
#include <memory>
#include <mutex>

/**
    Beneath the oscilloscope: an optional background, an eighth-note style grid and the envelope's
    play position as a bright marker with a short trail. Accepts drags so that drops over the
    oscilloscope area do nothing. Message thread.
*/
class EnvelopePositionShower : public juce::Component,
                               public juce::DragAndDropTarget,
                               public AnimatedComponent
{
public:
    explicit EnvelopePositionShower (std::function<float()> positionSource = {});

    bool drawBackground = false;
    bool drawGrid = false;

    /** Current play position, 0 to 1 (held within that range). Must be set before painting. */
    std::function<float()> positionSource;

    /** Makes a component this shower's child and owner (deleted with it). */
    void setOwnedChild (std::unique_ptr<juce::Component> child);
    juce::Component* getOwnedChild() const noexcept { return ownedChild.get(); }

    void paint (juce::Graphics&) override;

    /** Moves the marker to the source's position when that moved by a pixel or more, repainting
        its old and new place; paints in between draw it where it stands. */
    bool repaintChangedArea() override;

    bool isInterestedInDragSource (const SourceDetails&) override { return true; }
    void itemDragEnter (const SourceDetails&) override {}
    void itemDropped (const SourceDetails&) override {}

private:
    /** The marker's pixel column for a position. */
    int markerX (float position) const noexcept;

    /** The source's position, held within 0 to 1 (0 without a source). */
    float livePosition() const;

    std::unique_ptr<juce::Component> ownedChild;
    float shownPosition = -1.0f; // where paints draw the marker; below 0 until the first paint
};

/**
    Base of the shape previews: draws a curve of one sample per pixel column (0 at the bottom, 1 at
    the top) over a dim panel. The samples are read only under the owner's data lock, taken without
    waiting: when another thread holds it, the last picture is drawn and the paint tried again.
    Message thread.
*/
class SmallWaveShower : public Colorable
{
public:
    SmallWaveShower (const juce::String& name, std::shared_ptr<EventAggregator> aggregator, std::recursive_mutex* dataLock);

    /** The samples to draw, at least one per pixel column, or null when there are none yet.
        Called with the data lock held. */
    virtual const float* getSoundPointer() = 0;

    void paint (juce::Graphics&) override;
    void resized() override { needsNewPicture = true; }

protected:
    std::recursive_mutex* dataLock;

private:
    juce::Image picture;
    bool needsNewPicture = true;
};

/**
    Shows an edge strip of another component, as wide as this one: the spline editor's margins
    mirror its edges. Message thread.
*/
class ComponentReflector : public juce::Component,
                           private juce::AsyncUpdater
{
public:
    ComponentReflector (juce::Component* source, bool fromLeftEdge);
    ~ComponentReflector() override;

    /** Called from the source's paint: the reflection repaints once that paint is over. (A repaint
        asked for in the middle of a paint is lost when the page is buffered to an image.) */
    void sourcePainted() { triggerAsyncUpdate(); }

    /** Set on the source component while it is painted for the reflection. */
    static constexpr const char* reflectingProperty = "reflecting";

    bool fromLeftEdge = true;
    juce::Component* sourceComponent = nullptr;

    void paint (juce::Graphics&) override;

private:
    void handleAsyncUpdate() override { repaint(); }

    juce::Image snapshot;
};
