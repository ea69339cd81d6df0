// Loads the built VST3 and LV2 bundles through JUCE's plug-in hosting, as a DAW would, and checks
// what hosts rely on.

#include "AllocationCounter.h"
#include "TestHttpServer.h"
#include "TemporaryHome.h"

#include "toolkit/ColorSet.h"
#include "services/PropertyProxy.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <map>
#include <thread>

namespace
{
    enum class Format { vst3, lv2 };

    std::string formatName (const ::testing::TestParamInfo<Format>& info)
    {
        return info.param == Format::vst3 ? "VST3" : "LV2";
    }

    class HostedPlugin : public ::testing::TestWithParam<Format>
    {
    protected:
        static constexpr double rate = 44100.0;
        static constexpr int block = 512;

        void SetUp() override
        {
            if (GetParam() == Format::vst3)
            {
                format = std::make_unique<juce::VST3PluginFormat>();
                format->findAllTypesForFile (types, CONTORIX_VST3_BUNDLE);
            }
            else
            {
                auto lv2 = std::make_unique<juce::LV2PluginFormat>();
                const auto bundleFolder = juce::File (CONTORIX_LV2_BUNDLE).getParentDirectory();
                lv2->searchPathsForPlugins (juce::FileSearchPath (bundleFolder.getFullPathName()), false, false);
                lv2->findAllTypesForFile (types, CONTORIX_LV2_URI);
                format = std::move (lv2);
            }

            ASSERT_EQ (types.size(), 1) << "the plug-in was not found in its bundle";

            juce::String error;
            instance = format->createInstanceFromDescription (*types[0], rate, block, error);
            ASSERT_NE (instance, nullptr) << error;
        }

        void TearDown() override
        {
            instance.reset();
            format.reset();
        }

        juce::AudioProcessorParameter* findParameter (const juce::String& name) const
        {
            for (auto* p : instance->getParameters())
                if (p->getName (100) == name)
                    return p;

            return nullptr;
        }

        /** Processes a block of a test signal through an instance and returns it. */
        static juce::AudioBuffer<float> processTestBlock (juce::AudioPluginInstance& plugin, int channels)
        {
            juce::AudioBuffer<float> buffer (channels, block);

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < block; ++i)
                    buffer.setSample (ch, i, 0.25f * std::sin (0.05f * (float) i + (float) ch));

            juce::MidiBuffer midi;
            plugin.processBlock (buffer, midi);
            return buffer;
        }

        // The hosted plug-in and any LV2 search must not see the user's own plug-ins or settings.
        TemporaryHome home;
        std::unique_ptr<juce::AudioPluginFormat> format;
        juce::OwnedArray<juce::PluginDescription> types;
        std::unique_ptr<juce::AudioPluginInstance> instance;
    };
}

