/*
 * Opens real plug-in editors on a processor whose settings were emptied, then sends them events,
 * menu results and mouse events and checks window sizes, stored settings, menus, tooltips and
 * knobs. A size choice travels through the event bus or the menu into the settings and from there
 * to the window, which scales a page that keeps its own 800 x 670. The stored size and the size
 * shown may differ, because a size too big for the screen is kept but not used. Parameter changes
 * go the other way: they are queued from whichever thread announces them and reach the knobs on
 * the message thread.
 */
#include "FakeOpener.h"
#include "GuiTestHelpers.h"
#include "ProcessorTestHelpers.h"
#include "Waiting.h"

#include "gui/PluginEditor.h"
#include "gui/TheGui.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace
{
    /** Empties the shared settings, so a test starts from a fresh installation's defaults. */
    void clearSettings (ContorixAudioProcessor& p)
    {
        // The settings are shared between processors, so the lock covers clearing and saving as
        // one step. Nobody who takes the same lock can see them half done.
        const std::lock_guard<std::recursive_mutex> lock (PropertyProxy::getGlobalPropertyProxyLock());

        // Saved as well: opening an editor reloads the settings from disk.
        if (auto* settings = p.getProperties()->getProperties())
        {
            settings->clear();
            settings->save();
        }
    }

    struct EditorTest : ::testing::Test
    {
        // Runs before each test of this fixture, when the processor already exists but no editor
        // does, so no editor has read older settings.
        void SetUp() override { clearSettings (processor); }

        // The caller owns the editor and has to let it go before the processor. In these tests
        // that follows from the order: the processor belongs to the fixture and the editor is a
        // local of the test body. The result is null if the processor made another kind of editor.
        std::unique_ptr<ContorixAudioProcessorEditor> openEditor()
        {
            return std::unique_ptr<ContorixAudioProcessorEditor> (
                dynamic_cast<ContorixAudioProcessorEditor*> (processor.createEditor()));
        }

        // Passing a default that the code would not store, such as -1, lets a test tell an absent
        // setting from a stored 0.
        int setting (const char* key, int defaultValue) { return processor.getProperties()->getIntValue (key, defaultValue); }

        ContorixAudioProcessor processor { makeContorixServices() };
    };

    /** Every item of a menu and its submenus, by id: (text, ticked). */
    std::map<int, std::pair<juce::String, bool>> menuItems (const juce::PopupMenu& menu)
    {
        std::map<int, std::pair<juce::String, bool>> items;

        // The second argument makes the iterator go into submenus, so the sizes and colour schemes
        // are found wherever they are nested.
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        {
            const auto& item = it.getItem();

            // Entries without an id of their own, such as separators, carry 0 and would otherwise
            // overwrite each other in the map.
            if (item.itemID != 0)
                items[item.itemID] = { item.text, item.isTicked };
        }

        return items;
    }
}

TEST_F (EditorTest, OpensAtThePageSizeAndScalesByTheChosenPercentage)
{
    auto editor = openEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 800);
    EXPECT_EQ (editor->getHeight(), 670);
    EXPECT_TRUE (processor.isEditorOpen());

    struct Row { int percent, width, height; };

    // The test display is big enough for these; sizes too big for a screen are tested below.
    ASSERT_TRUE (GuiPage::windowFits (150, GuiPage::getUsableScreenArea (*editor)));

    // Heights are cut to whole pixels, not rounded: 75 % of 670 is 502.5 and gives 502, 125 % is
    // 837.5 and gives 837.
    for (const auto& row : { Row { 25, 200, 167 }, Row { 50, 400, 335 }, Row { 75, 600, 502 }, Row { 100, 800, 670 },
                             Row { 125, 1000, 837 }, Row { 150, 1200, 1005 } })
    {
        processor.getEventBus()->sendEvent (guiSizeChosen, row.percent, false);
        EXPECT_EQ (editor->getWidth(), row.width) << row.percent;
        EXPECT_EQ (editor->getHeight(), row.height) << row.percent;
        EXPECT_EQ (setting (PropertyProxy::guiSizeKey, 0), row.percent);
        // The page keeps its own size; the window scales it.
        EXPECT_EQ (editor->getPage()->getBounds(), juce::Rectangle<int> (0, 0, 800, 670));
        EXPECT_FLOAT_EQ (editor->getScaledContent().getTransform().mat00, row.percent == 100 ? 1.0f : (float) row.percent / 100.0f);
    }

    // Within 1 % of 100 counts as 100; 99 is a real scale.
    processor.getEventBus()->sendEvent (guiSizeChosen, 101, false);
    EXPECT_EQ (editor->getWidth(), 800);
    EXPECT_TRUE (editor->getScaledContent().getTransform().isIdentity());
    processor.getEventBus()->sendEvent (guiSizeChosen, 99, false);
    EXPECT_EQ (editor->getWidth(), 792);
    // 99 % of 670 is 663.3, cut to 663.
    EXPECT_EQ (editor->getHeight(), 663);
    EXPECT_FLOAT_EQ (editor->getScaledContent().getTransform().mat00, 0.99f);

    // Sizes outside 1..200 are neither stored nor applied.
    for (const int percent : { 0, -5, 201, 250 })
    {
        processor.getEventBus()->sendEvent (guiSizeChosen, percent, false);
        EXPECT_EQ (setting (PropertyProxy::guiSizeKey, 0), 99) << percent;
        EXPECT_EQ (editor->getWidth(), 792) << percent;
    }

    // A stored size the window cannot take (10 % or less, 300 % or more) leaves it as it is.
    processor.getProperties()->setValue (PropertyProxy::guiSizeKey, 5);
    editor->updateGuiSize();
    EXPECT_EQ (editor->getWidth(), 792);

    editor.reset();
    EXPECT_FALSE (processor.isEditorOpen());
}

