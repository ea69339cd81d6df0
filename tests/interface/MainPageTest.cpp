/*
 * Drives the plugin's main page the way a user and a host would, with made-up mouse and key
 * events, control values and parameter changes, then checks the processor, the shape files and the
 * read-out text. The fixture gives each test a new processor, editor and page. Selecting a kind or
 * a trigger mode can replace knobs and choices, so tests fetch a control again after such a step.
 * A choice holds its selected index as index * 0.01 and acts on it in sendUpdate(). Previews,
 * timers and envelope rendering finish later, so tests pump messages or poll before they check.
 */
#include "EffectTestHelpers.h"
#include "GuiTestHelpers.h"
#include "ProcessorTestHelpers.h"
#include "Waiting.h"

#include "gui/PluginEditor.h"
#include "gui/TheGui.h"
#include "processor/ParameterTable.h"
#include "processor/ValueText.h"
#include "spline/InitShapes.h"
#include "spline/ShapeStorage.h"
#include "toolkit/MultiBandComponent.h"
#include "toolkit/MultiChoice.h"
#include "toolkit/TavoTextButton.h"
#include "toolkit/TavoTextMultiButton.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace
{
    // Owns the processor and its editor for one test. The page pointer is borrowed from the
    // editor, so a test that recreates the editor has to fetch the page again before using it.
    struct MainPage : ::testing::Test
    {
        void SetUp() override
        {
            {
                // The settings are shared through a global lock, which must be held while they are
                // emptied. The inner block releases it before the editor is created.
                const std::lock_guard<std::recursive_mutex> lock (PropertyProxy::getGlobalPropertyProxyLock());

                // Emptying the settings before the editor exists keeps values stored by an earlier
                // run from shaping the page under test.
                if (auto* settings = processor.getProperties()->getProperties())
                {
                    settings->clear();
                    settings->save();
                }
            }

            editor.reset (dynamic_cast<ContorixAudioProcessorEditor*> (processor.createEditor()));
            // The cast gives null when the editor shows some other page. The assertion below then
            // ends the set-up, and the test body does not run on a null page.
            page = dynamic_cast<TheGui*> (editor->getPage());
            ASSERT_NE (page, nullptr);
        }

        void TearDown() override
        {
            // The editor refers to the processor, so it has to go first. The declaration order
            // below gives the same order, as members are destroyed from last to first.
            editor.reset();
        }

        // Null gives an empty rectangle, so a missing control shows up as a failed comparison and
        // not as a crash.
        juce::Rectangle<int> boundsOf (juce::Component* c) const { return c != nullptr ? c->getBounds() : juce::Rectangle<int>(); }

        ContorixAudioProcessor processor { makeContorixServices() };
        std::unique_ptr<ContorixAudioProcessorEditor> editor;
        TheGui* page = nullptr;
    };

    /** The preview of a path in the strip, or null. */
    PresetWaveShower* previewOf (TheGui& page, const juce::String& path)
    {
        // Places without a picture hold null and are skipped, so null from this method means
        // either that the path is not listed or that its shape could not be drawn.
        for (auto& preview : page.getPresetPreviews().getPreviews())
            if (preview != nullptr && juce::String (preview->getPath()) == path)
                return preview.get();

        return nullptr;
    }

    // Runs the message loop for the given number of milliseconds, so that timer callbacks and
    // posted messages are delivered on this thread.
    void runTimers (int ms = 250) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    /** Lets a long-held read-out (a kind's name) run out, as its frames do when it is painted. */
    void letTheReadOutFade (TheGui& page)
    {
        // The images are thrown away: it is the painting that moves the fade on. Until a held text
        // has run out, the read-out may not take the next one, so tests call this before an action
        // whose text they check.
        for (int frame = 0; frame < 40; ++frame)
            paintToImage (page.getParameterShower());
    }

    /** Drags the second point of the shown shape to near the top, a few pixels to the right, with
        the mouse. */
    void dragTheSecondPointUp (SplineOscillatorEditor& splineEditor)
    {
        // The position is asked of the editor rather than written as a number, so the drag starts
        // on the point whatever the shape and the size of the editor.
        const auto second = splineEditor.toPixels (splineEditor.getPoints()[1]);
        const float x = (float) second.x, y = (float) second.y;
        const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
        // The move without a button comes first, as with a real mouse, so the editor can find the
        // point under the pointer before the press.
        splineEditor.mouseMove (mouseEventAt (splineEditor, x, y, {}));
        splineEditor.mouseDown (mouseEventAt (splineEditor, x, y, left));
        // The drag ends 10 pixels below the top edge. In an editor 350 pixels high that is y = 10
        // / 350, about 0.0286, the value one test looks for in the spline block. The press
        // position is passed along so the event counts as moved.
        splineEditor.mouseDrag (mouseEventAt (splineEditor, x + 4.0f, 10.0f, left, 1, { x, y }));
        splineEditor.mouseUp (mouseEventAt (splineEditor, x + 4.0f, 10.0f, left, 1, { x, y }));
    }

    /** Presses a key in a text field; the field acts on return and escape once its message comes. */
    void pressInField (juce::TextEditor& field, int keyCode)
    {
        field.keyPressed (juce::KeyPress (keyCode));
        // The key press only posts a message to the field, so the loop must run before the field
        // has accepted or dropped its text.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    }
}

TEST_F (MainPage, LaysOutEveryControlAtItsPlace)
{
    using R = juce::Rectangle<int>;

    // A single-band kind gives the full-height layout: the spline editor, the oscilloscope and the
    // position display lie exactly on top of each other.
    page->selectKind (kAmp);
    EXPECT_EQ (boundsOf (&page->getTypeChoice()), R (10, 10, 780, 30));
    EXPECT_EQ (boundsOf (page->getSplineEditor()), R (60, 50, 680, 350));
    EXPECT_EQ (boundsOf (&page->getOscilloscope()), R (60, 50, 680, 350));
    EXPECT_EQ (boundsOf (&page->getPositionShower()), R (60, 50, 680, 350));
    EXPECT_EQ (boundsOf (&page->getPresetPreviews()), R (60, 402, 680, 68));
    EXPECT_EQ (boundsOf (&page->getParameterShower()), R (200, 310, 400, 50));
    EXPECT_EQ (boundsOf (page->getKnob (kParamMix)), R (730, 590, 50, 50));
    EXPECT_EQ (boundsOf (page->getKnob (kParamMakeUp)), R (670, 590, 50, 50));
    EXPECT_TRUE (page->getKnob (kParamMakeUp)->isBipolar);
    EXPECT_EQ (boundsOf (page->getGlobalTempoButton()), R (20, 480, 120, 30));
    EXPECT_EQ (boundsOf (page->getGlobalTriggerButton()), R (20, 520, 120, 30));
    EXPECT_EQ (boundsOf (page->getMenuButton()), R (15, 625, 50, 30));
    // Slot 2 is the trigger mode and slot 0 the tempo; later tests use the same two numbers.
    EXPECT_EQ (boundsOf (page->getChoice (2)), R (640, 488, 140, 13));
    EXPECT_EQ (boundsOf (page->getChoice (0)), R (640, 515, 100, 13));
    EXPECT_EQ (page->getBandChoice(), nullptr);

    page->selectKind (kMultibandPan);
    // The band selector takes its room from the top of the editor. The top moves from 50 to 79 and
    // the height shrinks from 350 to 321, so the bottom edge stays at 400 and the preview strip
    // below need not move.
    EXPECT_EQ (boundsOf (page->getSplineEditor()), R (60, 79, 680, 321));
    EXPECT_EQ (boundsOf (page->getBandChoice()), R (60, 50, 680, 30));
    EXPECT_EQ (boundsOf (page->getMultiBand()), R (155, 485, 470, 70));
    EXPECT_EQ (boundsOf (&page->getPresetPreviews()), R (60, 402, 680, 68)) << "the strip stays";

    page->selectKind (kFilter);
    EXPECT_EQ (boundsOf (page->getKnob (kParamBaseCutoff)), R (190, 490, 50, 50));
    EXPECT_EQ (boundsOf (page->getKnob (kParamResonance)), R (270, 490, 50, 50));
    EXPECT_EQ (boundsOf (page->getKnob (kParamDrive)), R (350, 490, 50, 50));
    EXPECT_EQ (boundsOf (page->getChoice (kParamFilterType)), R (430, 520, 150, 13));
    // Controls of the kind shown before must be gone, not merely hidden, so the getters return
    // null for them.
    EXPECT_EQ (page->getMultiBand(), nullptr);

    page->selectKind (kLoFi);
    EXPECT_EQ (boundsOf (page->getKnob (kParamBitCrush)), R (230, 490, 50, 50));
    EXPECT_EQ (boundsOf (page->getKnob (kParamRateReduction)), R (510, 490, 50, 50));
    // The caption reaches 10 pixels past the knob on each side: the knob starts at x = 230 and its
    // label at 220.
    EXPECT_EQ (page->getLabel (kParamBitCrush)->getX(), 220);
    EXPECT_EQ (page->getKnob (kParamBaseCutoff), nullptr) << "the filter's knobs are gone";
    EXPECT_EQ (page->getLabel (kParamResonance), nullptr);
}

TEST_F (MainPage, KnobCaptionsAreCentredUnderTheirKnobsAndReadable)
{
    // A caption narrower than its name squeezes the letters. Where a knob has room around it the
    // whole name shows: "rate reduction" had been squeezed to 60 % beside an unsqueezed "bit crush"
    // with the page's width free, "Free tempo" to 68 %. Close knobs keep their captions' texts apart.
    const auto checkCaptions = [this] (const char* pageName, std::set<int> wholeNames)
    {
        // Names the page in each failure message, as the same checks run for many kinds.
        SCOPED_TRACE (pageName);
        struct Text { juce::String name; juce::Rectangle<float> extent; };
        std::vector<Text> texts;

        for (int slot = 0; slot < kNumParams; ++slot)
        {
            auto* label = page->getLabel (slot);
            auto* knob = page->getKnob (slot);

            // Slots without both a knob and a caption on this page are passed over. The check on
            // wholeNames after the loop catches an expected caption that was skipped here.
            if (label == nullptr || knob == nullptr)
                continue;

            const auto name = label->getText();
            // The text can use only the label's width less its left and right border; a longer
            // name is squeezed into that room.
            const float room = (float) (label->getWidth() - label->getBorderSize().getLeftAndRight());
            const float nameWidth = label->getFont().getStringWidthFloat (name);
            // One pixel of difference is allowed, since the centre of an odd width is rounded to a
            // whole pixel.
            EXPECT_NEAR (label->getBounds().getCentreX(), knob->getBounds().getCentreX(), 1) << name;
            EXPECT_EQ (label->getY(), knob->getBottom()) << name;
            EXPECT_GE (label->getWidth(), knob->getWidth() + 20) << name;
            EXPECT_TRUE (page->getLocalBounds().contains (label->getBounds())) << name;

            if (wholeNames.count (slot) > 0)
            {
                EXPECT_LE (nameWidth, room) << name;
                // Each name found is struck off, so whatever is left in the set after the loop
                // belongs to a caption that never appeared.
                wholeNames.erase (slot);
            }

            // The drawn width is the name's own width or the room, whichever is smaller. Comparing
            // these extents rather than the label bounds lets labels overlap as long as their
            // letters do not.
            const float shown = std::min (nameWidth, room);
            texts.push_back ({ name, juce::Rectangle<float> ((float) label->getBounds().getCentreX() - shown / 2.0f,
                                                             (float) label->getY(), shown, (float) label->getHeight()) });
        }

        EXPECT_TRUE (wholeNames.empty()) << "a caption expected on this page is missing";
        EXPECT_GE (texts.size(), 2u) << "Mix and Make up at least";

        // Each pair is compared once. Both extents grow by 3 pixels at each side, so two captions
        // on the same line need a gap of at least 6 pixels.
        for (size_t i = 0; i < texts.size(); ++i)
            for (size_t j = i + 1; j < texts.size(); ++j)
                EXPECT_FALSE (texts[i].extent.expanded (3.0f, 0.0f).intersects (texts[j].extent.expanded (3.0f, 0.0f)))
                    << texts[i].name << " and " << texts[j].name << " run into each other";
    };

    for (int kind = 0; kind < kNumEffectTypes; ++kind)
    {
        page->selectKind ((EffectType) kind);
        // The temporary string behind toRawUTF8() lives until the end of this whole call, which is
        // as long as the lambda needs the pointer.
        checkCaptions (("kind " + juce::String (kind)).toRawUTF8(),
                       kind == kLoFi ? std::set<int> { kParamBitCrush, kParamRateReduction } : std::set<int> {});
    }

    page->selectKind (kPan);
    // The trigger mode goes in as its index times 0.01. Free mode brings in the free tempo knob,
    // whose caption none of the pages above showed in full as a requirement.
    page->getChoice (2)->value = kFree * 0.01;
    page->getChoice (2)->sendUpdate();
    checkCaptions ("free mode", { kParamFreeRate });
}

TEST_F (MainPage, CaptionsOverChoicesStayClearOfTheChoices)
{
    // The page draws "Trigger mode", "Filter type" and the tempo's caption above their choices;
    // a caption reaching into a choice has its descenders hidden under it ("g", "p" cut off).
    // With the choices hidden, whatever the page draws inside their bounds is the caption's.
    for (const auto kind : { kAmp, kFilter })
    {
        page->selectKind (kind);
        std::vector<MultiChoice*> choices;

        // The casts give the braced list one element type, which the range loop needs in order to
        // deduce it.
        for (const int slot : { 2, (int) kParamChoiceCache, (int) kParamFilterType })
            if (auto* choice = page->getChoice (slot))
                choices.push_back (choice);

        // Without this count a missing choice would leave nothing to measure and the test would
        // pass for the wrong reason.
        ASSERT_EQ (choices.size(), kind == kFilter ? 3u : 2u);

        // Hidden choices uncover what the page itself paints beneath them. They must be hidden
        // before the image is taken and are shown again in the loop that reads it.
        for (auto* choice : choices)
            choice->setVisible (false);

        const auto image = paintToImage (*page);

        for (auto* choice : choices)
        {
            choice->setVisible (true);
            const auto area = choice->getBounds();
            // The background colour is read near the lower left corner of the choice, well away
            // from the caption, which could only reach in from above.
            const auto ground = image.getPixelAt (area.getX() + 2, area.getBottom() - 2);
            int marked = 0;

            // Only the top four rows are searched, as that is where the descenders of a caption
            // above would show. A pixel that differs from the background counts as a mark.
            for (int y = area.getY(); y < area.getY() + 4; ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    marked += image.getPixelAt (x, y) != ground ? 1 : 0;

            EXPECT_EQ (marked, 0) << "kind " << (int) kind << ", choice at " << area.toString();
        }
    }

    // Every kind: each caption has the width its text needs ("M.Band amp tempo" had been squeezed
    // into its 100-pixel choice's width) and runs into no control.
    ASSERT_NE (page->getLabel (kParamMix), nullptr);
    const auto font = page->getLabel (kParamMix)->getFont(); // the page's captions are in one font

    for (int kind = 0; kind < kNumEffectTypes; ++kind)
    {
        page->selectKind ((EffectType) kind);
        const auto captions = page->choiceCaptions();
        EXPECT_GE (captions.size(), 2u);

        for (const auto& [slot, text] : captions)
        {
            SCOPED_TRACE (text);
            const auto area = page->captionAreaOver (slot, text);
            // An empty area would intersect nothing and so slip through the overlap check below,
            // hence the stop here.
            ASSERT_FALSE (area.isEmpty());
            // Captions also keep 10 pixels away from the left and right edges of the page.
            EXPECT_TRUE (page->getLocalBounds().reduced (10, 0).contains (area));
            EXPECT_GE ((float) area.getWidth(), font.getStringWidthFloat (text));

            for (auto* child : page->getChildren())
            {
                // Only visible choices and sliders count as obstacles. Captions may still lie over
                // other children, such as labels.
                if (child->isVisible() && (dynamic_cast<MultiChoice*> (child) != nullptr || dynamic_cast<juce::Slider*> (child) != nullptr))
                {
                    EXPECT_FALSE (area.intersects (child->getBounds())) << child->getName() << " at " << child->getBounds().toString();
                }
            }
        }
    }
}

TEST_F (MainPage, FreeModeShowsTheFreeTempoKnobInsteadOfTheTempoChoice)
{
    page->selectKind (kPan);
    processor.getUnitForInspection (kPan).setBeatsPerCycle (2.0f);
    // The tempo was set on the unit behind the page's back, so the kind is selected again to make
    // the controls read it.
    page->selectKind (kPan);
    ASSERT_NE (page->getChoice (0), nullptr);
    EXPECT_EQ (page->getChoice (0)->getCurrentShortText(), "2/1");

    auto* mode = page->getChoice (2);
    // Leaving the tempo choice for the knob happens inside sendUpdate(). The mode choice itself
    // outlives that change, which is why the same pointer is used again further down.
    mode->value = kFree * 0.01;
    mode->sendUpdate();
    EXPECT_EQ (processor.getUnit (kPan).getCycleMode(), kFree);
    EXPECT_EQ (page->getChoice (0), nullptr);
    ASSERT_NE (page->getKnob (kParamFreeRate), nullptr);
    EXPECT_EQ (page->getKnob (kParamFreeRate)->getBounds(), juce::Rectangle<int> (685, 505, 41, 41));

    mode->value = kHostSynced * 0.01;
    mode->sendUpdate();
    EXPECT_EQ (page->getKnob (kParamFreeRate), nullptr);
    ASSERT_NE (page->getChoice (0), nullptr);
    // The tempo was never stored in the choice alone: the choice was destroyed in free mode, and
    // its successor reads the 2 beats from the unit.
    EXPECT_EQ (page->getChoice (0)->getCurrentShortText(), "2/1") << "back with the unit's tempo";

    // A tempo the list does not have shows as tempo index 0.
    processor.getUnitForInspection (kPan).setBeatsPerCycle (0.3f);
    page->createTempoChoice();
    EXPECT_EQ (page->getChoice (0)->getCurrentShortText(), "1/1");
}

TEST_F (MainPage, GlobalTriggerModeSetsEveryUnit)
{
    // Pressing the button once turns the global mode on; the second press below turns it off
    // again.
    page->getGlobalTriggerButton()->mouseDown (mouseEventAt (*page->getGlobalTriggerButton(), 5, 5));
    EXPECT_TRUE (processor.isCycleModeGlobal());

    auto* mode = page->getChoice (2);
    mode->value = kNoteTriggeredLoop * 0.01;
    mode->sendUpdate();

    // With the global mode on, one choice reaches the units of kinds that are not shown too.
    for (int k = 0; k < kNumEffectTypes; ++k)
        EXPECT_EQ (processor.getUnit (k).getCycleMode(), kNoteTriggeredLoop) << k;

    page->getGlobalTriggerButton()->mouseDown (mouseEventAt (*page->getGlobalTriggerButton(), 5, 5));
    mode->value = kFree * 0.01;
    mode->sendUpdate();
    EXPECT_EQ (processor.getUnit (page->getShownKind()).getCycleMode(), kFree);
    // The modulo wraps from the last kind to the first, so there is a neighbour whichever kind is
    // shown. It must keep the mode it got while the global mode was on.
    EXPECT_EQ (processor.getUnit ((page->getShownKind() + 1) % kNumEffectTypes).getCycleMode(), kNoteTriggeredLoop);
}

TEST_F (MainPage, FilterKnobsAreEnabledByTheModel)
{
    // The model is set before the kind is selected, so this part checks the state of freshly made
    // knobs; the rows below check the update when a model is chosen on the page.
    processor.setFilterModel (MultiModeFilter::svfNotch);
    page->selectKind (kFilter);
    EXPECT_FALSE (page->getKnob (kParamResonance)->isEnabled()) << "no resonance for the notch";
    EXPECT_TRUE (page->getKnob (kParamDrive)->isEnabled()) << "a new drive knob starts enabled";
    EXPECT_EQ (page->getChoice (kParamFilterType)->getCurrentShortText(), "SVF notch");

    struct Row { int model; bool drive, resonance; };

    // The order makes the states change in both directions. The drive goes off, on, off, on, while
    // the resonance starts disabled and goes on, on, off, on, so a knob that is only ever enabled
    // or only ever disabled fails.
    for (const auto& row : { Row { MultiModeFilter::svfLowPass, false, true }, Row { MultiModeFilter::diodeLadder, true, true },
                             Row { MultiModeFilter::svfNotch, false, false }, Row { MultiModeFilter::transistorLadder, true, true } })
    {
        auto* choice = page->getChoice (kParamFilterType);
        choice->value = row.model * 0.01;
        choice->sendUpdate();
        EXPECT_EQ (processor.getUnit (kFilter).getFilterType(), row.model);
        EXPECT_EQ (page->getKnob (kParamDrive)->isEnabled(), row.drive) << row.model;
        EXPECT_EQ (page->getKnob (kParamResonance)->isEnabled(), row.resonance) << row.model;
    }
}

TEST_F (MainPage, BandSplitsAreSetFromTheDisplayAndShown)
{
    page->selectKind (kMultibandAmp);
    auto* bands = page->getMultiBand();
    ASSERT_NE (bands, nullptr);
    // The display's values are written directly and its callback is called by hand, which stands
    // for a drag of the two split lines.
    bands->lowSplitHz = 250.0f;
    bands->highSplitHz = 3000.0f;
    // Selecting the kind put its name in the read-out, and that text is held for a while. It must
    // run out first, or the split text would not be there to compare.
    letTheReadOutFade (*page);
    bands->onSplitChanged();
    EXPECT_EQ (processor.getUnit (kMultibandAmp).getLowerBandSplitHz(), 250.0f);
    // The read-out switches units by size: 250 stays in Hz, while 3000 becomes kHz with two
    // decimals.
    EXPECT_EQ (page->getParameterShower().getText(), "Bands split at 250 Hz and 3.00 kHz");

    // A split of 0 is refused and the unit keeps the 250 Hz it had.
    bands->lowSplitHz = 0.0f;
    bands->onSplitChanged();
    EXPECT_EQ (processor.getUnit (kMultibandAmp).getLowerBandSplitHz(), 250.0f) << "0 changes nothing";

    // The band selector survives a switch between the multiband kinds, with its selection.
    page->getBandChoice()->mouseDown (mouseEventAt (*page->getBandChoice(), 600, 10));
    // The click at x = 600 lies in the last third of the 680 pixel wide selector, which gives band
    // index 2.
    EXPECT_EQ (page->getCurrentBand(), 2);
    auto* selector = page->getBandChoice();
    page->selectKind (kMultibandPan);
    // The pointer is compared, not just the look: both multiband kinds share one selector
    // component, and that is how the selection lasts.
    EXPECT_EQ (page->getBandChoice(), selector);
    EXPECT_EQ (page->getBandChoice()->selectedIndex, 2);
}

TEST_F (MainPage, PreviewStripShowsBuiltInShapesThenFilesNinetyPixelsApart)
{
    const auto folder = page->getShapesFolder();
    ShapeStorage::createFolderIfMissing (folder);
    // The block starts as zeros, so point 0 lies at x = 0. Point 1 at x = 1 closes the shape,
    // which makes this the smallest spline the test needs for a preview.
    std::array<double, kSplineBlockSize> shape {};
    shape[(size_t) splineFieldIndex (1, kFieldX)] = 1.0;
    shape[(size_t) splineFieldIndex (1, kFieldPointType)] = 0.01;
    const auto wobble = folder.getChildFile ("Wobble.contorixshape");
    ASSERT_TRUE (ShapeStorage::saveShapeToFile (wobble, shape.data()));

    // A shape whose curve has no numbers in it: its place stays empty.
    const auto broken = folder.getChildFile ("Broken.contorixshape");
    // The text is well-formed and loads as a file, but values such as 1e300 overflow once the
    // curve is calculated, so no picture can be drawn from it.
    broken.replaceWithText ("<Spline><spline><data_1 value=\"0\"/><data_2 value=\"1e300\"/><data_31 value=\"0.5\"/>"
                            "<data_32 value=\"1e300\"/><data_33 value=\"0.3\"/><data_34 value=\"-1e300\"/><data_35 value=\"0.4\"/>"
                            "<data_36 value=\"1e300\"/><data_37 value=\"0.03\"/><data_61 value=\"1\"/><data_62 value=\"1e300\"/>"
                            "<data_67 value=\"0.01\"/></spline></Spline>");

    page->updatePresetPreviews();
    // A reference, not a copy: the strip goes on filling this vector while messages are pumped,
    // and the wait below has to see it grow.
    const auto& previews = page->getPresetPreviews().getPreviews();
    const auto files = page->getQuickLoadPaths();
    // The count holds only while the folder contains just the two files written above.
    ASSERT_EQ (files.size(), 2);
    // Nine built-in shapes and two files make 11 places. The broken file still takes a place, so
    // it counts here although its entry is null.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return previews.size() == 9u + (size_t) files.size(); })) << previews.size();
    // Each place is 90 pixels wide, 990 for 11 places. A preview fills 80 of them, which leaves a
    // gap of 10.
    EXPECT_EQ (page->getPresetPreviews().getRow().getWidth(), 90 * (int) previews.size());

    for (size_t i = 0; i < 9; ++i)
    {
        ASSERT_NE (previews[i], nullptr) << i;
        EXPECT_EQ (previews[i]->getX(), 90 * (int) i);
        EXPECT_EQ (previews[i]->getWidth(), 80);
        EXPECT_LE (previews[i]->getBottom(), page->getPresetPreviews().getMaximumVisibleHeight())
            << i << ": the scroll bar hides no part of a preview";
        // Built-in shapes are told from files by the "init:" prefix of their path.
        EXPECT_EQ (previews[i]->getPath(), std::string ("init:") + initShapes[i]);
    }

    EXPECT_EQ (previews[4]->getTooltip(), "sine");
    ASSERT_NE (previewOf (*page, wobble.getFullPathName()), nullptr);
    EXPECT_EQ (previewOf (*page, wobble.getFullPathName())->getTooltip(), "Wobble");
    EXPECT_EQ (previewOf (*page, broken.getFullPathName()), nullptr) << "no picture: an empty place";

    // "delete" is offered for files only.
    const auto menuFor = [] (PresetWaveShower& preview)
    {
        std::map<int, bool> enabled;
        const auto menu = preview.createMenu();
        // Entries with the id 0, such as separators, cannot be chosen and are left out of the map.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID != 0)
                enabled[it.getItem().itemID] = it.getItem().isEnabled;
        return enabled;
    };
    // Id 1 is enabled for both sorts of preview, and id 2, the deletion, is listed but disabled
    // for a built-in shape.
    EXPECT_EQ (menuFor (*previews[0]), (std::map<int, bool> { { 1, true }, { 2, false } }));
    EXPECT_EQ (menuFor (*previewOf (*page, wobble.getFullPathName())), (std::map<int, bool> { { 1, true }, { 2, true } }));

    // Deleting a file removes its preview after the rebuild.
    previewOf (*page, wobble.getFullPathName())->handleMenuResult (2);
    // The file is gone as soon as the handler returns, while the strip drops the preview only when
    // later messages are handled, so the next check has to wait.
    EXPECT_FALSE (wobble.existsAsFile());
    EXPECT_TRUE (pumpMessagesUntil ([&] { return previewOf (*page, wobble.getFullPathName()) == nullptr; }));
    broken.deleteFile();
}

TEST_F (MainPage, OnlyShapeFilesOfTheShapesFolderCanBeDeleted)
{
    // A shape file two folders up from the shapes folder, named directly and through "..".
    const auto folder = page->getShapesFolder();
    ShapeStorage::createFolderIfMissing (folder);
    const auto outside = folder.getParentDirectory().getParentDirectory().getChildFile ("keep-me.contorixshape");
    ASSERT_TRUE (outside.replaceWithText ("precious"));
    // This path begins with the text of the shapes folder, so comparing the start of the string
    // would accept it. Only the resolved path shows that the file lies elsewhere, as the assertion
    // below confirms.
    const auto sneaky = folder.getFullPathName() + "/../../keep-me.contorixshape";
    ASSERT_EQ (juce::File (sneaky), outside);
    const auto settings = folder.getParentDirectory().getChildFile ("Contorix.settings");
    ASSERT_TRUE (settings.existsAsFile());

    page->deleteShapeFile (outside.getFullPathName());
    page->deleteShapeFile (sneaky);
    // The settings file lies one folder above the shapes and has another extension, so it fails on
    // both counts.
    page->deleteShapeFile (settings.getFullPathName());
    EXPECT_TRUE (outside.existsAsFile());
    EXPECT_TRUE (settings.existsAsFile());
    outside.deleteFile();
}

TEST_F (MainPage, AShapeTheReaderRefusesChangesNoBlockLeavesAnEmptyPlaceAndSaysSo)
{
    const auto folder = page->getShapesFolder();
    ShapeStorage::createFolderIfMissing (folder);
    const auto laughs = folder.getChildFile ("laughs.contorixshape");
    // The entity refers to itself twice, so a reader that expanded it would never come to an end.
    ASSERT_TRUE (laughs.replaceWithText ("<!DOCTYPE Spline [<!ENTITY a \"&a;&a;\">]>\n<Spline><spline>&a;</spline></Spline>"));
    const auto deep = folder.getChildFile ("deep.contorixshape");
    // With 200000 elements inside each other, a reader that calls itself for each level would run
    // out of stack.
    ASSERT_TRUE (deep.replaceWithText ("<Spline><spline>" + juce::String::repeatedString ("<a>", 200000)
                                       + juce::String::repeatedString ("</a>", 200000) + "</spline></Spline>"));

    // The strip is built every time an editor opens: the bad files only leave empty places.
    page->updatePresetPreviews();
    const auto& previews = page->getPresetPreviews().getPreviews();
    // Nine built-in shapes plus the two refused files: each of them keeps its place in the strip.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return previews.size() == 11u; })) << previews.size();
    EXPECT_EQ (previewOf (*page, laughs.getFullPathName()), nullptr);
    EXPECT_EQ (previewOf (*page, deep.getFullPathName()), nullptr);

    // Three bands of each kind are recorded, not only the shown one, so a load that strays into
    // another block is noticed too.
    std::vector<std::array<double, kSplineBlockSize>> before;
    for (int k = 0; k < kNumEffectTypes; ++k)
        for (int band = 0; band < 3; ++band)
            before.push_back (processor.getUnit (k).getSplineBlock (band));

    // A file the reader takes whose block holds no spline the curve can show is refused too.
    const auto empty = folder.getChildFile ("empty.contorixshape");
    ASSERT_TRUE (empty.replaceWithText ("<Spline><spline/></Spline>"));

    for (const auto& file : { laughs, deep, empty })
    {
        // The refusal must be reported for each file by its name, whether the reader gave up on
        // the text or the block proved to hold no curve.
        page->loadShapeFromPath (file.getFullPathName());
        EXPECT_EQ (page->getParameterShower().getText(), "not a Contorix shape: " + file.getFileName());
    }

    std::vector<std::array<double, kSplineBlockSize>> after;
    for (int k = 0; k < kNumEffectTypes; ++k)
        for (int band = 0; band < 3; ++band)
            after.push_back (processor.getUnit (k).getSplineBlock (band));

    // The comparison is made outside the macro's own operands, so a failure prints one line and
    // not hundreds of numbers.
    EXPECT_TRUE (before == after) << "no block changed";
}

TEST_F (MainPage, SavingAddsTheExtensionAndAsksBeforeReplacingAFile)
{
    const auto folder = page->getShapesFolder();
    ShapeStorage::createFolderIfMissing (folder);
    std::vector<juce::File> asked;
    bool answer = false;
    // Takes the place of the question to the user and replies at once. Both variables are captured
    // by reference, so the test can change the answer between saves and see which files were asked
    // about.
    page->askToReplace = [&] (const juce::File& file, std::function<void (bool)> reply)
    {
        asked.push_back (file);
        reply (answer);
    };

    // Typed without the extension: saved with it, so the strip, the quick load and the dialog list it.
    page->selectKind (kAmp);
    page->saveShapeAs (folder.getChildFile ("Pump"), kAmp, 0);
    const auto pump = folder.getChildFile ("Pump.contorixshape");
    EXPECT_TRUE (pump.existsAsFile());
    EXPECT_FALSE (folder.getChildFile ("Pump").exists());
    EXPECT_TRUE (page->getQuickLoadPaths().contains (pump.getFullPathName()));
    EXPECT_TRUE (asked.empty()) << "a new file needs no question";

    // Saving a different shape under the same name: only with the user's yes.
    const auto first = pump.loadFileAsString();
    {
        std::array<double, kSplineBlockSize> sine {};
        ASSERT_TRUE (ShapeStorage::loadShapeFromPath ("init:sine", sine.data()));
        // The filter gets the sine so that its saved text differs from the first file; otherwise
        // an unwanted overwrite could not be seen.
        processor.setSplineBlock (kFilter, 0, sine.data());
    }

    // Both spellings lead to the same file. The question has to name the path with the extension
    // added, since asking about the bare "Pump" would find no such file and replace the real one
    // unasked.
    for (const auto& name : { juce::String ("Pump"), juce::String ("Pump.contorixshape") })
    {
        asked.clear();
        answer = false;
        page->saveShapeAs (folder.getChildFile (name), kFilter, 0);
        EXPECT_EQ (asked, std::vector<juce::File> { pump }) << name;
        EXPECT_EQ (pump.loadFileAsString(), first) << name << ": refused, the file is unchanged";
    }

    answer = true;
    page->saveShapeAs (folder.getChildFile ("Pump"), kFilter, 0);
    EXPECT_EQ (pump.loadFileAsString(), ShapeStorage::createShapeFileText (processor.getUnit (kFilter).getSplineBlock (0).data()));
    // A name that already ends in the extension must not get it a second time.
    EXPECT_FALSE (folder.getChildFile ("Pump.contorixshape.contorixshape").exists());
}

TEST_F (MainPage, TheLoadDialogSaysLoad)
{
    // A native dialog is not a JUCE window, so its title cannot be found in the list of top-level
    // windows.
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "the system's own file dialog is used here; it cannot be read back";

    const auto dialogTitles = []
    {
        juce::StringArray titles;
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            titles.add (juce::TopLevelWindow::getTopLevelWindow (i)->getName());
        return titles;
    };

    page->loadShapeWithDialog();
    // The dialog opens without blocking, so its window may appear only after some messages. The
    // titles collected so far are printed if it does not come.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return dialogTitles().contains ("Load Contorix shape"); })) << dialogTitles().joinIntoString (", ");
    EXPECT_FALSE (dialogTitles().contains ("Save Contorix shape"));

    // The loop runs from the end because closing a window can shorten the list. The result 0 means
    // that nothing was chosen.
    for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
        if (auto* window = juce::TopLevelWindow::getTopLevelWindow (i); window->getName() == "Load Contorix shape")
            window->exitModalState (0);

    // The page must have handled the closing before the fixture destroys it.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! page->isFileDialogOpen(); }));
}

TEST_F (MainPage, ADoubleClickReturnsEveryKnobToItsParametersDefault)
{
    const std::pair<int, int> knobsByKind[] = { { kAmp, kParamMix }, { kAmp, kParamMakeUp }, { kFilter, kParamResonance },
                                                { kFilter, kParamDrive }, { kFilter, kParamBaseCutoff },
                                                { kLoFi, kParamBitCrush }, { kLoFi, kParamRateReduction } };

    for (const auto& [kind, parameter] : knobsByKind)
    {
        page->selectKind (kind);
        auto* knob = page->getKnob (parameter);
        ASSERT_NE (knob, nullptr) << parameter;
        // Moves the knob away from its default first, or the double click would have nothing to
        // show. The synchronous notification makes the page take the value at once.
        knob->setValue (0.3, juce::sendNotificationSync);
        // The double click arrives as a press with a click count of 2, and that press alone resets
        // the knob.
        knob->mouseDown (mouseEventAt (*knob, 10, 10, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 2));
        EXPECT_FLOAT_EQ ((float) knob->getValue(), getParameterDefault (parameter)) << getParameterNameFor (parameter);
    }

    // The mix comes back fully wet, as the built-in preset has it, not half and half.
    EXPECT_EQ (page->getKnob (kParamMix)->getValue(), 1.0);
}

TEST_F (MainPage, AValueTypedIntoAKnobReachesTheProcessorAsTypedAndTheReadOutNamesIt)
{
    struct Row { int kind, parameter; const char* typed; };

    // The rows cover values with and without a unit, with a sign and with extra words. The cutoff
    // and the make up come twice, so a second entry is also tried on a parameter that already
    // holds a typed value.
    const Row rows[] = { { kFilter, kParamBaseCutoff, "1.52 kHz" }, { kFilter, kParamResonance, "45" },
                         { kAmp, kParamMix, "30 % wet" }, { kAmp, kParamMakeUp, "+3 dB" },
                         { kLoFi, kParamBitCrush, "12 %" }, { kFilter, kParamBaseCutoff, "800 Hz" },
                         { kAmp, kParamMakeUp, "-100 dB" } };

    const juce::ModifierKeys altClick (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);

    for (const auto& row : rows)
    {
        page->selectKind (row.kind);
        auto* knob = page->getKnob (row.parameter);
        ASSERT_NE (knob, nullptr) << row.typed;
        knob->mouseDown (mouseEventAt (*knob, 20, 20, altClick));
        auto* field = knob->getValueField();
        ASSERT_NE (field, nullptr) << row.typed;
        // The field opens with the processor's value as text, so confirming it unchanged starts
        // from what is playing.
        EXPECT_EQ (field->getText(), ValueText::parameterValue (row.parameter, processor.getParameter (row.parameter)));

        // The second argument keeps the field from sending a change message, so only the return
        // key hands the text over.
        field->setText (row.typed, false);
        letTheReadOutFade (*page);
        pressInField (*field, juce::KeyPress::returnKey);
        EXPECT_EQ (knob->getValueField(), nullptr);

        // The processor gets the typed value itself, not the knob's nearest step.
        double expected = -1.0;
        // The parser itself supplies the expected number. The start value of -1 lies outside the
        // range of a parameter, so an untouched result could not pass as a match.
        ASSERT_TRUE (ValueText::parseParameter (row.parameter, row.typed, expected));
        // Compared exactly after the cast to float, as the processor stores floats. The knob below
        // may differ by up to 0.001 because it can hold its nearest step instead.
        EXPECT_EQ (processor.getParameter (row.parameter), (float) expected) << row.typed;
        EXPECT_EQ (processor.getParameters()[row.parameter]->getValue(), (float) expected) << "the host hears of it";
        EXPECT_NEAR (knob->getValue(), expected, 0.001);
        EXPECT_EQ (page->getParameterShower().getText(), ValueText::describeParameter (row.parameter, expected));

        // Opened again, the field names the value that plays, not the knob's nearest step.
        knob->mouseDown (mouseEventAt (*knob, 20, 20, altClick));
        // A second press opens a new field, since the first was removed when the value was
        // accepted.
        ASSERT_NE (knob->getValueField(), nullptr) << row.typed;
        EXPECT_EQ (knob->getValueField()->getText(), ValueText::parameterValue (row.parameter, (float) expected)) << row.typed;
        pressInField (*knob->getValueField(), juce::KeyPress::escapeKey);
        EXPECT_EQ (processor.getParameter (row.parameter), (float) expected) << "Escape changes nothing";
    }

    EXPECT_EQ (page->getParameterShower().getText(), "Make up -100.0 dB");

    // Text that is no value in the knob's units changes nothing.
    page->selectKind (kFilter);
    auto* cutoff = page->getKnob (kParamBaseCutoff);
    const float before = processor.getParameter (kParamBaseCutoff);
    // Opens the same field through the menu entry instead of the alt click.
    cutoff->handleMenuResult (TavoJuceKnob::typeValueId);
    ASSERT_NE (cutoff->getValueField(), nullptr);
    cutoff->getValueField()->setText ("1.5 MHz", false);
    pressInField (*cutoff->getValueField(), juce::KeyPress::returnKey);
    // The field closes even though the text was refused, and the old value stays exactly as it
    // was.
    EXPECT_EQ (cutoff->getValueField(), nullptr);
    EXPECT_EQ (processor.getParameter (kParamBaseCutoff), before);
}

TEST_F (MainPage, EveryKnobButtonAndChoiceSaysWhatItIsInItsTooltip)
{
    for (int kind = 0; kind < kNumEffectTypes; ++kind)
    {
        page->selectKind (kind);
        int controls = 0;

        // A std::function, because the lambda has to call itself for the children. An ASSERT
        // inside it leaves only the current call, and the visit of the other components goes on.
        std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
        {
            const bool isControl = dynamic_cast<juce::Slider*> (&c) != nullptr || dynamic_cast<MultiChoice*> (&c) != nullptr
                                   || dynamic_cast<TavoTextButton*> (&c) != nullptr || dynamic_cast<TavoTextMultiButton*> (&c) != nullptr
                                   || dynamic_cast<MultiBandComponent*> (&c) != nullptr;

            if (isControl && c.isVisible())
            {
                ++controls;
                auto* client = dynamic_cast<juce::TooltipClient*> (&c);
                ASSERT_NE (client, nullptr) << c.getName();
                const auto tip = client->getTooltip();
                // A tooltip has the form "name: explanation", so it needs a colon with a space and
                // more than 12 characters in all.
                EXPECT_TRUE (tip.contains (": ") && tip.length() > 12) << "kind " << kind << ", " << c.getName() << ": \"" << tip << "\"";
            }

            for (auto* child : c.getChildren())
                visit (*child);
        };

        visit (*page);
        // Guards against a walk that finds no controls, in which case no tooltip would be checked
        // at all.
        EXPECT_GE (controls, 6) << "kind " << kind;
    }
}

TEST_F (MainPage, TheReadOutNamesChoicesAndBandSplitsInWords)
{
    page->selectKind (kPan);
    auto* tempo = page->getChoice (0);
    ASSERT_NE (tempo, nullptr);
    letTheReadOutFade (*page);
    // The value 0.01 stands for tempo index 1, which is "1/2", although that entry is the fourth
    // in the displayed order.
    tempo->value = 0.01;
    tempo->sendUpdate();
    EXPECT_EQ (page->getParameterShower().getText(), "Tempo 1/2: eighth note");

    page->selectKind (kFilter);
    auto* model = page->getChoice (kParamFilterType);
    ASSERT_NE (model, nullptr);
    letTheReadOutFade (*page);
    model->value = 0.02;
    model->sendUpdate();
    EXPECT_EQ (page->getParameterShower().getText(), juce::String ("Filter model: ") + g_filter_types[2]);
}

TEST_F (MainPage, TheTempoChoiceListsEveryLengthShortestFirstAndStoresTheTempoIndex)
{
    page->selectKind (kPan);
    auto* tempo = page->getChoice (0);
    ASSERT_NE (tempo, nullptr);

    juce::StringArray listed;
    // The short texts are stored by tempo index, while the list is shown by length. getEntryAt()
    // turns a position in the list into the index, so this loop reads the entries in the order the
    // user sees.
    for (int position = 0; position < tempo->getShortTexts().size(); ++position)
        listed.add (tempo->getShortTexts()[tempo->getEntryAt (position)]);

    EXPECT_EQ (listed, juce::StringArray ({ "1/6", "1/4", "1/3", "1/2", "2/3", "3/4", "1/1", "4/3", "3/2", "2/1", "3/1",
                                            "4/1", "8/1", "16/1" }));

    struct Row { int x; int index; float beats; const char* readOut; };

    // From 1/1 (index 0) one step on is 4/3 (index 9), one more 3/2 (index 11); back from 1/1 is 3/4.
    processor.setTempo (0, kPan);
    page->createTempoChoice();
    // createTempoChoice() replaces the component, so the old pointer must not be used any more.
    tempo = page->getChoice (0);

    // The choice is 100 pixels wide: a click at x = 90 steps to the next longer tempo and one at x
    // = 10 to the next shorter. Each row goes on from where the row before it ended.
    for (const auto& row : { Row { 90, 9, 4.0f / 3.0f, "Tempo 4/3: half-note triplet" },
                             Row { 90, 11, 1.5f, "Tempo 3/2: dotted quarter note" },
                             Row { 10, 9, 4.0f / 3.0f, "Tempo 4/3: half-note triplet" },
                             Row { 10, 0, 1.0f, "Tempo 1/1: quarter note" },
                             Row { 10, 10, 0.75f, "Tempo 3/4: dotted eighth note" } })
    {
        letTheReadOutFade (*page);
        tempo->mouseDown (mouseEventAt (*tempo, (float) row.x, 5));
        tempo->mouseUp (mouseEventAt (*tempo, (float) row.x, 5));
        EXPECT_EQ (tempo->getSelectedIndex(), row.index);
        EXPECT_EQ (processor.getUnit (kPan).getBeatsPerCycle(), row.beats) << row.readOut;
        EXPECT_EQ (page->getParameterShower().getText(), row.readOut);
        // For 4/3 the stored value is 0.09 from index 9. Its position in the list is 7, which
        // would have given 0.07.
        EXPECT_EQ (processor.getParameterValue (kParamChoiceCache), row.index * 0.01) << "the index, not the position";
    }

    // The longest, picked from the list, is what the state keeps.
    menuCallback (14, tempo);
    EXPECT_EQ (processor.getUnit (kPan).getBeatsPerCycle(), 16.0f);
    EXPECT_EQ (page->getParameterShower().getText(), "Tempo 16/1: four bars");
    juce::MemoryBlock state;
    processor.saveState (state);
    EXPECT_TRUE (state.toString().contains ("<effect_3 tempo=\"13\""));
}

TEST_F (MainPage, TheFiltersPointLabelsShowTheCutoffThatPlays)
{
    page->selectKind (kFilter);
    auto* editorOfSpline = page->getSplineEditor();
    ASSERT_NE (editorOfSpline, nullptr);
    ASSERT_TRUE (editorOfSpline->valueLabel != nullptr);

    processor.setParameter (kParamBaseCutoff, 0.0f);
    // The labels are asked directly after the parameter changes, with no messages pumped, so they
    // must read the base cutoff when called and not keep a copy. The y value 1.0 is the bottom of
    // the editor.
    EXPECT_EQ (editorOfSpline->valueLabel (1.0), "0 Hz");
    processor.setParameter (kParamBaseCutoff, 0.5f);
    EXPECT_EQ (editorOfSpline->valueLabel (1.0), "5.51 kHz") << "a point at the bottom plays the base cutoff";
    // A point higher up adds to the base cutoff, so its label is larger than the 5.51 kHz at the
    // bottom.
    EXPECT_EQ (editorOfSpline->valueLabel (0.25), "22.1 kHz");
}

TEST_F (MainPage, DraggingAPointChangesTheEnvelopeTheAudioPlays)
{
    page->selectKind (kAmp);
    auto& unit = processor.getUnit (kAmp);
    const int length = unit.getEnvelope (0).getCurrentNrOfSamples();
    ASSERT_GT (length, 0);
    // A copy is needed, because the table behind the pointer is exchanged once the new one is
    // adopted.
    const std::vector<float> before (unit.getEnvelope (0).getTable(), unit.getEnvelope (0).getTable() + length);

    // Drag the second point of the built-in shape to the top right of its segment.
    auto* editorComponent = page->getSplineEditor();
    dragTheSecondPointUp (*editorComponent);

    // The envelope thread renders the new table; the audio thread adopts it at its next block.
    ASSERT_TRUE (eventually ([&] { return unit.getEnvelope (0).hasRenderedTable(); })) << "the envelope thread rendered nothing in 30 s";

    PreparedProcessor::prepare (processor);
    auto buffer = makeTestBuffer (2, 64);
    juce::MidiBuffer midi;
    // One block is enough for the audio side to take over the rendered table. Reading the envelope
    // before this call would still give the old one.
    processor.processBlock (buffer, midi);

    const float* after = unit.getEnvelope (0).getTable();
    int differing = 0;

    // Both lengths limit the loop, so neither table is read past its end if the new one is
    // shorter.
    for (int i = 0; i < length && i < unit.getEnvelope (0).getCurrentNrOfSamples(); ++i)
        differing += std::abs (after[i] - before[(size_t) i]) > 1.0e-4f ? 1 : 0;

    // Only part of the curve moves with one point, so more than one sample in a hundred is enough.
    // For a table of 1000 samples that means at least 11.
    EXPECT_GT (differing, length / 100) << "the played table follows the drawing";
    // The drag ended at pixel 10 of 350. The narrow tolerance shows that the position is stored as
    // drawn, without rounding to a grid.
    EXPECT_NEAR (processor.getUnit (kAmp).getSplineBlock (0)[(size_t) splineFieldIndex (1, kFieldY)], 10.0 / 350.0, 1.0e-9);
}

TEST_F (MainPage, HostChangesOffTheMessageThreadReachTheControlsOnItsTimer)
{
    // The host automates right after the Filter controls were made, before the page ran any timer.
    page->selectKind (kFilter);

    std::thread host ([this]
    {
        processor.setParameter (kParamResonance, 0.9f);
        processor.setParameter (kParamKindShown, 0.02f);
        processor.dispatchPendingChanges();
    });
    // The thread has finished before any message is pumped, so the page's timer meets the complete
    // change, not half of it.
    host.join();

    // The knob is fetched anew in each round and checked for null, as the page may replace its
    // controls while the messages run.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return page->getKnob (kParamResonance) != nullptr
                                              && std::abs (page->getKnob (kParamResonance)->getValue() - 0.9) < 1.0e-6; }));
    // A knob that still held its old value would write it back on one of these ticks and overwrite
    // the 0.9.
    runTimers (300); // a few more ticks: nothing is written back
    EXPECT_NEAR (page->getKnob (kParamResonance)->getValue(), 0.9, 1.0e-6);
    EXPECT_NEAR (processor.getParameterValue (kParamResonance), 0.9, 1.0e-6) << "opening the page never writes a stale value back";
}

