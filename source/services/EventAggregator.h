#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

/** Events carried by the bus. Each is delivered with one int value. */
enum EventType
{
    parameterChanged = 1000,      ///< value: index of the parameter that was set
    choiceChanged = 1001,         ///< value: the choice's parameter index
    colorsChanged = 1010,         ///< 1: colours may have changed, repaint; 0: informational
    logoClicked = 1015,           ///< value: the logo's event value
    sampleRateChanged = 1017,     ///< value: 0
    newerVersionAvailable = 1021, ///< value: 0
    guiSizeChosen = 1022          ///< value: editor size in percent
};

class EventListener;

/**
    A synchronous, in-process event bus: sendEvent calls every receiver registered for the event on
    the sender's thread before it returns.

    One lock (eventLock) guards the registrations and the deliveries of every aggregator in the
    process; a nesting counter shared by all of them decides which events sent from inside a
    delivery get through. A process-wide list of aggregators lets sendGlobalEvent reach every
    plug-in instance in the host process.

    Always held through std::shared_ptr; listeners keep a reference so the bus outlives them.
*/
class EventAggregator
{
public:
    /** Creates a bus and adds it to the process-wide list. An empty name becomes "no debug name". */
    explicit EventAggregator (std::string debugName);

    /** Removes the bus from the process-wide list. */
    ~EventAggregator();

    EventAggregator (const EventAggregator&) = delete;
    EventAggregator& operator= (const EventAggregator&) = delete;

    /** Delivers an event to every listener registered for its type, in registration order.
        A plain event (allowNested false) is dropped while any delivery is in progress; a nested one
        is delivered up to three levels deep inside other deliveries. Any thread; blocks on eventLock. */
    void sendEvent (EventType type, int value, bool allowNested);

    /** Sends the event with value 0 (the value argument is not forwarded) and allowNested false on
        every bus in the process. Dropped when another thread is creating or destroying a bus. */
    static void sendGlobalEvent (EventType type, int value);

    /** Registers a listener for one type; a repeated (listener, type) pair is ignored. */
    void registerForEvent (EventType type, EventListener* listener);

    /** Removes every registration of the listener, whatever its type; null is ignored.
        Callers hold eventLock (see getEventLock). */
    void deRegisterListener2 (EventListener* listener);

    /** The name given at construction, for debugging. */
    const std::string& getDebugName() const noexcept { return debugName; }

    /** Number of registrations, for diagnostics and tests. */
    size_t getNumRegistrations() const;

    /** The process-wide lock guarding all registrations and deliveries. Recursive. */
    static std::recursive_mutex& getEventLock();

    /** The process-wide lock guarding the list of buses. Recursive; taken before eventLock. */
    static std::recursive_mutex& getGlobalEventLock();

private:
    static constexpr int maxDeliveriesInProgress = 4;

    std::string debugName;
    std::vector<std::pair<EventListener*, EventType>> listeners;

    // Positions of the walks in progress on this bus, so that removals behind a walk's position
    // move it back and no entry is skipped. At most maxDeliveriesInProgress walks run at once.
    std::array<size_t*, maxDeliveriesInProgress> walkPositions {};
    int numWalks = 0;
};

/**
    Base class of every receiver of bus events. Deregisters itself from its bus when destroyed.
    Classes that are also components deregister in their own destructor first, before any of their
    parts is torn down, so that no event reaches a half-destroyed object.
*/
class EventListener
{
public:
    /** Keeps a reference to the bus this listener registers with. */
    explicit EventListener (std::shared_ptr<EventAggregator> aggregatorToUse, std::string debugNameToUse = {});

    /** Deregisters from the bus under eventLock, then releases the bus. */
    virtual ~EventListener();

    /** Called, on the sender's thread with eventLock held, for every event registered for. */
    virtual void receiveEvent (EventType type, int value) = 0;

protected:
    /** Deregisters from the bus under eventLock; afterwards no event reaches this listener. Classes
        that are also components call it first thing in their destructor. The bus is kept. */
    void stopListening();

    std::string debugName;
    std::shared_ptr<EventAggregator> aggregator;
};