TEST_F (EditorTest, RightClickMenusGrowWithTheWindow)
{
    // A menu opened on a page shown at 150 % is drawn at 150 % too, like the knobs' menus.
    auto editor = openEditor();
    ASSERT_NE (editor, nullptr);
    // The editor needs a window of its own, because the test measures menus that open on the
    // desktop.
    editor->addToDesktop (0);
    editor->setVisible (true);
    auto* page = dynamic_cast<TheGui*> (editor->getPage());
    ASSERT_NE (page, nullptr);

    // Right-clicks the middle of the target and returns the width of the menu that opens, 0 if
    // none does and -1 without a target. The width is taken from the menu's native window, so it
    // includes the scale the menu is drawn at.
    const auto openMenuWidth = [] (juce::Component* target)
    {
        if (target == nullptr)
            return -1;

        const auto centre = target->getLocalBounds().getCentre().toFloat();
        const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);
        target->mouseDown (mouseEventAt (*target, centre.x, centre.y, right));
        int width = 0;
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != nullptr && c->getName() == "menu" && c->getPeer() != nullptr)
                width = c->getPeer()->getBounds().getWidth();

        juce::PopupMenu::dismissAllActiveMenus();
        target->mouseUp (mouseEventAt (*target, centre.x, centre.y, right));
        // Lets the dismissed menu finish closing, so the next call does not measure it again.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        return width;
    };

    // The shape previews arrive after the page has opened. Without the wait, front() in the last
    // row below would be called on an empty list.
    ASSERT_TRUE (pumpMessagesUntil ([page] { return ! page->getPresetPreviews().getPreviews().empty(); }));

    // Found afresh each time: a new size may rebuild parts of the page.
    struct Row { const char* name; std::function<juce::Component*()> target; };

    for (const auto& row : { Row { "page", [page] { return (juce::Component*) page; } },
                             Row { "curve", [page] { return (juce::Component*) page->getSplineEditor(); } },
                             Row { "shape preview", [page] { return (juce::Component*) page->getPresetPreviews().getPreviews().front().get(); } } })
    {
        SCOPED_TRACE (row.name);
        processor.getEventBus()->sendEvent (guiSizeChosen, 100, false);
        const int atFull = openMenuWidth (row.target());
        processor.getEventBus()->sendEvent (guiSizeChosen, 150, false);
        const int atLarger = openMenuWidth (row.target());
        ASSERT_GT (atFull, 0) << "no menu opened";
        // The 3 pixels leave room for widths being rounded to whole pixels at both sizes.
        EXPECT_NEAR ((double) atLarger, 1.5 * atFull, 3.0);
    }
}

TEST (GuiSize, AStoredSizeTooBigForTheScreenOpensAtTheLargestThatFits)
{
    struct Row { juce::Rectangle<int> area; int stored, opened; };

    // A stored size that fits is used as it is, even one the menu lacks, like 137. One that does
    // not fit gives way to a menu size, not to the exact limit: in 1050 pixels 156 % would fit
    // with 1045, but 160 becomes 150.
    const Row rows[] = {
        { { 0, 0, 1920, 1170 }, 200, 150 }, // 175 % is 1172 pixels high
        { { 0, 0, 1920, 1170 }, 175, 150 },
        { { 0, 0, 1920, 1172 }, 175, 175 },
        { { 0, 0, 1920, 1170 }, 150, 150 },
        { { 0, 0, 1920, 1050 }, 160, 150 }, // 1072 pixels high
        { { 0, 0, 1920, 1170 }, 137, 137 }, // not a menu size, and it fits
        { { 0, 0, 1280, 800 }, 150, 100 },
        { { 0, 0, 999, 2000 }, 125, 100 },  // too wide
        { { 0, 0, 640, 480 }, 100, 50 },
        { { 0, 0, 100, 100 }, 100, 25 },    // nothing fits: the smallest
        { {}, 200, 200 },                   // no display known
    };

    for (const auto& row : rows)
        EXPECT_EQ (GuiPage::fittingSize (row.stored, row.area), row.opened) << row.area.toString() << " " << row.stored;
}