TEST_F (MainPage, RetriggersFromTheAudioThreadOnlyRaiseFlags)
{
    PreparedProcessor::prepare (processor);
    processor.setEffectIsEnabled (kAmp, true);
    processor.setCycleMode (kNoteTriggeredLoop, kAmp);
    page->selectKind (kAmp);

    std::thread audio ([this]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        // One note at sample 10 of the block. The same MIDI buffer is passed in again for each
        // block, so each of the 20 blocks retriggers once.
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);

        for (int i = 0; i < 20; ++i)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
        }
    });
    audio.join();

    // The count is read after the join and before any timer runs, so it comes from the audio
    // thread's calls alone.
    EXPECT_GE (page->getRetriggerCount(), 20);
    // Lets the page deal with the raised flags on the message thread while the test still holds
    // it.
    runTimers (100);
}

//==================================================================================================
namespace
{
    // Copies the spline blocks of three bands for each kind, so a comparison before and after an
    // action covers the ones not shown as well.
    std::vector<std::array<double, kSplineBlockSize>> everyBlock (const ContorixAudioProcessor& processor)
    {
        std::vector<std::array<double, kSplineBlockSize>> blocks;

        for (int k = 0; k < kNumEffectTypes; ++k)
            for (int band = 0; band < 3; ++band)
                blocks.push_back (processor.getUnit (k).getSplineBlock (band));

        return blocks;
    }

