// contorix-editor-bench: how much of a core the editor costs, measured as a user meets it. Loads the
// built VST3 plug-in in a host of our own, opens its editor on the (virtual) display and runs audio
// in real time on another thread, then reads the process's CPU time over stretches of wall-clock
// time, three in a row for each situation, and reports their median (on a virtual machine a single
// stretch of the same code can cost up to a percent more than the next):
//
//   1. audio only, transport stopped, no editor (the floor);
//   2. editor open and idle, transport stopped, the pointer resting over the editor;
//   3. the same with the pointer away from the editor;
//   4. editor open, transport playing a test signal, oscilloscope on;
//   5. audio only again, transport stopped, after the editor has been closed.
//
// It also saves a screenshot of the editor while it plays.
//
//   contorix-editor-bench <path to Contorix.vst3> [seconds per stretch (default 20)] [screenshot.png]

#include "render/OfflineRenderer.h"
#include "services/PropertyProxy.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <pthread.h>
#include <unistd.h>
#include <cmath>
#include <iostream>
#include <thread>

namespace
{
    constexpr double rate = 44100.0;
    constexpr int block = 512;

    double processCpuSeconds()
    {
        struct rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        return (double) usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + (double) usage.ru_stime.tv_sec
             + usage.ru_stime.tv_usec * 1e-6;
    }

    /** Feeds the plug-in blocks at the pace of a real audio device. */
    class AudioThread
    {
    public:
        explicit AudioThread (juce::AudioPluginInstance& p) : plugin (p), head (rate, 120.0, 0.0)
        {
            plugin.setPlayHead (&head);
            thread = std::thread ([this] { run(); });
        }

        ~AudioThread()
        {
            stop = true;
            thread.join();
            plugin.setPlayHead (nullptr);
        }

        std::atomic<bool> playing { false };

    private:
        /** A play head that stands still until playing, then moves with the blocks. */
        struct Head : juce::AudioPlayHead
        {
            Head (double r, double b, double p) : inner (r, b, p) {}

            juce::Optional<PositionInfo> getPosition() const override
            {
                auto info = inner.getPosition();

                if (info.hasValue())
                    info->setIsPlaying (isPlaying);

                return info;
            }

            RenderPlayHead inner;
            bool isPlaying = false;
        };

        void run()
        {
            pthread_setname_np (pthread_self(), "bench audio");
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            juce::int64 position = 0;
            auto next = std::chrono::steady_clock::now();
            const auto period = std::chrono::microseconds ((long) (1.0e6 * block / rate));

            while (! stop)
            {
                const bool play = playing.load();
                head.isPlaying = play;
                head.inner.setSamplePosition (position);

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < block; ++i)
                        buffer.setSample (ch, i, play ? 0.3f * (float) std::sin (0.0314 * (double) (position + i)) : 0.0f);

                plugin.processBlock (buffer, midi);

                if (play)
                    position += block;

                next += period;
                std::this_thread::sleep_until (next);
            }
        }