TEST_F (EditorTest, SizesTooBigForTheScreenAreOfferedDisabledAndTheStoredSizeIsKept)
{
    // Stored before the editor opens, since this is about the size it opens at. 200 % is 1600 x
    // 1340.
    processor.getProperties()->setValue (PropertyProxy::guiSizeKey, 200);
    auto editor = openEditor();
    const auto area = GuiPage::getUsableScreenArea (*editor);
    ASSERT_FALSE (area.isEmpty());

    const int opened = GuiPage::fittingSize (200, area);
    EXPECT_LE (editor->getWidth(), area.getWidth());
    EXPECT_LE (editor->getHeight(), area.getHeight());
    EXPECT_EQ (editor->getBounds().getWidth(), GuiPage::windowSizeAt (opened).getWidth());
    EXPECT_EQ (setting (PropertyProxy::guiSizeKey, 0), 200) << "the stored size is kept";

    // Looking up an id the menu lacks gives false, so the checks that expect true also prove that
    // the item exists.
    std::map<int, bool> enabled, ticked;

    const auto menu = editor->getPage()->createContextMenu();

    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        enabled[it.getItem().itemID] = it.getItem().isEnabled;
        ticked[it.getItem().itemID] = it.getItem().isTicked;
    }

    for (const int percent : GuiPage::menuSizes)
    {
        EXPECT_EQ (enabled[GuiPage::firstSizeId + percent], GuiPage::windowFits (percent, area)) << percent;
        // The tick marks the size on show, not the stored one. Otherwise the menu would tick 200
        // %, which is disabled here.
        EXPECT_EQ (ticked[GuiPage::firstSizeId + percent], percent == opened) << percent;
    }

    EXPECT_TRUE (enabled[GuiPage::firstSizeId + 100]);
    EXPECT_FALSE (enabled[GuiPage::firstSizeId + 200]) << "1340 pixels high: taller than the test display";
}

TEST_F (EditorTest, AWindowAroundTheEditorLeavesItTheRoomItsBarsDoNotTake)
{
    // A standalone application shows the editor under its own title and notice bars. The largest
    // size that fits the screen alone, stored, must give way to one that fits with them once the
    // editor shows in such a window, and the menu must offer only those.
    const auto screen = GuiPage::getUsableScreenArea (*openEditor());
    ASSERT_FALSE (screen.isEmpty());
    const int largest = GuiPage::fittingSize (200, screen);
    processor.getProperties()->setValue (PropertyProxy::guiSizeKey, largest);

    // A window that keeps its bars above the editor and follows the editor's size.
    struct Window : juce::Component
    {
        // The new size of the editor travels up to the window here, so a smaller editor also makes
        // the window smaller. The height of the bars is added again each time, or the editor would
        // be cut off at the bottom.
        void childBoundsChanged (juce::Component* child) override { setSize (child->getWidth(), bars + child->getHeight()); }
        int bars = 0;
    } window;

    auto editor = openEditor();
    ASSERT_EQ (editor->getHeight(), GuiPage::windowSizeAt (largest).getHeight()) << "not showing yet: the screen alone";

    // Bars one pixel taller than the room left over.
    const int bars = window.bars = screen.getHeight() - editor->getHeight() + 1;
    window.setBounds (screen.getX(), screen.getY(), editor->getWidth(), bars + editor->getHeight());
    // Moves the editor below the bars before it becomes a child, so this move does not yet call
    // the window back.
    editor->setTopLeftPosition (0, bars);
    window.addAndMakeVisible (*editor);
    window.addToDesktop (0);
    window.setVisible (true);
    // The room is only worked out anew once the editor is really on screen, which takes some
    // messages. Checking earlier would find the old size.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return editor->isShowing(); }));

    const auto area = GuiPage::getUsableScreenArea (*editor);
    EXPECT_LE (area.getHeight(), screen.getHeight() - bars);
    EXPECT_FALSE (GuiPage::windowFits (largest, area));
    const int fitting = GuiPage::fittingSize (largest, area);
    EXPECT_LT (fitting, largest);
    EXPECT_EQ (editor->getWidth(), GuiPage::windowSizeAt (fitting).getWidth()) << "made smaller once it showed";
    EXPECT_EQ (setting (PropertyProxy::guiSizeKey, 0), largest) << "the stored size is kept";
    EXPECT_TRUE (screen.contains (window.getScreenBounds())) << "moved back onto the screen";

    std::map<int, bool> enabled;
    const auto menu = editor->getPage()->createContextMenu();

    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        enabled[it.getItem().itemID] = it.getItem().isEnabled;

    EXPECT_FALSE (enabled[GuiPage::firstSizeId + largest]);
    EXPECT_TRUE (enabled[GuiPage::firstSizeId + fitting]);

    // The window does not own the editor. Taking it out first means that closing it no longer
    // calls back into the window.
    window.removeChildComponent (editor.get());
}

