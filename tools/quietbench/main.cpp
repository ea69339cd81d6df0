// contorix-quiet-bench: what a loaded instance costs while nothing happens. Loads the built VST3 and
// LV2 plug-ins, one after the other, in a host of our own, prepares each as a host does on loading
// a session, opens no editor and runs no audio, and reads over a stretch of wall-clock time (10 s
// by default) the CPU time and wake-ups of every thread the plug-in started. A thread that appears
// with the plug-in is the plug-in's when its stack runs through the plug-in's library (JUCE's
// hosting code starts threads of its own too); each new thread is asked for its stack with a
// signal once, before the measurement. The host's message thread is listed too, as it runs
// whatever the plug-in asks of it.
//
//   contorix-quiet-bench <Contorix.vst3> <Contorix.lv2 folder> <LV2 URI> [seconds] [instances]
//
// Exits 3 when the plug-in's threads use 0.1 % of a core or more.

#include <juce_audio_processors/juce_audio_processors.h>

#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <iostream>
#include <map>
#include <set>
#include <thread>

namespace
{
    constexpr double rate = 44100.0;
    constexpr int block = 512;

    /** CPU time (ns) and wake-ups (context switches) of one thread so far. */
    struct ThreadUse
    {
        juce::String name;
        juce::int64 nanoseconds = 0;
        juce::int64 wakes = 0;
    };

    std::map<int, ThreadUse> threadUse()
    {
        std::map<int, ThreadUse> use;

        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        {
            const auto stat = task.getChildFile ("stat").loadFileAsString();
            auto& entry = use[task.getFileName().getIntValue()];
            entry.name = stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);

            // Time on a CPU in nanoseconds: the tick counts of "stat" are too coarse for a thread at rest.
            entry.nanoseconds = task.getChildFile ("schedstat").loadFileAsString().upToFirstOccurrenceOf (" ", false, false).getLargeIntValue();

            for (const auto& line : juce::StringArray::fromLines (task.getChildFile ("status").loadFileAsString()))
                if (line.contains ("ctxt_switches:"))
                    entry.wakes += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
        }