TEST_P (HostedPlugin, IsFoundAndDescribesItself)
{
    const auto& description = *types[0];
    EXPECT_EQ (description.name, "Contorix");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (instance->getName(), "Contorix");
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_EQ (instance->getTailLengthSeconds(), 0.0);
    EXPECT_EQ (instance->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (instance->getMainBusNumOutputChannels(), 2);
}

TEST_P (HostedPlugin, ShowsItsParametersByName)
{
    // Only the plug-in's own 100 parameters (a format may add its bypass switch): no MIDI
    // controller parameters.
    const auto& parameters = instance->getParameters();
    ASSERT_GE (parameters.size(), 100);
    ASSERT_LE (parameters.size(), 101) << "only the plug-in's own parameters are visible";

    std::map<juce::String, int> names;
    for (auto* p : parameters)
        ++names[p->getName (100)];

    EXPECT_EQ (names["not used"], 91);
    for (const char* name : { "mix", "resonance", "filter type", "drive", "make up", "base cutoff", "bit crush",
                              "rate reduction", "free tempo" })
        EXPECT_EQ (names[name], 1) << name;

    auto* mix = findParameter ("mix");
    ASSERT_NE (mix, nullptr);
    EXPECT_TRUE (mix->isAutomatable());

    if (GetParam() == Format::vst3)
    {
        // VST3 keeps the index order and asks the plug-in for its value texts.
        EXPECT_EQ (parameters[1]->getName (100), "mix");
        EXPECT_EQ (parameters[9]->getName (100), "make up");
        EXPECT_EQ (parameters[100]->getName (100), "Bypass");
        EXPECT_EQ (mix->getText (0.3f, 100), "30/70  wet/dry ");
        EXPECT_EQ (findParameter ("make up")->getText (0.25f, 100), "-50%");
        EXPECT_EQ (findParameter ("free tempo")->getText (0.5f, 100), "25.00 Hz");
        EXPECT_EQ (findParameter ("filter type")->getText (0.07f, 100), "SVF Peak");
        // Only parameters that do something are offered for automation.
        EXPECT_FALSE (parameters[0]->isAutomatable());
        EXPECT_FALSE (parameters[50]->isAutomatable());
    }
}

TEST_P (HostedPlugin, AppliesMixAndMakeUp)
{
    // A second instance with mix 1 and make up 0.5 gives the wet signal (the built-in preset's
    // units at work); both start alike and see the same blocks, so the first must give
    // dry x (1 - mix) + wet x 2 x make up x mix.
    juce::String error;
    auto reference = format->createInstanceFromDescription (*types[0], rate, block, error);
    ASSERT_NE (reference, nullptr) << error;

    auto parameter = [] (juce::AudioPluginInstance& plugin, const juce::String& name) -> juce::AudioProcessorParameter*
    {
        for (auto* p : plugin.getParameters())
            if (p->getName (100) == name)
                return p;
        return nullptr;
    };

    auto* mix = parameter (*instance, "mix");
    auto* makeUp = parameter (*instance, "make up");
    ASSERT_NE (mix, nullptr);
    ASSERT_NE (makeUp, nullptr);
    parameter (*reference, "mix")->setValueNotifyingHost (1.0f);
    parameter (*reference, "make up")->setValueNotifyingHost (0.5f);

    instance->prepareToPlay (rate, block);
    reference->prepareToPlay (rate, block);

    struct Row { float mix, makeUp; };

    for (const auto row : { Row { 1.0f, 0.5f }, Row { 0.5f, 0.5f }, Row { 1.0f, 1.0f }, Row { 0.3f, 0.8f }, Row { 0.0f, 1.0f } })
    {
        mix->setValueNotifyingHost (row.mix);
        makeUp->setValueNotifyingHost (row.makeUp);

        // The new values reach the plug-in with the next block; the reference keeps in step.
        processTestBlock (*instance, 2);
        processTestBlock (*reference, 2);

        const auto output = processTestBlock (*instance, 2);
        const auto wet = processTestBlock (*reference, 2);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
            {
                const float dry = 0.25f * std::sin (0.05f * (float) i + (float) ch);
                const float expected = row.mix == 0.0f ? dry : dry * (1.0f - row.mix) + wet.getSample (ch, i) * 2.0f * row.makeUp * row.mix;
                ASSERT_NEAR (output.getSample (ch, i), expected, 1.0e-5f)
                    << "mix " << row.mix << " make up " << row.makeUp << " ch " << ch << " i " << i;
            }
    }

    instance->releaseResources();
    reference->releaseResources();
}

TEST_P (HostedPlugin, SurvivesPrepareReleasePrepareAndTakesMidi)
{
    for (int round = 0; round < 2; ++round)
    {
        instance->prepareToPlay (round == 0 ? rate : 48000.0, block);
        juce::AudioBuffer<float> buffer (2, block);
        buffer.clear();
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 5);
        midi.addEvent (juce::MidiMessage::noteOff (1, 60), 300);
        instance->processBlock (buffer, midi);
        EXPECT_EQ (buffer.getMagnitude (0, block), 0.0f);
        instance->releaseResources();
    }
}

namespace
{
    /** Writes a value into the settings file the plug-in reads when an editor opens. */
    void storeSetting (const char* key, const juce::var& value)
    {
        juce::PropertiesFile settings (PropertyProxy::getPropertyOptions ("Contorix"));
        settings.setValue (key, value);
        ASSERT_TRUE (settings.save());
    }