TEST (GuiSize, InsideAHostsWindowSizesLeaveRoomForTheHostsBars)
{
    // The plug-in cannot see the bars a host puts around its window (Ardour: a title and a 34-pixel
    // bar). The test display is 1200 pixels high: 175 % (1173) fits it alone, not under such bars.
    ASSERT_EQ (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea.getHeight(), 1200);

    // The wrapper type is set globally for processors still to be made. The guard puts it back
    // even when an ASSERT leaves the function early, so later tests do not run as if inside a
    // host.
    const juce::ScopeGuard restore { [] { juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined); } };

    for (const auto wrapper : { juce::AudioProcessor::wrapperType_Undefined, juce::AudioProcessor::wrapperType_Standalone,
                                juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_LV2 })
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
        // A processor picks up its wrapper type while it is constructed, so the type has to be set
        // just before and a new processor is needed for each round.
        ContorixAudioProcessor processor { makeContorixServices() };
        // This test has no fixture to empty the settings, and the size stored by the previous
        // round would otherwise still be there.
        clearSettings (processor);
        processor.getProperties()->setValue (PropertyProxy::guiSizeKey, 175);
        const bool inAHost = wrapper == juce::AudioProcessor::wrapperType_VST3 || wrapper == juce::AudioProcessor::wrapperType_LV2;
        ASSERT_EQ (GuiPage::isInsideAHostsWindow (&processor), inAHost) << wrapper;

        std::unique_ptr<ContorixAudioProcessorEditor> editor (dynamic_cast<ContorixAudioProcessorEditor*> (processor.createEditor()));
        // In a host the stored 175 % opens at the next smaller menu size, 150 %. The other two
        // wrapper types use the room the display really has.
        EXPECT_EQ (editor->getHeight(), GuiPage::windowSizeAt (inAHost ? 150 : 175).getHeight()) << wrapper;

        bool offered = false;
        const auto menu = editor->getPage()->createContextMenu();

        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().itemID == GuiPage::firstSizeId + 175)
                offered = it.getItem().isEnabled;

        EXPECT_EQ (offered, ! inAHost) << wrapper;
        EXPECT_EQ (processor.getProperties()->getIntValue (PropertyProxy::guiSizeKey, 0), 175) << "the stored size is kept";

        if (inAHost)
        {
            // A host that keeps its window at an earlier, larger size stretches the plug-in's window
            // around the editor: that is no bar to leave room for.
            editor->getPage()->handleMenuResult (GuiPage::firstSizeId + 75);
            juce::Component window;
            // The size of a window that earlier held 150 %: 1005 pixels plus a bar of 34. The
            // editor in it is now 502 high. Taking the other 537 pixels for bars would leave 663
            // of the 1200, and the menu would wrongly disable 150 %.
            window.setBounds (0, 0, 1200, 1039);
            window.addAndMakeVisible (*editor);
            window.addToDesktop (0);
            window.setVisible (true);
            ASSERT_TRUE (pumpMessagesUntil ([&] { return editor->isShowing(); }));

            std::map<int, bool> enabled;
            const auto stretchedMenu = editor->getPage()->createContextMenu();

            for (juce::PopupMenu::MenuItemIterator it (stretchedMenu, true); it.next();)
                enabled[it.getItem().itemID] = it.getItem().isEnabled;

            EXPECT_TRUE (enabled[GuiPage::firstSizeId + 150]) << wrapper;
            EXPECT_FALSE (enabled[GuiPage::firstSizeId + 175]) << wrapper;
            window.removeChildComponent (editor.get());
        }

        // The editor goes before the processor it belongs to, which is destroyed at the end of the
        // round.
        editor.reset();
    }
}

TEST_F (EditorTest, ReopeningKeepsTheSize)
{
    // 150 % of the page is 1200 x 1005. The second opening has nothing but the stored setting to
    // take the size from.
    processor.getProperties()->setValue (PropertyProxy::guiSizeKey, 150);
    auto editor = openEditor();
    EXPECT_EQ (editor->getWidth(), 1200);
    EXPECT_EQ (editor->getHeight(), 1005);
    editor.reset();
    editor = openEditor();
    EXPECT_EQ (editor->getWidth(), 1200);
}

TEST_F (EditorTest, TwoEditorsShareOneTooltipWindowWhileThePointerIsOverEither)
{
    auto first = openEditor();
    EXPECT_EQ (ContorixAudioProcessorEditor::getSharedTooltipWindow(), nullptr) << "no pointer over it yet";
    auto& area = first->getScaledContent();
    // The mouse events are handed to the editor directly, so the test does not depend on where the
    // real pointer is.
    first->mouseEnter (mouseEventAt (area, 100, 100));
    auto* tooltips = ContorixAudioProcessorEditor::getSharedTooltipWindow();
    ASSERT_NE (tooltips, nullptr);

    // Declared before its editor, so it is still there when the editor goes.
    ContorixAudioProcessor other { makeContorixServices() };
    std::unique_ptr<juce::AudioProcessorEditor> second (other.createEditor());
    auto* secondEditor = dynamic_cast<ContorixAudioProcessorEditor*> (second.get());
    ASSERT_NE (secondEditor, nullptr);
    secondEditor->mouseMove (mouseEventAt (secondEditor->getScaledContent(), 100, 100));
    // The same pointer, not merely another window: the second editor joins the one that exists.
    EXPECT_EQ (ContorixAudioProcessorEditor::getSharedTooltipWindow(), tooltips);

    // The first editor created the window, yet closing it must not take the window away. It goes
    // with the last editor that holds it.
    first.reset();
    EXPECT_EQ (ContorixAudioProcessorEditor::getSharedTooltipWindow(), tooltips) << "the second still holds it";
    second.reset();
    EXPECT_EQ (ContorixAudioProcessorEditor::getSharedTooltipWindow(), nullptr);
}

