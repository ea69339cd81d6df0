#pragma once

#include "toolkit/EventLoopTimer.h"
#include "toolkit/ColorSet.h"
#include "services/EventAggregator.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

/**
    Base of every custom control: a component that draws with the colour set of its look-and-feel,
    repaints when the colours change (event 1010 with a value above 0) and can ask for a repaint from
    any thread.

    Threads: the component itself is the message thread's. receiveEvent and safeRepaint may run on
    any thread (bus deliveries run on the sender's); off the message thread they only set
    needRepaint, which the page's timer turns into a repaint.
*/
class Colorable : public juce::Component,
                  public juce::SettableTooltipClient,
                  public EventListener
{
public:
    /** Names the component, keeps the bus and registers for colorsChanged (1010). */
    Colorable (const juce::String& name, std::shared_ptr<EventAggregator> aggregator);

    /** Deregisters from the bus before any part is torn down. */
    ~Colorable() override;

    /** The colours to draw with: the look-and-feel's set when it is a VelquinLookAndFeel (cached
        once found), else the standard colours, after announcing 1010 (value 0) on every bus so that
        an editor can hand over its look-and-feel. Message thread. */
    virtual const ColorSet* getColors();

    /** Repaints on colorsChanged with a value above 0; ignores everything else. Any thread. */
    void receiveEvent (EventType type, int value) override;

    /** Repaints now when called on the message thread (or with the message manager locked);
        otherwise marks the component for the next safeRepaintIfNeedRepaint. Any thread. */
    virtual void safeRepaint();

    /** Repaints if a repaint was asked for from another thread. Message thread. */
    virtual void safeRepaintIfNeedRepaint();

    /** True while a repaint asked for from another thread is outstanding. Any thread. */
    bool needsRepaint() const noexcept { return needRepaint.load(); }

protected:
    /** Written by any thread that asks for a repaint, cleared on the message thread. */
    std::atomic<bool> needRepaint { false };

private:
    const ColorSet* colourCache = nullptr; // message thread only
};

/**
    A component that knows what of it changed since it was last painted: the repaint timer asks it
    to repaint just that (or nothing), instead of repainting it whole on every tick.
*/
class AnimatedComponent
{
public:
    virtual ~AnimatedComponent() = default;

    /** Repaints what changed since the last paint, if anything; returns whether it did. Message thread. */
    virtual bool repaintChangedArea() = 0;
};

/**
    Repaints a list of animated components at a steady rate, ticking on the message thread's own
    event loop (EventLoopTimer), so a frame wakes no other thread. Components may be added and removed
    from any thread, also from inside a tick; the list is guarded by its own lock. An
    AnimatedComponent (the read-out, the displays) repaints only what changed,
    so an editor at rest repaints nothing. While nothing has changed for a while the timer ticks
    slowly (every 100 ms), and it goes back to its own rate as soon as something does.

    Always held through std::shared_ptr; the owner starts it with startTimer.
*/
class ComponentRepaintTimer : public EventLoopTimer
{
public:
    ComponentRepaintTimer() = default;

    /** Stops the timer and forgets every component. */
    ~ComponentRepaintTimer() override;

    /** Adds a component (null and duplicates are ignored). Any thread. */
    void addComponent (juce::Component* component);

    /** Removes every occurrence of a component (null is ignored). Any thread. */
    void removeComponent (juce::Component* component);

    /** True when the component is in the list. Any thread. */
    bool contains (juce::Component* component) const;

    /** The tick period for a host's largest expected block: 25, 33, 50 or 66 ms. */
    static int periodForBlockSize (int maxExpectedBlockSize) noexcept;

    /** Starts ticking every periodMs while anything moves. Message thread. */
    void startAnimating (int periodMs);

    /** The period ticks use while nothing changes. */
    static constexpr int restingPeriodMs = 100;

    /** Ticks without a change before the timer rests. */
    static constexpr int ticksBeforeResting = 20;

    /** Repaints the listed components and, when anything changed, paints their windows at once.
        Message thread. */
    void timerCallback() override;

private:
    mutable std::recursive_mutex lock;
    std::vector<juce::Component*> components;
    int activePeriodMs = 50;
    int quietTicks = 0;
    std::atomic<bool> wakeUp { false }; // set by addComponent on any thread
};