        juce::AudioPluginInstance& plugin;
        Head head;
        std::thread thread;
        std::atomic<bool> stop { false };
    };

    /** CPU time (the scheduler's own count, in ns: the 10 ms ticks of /proc/.../stat are too coarse
        for threads that run a few microseconds at a time) and wake-ups (context switches) of one thread. */
    struct ThreadUse
    {
        juce::int64 nanoseconds = 0;
        juce::int64 wakes = 0;
    };

    /** What each thread of the process has used so far, by name, for a breakdown of where time goes. */
    std::map<juce::String, ThreadUse> threadUse()
    {
        std::map<juce::String, ThreadUse> use;

        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        {
            const auto stat = task.getChildFile ("stat").loadFileAsString();
            const auto name = stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);
            auto& entry = use[name + " " + task.getFileName()];
            entry.nanoseconds += task.getChildFile ("schedstat").loadFileAsString().upToFirstOccurrenceOf (" ", false, false).getLargeIntValue();

            for (const auto& line : juce::StringArray::fromLines (task.getChildFile ("status").loadFileAsString()))
                if (line.contains ("ctxt_switches:"))
                    entry.wakes += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
        }

        return use;
    }

    /** The share of one core the process uses over a stretch of wall-clock time. The message loop
        keeps running meanwhile on the main thread, blocking while it has nothing to do, as a
        desktop host's does. */
    double measure (double seconds)
    {
        // The breakdown's reading of /proc is the bench's own work: it happens outside the stretch.
        const bool breakdown = std::getenv ("CONTORIX_BENCH_THREADS") != nullptr;
        const auto useBefore = breakdown ? threadUse() : std::map<juce::String, ThreadUse> {};
        const double before = processCpuSeconds();
        const auto start = juce::Time::getMillisecondCounterHiRes();
        juce::Thread::sleep ((int) (seconds * 1000.0));
        const double used = processCpuSeconds() - before;
        const double wall = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;

        if (breakdown)
            for (const auto& [name, use] : threadUse())
            {
                const auto earlier = useBefore.count (name) ? useBefore.at (name) : ThreadUse {};
                std::cout << "    " << name << ": "
                          << juce::String (100.0 * (double) (use.nanoseconds - earlier.nanoseconds) * 1.0e-9 / wall, 2)
                          << " %, " << juce::String ((double) (use.wakes - earlier.wakes) / wall, 1) << " wake-ups/s\n";
            }

        return 100.0 * used / wall;
    }

    /** Measures the same situation three times in a row: the median, and every stretch's figure. */
    std::pair<double, juce::String> measureThrice (double seconds)
    {
        std::array<double, 3> runs {};

        for (auto& run : runs)
            run = measure (seconds);

        const juce::String all = juce::String (runs[0], 2) + ", " + juce::String (runs[1], 2) + ", " + juce::String (runs[2], 2);
        std::sort (runs.begin(), runs.end());
        return { runs[1], all };
    }

    /** Runs f on the message thread and waits for it. */
    template <typename Function>
    void onMessageThread (Function&& f)
    {
        juce::WaitableEvent done;
        juce::MessageManager::callAsync ([&] { f(); done.signal(); });
        done.wait();
    }

    bool saveScreenshot (juce::Rectangle<int> area, const juce::File& file)
    {
        Display* display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return false;

        XImage* x = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned) area.getWidth(),
                               (unsigned) area.getHeight(), AllPlanes, ZPixmap);
        bool written = false;

        if (x != nullptr)
        {
            juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), true);

            for (int py = 0; py < area.getHeight(); ++py)
                for (int px = 0; px < area.getWidth(); ++px)
                {
                    const auto p = XGetPixel (x, px, py);
                    image.setPixelAt (px, py, juce::Colour ((juce::uint8) (p >> 16), (juce::uint8) (p >> 8), (juce::uint8) p));
                }

            XDestroyImage (x);
            file.deleteFile();
            juce::FileOutputStream out (file);
            written = out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
        }

        XCloseDisplay (display);
        return written;
    }

    /** Moves the pointer of the display to a place on the screen. */
    void movePointerTo (int x, int y)
    {
        if (Display* display = XOpenDisplay (nullptr))
        {
            XWarpPointer (display, None, DefaultRootWindow (display), 0, 0, 0, 0, x, y);
            XSync (display, False);
            XCloseDisplay (display);
        }
    }

    int reportXError (Display*, XErrorEvent*) { return 0; }
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: contorix-editor-bench <Contorix.vst3> [seconds] [screenshot.png]\n";
        return 2;
    }

    XInitThreads();
    XSetErrorHandler (reportXError);
    juce::ScopedJuceInitialiser_GUI juce;
    const double seconds = argc > 2 ? juce::jmax (1.0, std::atof (argv[2])) : 20.0;

    // A settings file of its own: the oscilloscope on, the default look, no version check.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("contorix-bench-home", {});
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    {
        juce::PropertiesFile settings (PropertyProxy::getPropertyOptions ("Contorix"));
        settings.setValue (PropertyProxy::oscilloscopeKey, true);
        settings.save();
    }

    int status = 0;

    // The measurements run on a thread of their own while the main thread runs the message loop.
    std::thread control ([&]
    {
        std::unique_ptr<juce::AudioPluginInstance> plugin;
        juce::String error;

        onMessageThread ([&]
        {
            juce::VST3PluginFormat format;
            juce::OwnedArray<juce::PluginDescription> types;
            format.findAllTypesForFile (types, argv[1]);

            if (! types.isEmpty())
                plugin = format.createInstanceFromDescription (*types[0], rate, block, error);

            if (plugin != nullptr)
                plugin->prepareToPlay (rate, block);
        });

        if (plugin == nullptr)
        {
            std::cerr << "cannot load " << argv[1] << ": " << error << "\n";
            status = 1;
        }
        else
        {
            auto audio = std::make_unique<AudioThread> (*plugin);
            juce::Thread::sleep (1000);
            const auto [floor, floorRuns] = measureThrice (seconds);
            std::cout << "audio only, stopped, no editor:      " << juce::String (floor, 2) << " % of one core (" << floorRuns << ")\n";

            std::unique_ptr<juce::AudioProcessorEditor> editor;
            onMessageThread ([&]
            {
                editor.reset (plugin->createEditorIfNeeded());
                editor->setTopLeftPosition (40, 40);
                editor->addToDesktop (0);
                editor->setVisible (true);
            });

            // Opened, and settled: the start-up message has faded and the page has built its previews.
            // The pointer rests over the page, away from any control.
            movePointerTo (440, 540);
            juce::Thread::sleep (8000);
            const auto [idle, idleRuns] = measureThrice (seconds);
            std::cout << "editor open and idle, pointer over:  " << juce::String (idle, 2) << " % of one core (" << idleRuns
                      << "; target < 2.5)\n";

            // The same, with the pointer moved off the editor, as while the user works elsewhere.
            movePointerTo (1270, 1010);
            juce::Thread::sleep (1000);
            const auto [idleAway, idleAwayRuns] = measureThrice (seconds);
            std::cout << "editor open and idle, pointer away:  " << juce::String (idleAway, 2) << " % of one core (" << idleAwayRuns
                      << ")\n";

            audio->playing = true;
            juce::Thread::sleep (1000);
            const auto [playing, playingRuns] = measureThrice (seconds);
            std::cout << "editor open, playing, oscilloscope:  " << juce::String (playing, 2) << " % of one core (" << playingRuns
                      << "; target < 6)\n";
            std::cout << "the editor's share: idle " << juce::String (idle - floor, 2) << " % (target < 1), playing "
                      << juce::String (playing - floor, 2) << " % (above the audio-only floor)\n";

            if (argc > 3)
            {
                const juce::File shot (juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]));
                bool saved = false;
                onMessageThread ([&]
                {
                    saved = saveScreenshot ({ editor->getScreenX(), editor->getScreenY(), editor->getWidth(), editor->getHeight() }, shot);
                });
                std::cout << (saved ? "screenshot: " + shot.getFullPathName() : juce::String ("no screenshot (no display)")) << "\n";
            }

            status = idle < 2.5 && idle - floor < 1.0 && playing < 6.0 ? 0 : 3;
            onMessageThread ([&] { editor.reset(); });

            // Closed again: whatever the editor started (timers, threads) should have stopped with it.
            audio->playing = false;
            juce::Thread::sleep (4000);
            const auto [closed, closedRuns] = measureThrice (seconds);
            std::cout << "audio only, stopped, editor closed:  " << juce::String (closed, 2) << " % of one core (" << closedRuns
                      << "; the floor was " << juce::String (floor, 2) << ")\n";

            audio.reset();
            onMessageThread ([&] { plugin->releaseResources(); plugin.reset(); });
        }

        juce::MessageManager::getInstance()->stopDispatchLoop();
    });

    juce::MessageManager::getInstance()->runDispatchLoop();
    control.join();
    home.deleteRecursively();
    return status;
}