    // The state as a host would save it. Comparing two of these shows whether an action left any
    // trace in the project.
    juce::MemoryBlock stateOf (ContorixAudioProcessor& processor)
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        return state;
    }

    // Builds a key press with ctrl, and shift if asked. The text character is 0, as with a
    // shortcut that types nothing.
    juce::KeyPress ctrl (char c, bool shift = false)
    {
        return juce::KeyPress (c, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | (shift ? juce::ModifierKeys::shiftModifier : 0)), 0);
    }
}

TEST_F (MainPage, UndoGivesBackTheSavedStateByteForByteAndTheSoundFollows)
{
    page->selectKind (kAmp);
    auto& unit = processor.getUnit (kAmp);
    // The envelope thread must be idle first, or the table copied below could be replaced by one
    // still being rendered for the untouched shape.
    ASSERT_TRUE (eventually ([&] { return ! processor.isRenderingEnvelopes(); }));
    const auto state = stateOf (processor);
    const int length = unit.getEnvelope (0).getCurrentNrOfSamples();
    const std::vector<float> table (unit.getEnvelope (0).getTable(), unit.getEnvelope (0).getTable() + length);

    auto* splineEditor = page->getSplineEditor();
    dragTheSecondPointUp (*splineEditor);
    const auto dragged = stateOf (processor);
    // If the drag had changed nothing, the undo check below would hold without any undo.
    ASSERT_NE (dragged, state);

    EXPECT_TRUE (splineEditor->keyPressed (ctrl ('z')));
    // The whole saved state must match, not only the moved point, so an undo may leave no extra
    // field or rounded number behind.
    EXPECT_EQ (stateOf (processor), state);
    EXPECT_EQ (page->getParameterShower().getText(), "Undo move point");

    // The envelope the audio plays is the one from before the drag again.
    ASSERT_TRUE (eventually ([&] { return ! processor.isRenderingEnvelopes(); }));
    PreparedProcessor::prepare (processor);
    auto buffer = makeTestBuffer (2, 64);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    // An assertion, because std::equal below reads as many samples from the envelope as the copy
    // holds and would run past the end of a shorter table.
    ASSERT_EQ (unit.getEnvelope (0).getCurrentNrOfSamples(), length);
    EXPECT_TRUE (std::equal (table.begin(), table.end(), unit.getEnvelope (0).getTable()));

    // The editor is fetched from the page again, so the test does not depend on the undo having
    // kept the same component.
    EXPECT_TRUE (page->getSplineEditor()->keyPressed (ctrl ('y')));
    EXPECT_EQ (stateOf (processor), dragged);

    // Each band keeps its own steps: the filter has nothing to undo.
    page->selectKind (kFilter);
    const auto filterState = stateOf (processor);
    // The filter has no steps of its own, so the amp's edit must not be undone from here.
    page->getSplineEditor()->keyPressed (ctrl ('z'));
    EXPECT_EQ (stateOf (processor), filterState);
    EXPECT_EQ (page->getParameterShower().getText(), "Nothing to undo");
}