    void storeGuiSize (int percent) { storeSetting (PropertyProxy::guiSizeKey, percent); }

    /** Opens the plug-in's editor in a window on the (virtual) display, as a host does. */
    std::unique_ptr<juce::AudioProcessorEditor> openEditor (juce::AudioPluginInstance& plugin)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());

        if (editor != nullptr)
        {
            editor->addToDesktop (0);
            editor->setVisible (true);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        }

        return editor;
    }
}

TEST_P (HostedPlugin, EditorOpensAtItsStoredSizeAndClosesWhileAudioRuns)
{
    storeGuiSize (100);
    instance->prepareToPlay (rate, block);

    // The host's audio thread keeps processing while the window opens and closes.
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        while (! stop)
        {
            processTestBlock (*instance, 2);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    auto editor = openEditor (*instance);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 800);
    EXPECT_EQ (editor->getHeight(), 670);
    editor.reset();

    storeGuiSize (150);
    editor = openEditor (*instance);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 1200);
    EXPECT_EQ (editor->getHeight(), 1005);
    editor.reset();

    // Reopened: the same size.
    editor = openEditor (*instance);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 1200);
    editor.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    stop = true;
    audio.join();
    EXPECT_GT (blocks.load(), 10) << "audio ran all along";
    storeGuiSize (100);
    instance->releaseResources();
}

TEST_P (HostedPlugin, AnEditorOpenFiveSecondsChecksTheVersionOnce)
{
    TestHttpServer server;
    server.setReply ("{\"latest_version\":\"1.6\"}");
    storeSetting (PropertyProxy::versionCheckUrlKey, juce::String (server.address() + "/api/contorix"));
    storeSetting (PropertyProxy::internetTestUrlKey, juce::String());

    const auto waitMs = [] (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); };

    // Closed after two seconds: no check, not even later.
    auto editor = openEditor (*instance);
    ASSERT_NE (editor, nullptr);
    waitMs (2000);
    editor.reset();
    waitMs (4500);
    EXPECT_TRUE (server.getRequests().empty());

    // Left open for six seconds: one check.
    editor = openEditor (*instance);
    waitMs (6500);
    editor.reset();

    // The check started goes on after the editor closed; a busy machine may take a while to send it.
    for (int i = 0; i < 150 && server.getRequests().empty(); ++i)
        waitMs (100);

    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].path, "/api/contorix");
    EXPECT_EQ (requests[0].method, "POST");

    storeSetting (PropertyProxy::versionCheckUrlKey, juce::String());
}

namespace
{
    /** The real display, for what a user does and sees: pointer clicks and screen pixels. */
    struct VirtualScreen
    {
        VirtualScreen() : display (XOpenDisplay (nullptr)) {}
        ~VirtualScreen() { if (display != nullptr) XCloseDisplay (display); }

        /** Moves the pointer, through the X server as a real pointer's. */
        void moveTo (juce::Point<int> at)
        {
            XTestFakeMotionEvent (display, -1, at.x, at.y, 0);
            XFlush (display);
        }

        /** A left click at a screen position, through the X server as a real pointer's. */
        void click (juce::Point<int> at)
        {
            XTestFakeMotionEvent (display, -1, at.x, at.y, 0);
            XFlush (display);
            juce::Thread::sleep (50);
            XTestFakeButtonEvent (display, 1, True, 0);
            XTestFakeButtonEvent (display, 1, False, 0);
            XFlush (display);
        }

        /** Presses and releases the left button at one place and moves it to another between, in
            steps, as a hand drags. */
        void drag (juce::Point<int> from, juce::Point<int> to)
        {
            moveTo (from);
            juce::Thread::sleep (60);
            XTestFakeButtonEvent (display, 1, True, 0);
            XFlush (display);

            for (int step = 1; step <= 10; ++step)
            {
                juce::Thread::sleep (30);
                moveTo (from + (to - from) * step / 10);
            }

            juce::Thread::sleep (60);
            XTestFakeButtonEvent (display, 1, False, 0);
            XFlush (display);
        }

