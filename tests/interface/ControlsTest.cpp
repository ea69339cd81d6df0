/*
 * Drives the toolkit's knobs, choices and segmented buttons directly with made-up mouse, wheel,
 * key and menu input, then checks their state, callbacks, bus events and painted pixels. The
 * controls normally act inside the call, so a result can be read on the next line; the knob's
 * value field is the exception, since its keys and its focus need the message loop to run. Choices
 * and buttons share a fixture that supplies the bus, the font and the look and feel. A listener
 * must be registered on the bus before the input whose events it is to record.
 */
#include "GuiTestHelpers.h"
#include "Waiting.h"

#include "toolkit/MultiChoice.h"
#include "toolkit/TavoJuceKnob.h"
#include "toolkit/TavoTextButton.h"
#include "toolkit/TavoTextMultiButton.h"

#include <gtest/gtest.h>

namespace
{
    // Records the indices a choice announces, in order, so a test can check both what was sent and
    // how often. Constructing it on the bus is not enough: the tests also call registerForEvent
    // for choiceChanged.
    struct ChoiceEvents : EventListener
    {
        using EventListener::EventListener;
        void receiveEvent (EventType type, int value) override
        {
            // The tests register for choiceChanged alone, so an event of another type means the
            // bus or the control mixed them up.
            EXPECT_EQ (type, choiceChanged);
            indices.push_back (value);
        }
        std::vector<int> indices;
    };

    // GoogleTest builds a new fixture for each test, so no listener or event carries over from one
    // test's bus to the next. The members outlive the controls, which are locals of the test body.
    struct ControlFixture : ::testing::Test
    {
        std::shared_ptr<EventAggregator> bus = std::make_shared<EventAggregator> ("controls");
        std::shared_ptr<juce::Font> font = std::make_shared<juce::Font> (14.0f);
        SchemedLookAndFeel schemed { 8 };
    };
}

TEST (ImageKnob, ShowsTheFrameForItsValueWithOneIsTheLastFrame)
{
    struct Row { double value; int frame; };

    // The rows agree with multiplying by the 255 frames and dropping the fraction: 0.5 gives
    // 127.5, so frame 127, and 0.999 gives 254.7, so frame 254. At 1.0 the product is 255, one
    // past the last index, and has to be held at 254; values outside 0 to 1 end at the nearer end.
    for (const auto& row : { Row { 0.0, 0 }, Row { 0.5, 127 }, Row { 0.999, 254 }, Row { 1.0, 254 }, Row { 1.5, 254 },
                             Row { -0.2, 0 } })
        EXPECT_EQ (TavoJuceImageKnob::frameIndexForValue (row.value, 255), row.frame) << row.value;
}

