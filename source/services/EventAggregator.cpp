#include "EventAggregator.h"

#include <algorithm>

namespace
{
    // Built on first use, so they exist before any aggregator whatever the order of static set-up.
    std::vector<EventAggregator*>& globalAggregators()
    {
        static std::vector<EventAggregator*> list;
        return list;
    }

    // Number of deliveries in progress on all buses; read and written only under eventLock.
    int recursiveLockout = 0;
}

std::recursive_mutex& EventAggregator::getEventLock()
{
    static std::recursive_mutex eventLock;
    return eventLock;
}

std::recursive_mutex& EventAggregator::getGlobalEventLock()
{
    static std::recursive_mutex globalEventLock;
    return globalEventLock;
}

EventAggregator::EventAggregator (std::string name)
    : debugName (name.empty() ? std::string ("no debug name") : std::move (name))
{
    // The lists live in function statics: make sure they are built before they are needed below.
    getEventLock();

    // The nesting count is not reset here: it belongs to the deliveries in progress, which another
    // thread may be running while this bus is made.
    const std::lock_guard<std::recursive_mutex> global (getGlobalEventLock());
    globalAggregators().push_back (this);
}

EventAggregator::~EventAggregator()
{
    const std::lock_guard<std::recursive_mutex> global (getGlobalEventLock());
    const std::lock_guard<std::recursive_mutex> events (getEventLock());
    auto& list = globalAggregators();
    list.erase (std::remove (list.begin(), list.end(), this), list.end());
}

void EventAggregator::sendEvent (EventType type, int value, bool allowNested)
{
    const std::lock_guard<std::recursive_mutex> lock (getEventLock());

    if ((! allowNested && recursiveLockout > 0) || (allowNested && recursiveLockout > 3))
        return;

    ++recursiveLockout;

    size_t position = 0;
    walkPositions[(size_t) numWalks++] = &position;

    // The length is read again after every call: receivers may register or deregister listeners,
    // and registrations appended during the walk are visited in the same walk.
    while (position < listeners.size())
    {
        const auto entry = listeners[position++];

        if (entry.second == type)
            entry.first->receiveEvent (type, value);
    }

    --numWalks;
    --recursiveLockout;
}

void EventAggregator::sendGlobalEvent (EventType type, int /*value*/)
{
    auto& globalLock = getGlobalEventLock();

    // A global send may come from inside a delivery (holding eventLock) while another thread that
    // creates or destroys a bus holds globalEventLock and waits for eventLock: waiting here could
    // deadlock, so the event is dropped instead.
    if (! globalLock.try_lock())
        return;

    const std::lock_guard<std::recursive_mutex> lock (globalLock, std::adopt_lock);
    auto& list = globalAggregators();

    for (size_t i = 0; i < list.size(); ++i)
        list[i]->sendEvent (type, 0, false);
}

void EventAggregator::registerForEvent (EventType type, EventListener* listener)
{
    const std::lock_guard<std::recursive_mutex> lock (getEventLock());

    const auto entry = std::make_pair (listener, type);

    if (std::find (listeners.begin(), listeners.end(), entry) == listeners.end())
        listeners.push_back (entry);
}

void EventAggregator::deRegisterListener2 (EventListener* listener)
{
    if (listener == nullptr)
        return;

    for (size_t i = listeners.size(); i-- > 0;)
    {
        if (listeners[i].first != listener)
            continue;

        listeners.erase (listeners.begin() + (std::ptrdiff_t) i);

        // A walk that has passed this entry moves back by one, so it neither skips the next entry
        // nor visits one twice.
        for (int w = 0; w < numWalks; ++w)
            if (i < *walkPositions[(size_t) w])
                --*walkPositions[(size_t) w];
    }
}

size_t EventAggregator::getNumRegistrations() const
{
    const std::lock_guard<std::recursive_mutex> lock (getEventLock());
    return listeners.size();
}

EventListener::EventListener (std::shared_ptr<EventAggregator> aggregatorToUse, std::string debugNameToUse)
    : debugName (std::move (debugNameToUse)), aggregator (std::move (aggregatorToUse))
{
}

void EventListener::stopListening()
{
    if (aggregator != nullptr)
    {
        const std::lock_guard<std::recursive_mutex> lock (EventAggregator::getEventLock());
        aggregator->deRegisterListener2 (this);
    }
}

EventListener::~EventListener()
{
    stopListening();
    aggregator.reset();
}