        return use;
    }

    // The stack of one thread at a time, taken by the thread itself in a signal handler.
    void* stackFrames[64];
    std::atomic<int> stackDepth { -1 };

    void takeStack (int)
    {
        stackDepth = backtrace (stackFrames, 64);
    }

    /** Whether a thread's stack runs through a shared object whose path contains a text. */
    bool stackPassesThrough (int tid, const juce::String& library)
    {
        stackDepth = -1;

        if (syscall (SYS_tgkill, getpid(), tid, SIGUSR2) != 0)
            return false;

        for (int i = 0; i < 2000 && stackDepth.load() < 0; ++i)
            juce::Thread::sleep (1);

        for (int i = 0; i < stackDepth.load(); ++i)
        {
            Dl_info info {};

            if (dladdr (stackFrames[i], &info) != 0 && info.dli_fname != nullptr && juce::String (info.dli_fname).contains (library))
            {
                if (std::getenv ("CONTORIX_BENCH_STACKS") != nullptr)
                {
                    std::cout << "  thread " << tid << ":\n";
                    char** names = backtrace_symbols (stackFrames, stackDepth.load());

                    for (int j = 0; names != nullptr && j < stackDepth.load(); ++j)
                        std::cout << "    " << names[j] << "\n";

                    free (names);
                }

                return true;
            }
        }

        return false;
    }

    /** Runs f on the message thread and waits for it. */
    template <typename Function>
    void onMessageThread (Function&& f)
    {
        juce::WaitableEvent done;
        juce::MessageManager::callAsync ([&] { f(); done.signal(); });
        done.wait();
    }

    struct Ticker : juce::Timer
    {
        void timerCallback() override { stopTimer(); }
    };

    /** Loads instances of one format, leaves them idle, and prints what their threads used. Returns
        the share of a core the plug-in's own threads used, or a negative number if it did not load. */
    double measureFormat (juce::AudioPluginFormat& format, const juce::String& fileOrId, const juce::String& library,
                          const juce::String& label, double seconds, int instances)
    {
        const auto before = threadUse();
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
        juce::String error;

        onMessageThread ([&]
        {
            juce::OwnedArray<juce::PluginDescription> types;
            format.findAllTypesForFile (types, fileOrId);

            for (int i = 0; i < instances && ! types.isEmpty(); ++i)
                if (auto plugin = format.createInstanceFromDescription (*types[0], rate, block, error))
                {
                    plugin->prepareToPlay (rate, block);
                    plugins.push_back (std::move (plugin));
                }
        });

        if ((int) plugins.size() != instances)
        {
            std::cerr << "cannot load " << fileOrId << ": " << error << "\n";
            return -1.0;
        }

        // Loaded, prepared, settled: then nothing happens.
        juce::Thread::sleep (2000);
        std::set<int> pluginThreads;

        for (const auto& [tid, use] : threadUse())
            if (before.count (tid) == 0 && stackPassesThrough (tid, library))
                pluginThreads.insert (tid);

        juce::Thread::sleep (500);
        const auto start = threadUse();
        const auto startTime = juce::Time::getMillisecondCounterHiRes();
        juce::Thread::sleep ((int) (seconds * 1000.0));
        const double wall = (juce::Time::getMillisecondCounterHiRes() - startTime) / 1000.0;
        const auto end = threadUse();

        double own = 0.0;
        std::cout << label << ", " << instances << (instances == 1 ? " instance" : " instances") << ", no editor, no audio, "
                  << juce::String (wall, 1) << " s:\n";

        for (const auto& [tid, use] : end)
        {
            const bool pluginThread = pluginThreads.count (tid) != 0;
            const bool messageThread = tid == (int) getpid();

            if (before.count (tid) != 0 && ! messageThread)
                continue;

            const auto earlier = start.count (tid) ? start.at (tid) : ThreadUse {};
            const double share = 100.0 * (double) (use.nanoseconds - earlier.nanoseconds) * 1.0e-9 / wall;
            const double wakes = (double) (use.wakes - earlier.wakes) / wall;

            if (pluginThread)
                own += share;

            std::cout << "    " << (pluginThread ? "plug-in " : "host    ") << use.name << " " << tid << ": " << juce::String (share, 3)
                      << " %, " << juce::String (wakes, 1) << " wake-ups/s\n";
        }

        std::cout << "  the plug-in's threads: " << juce::String (own, 3) << " % of one core (goal < 0.1)\n";
        onMessageThread ([&] { plugins.clear(); });
        juce::Thread::sleep (500);
        return own;
    }
}

int main (int argc, char** argv)
{
    if (argc < 4)
    {
        std::cerr << "usage: contorix-quiet-bench <Contorix.vst3> <Contorix.lv2 folder> <LV2 URI> [seconds] [instances]\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    struct sigaction action {};
    action.sa_handler = takeStack;
    action.sa_flags = SA_RESTART;
    sigaction (SIGUSR2, &action, nullptr);
    backtrace (stackFrames, 1); // loads the unwinder now, not inside the handler

    const double seconds = argc > 4 ? juce::jmax (1.0, std::atof (argv[4])) : 10.0;
    const int instances = argc > 5 ? juce::jlimit (1, 64, std::atoi (argv[5])) : 1;

    // A settings file of its own: the user's stays as it is.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("contorix-quiet-home", {});
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    int status = 0;

    std::thread control ([&]
    {
        // The host's own timer thread starts before any plug-in is loaded, so it is not counted as theirs.
        Ticker ticker;
        onMessageThread ([&] { ticker.startTimer (1); });
        juce::Thread::sleep (100);

        juce::VST3PluginFormat vst3;
        const double vst3Share = measureFormat (vst3, argv[1], juce::File (argv[1]).getFileName(), "VST3", seconds, instances);

        juce::LV2PluginFormat lv2;
        onMessageThread ([&]
        {
            lv2.searchPathsForPlugins (juce::FileSearchPath (juce::File (argv[2]).getParentDirectory().getFullPathName()), false, false);
        });
        const double lv2Share = measureFormat (lv2, argv[3], juce::File (argv[2]).getFileName(), "LV2", seconds, instances);

        if (vst3Share < 0.0 || lv2Share < 0.0)
            status = 1;
        else if (vst3Share >= 0.1 || lv2Share >= 0.1)
            status = 3;

        juce::MessageManager::getInstance()->stopDispatchLoop();
    });

    juce::MessageManager::getInstance()->runDispatchLoop();
    control.join();
    home.deleteRecursively();
    return status;
}