TEST (ImageKnob, LoadsItsEmbeddedStripOncePerSizeForTheWholeProcess)
{
    for (const bool bipolar : { false, true })
    {
        // Two knobs of one size and a third of another, so that both sharing and separate scaling
        // show in one pass.
        TavoJuceImageKnob a, b, other;
        a.isBipolar = b.isBipolar = other.isBipolar = bipolar;
        a.setSize (41, 41);
        b.setSize (41, 41);
        other.setSize (56, 56);
        // Polarity and size are set first because both decide which strip is loaded: they are
        // parts of the key looked up below, for example "uniPolar2.png_41_41".
        a.loadImage();
        b.loadImage();
        other.loadImage();

        ASSERT_TRUE (a.getKnobImage().isValid()) << "the film strip is embedded";
        EXPECT_EQ (a.getNumFrames(), 255);
        // The frames lie side by side in one row, so the strip is 255 * 41 = 10455 pixels wide and
        // a single frame high. At size 56 it is 14280 wide.
        EXPECT_EQ (a.getKnobImage().getWidth(), 255 * 41);
        EXPECT_EQ (a.getKnobImage().getHeight(), 41);
        EXPECT_EQ (other.getKnobImage().getWidth(), 255 * 56);

        // The same size shares one scaled strip.
        const juce::Image::BitmapData pa (const_cast<juce::Image&> (a.getKnobImage()), juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData pb (const_cast<juce::Image&> (b.getKnobImage()), juce::Image::BitmapData::readOnly);
        // Equal addresses prove that both knobs refer to the same pixels; two equal copies would
        // fail here.
        EXPECT_EQ (pa.data, pb.data);
        EXPECT_TRUE (TavoJuceImageKnob::getResizedKnobImages().count (juce::String (bipolar ? "biPolar" : "uniPolar") + "2.png_41_41"));

        // Painting is a frame of the strip: the minimum and the maximum look different.
        a.setValue (0.0);
        const auto atMinimum = paintToImage (a);
        a.setValue (1.0);
        const auto atMaximum = paintToImage (a);
        int differing = 0;

        for (int y = 0; y < 41; ++y)
            for (int x = 0; x < 41; ++x)
                differing += atMinimum.getPixelAt (x, y) != atMaximum.getPixelAt (x, y) ? 1 : 0;

        // Out of 41 * 41 = 1681 pixels more than 40 must differ, so a few stray pixels do not
        // count as a different frame.
        EXPECT_GT (differing, 40);
    }
}

// A slider notifies its listeners when its value changes, so re-announcing an unchanged value
// takes a detour to another value and back. The listener sees both steps, and the knob ends where
// it started.
TEST (ImageKnob, DoubleClickRestoresTheDefaultAndAClickReannouncesTheValue)
{
    struct Listener : juce::Slider::Listener
    {
        void sliderValueChanged (juce::Slider* s) override { values.push_back (s->getValue()); }
        std::vector<double> values;
    };

    TavoJuceImageKnob knob;
    knob.setSize (41, 41);
    Listener listener;
    knob.addListener (&listener);
    // Set silently, so that the list holds just what the click causes.
    knob.setValue (0.8, juce::dontSendNotification);

    knob.mouseDown (mouseEventAt (knob, 20, 20));
    knob.mouseUp (mouseEventAt (knob, 20, 20));
    EXPECT_EQ (listener.values, (std::vector<double> { 0.0, 0.8 })) << "a click re-announces the value";
    EXPECT_EQ (knob.getValue(), 0.8);

    listener.values.clear();
    // At 0.0 a detour to 0.0 would be no change and would notify nobody, so the knob goes by way
    // of 1.0 instead.
    knob.setValue (0.0, juce::dontSendNotification);
    knob.mouseDown (mouseEventAt (knob, 20, 20));
    knob.mouseUp (mouseEventAt (knob, 20, 20));
    EXPECT_EQ (listener.values, (std::vector<double> { 1.0, 0.0 }));

    knob.setValue (0.9, juce::dontSendNotification);
    knob.defaultValue = 0.5f;
    // The last argument is the click count: 2 makes this press a double click, which takes the
    // knob from 0.9 to its default of 0.5.
    knob.mouseDown (mouseEventAt (knob, 20, 20, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 2));
    EXPECT_EQ (knob.getValue(), 0.5);

    knob.setEnabled (false);
    // JUCE keeps a component's alpha in eight bits, so the expected value is a whole number of
    // 255ths, here about 0.498.
    EXPECT_NEAR (knob.getAlpha(), 127.0f / 255.0f, 1.0e-6f);
    knob.setEnabled (true);
    EXPECT_EQ (knob.getAlpha(), 1.0f);
    // The listener is declared after the knob and is destroyed first; without this the knob would
    // be left with a pointer to a dead listener.
    knob.removeListener (&listener);
}

TEST_F (ControlFixture, ChoiceStepsAndWrapsBothWaysAndAnnouncesOnce)
{
    std::array<ParameterValue, kNumParams> params {};
    // A parameter holds the entry index in hundredths, so 0.02 stands for entry 2, "c" and
    // "gamma".
    params[0] = 0.02;
    ChoiceEvents events (bus);
    bus->registerForEvent (choiceChanged, &events);

    MultiChoice choice ("choice", font, bus, 0, params.data());
    choice.setSize (140, 13);
    choice.setShortTexts ({ "a", "b", "c" });
    EXPECT_EQ (choice.value, 0.0) << "the parameter is read once both lists are set";
    choice.setLongTexts ({ "alpha", "beta", "gamma" });
    EXPECT_EQ (choice.getSelectedIndex(), 2);

    int callbacks = 0;
    choice.setCallback ([&] (MultiChoice*) { ++callbacks; });

    struct Row { int x; int expected; };

    // Right half forwards, left half backwards, wrapping at both ends.
    for (const auto& row : { Row { 100, 0 }, Row { 30, 2 }, Row { 30, 1 }, Row { 71, 2 }, Row { 70, 1 } })
    {
        // The control is 140 wide, so x 70 still counts as left and x 71 as right. From entry 2
        // the clicks lead to 0 (wrapped), 2 (wrapped back), 1, 2 and 1.
        choice.mouseDown (mouseEventAt (choice, (float) row.x, 5));
        choice.mouseUp (mouseEventAt (choice, (float) row.x, 5));
        EXPECT_EQ (choice.getSelectedIndex(), row.expected) << "click at x " << row.x;
    }

    // Each of the five clicks was a press and a release, yet counts once in both lists: the
    // release must not step or announce again.
    EXPECT_EQ (callbacks, 5);
    EXPECT_EQ (events.indices.size(), 5u);

    events.indices.clear();
    // Menu results count from 1, because JUCE returns 0 for a menu closed without a choice. Result
    // 1 is therefore entry 0.
    menuCallback (1, &choice);
    EXPECT_EQ (choice.value, 0.0);
    EXPECT_EQ (events.indices, (std::vector<int> { 0 })) << "a popup choice announces once";

    menuCallback (0, &choice);  // dismissed
    menuCallback (3, nullptr);  // no control
    EXPECT_EQ (events.indices.size(), 1u);

    menuCallback (-1, &choice); // a negative result selects the last entry
    EXPECT_EQ (choice.getSelectedIndex(), 2);
    EXPECT_EQ (choice.getCurrentShortText(), "c");

    choice.value = 0.07;        // indexes no entry: shown empty, reset to entry 0
    // Reading the text is what repairs the value: 0.07 means entry 7 of three, so this call
    // returns an empty string and sets the value to 0. The two checks must stay in this order.
    EXPECT_EQ (choice.getCurrentShortText(), "");
    EXPECT_EQ (choice.value, 0.0);
}

TEST_F (ControlFixture, TheWheelStepsAChoiceAndStopsAtItsEnds)
{
    std::array<ParameterValue, kNumParams> params {};
    ChoiceEvents events (bus);
    bus->registerForEvent (choiceChanged, &events);
    MultiChoice choice ("choice", font, bus, 0, params.data());
    choice.setSize (140, 13);
    choice.setShortTexts ({ "a", "b", "c" });
    choice.setLongTexts ({ "alpha", "beta", "gamma" });

    struct Row { float deltaX, deltaY; int expected; };

    // Down (negative y) or right is the next entry; a sideways movement counts when it is the larger.
    const Row rows[] = { { 0.0f, -0.2f, 1 }, { 0.0f, -0.2f, 2 }, { 0.0f, -0.2f, 2 }, { 0.0f, 0.5f, 1 },
                         { 0.3f, 0.1f, 2 }, { 0.0f, 0.2f, 1 }, { -0.4f, 0.0f, 0 }, { 0.0f, 0.0f, 0 } };

    // The start is entry 0, from the zeroed parameter. Each movement is one step whatever its
    // size: 0.5 goes back from 2 to 1 just as 0.2 would. In the fifth row y alone would step back
    // to 0, so reaching 2 shows that the larger x decided.
    for (const auto& row : rows)
    {
        juce::MouseWheelDetails wheel { row.deltaX, row.deltaY, false, false, false };
        choice.mouseWheelMove (mouseEventAt (choice, 70, 5, {}), wheel);
        EXPECT_EQ (choice.getSelectedIndex(), row.expected) << row.deltaX << ", " << row.deltaY;
    }

    // Eight movements, less the third, which was already at the last entry, and the eighth, which
    // had no direction.
    EXPECT_EQ (events.indices.size(), 6u) << "only real steps are announced";

    choice.setEnabled (false);
    // Downwards from entry 0 would lead to 1 if the choice were enabled, so staying at 0 proves
    // the wheel was ignored.
    choice.mouseWheelMove (mouseEventAt (choice, 70, 5, {}), { 0.0f, -0.2f, false, false, false });
    EXPECT_EQ (choice.getSelectedIndex(), 0) << "a disabled choice ignores the wheel";
}

// Two numberings meet here: an entry index says which text is meant and is what the value stores,
// while a position says where that entry stands in the order. Stepping moves by position; the
// value, the selected index and the popup results keep to entry indices.
TEST_F (ControlFixture, AChoiceInAnOrderOfItsOwnStepsThroughThatOrderAndKeepsItsEntryIndices)
{
    MultiChoice choice ("choice", font, bus, -1, nullptr);
    choice.setSize (140, 13);
    choice.setShortTexts ({ "1", "1/2", "2", "1/4" });
    choice.setLongTexts ({ "1", "1/2", "2", "1/4" });
    choice.setEntryOrder ({ 3, 1, 0, 2 }); // shortest first
    choice.value = 0.03;
    EXPECT_EQ (choice.getCurrentShortText(), "1/4");
    // getEntryAt turns a position into an entry and getPositionOf does the reverse: entry 3 stands
    // first, and entry 2 stands last, at position 3.
    EXPECT_EQ (choice.getEntryAt (0), 3);
    EXPECT_EQ (choice.getPositionOf (2), 3);

    struct Row { int x; int expected; };

    // Right half forwards through the order, left half backwards, wrapping at both ends.
    for (const auto& row : { Row { 100, 1 }, Row { 100, 0 }, Row { 100, 2 }, Row { 100, 3 }, Row { 30, 2 }, Row { 30, 0 } })
    {
        // Starting at entry 3, four forward clicks walk the order 1, 0, 2 and wrap to 3; the two
        // backward clicks wrap to 2 and then reach 0.
        choice.mouseDown (mouseEventAt (choice, (float) row.x, 5));
        choice.mouseUp (mouseEventAt (choice, (float) row.x, 5));
        EXPECT_EQ (choice.getSelectedIndex(), row.expected) << "click at x " << row.x;
    }

    // The wheel steps through the order and stops at its ends.
    for (const int expected : { 2, 2 })
    {
        choice.mouseWheelMove (mouseEventAt (choice, 70, 5, {}), { 0.0f, -0.2f, false, false, false });
        EXPECT_EQ (choice.getSelectedIndex(), expected);
    }

    choice.mouseWheelMove (mouseEventAt (choice, 70, 5, {}), { 0.0f, 0.2f, false, false, false });
    EXPECT_EQ (choice.getSelectedIndex(), 0);

    // Popup items stand for entry indices wherever they are listed; a negative result is the last listed.
    menuCallback (2, &choice);
    EXPECT_EQ (choice.getSelectedIndex(), 1);
    menuCallback (-1, &choice);
    // The last position holds entry 2; without the order a negative result would have given entry
    // 3.
    EXPECT_EQ (choice.getSelectedIndex(), 2);

    // An order that does not list every entry once is not used.
    for (const auto& broken : { std::vector<int> { 3, 1, 1, 2 }, std::vector<int> { 3, 1, 0 }, std::vector<int> { 3, 1, 0, 4 } })
    {
        // The three lists repeat an entry, leave one out, and name an entry that does not exist.
        // The first pass also shows that a refused order drops the one set before, under which
        // position 0 held entry 3.
        choice.setEntryOrder (broken);
        EXPECT_EQ (choice.getEntryAt (0), 0);
        EXPECT_EQ (choice.getPositionOf (3), 3);
    }
}

TEST (KnobValueField, AltClickOpensAFieldWhoseTextBecomesTheValueOnlyWhenItParses)
{
    juce::Component parent;
    parent.setSize (200, 200);
    TavoJuceKnob knob ("Resonance");
    parent.addAndMakeVisible (knob);
    knob.setBounds (75, 75, 50, 50);
    knob.setRange (0.0, 1.0, 0.001);
    knob.setValue (0.25, juce::dontSendNotification);

    std::vector<double> typed;
    knob.valueToText = [] (double v) { return juce::String (juce::roundToInt (v * 100.0)) + " %"; };
    knob.textToValue = [] (const juce::String& text, double& v)
    {
        // Accepts digits followed by a percent sign and leaves v untouched otherwise; returning
        // false is what makes the field discard the text.
        if (! text.trim().endsWith ("%") || ! text.trim().dropLastCharacters (1).trim().containsOnly ("0123456789"))
            return false;

        v = text.getIntValue() / 100.0;
        return true;
    };
    knob.onValueTyped = [&] (double v) { typed.push_back (v); };

    const juce::ModifierKeys altClick (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
    const auto returnKey = juce::KeyPress (juce::KeyPress::returnKey);
    const auto escapeKey = juce::KeyPress (juce::KeyPress::escapeKey);

    struct Row { const char* text; juce::KeyPress key; std::vector<double> expected; };

    const Row rows[] = {
        { "40 %", returnKey, { 0.4 } },
        { "loud", returnKey, {} },       // not a number in its units: nothing changes
        { "", returnKey, {} },
        { "60 %", escapeKey, {} },       // escape keeps the old value
    };

    for (const auto& row : rows)
    {
        typed.clear();
        knob.mouseDown (mouseEventAt (knob, 25, 25, altClick));
        // The field exists as soon as the press returns, with no message loop in between.
        auto* field = knob.getValueField();
        ASSERT_NE (field, nullptr);
        EXPECT_EQ (field->getParentComponent(), &parent) << "the field opens over the knob, in its parent";
        EXPECT_TRUE (parent.getLocalBounds().contains (field->getBounds()));
        // This holds in every pass because onValueTyped receives the typed value and the knob
        // itself stays at 0.25.
        EXPECT_EQ (field->getText(), "25 %") << "the field starts with the value in its units";

        field->setText (row.text, false);
        field->keyPressed (row.key); // acted on once the field's own message comes
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        // The knob is asked again because the field may be gone after the loop has run; the
        // earlier pointer must not be used from here on.
        EXPECT_EQ (knob.getValueField(), nullptr) << row.text;
        EXPECT_EQ (typed, row.expected) << row.text;
    }

    EXPECT_EQ (knob.getValue(), 0.25) << "the typed value went to onValueTyped, not to the knob";

    // Without a taker the knob itself takes the value; the right-click menu opens the same field.
    knob.onValueTyped = nullptr;
    knob.handleMenuResult (TavoJuceKnob::typeValueId);
    ASSERT_NE (knob.getValueField(), nullptr);
    knob.getValueField()->setText ("70 %", false);
    knob.getValueField()->keyPressed (returnKey);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    // getIntValue reads the leading 70 of "70 %", which divided by 100 gives 0.7, a value that
    // fits the knob's step of 0.001.
    EXPECT_DOUBLE_EQ (knob.getValue(), 0.7);

    // A knob that cannot show its value as text offers no field.
    TavoJuceKnob plain ("plain");
    // Neither valueToText nor textToValue is set on this knob, so the same Alt-click has nothing
    // to open.
    parent.addAndMakeVisible (plain);
    plain.mouseDown (mouseEventAt (plain, 5, 5, altClick));
    EXPECT_EQ (plain.getValueField(), nullptr);
}

TEST (KnobValueFieldOnScreen, TakesTheKeyboardBackWhenTheWindowHandsItToTheControlThatHadItBefore)
{
    // A window with a knob and a control that wants the keyboard, as the curve on the page does.
    juce::Component window, curve;
    window.setBounds (1300, 700, 300, 200);
    curve.setWantsKeyboardFocus (true);
    curve.setBounds (0, 0, 300, 100);
    window.addAndMakeVisible (curve);
    TavoJuceKnob knob ("Cutoff");
    knob.setBounds (125, 120, 50, 50);
    knob.valueToText = [] (double v) { return juce::String (v, 2); };
    knob.textToValue = [] (const juce::String& text, double& v) { v = text.getDoubleValue(); return text.containsOnly ("0123456789."); };
    window.addAndMakeVisible (knob);
    window.addToDesktop (0);
    window.setVisible (true);

    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    curve.grabKeyboardFocus();

    // Focus can be refused by the display or its window manager, and then the rest would say
    // nothing about the field.
    if (! pumpMessagesUntil ([&] { return curve.hasKeyboardFocus (false); }))
        GTEST_SKIP() << "the display gives this window no keyboard";

    // The right-click menu's window takes the keyboard; "Type a value..." opens the field; then the
    // keyboard comes back to the window, which hands it to the control that had it before the menu.
    peer->handleFocusLoss();
    // The field has to open between the loss and the gain of focus; that gap is the case under
    // test, as the window still remembers the curve as its last focused control.
    knob.handleMenuResult (TavoJuceKnob::typeValueId);
    ASSERT_NE (knob.getValueField(), nullptr);
    peer->handleFocusGain();

    // The field is fetched anew on each poll, since it may close while messages are being handled.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return knob.getValueField() != nullptr && knob.getValueField()->hasKeyboardFocus (false); }))
        << "typing would go to the curve";
    EXPECT_FALSE (curve.hasKeyboardFocus (false));

    // A click elsewhere is the user's choice: the field closes and the keyboard stays there.
    curve.grabKeyboardFocus();
    EXPECT_TRUE (pumpMessagesUntil ([&] { return knob.getValueField() == nullptr; }));
    EXPECT_TRUE (curve.hasKeyboardFocus (false));
}

TEST_F (ControlFixture, ChoiceWithoutParameterAnnouncesNothingButRunsItsCallback)
{
    ChoiceEvents events (bus);
    bus->registerForEvent (choiceChanged, &events);
    // Index -1 with no parameter array makes a choice that belongs to no parameter.
    MultiChoice choice ("choice", font, bus, -1, nullptr);
    choice.setSize (100, 13);
    choice.emptyText = "nothing";
    EXPECT_EQ (choice.getCurrentShortText(), "nothing");
    choice.mouseDown (mouseEventAt (choice, 80, 5)); // no entries: ignored

    choice.setShortTexts ({ "x", "y" });
    choice.setLongTexts ({ "x", "y" });
    int callbacks = 0;
    choice.setCallback ([&] (MultiChoice*) { ++callbacks; });
    choice.mouseDown (mouseEventAt (choice, 80, 5));
    // There is no release here: the press alone makes the step and runs the callback.
    EXPECT_EQ (callbacks, 1);
    EXPECT_TRUE (events.indices.empty());
}

TEST_F (ControlFixture, MultiButtonSwitchesTakeTheFirstHeightOfEachSegment)
{
    std::vector<std::pair<int, bool>> toggles;
    int clicks = 0;
    TavoTextMultiButton kinds ("kinds", font, bus, [&] { ++clicks; }, [&] (int i, bool on) { toggles.emplace_back (i, on); });
    kinds.items = { "Amp", "M.Band amp", "Filter", "Pan", "M.Band pan", "LoFi" };
    kinds.numItems = 6;
    kinds.hasToggles = true;
    kinds.setSize (600, 30); // segments of 100 pixels, switches in their first 30

    struct Row { int x; bool onSwitch; int segment; };

    for (const auto& row : { Row { 0, true, 0 }, Row { 29, true, 0 }, Row { 30, false, 0 }, Row { 99, false, 0 },
                             Row { 100, true, 1 }, Row { 129, true, 1 }, Row { 130, false, 1 }, Row { 599, false, 5 } })
    {
        // With six segments on 600 pixels, x / 100 is the segment and the remainder decides the
        // switch: 129 is 29 into segment 1 and on its switch, 130 is 30 in and on its label.
        EXPECT_EQ (kinds.segmentAt (row.x), row.segment) << row.x;
        EXPECT_EQ (kinds.isOnSwitch (row.x), row.onSwitch) << row.x;
    }

    kinds.mouseDown (mouseEventAt (kinds, 210, 15)); // switch of segment 2
    // A press on a switch must change neither the selection nor the click count, and a press on a
    // label must leave the switches alone.
    EXPECT_EQ (kinds.selectedIndex, 0);
    EXPECT_EQ (toggles, (std::vector<std::pair<int, bool>> { { 2, true } }));
    EXPECT_EQ (clicks, 0);

    kinds.mouseDown (mouseEventAt (kinds, 250, 15)); // the label of segment 2
    EXPECT_EQ (kinds.selectedIndex, 2);
    EXPECT_EQ (clicks, 1);

    kinds.mouseDown (mouseEventAt (kinds, 5, 15)); // the first switch starts on
    EXPECT_EQ (toggles.back(), std::make_pair (0, false));
}

TEST_F (ControlFixture, SelectedSegmentIsFilledWithTheAccentColour)
{
    TavoTextMultiButton bands ("bands", font, bus, [] {}, [] (int, bool) {});
    bands.setLookAndFeel (&schemed.lookAndFeel);
    bands.items = { "Low", "Mid", "High" };
    bands.setSize (300, 20);
    bands.selectedIndex = 1;
    const auto image = paintToImage (bands);
    const auto& colours = schemed.lookAndFeel.getColorSet();

    // Each segment is 100 pixels wide, so x 105 lies in the selected segment 1, x 50 in segment 0
    // and x 250 in segment 2.
    EXPECT_EQ (pixelAt (image, 105, 3), colours.accentColour) << "selected segment";
    EXPECT_EQ (pixelAt (image, 50, 3), colours.faceColour) << "other segment";
    EXPECT_EQ (pixelAt (image, 250, 3), colours.faceColour);
    bands.setLookAndFeel (nullptr);
}

TEST_F (ControlFixture, DisabledButtonDrawsFaintAndIgnoresClicks)
{
    int clicks = 0;
    TavoTextButton button ("Global", font, bus, [&] (TavoTextButton*) { ++clicks; }, true);
    button.setLookAndFeel (&schemed.lookAndFeel);
    button.setSize (80, 24);

    button.mouseDown (mouseEventAt (button, 10, 10));
    EXPECT_EQ (clicks, 1);
    // The first press switched the button on. After disabling, both the count and this state must
    // stay as they are, so an ignored press cannot toggle silently either.
    EXPECT_TRUE (button.toggleState);
    button.mouseUp (mouseEventAt (button, 10, 10));

    button.setEnabled (false);
    button.mouseDown (mouseEventAt (button, 10, 10));
    EXPECT_EQ (clicks, 1);
    EXPECT_TRUE (button.toggleState);

    // The face over a transparent ground: only the face's alpha, 0x33, shows (the shadow sits
    // beneath the lower right corner only).
    const auto image = paintToImage (button);
    // Two translucent layers laid over each other, in whole numbers: 51 + 48 * 204 / 255 = 51 + 38
    // = 89, the fraction of 38.4 being dropped.
    EXPECT_EQ (pixelAt (image, 8, 4).getAlpha(), 0x33 + (0x30 * (0xff - 0x33)) / 0xff);
    button.setLookAndFeel (nullptr);
}