TEST_F (MainPage, EditsInTheWindowTellTheHostItsProjectChangedButOpeningTheWindowDoesNot)
{
    // A host that hears nothing of an edited curve quits without asking to save, and the curve is lost.
    struct HostListener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            notices += details.nonParameterStateChanged ? 1 : 0;
        }
        int notices = 0;
    } host;

    processor.addListener (&host);
    // The listener is in place before the window opens again, so notices sent while the page is
    // built are counted too. The old editor goes first, and the page pointer dangles until it is
    // fetched again.
    editor.reset();
    editor.reset (dynamic_cast<ContorixAudioProcessorEditor*> (processor.createEditor()));
    page = dynamic_cast<TheGui*> (editor->getPage());
    page->selectKind (kAmp);
    // Gives delayed notices from timers time to arrive before the count is compared with 0.
    runTimers();
    EXPECT_EQ (host.notices, 0) << "opening the window and showing a kind change nothing";

    auto* splineEditor = page->getSplineEditor();
    dragTheSecondPointUp (*splineEditor);
    EXPECT_GT (host.notices, 0) << "a dragged point";

    // Each later action is measured against the count just before it, as one action may send
    // several notices.
    int notices = host.notices;
    EXPECT_TRUE (splineEditor->keyPressed (ctrl ('z')));
    EXPECT_GT (host.notices, notices) << "an undo";

    notices = host.notices;
    auto* mode = page->getChoice (2);
    mode->value = kNoteTriggeredLoop * 0.01;
    mode->sendUpdate();
    EXPECT_GT (host.notices, notices) << "a trigger mode chosen";

    notices = host.notices;
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    // The host knows what it has just loaded, so a state coming from the host must not be reported
    // back to it as an edit.
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    runTimers();
    EXPECT_EQ (host.notices, notices) << "the host's own state load";

    // The listener lives on this test's stack and ends before the processor does, so it has to be
    // taken off the list here.
    processor.removeListener (&host);
}

