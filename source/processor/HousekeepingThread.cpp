#include "HousekeepingThread.h"

#include <mutex>
#include <vector>

//==================================================================================================
/** One instance as the process's thread sees it. */
struct HousekeepingThread::Client
{
    Client (std::function<bool()> has, std::function<void()> work, const std::atomic<juce::uint32>& blocks)
        : hasWork (std::move (has)), doWork (std::move (work)), audioBlocks (blocks)
    {
    }

    bool runNow()
    {
        const juce::ScopedLock scope (workLock);

        if (removed || ! hasWork())
            return false;

        doWork();
        return true;
    }

    /** Does any pending work and returns whether the instance counts as running (its audio ran,
        or it had work, within the last lingerMs). The process's thread only. */
    bool serve()
    {
        const juce::ScopedLock scope (workLock);

        if (removed)
            return false;

        const bool worked = hasWork();

        if (worked)
            doWork();

        // Asked for (a host preparing to play asks first), working, or playing: the audio thread
        // may leave work behind any moment.
        const bool asked = wasAsked.exchange (false);
        const auto blocks = audioBlocks.load (std::memory_order_relaxed);

        if (worked || asked || blocks != lastSeenBlocks)
            runningPolls = lingerMs / activeIntervalMs;
        else if (runningPolls > 0)
            --runningPolls;

        lastSeenBlocks = blocks;
        return runningPolls > 0;
    }

    const std::function<bool()> hasWork;
    const std::function<void()> doWork;
    const std::atomic<juce::uint32>& audioBlocks; // the instance's counter; read only while not removed

    std::atomic<bool> wasAsked { false }; // set by wake() on any non-audio thread
    juce::CriticalSection workLock;  // held while hasWork or doWork runs
    bool removed = false;            // set under workLock by the instance's destructor
    juce::uint32 lastSeenBlocks = 0; // the process's thread only
    int runningPolls = 0;            // the process's thread only
};

//==================================================================================================
/** The process's housekeeping thread and the instances it serves. */
class HousekeepingThread::Service : private juce::Thread
{
public:
    Service() : juce::Thread ("Housekeeping")
    {
        startThread (juce::Thread::Priority::low);
    }

    ~Service() override
    {
        signalThreadShouldExit();
        event.signal();
        stopThread (4000);
    }

    /** Any thread but the audio thread. */
    void add (std::shared_ptr<Client> client)
    {
        {
            const juce::ScopedLock scope (clientsLock);
            clients.push_back (std::move (client));
        }

        event.signal();
    }

    /** Any thread but the audio thread; the thread may still hold the client for one more round,
        in which it finds it removed. */
    void remove (const Client* client)
    {
        const juce::ScopedLock scope (clientsLock);

        for (auto it = clients.begin(); it != clients.end(); ++it)
            if (it->get() == client)
            {
                clients.erase (it);
                return;
            }
    }

    void wake() { event.signal(); }

    int size() const
    {
        const juce::ScopedLock scope (clientsLock);
        return (int) clients.size();
    }

    /** The service the process's instances share, made with the first and ended with the last. */
    static std::shared_ptr<Service> acquire()
    {
        const std::lock_guard<std::mutex> scope (currentLock());
        auto service = current().lock();

        if (service == nullptr)
        {
            service = std::make_shared<Service>();
            current() = service;
        }

        return service;
    }

    static std::shared_ptr<Service> find()
    {
        const std::lock_guard<std::mutex> scope (currentLock());
        return current().lock();
    }

private:
    void run() override
    {
        std::vector<std::shared_ptr<Client>> round;

        while (! threadShouldExit())
        {
            {
                const juce::ScopedLock scope (clientsLock);
                round.assign (clients.begin(), clients.end());
            }

            // The clients' work runs without the list's lock, so an instance can come or go meanwhile.
            bool running = false;

            for (auto& client : round)
                running = client->serve() || running;

            round.clear();
            event.wait (running ? activeIntervalMs : restingIntervalMs);
        }
    }

    static std::mutex& currentLock()
    {
        static std::mutex lock;
        return lock;
    }

    static std::weak_ptr<Service>& current()
    {
        static std::weak_ptr<Service> service;
        return service;
    }

    juce::CriticalSection clientsLock;               // guards clients; never the audio thread
    std::vector<std::shared_ptr<Client>> clients;    // written by instances' constructors and destructors
    juce::WaitableEvent event;                       // signalled by wake() from any non-audio thread
};

//==================================================================================================
HousekeepingThread::HousekeepingThread (std::function<bool()> hasWork, std::function<void()> doWork)
    : client (std::make_shared<Client> (std::move (hasWork), std::move (doWork), audioBlocks)),
      service (Service::acquire())
{
    service->add (client);
}

HousekeepingThread::~HousekeepingThread()
{
    {
        // Waits for work in progress; after this the thread never calls the instance again.
        const juce::ScopedLock scope (client->workLock);
        client->removed = true;
    }

    service->remove (client.get());
}

bool HousekeepingThread::runNow()
{
    return client->runNow();
}

void HousekeepingThread::wake()
{
    client->wasAsked = true;
    service->wake();
}

int HousekeepingThread::getNumServedInstances()
{
    const auto service = Service::find();
    return service != nullptr ? service->size() : 0;
}