TEST_F (EditorTest, TheTooltipWindowLivesOnlyWhileThePointerMovesOverAnEditor)
{
    auto editor = openEditor();
    EXPECT_EQ (ContorixAudioProcessorEditor::getSharedTooltipWindow(), nullptr);
    EXPECT_FALSE (editor->tooltipsFollowThePointer()) << "opened away from the pointer";

    auto& knobArea = editor->getScaledContent();
    editor->mouseEnter (mouseEventAt (knobArea, 100, 100));
    EXPECT_TRUE (editor->tooltipsFollowThePointer());
    EXPECT_NE (ContorixAudioProcessorEditor::getSharedTooltipWindow(), nullptr);

    // The pointer is not over the window (this test never moves it there): leaving a component
    // means leaving the editor, and nothing polls the pointer any more.
    editor->mouseExit (mouseEventAt (knobArea, 100, 100));
    EXPECT_FALSE (editor->tooltipsFollowThePointer());
    EXPECT_EQ (ContorixAudioProcessorEditor::getSharedTooltipWindow(), nullptr);

    // Resting with no tip showing lets it go too; the next move takes it again.
    editor->mouseMove (mouseEventAt (knobArea, 120, 100));
    ASSERT_NE (ContorixAudioProcessorEditor::getSharedTooltipWindow(), nullptr);
    // Called directly in place of waiting for the pointer to rest. With no tip on show the editor
    // lets go of the window, and as it was the last holder the window is gone.
    editor->pointerRested();
    EXPECT_FALSE (editor->tooltipsFollowThePointer());
    EXPECT_EQ (ContorixAudioProcessorEditor::getSharedTooltipWindow(), nullptr);
    editor->mouseMove (mouseEventAt (knobArea, 130, 100));
    EXPECT_TRUE (editor->tooltipsFollowThePointer());

    // A tip that shows stays while the pointer rests.
    auto* tooltips = ContorixAudioProcessorEditor::getSharedTooltipWindow();
    ASSERT_NE (tooltips, nullptr);
    // Puts up a tip at once, without the delay before one normally shows. Letting go of the window
    // now would make the tip vanish under a resting pointer.
    tooltips->displayTip ({ 100, 100 }, "Mix");
    editor->pointerRested();
    EXPECT_EQ (ContorixAudioProcessorEditor::getSharedTooltipWindow(), tooltips);
}

// Both editors use the same processor while another thread keeps processing blocks. The test
// passes if opening and closing neither crashes nor stalls, and if the processor counts as open as
// long as one of the two is left.
TEST_F (EditorTest, TwoEditorsOfOneInstanceOpenAndCloseInAnyOrderWhileAudioRuns)
{
    ContorixAudioProcessor p { makeContorixServices() };
    PreparedProcessor::prepare (p);
    p.setOscilloscopeEnabled (true);
    setAllUnitsEnabled (p, true);
    std::atomic<bool> stop { false };

    std::thread audio ([&]
    {
        RenderPlayHead head (44100.0, 120.0, 0.0);
        p.setPlayHead (&head);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;

        for (int block = 0; ! stop; ++block)
        {
            midi.clear();
            // The note moves one sample further into each block, so restarts fall at changing
            // places, including the first and the last sample of a block.
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), block % 512);
            // The block is processed in place, so the previous output has to go before the next
            // input is set.
            buffer.clear();
            buffer.setSample (0, 0, 0.5f);
            head.setSamplePosition (512 * (juce::int64) block);
            p.processBlock (buffer, midi);
        }

        // The play head is a local of this thread. It has to be detached before the thread ends,
        // or the processor would keep a pointer to a destroyed object.
        p.setPlayHead (nullptr);
    });

    for (int round = 0; round < 5; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> a (p.createEditor());
        std::unique_ptr<juce::AudioProcessorEditor> b (p.createEditor());
        // Runs the message loop so that the timers and repaints of both editors work while audio
        // is going on.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        EXPECT_TRUE (p.isEditorOpen());

        // Even rounds close the older editor first, odd rounds the newer one. The one left over
        // closes at the end of the round.
        if (round % 2 == 0)
            a.reset();
        else
            b.reset();

        EXPECT_TRUE (p.isEditorOpen());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    EXPECT_FALSE (p.isEditorOpen());
    // The audio thread has to be finished before p is destroyed, because it calls processBlock on
    // it until it sees the flag.
    stop = true;
    audio.join();
}

TEST_F (EditorTest, PlacingAKnobTwiceMovesItAndItsCaption)
{
    auto editor = openEditor();
    auto* page = editor->getPage();

    // Knob 11 is 41 pixels wide and has 5 steps. They divide the range 0..1 into four parts, hence
    // the interval of 0.25.
    auto* knob = page->placeKnobOrReposition (100, 200, 11, "bit crush", 41, 5, false, 0);
    ASSERT_NE (knob, nullptr);
    EXPECT_EQ (knob->getBounds(), juce::Rectangle<int> (100, 200, 41, 41));
    ASSERT_NE (page->getLabel (11), nullptr);
    // The caption sits directly below the knob, 200 + 41 = 241, and reaches 10 pixels past it on
    // both sides: x is 90 and the width 41 + 20 = 61.
    EXPECT_EQ (page->getLabel (11)->getBounds(), juce::Rectangle<int> (90, 241, 61, 20));
    EXPECT_EQ (page->getKnob (11)->getInterval(), 0.25);
    EXPECT_EQ (page->getKnob (11)->getName(), "11bit crush");

    // The second call moves; its steps and bipolarity are ignored.
    EXPECT_EQ (page->placeKnobOrReposition (300, 50, 11, "bit crush", 60, 0, true, 0), knob);
    // The new size of 60 is ignored as well: the knob keeps its 41 pixels, and the caption follows
    // the position alone, to 290 and 50 + 41 = 91.
    EXPECT_EQ (knob->getBounds(), juce::Rectangle<int> (300, 50, 41, 41));
    EXPECT_EQ (page->getLabel (11)->getBounds(), juce::Rectangle<int> (290, 91, 61, 20));
    EXPECT_FALSE (page->getKnob (11)->isBipolar);
    EXPECT_EQ (page->getKnob (11)->getInterval(), 0.25);

    page->placeKnobOrReposition (10, 10, 12, "", 41, 0, false, 0);
    EXPECT_EQ (page->getLabel (12), nullptr) << "no name, no caption";

    // Deleting by number removes the knob together with its caption.
    page->deleteComponent (11);
    EXPECT_EQ (page->getKnob (11), nullptr);
    EXPECT_EQ (page->getLabel (11), nullptr);
}