TEST_F (MainPage, AShapeCopiedFromOneKindPastesIntoAnotherAsLoadingItsFileWould)
{
    juce::String clipboard;
    // Both hooks work on a local string, so this test neither needs nor disturbs the system
    // clipboard.
    page->writeClipboard = [&] (const juce::String& text) { clipboard = text; };
    page->readClipboard = [&] { return clipboard; };

    page->selectKind (kAmp);
    page->getSplineEditor()->keyPressed (ctrl ('c'));
    EXPECT_EQ (clipboard, ShapeStorage::createShapeFileText (processor.getUnit (kAmp).getSplineBlock (0).data()));

    // The same text as a file, loaded into the filter, is what the paste must give.
    const auto file = page->getShapesFolder().getChildFile ("copied.contorixshape");
    ShapeStorage::createFolderIfMissing (page->getShapesFolder());
    ASSERT_TRUE (file.replaceWithText (clipboard));
    page->selectKind (kFilter);
    const auto filterBefore = processor.getUnit (kFilter).getSplineBlock (0);
    // Loading the file first gives the reference result for the paste. It is then undone so that
    // the paste starts from the same block.
    page->loadShapeFromPath (file.getFullPathName());
    const auto loaded = processor.getUnit (kFilter).getSplineBlock (0);
    page->stepShapeHistory (false);
    ASSERT_EQ (processor.getUnit (kFilter).getSplineBlock (0), filterBefore) << "a load is one step";

    page->getSplineEditor()->keyPressed (ctrl ('v'));
    EXPECT_EQ (processor.getUnit (kFilter).getSplineBlock (0), loaded);
    EXPECT_EQ (processor.getShapeHistory (kFilter, 0).getUndoName(), "paste shape");
    file.deleteFile();

    // Text that is not a shape changes no block and adds no step.
    const auto blocks = everyBlock (processor);
    const int steps = processor.getShapeHistory (kFilter, 0).getNumSteps();
    // Built from the copied shape before the loop overwrites the clipboard. The last three turn
    // value="..." into value="2.5" was="...", and the same with nan and 1e999, which keeps the XML
    // well-formed and spoils a single number.
    const juce::String foreign[] = {
        "",
        "hello",
        "<!DOCTYPE Spline [<!ENTITY a \"&a;&a;\">]>\n<Spline><spline>&a;</spline></Spline>",
        "<Spline>" + juce::String::repeatedString ("<a>", 200000) + "</Spline>",
        "<Preset><other/></Preset>",
        clipboard.replace ("spline", "spleen"),
        // A spline element that holds no spline the curve can show, or values no writer writes.
        "<a><spline/></a>",
        "<notes><SPLINE>shopping list</SPLINE></notes>",
        clipboard.replaceFirstOccurrenceOf ("value=\"", "value=\"2.5\" was=\""),
        clipboard.replaceFirstOccurrenceOf ("value=\"", "value=\"nan\" was=\""),
        clipboard.replaceFirstOccurrenceOf ("value=\"", "value=\"1e999\" was=\""),
    };

    for (const auto& text : foreign)
    {
        clipboard = text;
        page->pasteShape();
        // The message names only the first 40 characters, as one of the texts is 1.4 million
        // characters long.
        EXPECT_EQ (page->getParameterShower().getText(), "The clipboard holds no Contorix shape") << text.substring (0, 40);
    }

    EXPECT_TRUE (everyBlock (processor) == blocks);
    // The number of steps is checked too: a refused paste that still added a step would make the
    // next undo appear to do nothing.
    EXPECT_EQ (processor.getShapeHistory (kFilter, 0).getNumSteps(), steps);
}

TEST_F (MainPage, TheSystemClipboardCarriesAShapeBetweenTwoInstances)
{
    page->selectKind (kPan);
    // The clipboard hooks are left as they are here, so the text takes the real way between two
    // pages.
    page->copyShape();

    // Declared before its editor, so the editor is destroyed first when the test ends.
    ContorixAudioProcessor other { makeContorixServices() };
    std::unique_ptr<ContorixAudioProcessorEditor> otherEditor (dynamic_cast<ContorixAudioProcessorEditor*> (other.createEditor()));
    auto* otherPage = dynamic_cast<TheGui*> (otherEditor->getPage());
    ASSERT_NE (otherPage, nullptr);
    otherPage->selectKind (kAmp);
    // The two shapes must differ beforehand, or the final comparison would pass without a paste.
    ASSERT_NE (other.getUnit (kAmp).getSplineBlock (0), processor.getUnit (kPan).getSplineBlock (0));
    otherPage->pasteShape();
    EXPECT_EQ (other.getUnit (kAmp).getSplineBlock (0), processor.getUnit (kPan).getSplineBlock (0));
}