        /** Types a key with Ctrl held, through the X server as a real keyboard's. */
        void pressWithCtrl (KeySym key)
        {
            const auto ctrl = XKeysymToKeycode (display, XK_Control_L), code = XKeysymToKeycode (display, key);
            XTestFakeKeyEvent (display, ctrl, True, 0);
            XTestFakeKeyEvent (display, code, True, 0);
            XTestFakeKeyEvent (display, code, False, 0);
            XTestFakeKeyEvent (display, ctrl, False, 0);
            XFlush (display);
        }

        /** Types a key, through the X server as a real keyboard's. */
        void press (KeySym key)
        {
            const auto code = XKeysymToKeycode (display, key);
            XTestFakeKeyEvent (display, code, True, 0);
            XTestFakeKeyEvent (display, code, False, 0);
            XFlush (display);
        }

        /** The pixels of an area of the screen. */
        juce::Image grab (juce::Rectangle<int> area)
        {
            juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
            XImage* x = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                                   (unsigned) area.getWidth(), (unsigned) area.getHeight(), AllPlanes, ZPixmap);

            if (x == nullptr)
                return {};

            for (int py = 0; py < area.getHeight(); ++py)
                for (int px = 0; px < area.getWidth(); ++px)
                {
                    const auto p = XGetPixel (x, px, py);
                    image.setPixelAt (px, py, juce::Colour ((juce::uint8) ((p >> 16) & 0xff), (juce::uint8) ((p >> 8) & 0xff),
                                                            (juce::uint8) (p & 0xff)));
                }

            XDestroyImage (x);
            return image;
        }

        Display* display;
    };

    bool nearColour (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) <= 4 && std::abs (a.getGreen() - b.getGreen()) <= 4
            && std::abs (a.getBlue() - b.getBlue()) <= 4;
    }
}

