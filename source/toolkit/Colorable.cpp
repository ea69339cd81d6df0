/*
 * Links controls to colour events on the bus and drives animated components from one shared timer.
 * A colour event repaints directly on the message thread and elsewhere leaves a flag for
 * safeRepaintIfNeedRepaint. The timer asks each listed component to repaint, flushes the affected
 * windows within the same tick, and changes its own rate depending on whether anything moved.
 */
#include "Colorable.h"

#include "toolkit/VelquinLookAndFeel.h"

#include <algorithm>

Colorable::Colorable (const juce::String& name, std::shared_ptr<EventAggregator> aggregatorToUse)
    : juce::Component (name),
      EventListener (std::move (aggregatorToUse), name.toStdString())
{
    if (aggregator != nullptr)
        aggregator->registerForEvent (colorsChanged, this);
}

Colorable::~Colorable()
{
    stopListening();
}

const ColorSet* Colorable::getColors()
{
    if (colourCache != nullptr)
        return colourCache;

    if (auto* velquin = dynamic_cast<VelquinLookAndFeel*> (&getLookAndFeel()))
    {
        // The cache points into the look-and-feel's own set, so changes made there show up without
        // a new lookup; the look-and-feel must outlive its use here.
        colourCache = &velquin->getColorSet();
        return colourCache;
    }

    // Value 0 is ignored by Colorable::receiveEvent, so asking from within a paint does not set
    // off repaints. This call still returns the standard set; nothing is cached, so the next call
    // looks again.
    if (aggregator != nullptr)
        EventAggregator::sendGlobalEvent (colorsChanged, 0);

    static const ColorSet standard;
    return &standard;
}

void Colorable::receiveEvent (EventType type, int value)
{
    if (type == colorsChanged && value > 0)
        safeRepaint();
}

void Colorable::safeRepaint()
{
    // Cleared before repainting, so a request that another thread makes after this point stays
    // marked.
    needRepaint = false;
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();

    if (manager == nullptr)
        return;

    if (manager->isThisTheMessageThread() || manager->currentThreadHasLockedMessageManager())
        repaint();
    else
        needRepaint = true;
}

void Colorable::safeRepaintIfNeedRepaint()
{
    if (needRepaint.load())
        safeRepaint();
}

//==================================================================================================
ComponentRepaintTimer::~ComponentRepaintTimer()
{
    stopTimer();
    const std::lock_guard<std::recursive_mutex> scope (lock);
    components.clear();
}

void ComponentRepaintTimer::addComponent (juce::Component* component)
{
    const std::lock_guard<std::recursive_mutex> scope (lock);

    if (component != nullptr && std::find (components.begin(), components.end(), component) == components.end())
        components.push_back (component);

    // Set even for a duplicate: the next tick then counts as a change and brings a resting timer
    // back to its active rate.
    wakeUp = true;
}

void ComponentRepaintTimer::startAnimating (int periodMs)
{
    activePeriodMs = periodMs;
    quietTicks = 0;
    startTimer (periodMs);
}

void ComponentRepaintTimer::removeComponent (juce::Component* component)
{
    if (component == nullptr)
        return;

    const std::lock_guard<std::recursive_mutex> scope (lock);
    components.erase (std::remove (components.begin(), components.end(), component), components.end());
}

bool ComponentRepaintTimer::contains (juce::Component* component) const
{
    const std::lock_guard<std::recursive_mutex> scope (lock);
    return std::find (components.begin(), components.end(), component) != components.end();
}

int ComponentRepaintTimer::periodForBlockSize (int maxExpectedBlockSize) noexcept
{
    if (maxExpectedBlockSize < 256)
        return 25;

    if (maxExpectedBlockSize < 512)
        return 33;

    if (maxExpectedBlockSize < 2048)
        return 50;

    return 66;
}

void ComponentRepaintTimer::timerCallback()
{
    // The lock is recursive because painting inside this tick can call removeComponent on the same
    // thread, as the logo does.
    const std::lock_guard<std::recursive_mutex> scope (lock);
    bool changed = wakeUp.exchange (false);

    // Index walk: a repaint may remove components (the logo leaves when its animation ends).
    for (size_t i = 0; i < components.size(); ++i)
    {
        auto* component = components[i];

        if (auto* animated = dynamic_cast<AnimatedComponent*> (component))
        {
            // The call comes first in the expression; the other way round, || would skip it once
            // an earlier component had changed.
            changed = animated->repaintChangedArea() || changed;
        }
        else
        {
            component->repaint();
            changed = true;
        }
    }

    // At rest, tick slowly; at the first change, back to the animation's own rate.
    if (changed)
    {
        // Paint within this tick: the window would otherwise wake again moments later to do it.
        juce::ComponentPeer* flushed = nullptr;

        for (size_t i = 0; i < components.size(); ++i)
            if (auto* peer = components[i]->getPeer(); peer != nullptr && peer != flushed)
            {
                peer->performAnyPendingRepaintsNow();
                // Neighbours in the list that share a window flush it once.
                flushed = peer;
            }

        quietTicks = 0;

        if (getTimerInterval() != activePeriodMs)
            startTimer (activePeriodMs);
    }
    else if (++quietTicks >= ticksBeforeResting && getTimerInterval() != restingPeriodMs)
    {
        // With a 50 ms period, 20 quiet ticks take one second. The interval check keeps later
        // quiet ticks from restarting the timer and shifting its phase.
        startTimer (restingPeriodMs);
    }
}