TEST (GuiPageLayout, HorizontalAlignmentSpreadsItemsWithEqualGaps)
{
    juce::Component container, a, b, c;
    container.setSize (790, 100);
    a.setSize (50, 20);
    b.setSize (50, 20);
    c.setSize (100, 20);

    // The free width is divided into one gap more than there are items, so the outer ends get a
    // gap as well: (790 - 100) / 3 = 230. The second item then starts at 230 + 50 + 230 = 510.
    GuiPage::horizontalAlignComponents ({ { &a, 50 }, { &b, 50 } }, &container, 30, 0, 0);
    EXPECT_EQ (a.getPosition(), juce::Point<int> (230, 30));
    EXPECT_EQ (b.getPosition(), juce::Point<int> (510, 30));

    // Margins: the gap is (790 - 20 - 40 - 200) / 4 = 132.
    GuiPage::horizontalAlignComponents ({ { &a, 50 }, { &b, 50 }, { &c, 100 } }, &container, 5, 20, 40);
    EXPECT_EQ (a.getPosition(), juce::Point<int> (152, 5));
    EXPECT_EQ (b.getX(), 334);
    EXPECT_EQ (c.getX(), 516);
}

TEST_F (EditorTest, MenuTicksFollowTheSettingsAndTheirDefaults)
{
    auto editor = openEditor();
    auto* page = editor->getPage();

    // Item ids are a base plus the value they stand for, so the chosen size or scheme can be read
    // from the id alone.
    auto items = menuItems (page->createContextMenu());
    EXPECT_EQ (items[GuiPage::velocityModeId], std::make_pair (juce::String ("Velocity-sensitive mode"), false));
    EXPECT_TRUE (items[GuiPage::firstSchemeId + 8].second) << "Modern retro, the default scheme";
    EXPECT_EQ (items[GuiPage::firstSchemeId + 8].first, "Modern retro");
    EXPECT_TRUE (items[GuiPage::oscilloscopeId].second) << "the menu's oscilloscope default is on";
    EXPECT_TRUE (items[GuiPage::firstSizeId + 100].second);
    EXPECT_EQ (items[GuiPage::visitId].first, "Visit https://contorix.example.org");

    for (const int percent : GuiPage::menuSizes)
        EXPECT_EQ (items[GuiPage::firstSizeId + percent].first, juce::String (percent) + "%");

    for (int n = 0; n < ColorSet::numSchemes; ++n)
        EXPECT_EQ (items[GuiPage::firstSchemeId + n].first, ColorSet::getSchemeName (n));

    processor.getProperties()->setValue (PropertyProxy::knobVelocitySensitiveKey, true);
    processor.getProperties()->setValue (PropertyProxy::colorSetKey, 2);
    processor.getProperties()->setValue (PropertyProxy::oscilloscopeKey, false);
    processor.getProperties()->setValue (PropertyProxy::guiSizeKey, 75);
    // The menu is built again from the settings each time. The values were stored directly,
    // without an event, so the ticks cannot come from a state the page keeps.
    items = menuItems (page->createContextMenu());
    EXPECT_TRUE (items[GuiPage::velocityModeId].second);
    EXPECT_TRUE (items[GuiPage::firstSchemeId + 2].second);
    EXPECT_FALSE (items[GuiPage::firstSchemeId + 8].second);
    EXPECT_FALSE (items[GuiPage::oscilloscopeId].second);
    EXPECT_TRUE (items[GuiPage::firstSizeId + 75].second);
    EXPECT_FALSE (items[GuiPage::firstSizeId + 100].second);
}

TEST_F (EditorTest, MenuChoicesTakeEffectAndAreStored)
{
    // Records the value sent with each event, so the test can check both what was sent and whether
    // anything was sent.
    struct Repaints : EventListener
    {
        using EventListener::EventListener;
        void receiveEvent (EventType, int value) override { values.push_back (value); }
        std::vector<int> values;
    };

    auto editor = openEditor();
    auto* page = editor->getPage();
    Repaints repaints (processor.getEventBus());
    // Registered after the page has opened, so the colours applied on opening are not in the list
    // and what it holds comes from the menu choices.
    processor.getEventBus()->registerForEvent (colorsChanged, &repaints);
    auto& lookAndFeel = dynamic_cast<VelquinLookAndFeel&> (page->getLookAndFeel());
    EXPECT_EQ (lookAndFeel.getColorSet().colorScheme, 8) << "the default scheme is applied when the page opens";

    page->handleMenuResult (GuiPage::firstSchemeId + 3);
    EXPECT_EQ (setting (PropertyProxy::colorSetKey, -1), 3);
    EXPECT_EQ (lookAndFeel.getColorSet().colorScheme, 3);
    ASSERT_FALSE (repaints.values.empty());
    EXPECT_EQ (repaints.values.back(), 1) << "every control repaints";

    // The entry is a switch: the first choice turns the absent setting on and the second turns it
    // off again. The knob follows at once, without the page being opened anew.
    page->handleMenuResult (GuiPage::velocityModeId);
    EXPECT_EQ (setting (PropertyProxy::knobVelocitySensitiveKey, -1), 1);
    EXPECT_TRUE (page->getKnob (kParamMix)->getVelocityBasedMode());
    page->handleMenuResult (GuiPage::velocityModeId);
    EXPECT_FALSE (page->getKnob (kParamMix)->getVelocityBasedMode());

    page->handleMenuResult (GuiPage::oscilloscopeId); // absent, shown ticked: becomes off
    EXPECT_EQ (setting (PropertyProxy::oscilloscopeKey, -1), 0);
    page->handleMenuResult (GuiPage::oscilloscopeId);
    EXPECT_EQ (setting (PropertyProxy::oscilloscopeKey, -1), 1);

    page->handleMenuResult (GuiPage::firstSizeId + 75);
    EXPECT_EQ (setting (PropertyProxy::guiSizeKey, -1), 75);
    EXPECT_EQ (editor->getWidth(), 600);
    EXPECT_EQ (editor->getHeight(), 502);

    // 0 is what JUCE reports for a menu closed without a choice, and 999 is the id of no entry.
    // The count of colour events shows that neither was taken for a scheme.
    const auto before = repaints.values.size();
    page->handleMenuResult (0);
    page->handleMenuResult (999);
    EXPECT_EQ (repaints.values.size(), before) << "dismissed or unknown: nothing happens";
}