namespace
{
    /** Prepares the plug-in (44.1 kHz, 512-sample blocks) and shows its editor at 100 % in a window at x = 1300, right of every
        other test's window, as a host shows it. */
    void showEditorOnTheRight (juce::AudioPluginInstance& plugin, VirtualScreen& screen,
                               std::unique_ptr<juce::AudioProcessorEditor>& editor)
    {
        ASSERT_NE (screen.display, nullptr) << "needs a display (the tests run under Xvfb)";
        const juce::Point<int> place (1300, 20);
        ASSERT_GE (DisplayWidth (screen.display, DefaultScreen (screen.display)), place.x + 800);

        storeGuiSize (100);
        plugin.prepareToPlay (44100.0, 512);
        editor.reset (plugin.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setTopLeftPosition (place);
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    /** The plug-in's state as a host saves it. */
    juce::MemoryBlock savedStateOf (juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock data;
        plugin.getStateInformation (data);
        return data;
    }
}

TEST_P (HostedPlugin, EditorShowsEveryKindInEverySchemeAsAUserSeesIt)
{
    VirtualScreen screen;
    ASSERT_NE (screen.display, nullptr) << "needs a display (the tests run under Xvfb)";

    // Other tests running at the same time open their windows at the display's left edge, up to
    // 1200 pixels wide: this window stays right of them, so every click and pixel is its own.
    const juce::Point<int> place (1300, 20);
    ASSERT_GE (DisplayWidth (screen.display, DefaultScreen (screen.display)), place.x + 800)
        << "the display is too narrow (tools/test.sh starts one 2200 pixels wide)";

    const auto folder = juce::File (CONTORIX_SCREENSHOT_DIR);
    folder.createDirectory();
    storeGuiSize (100);
    instance->prepareToPlay (rate, block);
    const auto formatName = GetParam() == Format::vst3 ? juce::String ("vst3") : juce::String ("lv2");

    for (int scheme = 0; scheme < ColorSet::numSchemes; ++scheme)
    {
        storeSetting (PropertyProxy::colorSetKey, scheme);
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setTopLeftPosition (place);
        editor->addToDesktop (0);
        editor->setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
        const auto origin = editor->getScreenPosition();
        const auto accent = ColorSet::forScheme (scheme).accentColour;

        // The pointer enters the window before the first click, as a user's would.
        screen.moveTo (origin + juce::Point<int> (400, 300));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

        for (int kind = 0; kind < 6; ++kind)
        {
            // Click the kind's name in the selector at the top, as a user does.
            const auto name = origin + juce::Point<int> (10 + 130 * kind + 80, 25);
            screen.click (name);
            const juce::Point<int> segment (10 + 130 * kind + 36, 37);

            // The page follows within a few of its 100 ms ticks; a loaded machine may take longer,
            // or may not have shown a new window yet when it was clicked: then the user clicks again
            // (a click on the selected kind changes nothing).
            juce::Image shot;

            for (int wait = 0; wait < 60; ++wait)
            {
                if (wait > 0 && wait % 20 == 0)
                    screen.click (name);

                juce::MessageManager::getInstance()->runDispatchLoopUntil (wait == 0 ? 400 : 100);
                shot = screen.grab ({ origin.x, origin.y, 800, 670 });
                ASSERT_TRUE (shot.isValid());

                if (nearColour (shot.getPixelAt (segment.x, segment.y), accent))
                    break;
            }

            juce::File file = folder.getChildFile (formatName + "-scheme" + juce::String (scheme) + "-kind" + juce::String (kind) + ".png");
            file.deleteFile();
            {
                juce::FileOutputStream out (file);
                juce::PNGImageFormat().writeImageToStream (shot, out);
            }

            // The clicked kind is the selected one: its segment is filled with the scheme's accent.
            EXPECT_TRUE (nearColour (shot.getPixelAt (segment.x, segment.y), accent))
                << formatName << " scheme " << scheme << " kind " << kind << ": " << shot.getPixelAt (segment.x, segment.y).toDisplayString (false);
        }

        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    }

    storeSetting (PropertyProxy::colorSetKey, 8);
    instance->releaseResources();
}

TEST_P (HostedPlugin, ADragUndoneWithCtrlZGivesBackTheFirstScreenshot)
{
    VirtualScreen screen;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    storeSetting (PropertyProxy::colorSetKey, 8);
    storeSetting (PropertyProxy::oscilloscopeKey, 0); // its traces fade on; the curve is what is compared
    ASSERT_NO_FATAL_FAILURE (showEditorOnTheRight (*instance, screen, editor));
    const auto origin = editor->getScreenPosition();
    const juce::Rectangle<int> window (origin.x, origin.y, 800, 670);

    auto sameImage = [] (const juce::Image& a, const juce::Image& b)
    {
        if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
            return false;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    };

    // Waits until the window has not changed for 2.5 s (the read-out holds its text a while, then
    // fades) and grabs it.
    auto settledShot = [&]
    {
        juce::Image last;
        int unchanged = 0;

        for (int i = 0; i < 120 && unchanged < 10; ++i)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (250);
            auto shot = screen.grab (window);
            unchanged = sameImage (shot, last) ? unchanged + 1 : 0;
            last = shot;
        }

        return last;
    };

    const auto stateOf = [&] { return savedStateOf (*instance); };

    // What the host hears of changes beyond the parameters (VST3: setDirty; LV2: state:StateChanged
    // in a block's output), which is what marks a project modified.
    struct HostListener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            notices += details.nonParameterStateChanged ? 1 : 0;
        }
        std::atomic<int> notices { 0 };
    } host;

    instance->addListener (&host);
    const juce::ScopeGuard stopListening { [&] { instance->removeListener (&host); } };
    const auto noticesAfterABlock = [&]
    {
        processTestBlock (*instance, 2);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        return host.notices.load();
    };

    // One block before the first shot and none after it until the last, so the play marker and the
    // oscilloscope stand still between them.
    EXPECT_EQ (noticesAfterABlock(), 0) << "opening the window changed nothing";

    // The pointer rests on the page's margin, off every control, for each shot.
    const auto rest = origin + juce::Point<int> (30, 300);
    screen.moveTo (rest);
    const auto first = settledShot();
    const auto firstState = stateOf();

    // The built-in Amp shape has a point at (368, 14) of the envelope area, which starts at (60, 50).
    const auto point = origin + juce::Point<int> (60 + 368, 50 + 14);
    screen.click (point); // the first click gives the window the keyboard
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    screen.drag (point, point + juce::Point<int> (0, 180));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    screen.moveTo (rest);
    const auto dragged = settledShot();
    ASSERT_FALSE (sameImage (first, dragged)) << "the drag moved nothing";
    ASSERT_NE (stateOf(), firstState);

    screen.moveTo (point);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    screen.pressWithCtrl (XK_z);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    screen.moveTo (rest);
    const auto undone = settledShot();

    const auto folder = juce::File (CONTORIX_SCREENSHOT_DIR);
    folder.createDirectory();
    const auto name = GetParam() == Format::vst3 ? juce::String ("vst3") : juce::String ("lv2");
    const std::pair<const char*, const juce::Image*> shots[] = { { "first", &first }, { "dragged", &dragged }, { "undone", &undone } };

    for (const auto& [label, image] : shots)
    {
        auto file = folder.getChildFile (name + "-undo-" + label + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (*image, out);
    }

    EXPECT_TRUE (sameImage (first, undone)) << "see " << folder.getFullPathName() << "/" << name << "-undo-*.png";
    EXPECT_EQ (stateOf(), firstState) << "undo gives back the state byte for byte";
    EXPECT_GT (noticesAfterABlock(), 0) << "the host was not told of the edits: its project would not count as modified";

    editor.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    instance->releaseResources();
}

