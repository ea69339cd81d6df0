/*
 * Checks the delivery rules of the event bus: order, nesting, global sends, and listeners that
 * come and go. The listeners of a test write to one shared log, so the log shows the order of
 * calls across listeners and buses. A listener may also run a reaction set by the test, which is
 * how events are sent and registrations changed from inside a delivery. The last argument of
 * sendEvent decides whether an event may pass while another is being delivered.
 */
#include "services/EventAggregator.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
    struct Delivery
    {
        // Used only for comparing addresses, never followed, so an entry may outlast its listener.
        const void* who;
        EventType type;
        int value;
    };

    /** A listener whose reaction to an event is set by the test. */
    struct TestListener : EventListener
    {
        TestListener (std::shared_ptr<EventAggregator> bus, std::vector<Delivery>& logToUse)
            : EventListener (std::move (bus)), log (logToUse) {}

        void receiveEvent (EventType type, int value) override
        {
            // Logged before the reaction runs, so an event comes ahead of those it sets off.
            log.push_back ({ this, type, value });

            if (onEvent)
                onEvent (type, value);
        }

        // A reference to the test's log, which has to outlive the listener.
        std::vector<Delivery>& log;
        std::function<void (EventType, int)> onEvent;
    };

    struct EventBusTest : ::testing::Test
    {
        std::shared_ptr<EventAggregator> bus = std::make_shared<EventAggregator> ("test bus");
        std::vector<Delivery> log;
    };
}

TEST_F (EventBusTest, EmptyNameIsReplaced)
{
    EXPECT_EQ (EventAggregator ("").getDebugName(), "no debug name");
    EXPECT_EQ (bus->getDebugName(), "test bus");
}

TEST_F (EventBusTest, DeliversInRegistrationOrderOncePerRegisteredType)
{
    TestListener a (bus, log), b (bus, log);
    bus->registerForEvent (colorsChanged, &a);
    bus->registerForEvent (colorsChanged, &a); // duplicate: ignored
    bus->registerForEvent (parameterChanged, &a);
    bus->registerForEvent (colorsChanged, &b);

    bus->sendEvent (colorsChanged, 1, false);
    bus->sendEvent (parameterChanged, 7, true);
    bus->sendEvent (logoClicked, 3, false); // nobody registered

    // Two deliveries of colorsChanged and one of parameterChanged. The duplicate registration of a
    // would have made it four.
    ASSERT_EQ (log.size(), 3u);
    EXPECT_EQ (log[0].who, &a);
    EXPECT_EQ (log[1].who, &b);
    EXPECT_EQ (log[2].who, &a);
    EXPECT_EQ (log[2].type, parameterChanged);
    EXPECT_EQ (log[2].value, 7);
}

TEST_F (EventBusTest, PlainEventFromInsideADeliveryIsDropped)
{
    TestListener outer (bus, log), inner (bus, log);
    bus->registerForEvent (colorsChanged, &outer);
    bus->registerForEvent (logoClicked, &inner);
    // Sent without leave to nest, so it is dropped for good and not kept for later.
    outer.onEvent = [this] (EventType, int) { bus->sendEvent (logoClicked, 1, false); };

    bus->sendEvent (colorsChanged, 1, false);

    ASSERT_EQ (log.size(), 1u);
    EXPECT_EQ (log[0].who, &outer);

    bus->sendEvent (logoClicked, 2, false); // the counter went back to zero
    ASSERT_EQ (log.size(), 2u);
    EXPECT_EQ (log[1].value, 2);
}