TEST_F (EditorTest, AHostWindowThatWillNotShrinkShowsThePagesBackgroundAroundThePage)
{
    // Some hosts grow their window with the editor but never shrink it, and stretch the editor to it.
    auto editor = openEditor();
    auto* page = editor->getPage();
    auto& lookAndFeel = dynamic_cast<VelquinLookAndFeel&> (page->getLookAndFeel());
    page->handleMenuResult (GuiPage::firstSizeId + 75);
    ASSERT_EQ (editor->getWidth(), 600);
    // Does what such a host does: the page stays at 600 x 502 in the top left corner while the
    // editor around it becomes twice as wide and high.
    editor->setSize (1200, 1005);

    const auto marginIsBackground = [&] (const char* when)
    {
        const auto image = paintToImage (*editor);
        const auto background = lookAndFeel.getColorSet().backgroundColour;

        // Right of the page, below it, the corner, and the middle of the window (where a placeholder
        // text would show).
        for (auto [x, y] : { std::pair { 900, 250 }, { 300, 800 }, { 1199, 1004 }, { 600, 502 }, { 560, 520 }, { 640, 520 } })
            EXPECT_EQ (image.getPixelAt (x, y).getARGB(), background.getARGB()) << when << " at " << x << ", " << y;

        // Without this the checks above would also pass if the whole window were filled with the
        // background and no page were drawn.
        EXPECT_NE (image.getPixelAt (300, 250).getARGB(), background.getARGB()) << when << ": the page itself is drawn";
    };

    marginIsBackground ("at first");

    const auto before = lookAndFeel.getColorSet().backgroundColour;
    page->handleMenuResult (GuiPage::firstSchemeId + 3);
    // The second round proves something only if the two schemes have different backgrounds, so
    // that is made certain first.
    ASSERT_NE (lookAndFeel.getColorSet().backgroundColour.getARGB(), before.getARGB());
    marginIsBackground ("after a new scheme");
}

TEST_F (EditorTest, VisitOpensOnlyPlainWebAddresses)
{
    FakeOpener opener;
    auto editor = openEditor();
    auto* page = editor->getPage();

    struct Row { const char* stored; const char* opened; };

    // The first two rows are used as stored. The others have another scheme, no scheme, no host,
    // or characters that do not belong in a plain address, and give way to the built-in page.
    for (const auto& row : { Row { "https://example.org/contorix", "https://example.org/contorix" },
                             Row { "http://example.org", "http://example.org" },
                             Row { "file:///etc/passwd", "https://contorix.example.org" },
                             Row { "javascript:alert(1)", "https://contorix.example.org" },
                             Row { "/usr/bin/xterm", "https://contorix.example.org" },
                             Row { "https://", "https://contorix.example.org" },
                             Row { "http://example.org/$(touch /tmp/x)", "https://contorix.example.org" },
                             Row { "http://example.org/\"; id; \"", "https://contorix.example.org" } })
    {
        processor.getProperties()->setValue (PropertyProxy::websiteKey, juce::String (row.stored));
        EXPECT_EQ (page->getWebsite(), row.opened) << row.stored;
    }

    // The last setting was hostile: the menu entry opens the product's page, as one argument.
    page->handleMenuResult (GuiPage::visitId);
    // The opener may be called some time after the menu entry returns, so the test waits for the
    // first call before it looks at the arguments.
    ASSERT_TRUE (eventually ([&] { return ! opener.calls().empty(); }));
    EXPECT_EQ (opener.calls()[0].arguments, juce::StringArray { "https://contorix.example.org" });
}