TEST_P (HostedPlugin, EditingKeysReachTheCurveOnlyAfterItWasClickedWhileShortcutsReachItFromAnywhere)
{
    VirtualScreen screen;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    ASSERT_NO_FATAL_FAILURE (showEditorOnTheRight (*instance, screen, editor));
    const auto origin = editor->getScreenPosition();
    const auto stateOf = [&] { return savedStateOf (*instance); };

    auto settle = [] (int ms = 300) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); };

    // The built-in Amp shape's point at (368, 14) of the envelope area, which starts at (60, 50),
    // and the Make up knob's centre.
    const auto point = origin + juce::Point<int> (60 + 368, 50 + 14);
    const auto knob = origin + juce::Point<int> (695, 615);
    settle (1000);

    // The point and its control at (230, 22) selected with a box drawn round them, then a knob
    // clicked: the keys that delete or move a selection must not reach the curve.
    screen.click (point); // the first click gives the window the keyboard
    settle();
    screen.drag (point + juce::Point<int> (32, 36), point + juce::Point<int> (-153, -6));
    settle();
    screen.click (knob);
    settle();
    const auto selected = stateOf();

    for (const KeySym key : std::initializer_list<KeySym> { XK_BackSpace, XK_Delete, XK_Down, XK_Left })
    {
        screen.press (key);
        settle();
        EXPECT_EQ (stateOf(), selected) << "key " << XKeysymToString (key) << " reached the curve after a knob was clicked";
    }

    // Clicked again, the curve takes the keys: the selection moves down.
    screen.click (point);
    settle();
    const auto before = stateOf();
    screen.press (XK_Down);
    settle();
    ASSERT_NE (stateOf(), before) << "the curve did not take the arrow key";

    // Undo still reaches the curve with the knob clicked last.
    screen.click (knob);
    settle();
    screen.pressWithCtrl (XK_z);
    settle();
    EXPECT_EQ (stateOf(), before) << "Ctrl+Z did not reach the curve from the knob";

    editor.reset();
    settle (100);
    instance->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedPlugin, ::testing::Values (Format::vst3, Format::lv2), formatName);

namespace
{
    /** The built VST3 plug-in at 44.1 kHz and 512-sample blocks, or null with the reason in error. */
    std::unique_ptr<juce::AudioPluginInstance> createVst3Instance (juce::VST3PluginFormat& format, juce::String& error)
    {
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, CONTORIX_VST3_BUNDLE);