TEST_F (EventBusTest, NestedEventsGetThroughThreeLevelsDeep)
{
    TestListener listener (bus, log);
    bus->registerForEvent (parameterChanged, &listener);
    // Each delivery sends the next value, so only the bus's own limit ends the recursion: 0 to 3
    // are logged and the send of 4 is refused.
    listener.onEvent = [this] (EventType, int value) { bus->sendEvent (parameterChanged, value + 1, true); };

    bus->sendEvent (parameterChanged, 0, true);

    // The first delivery and three nested ones; the fifth is refused.
    ASSERT_EQ (log.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (log[(size_t) i].value, i);
}

TEST_F (EventBusTest, GlobalSendReachesEveryBusWithValueZero)
{
    auto other = std::make_shared<EventAggregator> ("other");
    TestListener a (bus, log), b (other, log);
    bus->registerForEvent (sampleRateChanged, &a);
    other->registerForEvent (sampleRateChanged, &b);

    // The 5 is not passed on: both listeners receive 0.
    EventAggregator::sendGlobalEvent (sampleRateChanged, 5);

    ASSERT_EQ (log.size(), 2u);
    EXPECT_EQ (log[0].value, 0);
    EXPECT_EQ (log[1].value, 0);

    other.reset(); // b still holds it: the bus outlives its listeners
    EventAggregator::sendGlobalEvent (sampleRateChanged, 0);
    EXPECT_EQ (log.size(), 4u);
}

TEST_F (EventBusTest, GlobalSendIsDroppedWhileAnotherThreadHoldsTheGlobalLock)
{
    TestListener a (bus, log);
    bus->registerForEvent (sampleRateChanged, &a);

    // These only keep the two threads in step; the lock under test is the global one taken in the
    // holder thread.
    std::mutex m;
    std::condition_variable cv;
    bool held = false, release = false;

    std::thread holder ([&]
    {
        // The mutex is recursive, so it has to be held by another thread: the test's own thread
        // could simply lock it again.
        const std::lock_guard<std::recursive_mutex> global (EventAggregator::getGlobalEventLock());
        std::unique_lock<std::mutex> lock (m);
        held = true;
        cv.notify_all();
        // Waiting gives up m but keeps the global lock, which lets the test thread go on while the
        // lock stays taken.
        cv.wait (lock, [&] { return release; });
    });

    {
        // Without this wait the send could come before the holder has the lock, and would be
        // delivered.
        std::unique_lock<std::mutex> lock (m);
        cv.wait (lock, [&] { return held; });
    }

    // Has to return at once. If it waited for the lock the test would hang, as the holder is
    // released only further down.
    EventAggregator::sendGlobalEvent (sampleRateChanged, 0);
    EXPECT_TRUE (log.empty());

    {
        const std::lock_guard<std::mutex> lock (m);
        release = true;
    }
    cv.notify_all();
    holder.join();
}

TEST_F (EventBusTest, DestroyedListenerIsNeverCalled)
{
    auto doomed = std::make_unique<TestListener> (bus, log);
    TestListener survivor (bus, log);
    bus->registerForEvent (colorsChanged, doomed.get());
    bus->registerForEvent (parameterChanged, doomed.get());
    bus->registerForEvent (colorsChanged, &survivor);

    // Destruction removes both registrations of the listener, leaving the survivor's one.
    doomed.reset();
    EXPECT_EQ (bus->getNumRegistrations(), 1u);

    bus->sendEvent (colorsChanged, 1, false);
    ASSERT_EQ (log.size(), 1u);
    EXPECT_EQ (log[0].who, &survivor);

    // Deregistering what is not registered, or null, is harmless.
    const std::lock_guard<std::recursive_mutex> lock (EventAggregator::getEventLock());
    bus->deRegisterListener2 (&survivor);
    // The second call finds nothing to remove. The event lock is held around these direct calls,
    // as in the next test.
    bus->deRegisterListener2 (&survivor);
    bus->deRegisterListener2 (nullptr);
    EXPECT_EQ (bus->getNumRegistrations(), 0u);
}

TEST_F (EventBusTest, WalkSurvivesRegistrationChangesDuringDelivery)
{
    TestListener first (bus, log), second (bus, log), third (bus, log);
    auto removedAhead = std::make_unique<TestListener> (bus, log);
    auto added = std::make_unique<TestListener> (bus, log);

    // The order matters: when the second listener reacts, one entry lies behind the walk and two
    // ahead of it.
    bus->registerForEvent (parameterChanged, &first);
    bus->registerForEvent (parameterChanged, &second);
    bus->registerForEvent (parameterChanged, removedAhead.get());
    bus->registerForEvent (parameterChanged, &third);

    // The second receiver deletes the first (behind the walk) and one ahead of it, and adds a new one.
    second.onEvent = [&] (EventType, int)
    {
        const std::lock_guard<std::recursive_mutex> lock (EventAggregator::getEventLock());
        // Removing an entry behind the walk moves the later ones up, and a walk that kept its bare
        // position would then skip a listener.
        bus->deRegisterListener2 (&first);
        removedAhead.reset();
        bus->registerForEvent (parameterChanged, added.get());
    };

    bus->sendEvent (parameterChanged, 1, true);

    std::vector<const void*> order;
    for (auto& d : log)
        order.push_back (d.who);

    // The first was called before its removal, the one removed ahead never is, and the newly added
    // one is still reached in the same walk.
    const std::vector<const void*> expected { &first, &second, &third, added.get() };
    EXPECT_EQ (order, expected);
}