TEST_F (EditorTest, ParameterChangesFromAnyThreadReachTheKnobsOnTheMessageThread)
{
    auto editor = openEditor();
    auto* page = editor->getPage();

    std::thread host ([&]
    {
        processor.setParameter (kParamMix, 0.25f);
        processor.setParameter (kParamMakeUp, 0.75f);
        processor.dispatchPendingChanges(); // announced here, on this thread
    });
    // Joining makes sure the changes have been announced, so a knob that still shows its old value
    // has been left alone on purpose and not merely not reached yet.
    host.join();

    EXPECT_NE (page->getKnob (kParamMix)->getValue(), 0.25) << "not touched off the message thread";
    // Empties the queue on the message thread and tells whether there was anything to do. The
    // second call below finds nothing and returns false.
    EXPECT_TRUE (page->updateParameters (0));
    EXPECT_DOUBLE_EQ (page->getKnob (kParamMix)->getValue(), 0.25);
    EXPECT_DOUBLE_EQ (page->getKnob (kParamMakeUp)->getValue(), 0.75);
    EXPECT_FALSE (page->updateParameters (0));

    // A number already queued is not queued twice; none is dropped, however many arrive.
    for (int i = 0; i < 3; ++i)
        for (const int index : { 20, 21, 22, 23, 24, 25, 26, 27, 28 })
            page->queueParameter (index);

    EXPECT_TRUE (page->updateParameters (0));

    // A change queued behind many others still reaches its knob.
    processor.setParameter (kParamMix, 0.4f);
    processor.dispatchPendingChanges(); // otherwise the housekeeping thread may announce it after the drain below

    for (const int index : { 20, 21, 22, 23, 24, 25, 26, 27, 28, (int) kParamMix })
        page->queueParameter (index);

    EXPECT_TRUE (page->updateParameters (0));
    // 0.4f widened to double is about 0.400000006, so this holds only if the value is rounded on
    // its way to the knob.
    EXPECT_DOUBLE_EQ (page->getKnob (kParamMix)->getValue(), 0.4);
    EXPECT_FALSE (page->updateParameters (0));
}

TEST_F (EditorTest, ThePageTickRestsWhenIdleAndWakesForAChangeFromAnyThread)
{
    auto editor = openEditor();
    auto* page = dynamic_cast<TheGui*> (editor->getPage());
    ASSERT_NE (page, nullptr);
    juce::Thread::sleep (5); // what opening scheduled to run at once is due by now
    // Called by hand so that the callbacks due after opening run now. They would otherwise count
    // as work and delay the rest that is measured next.
    page->timerCallback();

    // Ticks that find nothing to do slow the tick down to its resting rate, or to the next
    // callback the page has scheduled, whichever comes first.
    for (int i = 0; i < TheGui::idleTicksBeforeResting; ++i)
        page->timerCallback();

    EXPECT_FALSE (page->isTickActive());
    EXPECT_GT (page->getTimerInterval(), TheGui::activeTickMs);
    // The interval may be shorter than the resting rate when a callback is already scheduled, so
    // the test checks a range and not one value.
    EXPECT_LE (page->getTimerInterval(), TheGui::restingTickMs);
    page->startTimer (60 * 1000); // a rest so long that only a wake-up explains what follows

    // A change announced on another thread wakes it at once, and the knob follows on the message thread.
    std::thread host ([&]
    {
        processor.setParameter (kParamMix, 0.3f);
        processor.dispatchPendingChanges();
    });
    host.join();

    // Waiting with the message loop running is needed here, because both the wake-up and the
    // knob's change happen on this thread. The timer set to a minute cannot be what brings them.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return page->getKnob (kParamMix)->getValue() == 0.3; }));
    EXPECT_TRUE (page->isTickActive());
    EXPECT_EQ (page->getTimerInterval(), TheGui::activeTickMs);

    // A callback scheduled while resting is met on time rather than at the next resting tick.
    for (int i = 0; i < TheGui::idleTicksBeforeResting; ++i)
        page->timerCallback();

    // The change has made the tick active again, so it takes the full number of idle ticks to
    // bring it back to rest.
    ASSERT_FALSE (page->isTickActive());
    page->startTimer (60 * 1000);
    bool ran = false;
    // Due in 150 ms, long before the timer's minute is over. It can run in time only if scheduling
    // it also shortens the timer.
    page->setTimeout ([&] { ran = true; }, 150, 0);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return ran; }));
}

TEST_F (EditorTest, AClickOrADragPastTheEndNeverSendsTheHostAnotherValue)
{
    struct HostListener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            // The listener hears of changes to other parameters too, and those say nothing about
            // this knob.
            if (index == kParamMix)
                values.push_back (value);
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::vector<float> values;
    };

    auto editor = openEditor();
    auto* knob = editor->getPage()->getKnob (kParamMix);
    ASSERT_NE (knob, nullptr);
    HostListener host;
    processor.addListener (&host);

    // Press and release at the same point, without a drag. The processor may report nothing or the
    // value it has, but not a value in between.
    knob->mouseDown (mouseEventAt (*knob, 25, 25));
    knob->mouseUp (mouseEventAt (*knob, 25, 25));

    for (const float value : host.values)
        EXPECT_EQ (value, 1.0f) << "the mix stays at its value: no jump to 0 and back";

    // Dragging on past the maximum stays at the maximum.
    knob->mouseDown (mouseEventAt (*knob, 25, 25));
    // Drags 20 pixels up from the point of the press, which raises a knob that is already at its
    // maximum.
    knob->mouseDrag (mouseEventAt (*knob, 25, 5, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1, { 25.0f, 25.0f }));
    knob->mouseUp (mouseEventAt (*knob, 25, 5));
    EXPECT_EQ (knob->getValue(), 1.0);

    // The listener is a local, so it has to leave the processor before it goes out of scope.
    processor.removeListener (&host);
    EXPECT_EQ (processor.getParameterValue (kParamMix), 1.0);
}