        if (types.size() != 1)
        {
            error = "the plug-in was not found in its bundle";
            return nullptr;
        }

        return format.createInstanceFromDescription (*types[0], 44100.0, 512, error);
    }
}

// Bus layouts are negotiated only through VST3: an LV2 plug-in has a fixed set of ports.
TEST (HostedVst3, AcceptsExactlyTheThreeLayouts)
{
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = createVst3Instance (format, error);
    ASSERT_NE (instance, nullptr) << error;

    struct Row { int in, out; bool accepted; };

    for (const auto row : { Row { 1, 1, true }, Row { 2, 2, true }, Row { 1, 2, true }, Row { 2, 1, false }, Row { 6, 6, false } })
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (row.in));
        layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (row.out));
        EXPECT_EQ (instance->checkBusesLayoutSupported (layout), row.accepted) << row.in << " -> " << row.out;
    }

    // Mono in, stereo out: the left input is heard on both channels.
    juce::AudioProcessor::BusesLayout monoToStereo;
    monoToStereo.inputBuses.add (juce::AudioChannelSet::mono());
    monoToStereo.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (instance->setBusesLayout (monoToStereo));
    instance->prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    for (int i = 0; i < 512; ++i)
    {
        buffer.setSample (0, i, 0.1f * (float) (i % 10));
        buffer.setSample (1, i, 0.0f);
    }
    juce::MidiBuffer midi;
    instance->processBlock (buffer, midi);

    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (buffer.getSample (1, i), buffer.getSample (0, i)) << i;
    instance->releaseResources();
}

// Guards JUCE patch 01-vst3-channel-mapping-by-reference.
TEST (HostedVst3, ProcessingAllocatesNothingPerBlock)
{
    if (! ScopedAllocationCount::isAvailable())
        GTEST_SKIP() << "allocation counting is off in sanitizer builds";

    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = createVst3Instance (format, error);
    ASSERT_NE (instance, nullptr) << error;

    instance->prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);

    // Warm-up with the same traffic, so the host side's own event lists have grown.
    for (int i = 0; i < 4; ++i)
    {
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), i);
        buffer.clear();
        instance->processBlock (buffer, midi);
    }

    ScopedAllocationCount allocations;
    for (int i = 0; i < 50; ++i)
    {
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 60 + i % 12, (juce::uint8) 90), i);
        instance->processBlock (buffer, midi);
    }
    EXPECT_EQ (allocations.get(), 0u);
    instance->releaseResources();
}

TEST (HostedVst3, ABlockLongerThanAnnouncedPassesThroughUnprocessed)
{
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = createVst3Instance (format, error);
    ASSERT_NE (instance, nullptr) << error;
    instance->prepareToPlay (44100.0, 512);
    juce::MidiBuffer midi;

    // A host that announced 512 samples and then sends more.
    for (const int length : { 512, 1024, 8192, 512 })
    {
        SCOPED_TRACE (length);
        juce::AudioBuffer<float> buffer (2, length);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                buffer.setSample (ch, i, 0.25f * (float) std::sin (0.01 * i + ch));

        const auto input = buffer;
        instance->processBlock (buffer, midi);

        if (length > 512)
        {
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_EQ (0, std::memcmp (buffer.getReadPointer (ch), input.getReadPointer (ch), sizeof (float) * (size_t) length));
        }

        EXPECT_LT (buffer.getMagnitude (0, length), 1.0f);
    }

    instance->releaseResources();
}

TEST_P (HostedPlugin, SavedStateRestoresTheSameStateAndSoundInAFreshInstance)
{
    // The sample rate is process-wide in the plug-in: set it first, so that the instances made
    // below render their envelopes for it once, when they are built, and nothing re-renders in the
    // background while their outputs are compared.
    instance->prepareToPlay (rate, block);
    instance->releaseResources();

    auto makeInstance = [this]
    {
        juce::String error;
        auto made = format->createInstanceFromDescription (*types[0], rate, block, error);
        EXPECT_NE (made, nullptr) << error;
        if (made != nullptr)
            made->prepareToPlay (rate, block);
        return made;
    };

    auto parameterOf = [] (juce::AudioPluginInstance& plugin, const char* name) -> juce::AudioProcessorParameter*
    {
        for (auto* p : plugin.getParameters())
            if (p->getName (100) == name)
                return p;
        return nullptr;
    };

    // The same test signal as processTestBlock, through any instance.
    auto processSignal = [] (juce::AudioPluginInstance& plugin)
    {
        juce::AudioBuffer<float> buffer (2, block);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample (ch, i, 0.25f * std::sin (0.05f * (float) i + (float) ch));

        juce::MidiBuffer midi;
        plugin.processBlock (buffer, midi);
        return buffer;
    };

    auto original = makeInstance();
    auto restored = makeInstance();
    ASSERT_NE (original, nullptr);
    ASSERT_NE (restored, nullptr);

    juce::MemoryBlock freshState;
    restored->getStateInformation (freshState);

    // The original is moved away from the built-in preset through the host, and processes one block
    // so that the changes reach the plug-in.
    auto* makeUp = parameterOf (*original, "make up");
    auto* resonance = parameterOf (*original, "resonance");
    ASSERT_NE (makeUp, nullptr);
    ASSERT_NE (resonance, nullptr);
    makeUp->setValueNotifyingHost (0.8f);
    resonance->setValueNotifyingHost (0.3f);
    std::vector<juce::AudioBuffer<float>> originalBlocks { processSignal (*original) };

    juce::MemoryBlock state;
    original->getStateInformation (state);
    EXPECT_NE (freshState, state) << "the original's changes should be part of its state";

    restored->setStateInformation (state.getData(), (int) state.getSize());

    juce::MemoryBlock restoredState;
    restored->getStateInformation (restoredState);
    EXPECT_EQ (restoredState, state);

    // From the same starting point, both instances turn the same audio into the same output.
    for (int n = 0; n < 40; ++n)
        originalBlocks.push_back (processSignal (*original));

    float effect = 0.0f;

    for (size_t n = 0; n < originalBlocks.size(); ++n)
    {
        const auto& expected = originalBlocks[n];
        const auto output = processSignal (*restored);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
            {
                ASSERT_EQ (output.getSample (ch, i), expected.getSample (ch, i)) << "block " << n << " ch " << ch << " i " << i;
                effect = std::max (effect, std::abs (expected.getSample (ch, i) - 0.25f * std::sin (0.05f * (float) i + (float) ch)));
            }
    }

    EXPECT_GT (effect, 0.05f) << "the restored envelopes and parameters should be audible";

    juce::MemoryBlock finalState;
    restored->getStateInformation (finalState);
    EXPECT_EQ (finalState, state);

    restored->releaseResources();
    original->releaseResources();
}

TEST_P (HostedPlugin, HostShowsTheParameterValuesOfALoadedState)
{
    instance->prepareToPlay (rate, block);

    // A state with other values, made by a second instance through its host parameters.
    juce::String error;
    auto other = format->createInstanceFromDescription (*types[0], rate, block, error);
    ASSERT_NE (other, nullptr) << error;
    other->prepareToPlay (rate, block);
    const std::map<juce::String, float> changed { { "make up", 0.8f }, { "resonance", 0.3f }, { "drive", 0.7f },
                                                  { "free tempo", 0.25f } };

    for (auto* p : other->getParameters())
        if (const auto it = changed.find (p->getName (100)); it != changed.end())
            p->setValueNotifyingHost (it->second);

    processTestBlock (*other, 2);
    juce::MemoryBlock state;
    other->getStateInformation (state);
    other->releaseResources();
    other.reset();

    instance->setStateInformation (state.getData(), (int) state.getSize());

    // The plug-in tells the host on its message thread; an LV2 host hears it with the next block.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    processTestBlock (*instance, 2);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

    for (const auto& [name, value] : changed)
    {
        auto* parameter = findParameter (name);
        ASSERT_NE (parameter, nullptr) << name;
        EXPECT_FLOAT_EQ (parameter->getValue(), value) << name;
    }

    instance->releaseResources();
}
