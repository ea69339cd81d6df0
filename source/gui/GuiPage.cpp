/*
 * Keeps an editor page's controls and the processor's parameters in step, draws the page's panels
 * and captions, and runs its settings menu. Knobs, captions and choices sit in three arrays
 * sharing one slot number, and a slot stays null until it is placed. Moving a knob goes through
 * the slider callbacks to the processor and so to the host; changes from elsewhere are queued by
 * number, and updateParameters later copies the current values into the controls without
 * notifying. Preferences live in the processor's properties, and a colorsChanged event makes
 * listening pages reread them and repaint.
 */
#include "GuiPage.h"

#include "processor/ValueText.h"

#include "processor/ParameterTable.h"
#include "toolkit/VelquinLookAndFeel.h"
#include "toolkit/WebBrowser.h"

#include <cmath>

// The processor, editor, parameter array and images are kept as plain pointers, so the caller must
// keep them alive as long as the page; only the fonts and the aggregator are shared. A null
// processor or parameter array is accepted, and the methods below test for it.
GuiPage::GuiPage (ContorixAudioProcessor* processorToUse, std::shared_ptr<juce::Font> buttonFontToUse,
                  std::shared_ptr<juce::Font> titleFontToUse, std::shared_ptr<EventAggregator> aggregatorToUse,
                  juce::AudioProcessorEditor* editorToUse, const juce::String& name, const Images& imagesToUse,
                  const ParameterValue* parametersToUse)
    : Colorable (name, std::move (aggregatorToUse)),
      images (&imagesToUse),
      editor (editorToUse),
      parameters (parametersToUse),
      processor (processorToUse),
      buttonFont (std::move (buttonFontToUse)),
      titleFont (std::move (titleFontToUse))
{
    if (parameters != nullptr)
        onSetParams();

    // Another instance or process may have changed the settings since they were loaded.
    if (processor != nullptr && processor->getProperties() != nullptr)
        processor->getProperties()->reload();

    // No knob exists yet at this point, so this and the next call only store their settings;
    // placeKnobOrReposition gives each new knob its style and velocity mode itself.
    setKnobSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);

    setKnobVelocityBasedMode (readSetting (PropertyProxy::knobVelocitySensitiveKey, PropertyProxy::defaultKnobVelocitySensitive) != 0);

    // The cast gives null under any other look and feel, and the colours are then left alone.
    if (auto* velquin = dynamic_cast<VelquinLookAndFeel*> (&getLookAndFeel()))
        velquin->setColorScheme (readSetting (PropertyProxy::colorSetKey, PropertyProxy::defaultColorSet));

    // The value must be above zero, because receiveEvent ignores a colorsChanged event that
    // carries 0 or less.
    if (aggregator != nullptr)
        aggregator->sendEvent (colorsChanged, 1, false);

    startTimer (1000);
    // The page is painted into a cached image, so a change in what it draws shows only after a
    // repaint.
    setBufferedToImage (true);
    debugName = std::string ("GuiPage") + name.toStdString();
}

GuiPage::~GuiPage()
{
    // Raised before anything is taken down, so that an event, a menu result or a parameter update
    // arriving from here on returns early instead of touching controls that are about to go.
    closing = true;
    stopListening();
    stopTimer();

    // The knob array is destroyed only after this body has run, so the page takes itself off every
    // knob's listener list while both still exist.
    for (auto& knob : knobs)
        if (knob != nullptr)
            knob->removeListener (this);
}

//==================================================================================================
int GuiPage::readSetting (const char* key, int defaultValue) const
{
    // Without a processor or its properties the answer is 0, whatever defaultValue says: switches
    // read as off and the colour scheme as number 0. The default counts only when there are
    // properties to ask.
    if (processor == nullptr || processor->getProperties() == nullptr)
        return 0;

    return processor->getProperties()->getIntValue (key, defaultValue);
}

void GuiPage::writeSetting (const char* key, const juce::var& value, bool saveNow)
{
    if (processor == nullptr || processor->getProperties() == nullptr)
        return;

    processor->getProperties()->setValue (key, value);

    // With saveNow false no save is requested here; handleMenuResult, for instance, saves by
    // itself after changing the velocity mode.
    if (saveNow)
        processor->getProperties()->save();
}

juce::String GuiPage::getWebsite() const
{
    juce::String address = PropertyProxy::defaultWebsite;

    if (processor != nullptr && processor->getProperties() != nullptr)
        address = processor->getProperties()->getStringValue (PropertyProxy::websiteKey, PropertyProxy::defaultWebsite).trim();

    // The address comes from a file on disk and is handed to the system to open: plain web pages only.
    return WebBrowser::isSafeAddress (address) ? address : juce::String (PropertyProxy::defaultWebsite);
}

//==================================================================================================
juce::Component* GuiPage::placeKnobOrReposition (int x, int y, int slot, juce::String name, int size, int steps, bool bipolar,
                                                 int paramOffset)
{
    // The slot indexes the arrays directly below, so a number outside 0 to kNumParams - 1 has to
    // be turned away first.
    if (slot < 0 || slot >= kNumParams)
        return nullptr;

    auto& knob = knobs[(size_t) slot];

    // Only the first call for a slot uses size, steps, bipolar and paramOffset. Later calls take
    // the other branch and just move the knob, so changing any of these needs deleteComponent
    // first.
    if (knob == nullptr)
    {
        knob = std::make_unique<TavoJuceImageKnob> (juce::String (slot) + name);
        // A double click returns the knob to its parameter's default, the value hosts offer too.
        const int parameter = slot + paramOffset;
        // A slot whose parameter number falls outside the table has no default to return to and
        // gets the middle, 0.5.
        knob->defaultValue = parameter >= 0 && parameter < kNumParams ? getParameterDefault (parameter) : 0.5f;
        knob->isBipolar = bipolar;
        knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        // Stopping at the ends: a knob that wrapped round would jump from full to nothing (a click
        // on a knob at its maximum would already do it).
        knob->setRotaryParameters (1.2f * juce::MathConstants<float>::pi, 2.8f * juce::MathConstants<float>::pi, true);
        knob->setBounds (x, y, size, size);
        knob->addListener (this);
        knob->setRange (0.0, 1.0, 0.001);
        knob->setPopupMenuEnabled (false);
        knob->setVelocityBasedMode (readSetting (PropertyProxy::knobVelocitySensitiveKey, PropertyProxy::defaultKnobVelocitySensitive) != 0);
        knob->setTooltip (parameterTooltip (parameter));

        // Typed in the parameter's own units, and taken exactly: the knob's steps would round it.
        knob->valueToText = [parameter] (double v) { return ValueText::parameterValue (parameter, v); };
        knob->textToValue = [parameter] (const juce::String& text, double& v) { return ValueText::parseParameter (parameter, text, v); };
        // A typed value bypasses the slider callbacks, so it opens and closes its own gesture
        // around the change, as a drag would. The knob is looked up by slot when the value arrives
        // rather than held by pointer.
        knob->onValueTyped = [this, parameter, slot] (double v)
        {
            if (processor != nullptr && parameter >= 0 && parameter < kNumParams)
            {
                auto* hostParameter = processor->getParameters()[parameter];
                hostParameter->beginChangeGesture();
                processor->setParameterNotifyingHost (parameter, (float) v);
                hostParameter->endChangeGesture();
            }

            // Set without notification: otherwise sliderValueChanged would send the knob's stepped
            // value to the processor and replace the exact one just typed.
            if (auto* k = getKnob (slot))
                k->setValue (v, juce::dontSendNotification);

            showParameterValue (parameter, v);
        };

        // The knob shows the processor's value; echoing it back later would overwrite whatever the
        // host set meanwhile (and tell the host of a change nobody made).
        if (parameters != nullptr && slot + paramOffset >= 0 && slot + paramOffset < kNumParams)
        {
            knob->setValue (parameters[slot + paramOffset].load(), juce::dontSendNotification);

            // The knob rounds to its steps; its field names the value that plays.
            knob->exactValue = [values = parameters, parameter] { return (double) values[parameter].load(); };
        }

        addAndMakeVisible (*knob);
        // The number of steps counts both ends: 5 gives an interval of 1 / 4 = 0.25, hence the
        // positions 0, 0.25, 0.5, 0.75 and 1. With 0 the knob is continuous, in thousandths.
        knob->setRange (0.0, 1.0, steps == 0 ? 0.001 : 1.0 / (steps - 1));

        if (name.isNotEmpty())
        {
            auto& label = labels[(size_t) slot];
            label = std::make_unique<juce::Label> (name, name);
            // The label holds its own copy of the colour, so receiveEvent has to set it again when
            // the scheme changes.
            label->setColour (juce::Label::textColourId, getColors()->textColour);

            if (buttonFont != nullptr)
                label->setFont (*buttonFont);

            label->setJustificationType (juce::Justification::centredTop);
            label->setMinimumHorizontalScale (0.6f); // a long name narrows rather than being cut
            placeCaptionUnder (*label, knob->getBounds());
            // The caption is wider than its knob and may reach over a neighbour; letting clicks
            // through keeps whatever lies beneath it usable.
            label->setInterceptsMouseClicks (false, false);
            addAndMakeVisible (*label);
        }
    }
    else
    {
        // The knob moves first, because the caption's place is worked out from the knob's new
        // bounds.
        knob->setTopLeftPosition (x, y);

        if (name.isNotEmpty() && labels[(size_t) slot] != nullptr)
            placeCaptionUnder (*labels[(size_t) slot], knob->getBounds());
    }

    return knob.get();
}

void GuiPage::placeCaptionUnder (juce::Label& caption, juce::Rectangle<int> knob, bool wholeName)
{
    // The label's own border takes part of its width, so it is added to the text's width; without
    // it a whole name would still be narrowed.
    const auto insets = caption.getBorderSize().getLeftAndRight();
    const int nameWidth = (int) std::ceil (caption.getFont().getStringWidthFloat (caption.getText())) + insets;
    // A knob 48 wide at x = 100 has its centre at 124 and gets a caption 68 wide from x = 90. If
    // wholeName is set and the name needs 85, the caption is 85 wide from x = 82.
    const int width = juce::jmax (knob.getWidth() + 20, wholeName ? nameWidth : 0);
    caption.setBounds (knob.getCentreX() - width / 2, knob.getBottom(), width, 20);
}

MultiChoice* GuiPage::placeMultiChoice (int x, int y, int width, int slot, const std::vector<std::string>& shortTexts,
                                        const std::vector<std::string>& longTexts, int paramIndex)
{
    if (slot < 0 || slot >= kNumParams)
        return nullptr;

    auto& choice = choices[(size_t) slot];

    // Unlike a knob, a choice is rebuilt on every call, so a pointer returned earlier for this
    // slot is dead afterwards. The old one leaves the page before the assignment below destroys
    // it.
    if (choice != nullptr)
        removeChildComponent (choice.get());

    choice = std::make_unique<MultiChoice> ("MultiChoice_" + juce::String (slot), buttonFont, aggregator, paramIndex, parameters);
    choice->setBounds (x, y, width, 13);

    juce::StringArray shorts, longs;

    for (const auto& text : shortTexts)
        shorts.add (juce::String (text));

    for (const auto& text : longTexts)
        longs.add (juce::String (text));

    choice->setShortTexts (shorts);
    choice->setLongTexts (longs);
    addAndMakeVisible (*choice);
    return choice.get();
}

void GuiPage::deleteComponent (int slot)
{
    if (slot < 0 || slot >= kNumParams)
        return;

    // Each control leaves the page before it is destroyed, and its pointer becomes null. The slot
    // then counts as unplaced, and placing a knob there again builds a new one.
    if (auto& knob = knobs[(size_t) slot]; knob != nullptr)
    {
        knob->removeListener (this);
        removeChildComponent (knob.get());
        knob.reset();
    }

    if (auto& label = labels[(size_t) slot]; label != nullptr)
    {
        removeChildComponent (label.get());
        label.reset();
    }

    if (auto& choice = choices[(size_t) slot]; choice != nullptr)
    {
        removeChildComponent (choice.get());
        choice.reset();
    }
}

TavoJuceImageKnob* GuiPage::getKnob (int slot) const noexcept
{
    return slot >= 0 && slot < kNumParams ? knobs[(size_t) slot].get() : nullptr;
}

juce::Label* GuiPage::getLabel (int slot) const noexcept
{
    return slot >= 0 && slot < kNumParams ? labels[(size_t) slot].get() : nullptr;
}

MultiChoice* GuiPage::getChoice (int slot) const noexcept
{
    return slot >= 0 && slot < kNumParams ? choices[(size_t) slot].get() : nullptr;
}

//==================================================================================================
void GuiPage::queueParameter (int index) noexcept
{
    // Only the number is queued, not the value. updateParameters reads the value when it drains
    // the queue, so several quick changes of one parameter end in its latest value.
    if (index >= 0 && index < kNumParams)
        pendingParameters.markChanged (index);
}

bool GuiPage::updateParameters (int offset)
{
    // A page that is closing or has no parameter array leaves the queue as it is and reports that
    // nothing was taken.
    if (closing || parameters == nullptr)
        return false;

    bool any = false;

    // The queued number n names the control's slot, while the value comes from n + offset: with an
    // offset of 10, a queued 3 updates the control in slot 3 from parameter 13.
    pendingParameters.drain ([&] (int n)
    {
        // Set before the range check, so a number that was taken but has no parameter still counts
        // as taken.
        any = true;

        if (n + offset < 0 || n + offset >= kNumParams)
            return;

        const double value = parameters[n + offset].load();

        if (auto* knob = knobs[(size_t) n].get())
        {
            // No notification, or sliderValueChanged would send the value straight back to the
            // processor and the host as if the user had moved the knob.
            knob->setValue (value, juce::dontSendNotification);
            knob->repaint();
        }
        else if (auto* choice = choices[(size_t) n].get())
        {
            choice->value = value;
            choice->repaint();
        }
    });

    return any;
}

//==================================================================================================
void GuiPage::drawPrettyBox (juce::Graphics& g, float x, float y, float w, float h, float corner, juce::String title,
                             bool highlighted, float indent)
{
    const auto* colours = getColors();
    juce::Path box;
    // The outline runs clockwise from just right of the top left corner. Each corner is a curve
    // whose control point is the square corner itself, so a corner of 0 gives a plain rectangle.
    box.startNewSubPath (x + corner, y);
    box.lineTo (x + w - corner, y);
    box.quadraticTo (x + w, y, x + w, y + corner);
    box.lineTo (x + w, y + h - corner);
    box.quadraticTo (x + w, y + h, x + w - corner, y + h);
    box.lineTo (x + corner, y + h);
    box.quadraticTo (x, y + h, x, y + h - corner);
    box.lineTo (x, y + corner);
    box.quadraticTo (x, y, x + corner, y);
    box.closeSubPath();

    // The indent takes width from the left only, and the title is centred in what remains, so it
    // moves right by half the indent: a box 200 wide with an indent of 40 centres its title at x +
    // 120 instead of x + 100.
    const auto titleArea = juce::Rectangle<float> (x + indent, y, w - indent, 30.0f).toNearestInt();

    if (! highlighted)
    {
        g.setColour (colours->shadowColour);
        // The shadow is the same outline moved 4 pixels right and down, filled first so that the
        // panel covers all but its edge. It reaches past the given width and height, so the page
        // needs that room around the box.
        g.fillPath (box, juce::AffineTransform::translation (4.0f, 4.0f));
        g.setColour (colours->panelColour);
        g.fillPath (box);
        g.setColour (colours->frameColour);
        g.strokePath (box, juce::PathStrokeType (2.0f));
        g.setColour (colours->textColour);

        if (titleFont != nullptr)
            g.setFont (*titleFont);
    }
    else
    {
        g.setColour (colours->panelHighlightColour);
        g.fillPath (box);
        g.setColour (colours->outlineInFrameColour ? colours->frameColour : colours->knobColour);
        g.strokePath (box, juce::PathStrokeType (1.0f));
        g.setColour (colours->textColour);

        if (buttonFont != nullptr)
            g.setFont (*buttonFont);
    }

    if (title.isNotEmpty())
        g.drawFittedText (title, titleArea, juce::Justification::centredTop, 1);
}

void GuiPage::textOverComponent (juce::Graphics& g, int slot, juce::String text)
{
    auto* choice = getChoice (slot);

    if (choice == nullptr)
        return;

    g.setColour (getColors()->textColour);

    if (buttonFont != nullptr)
        g.setFont (*buttonFont);

    g.drawFittedText (text, captionAreaOver (slot, text), juce::Justification::bottomLeft, 1);
}

juce::Rectangle<int> GuiPage::captionAreaOver (int slot, const juce::String& text) const
{
    auto* choice = getChoice (slot);

    if (choice == nullptr)
        return {};

    // The line's top pixel row is leading no letter reaches; the choice above may come that close.
    const auto font = buttonFont != nullptr ? *buttonFont : juce::Font();
    const int lineHeight = (int) std::ceil (font.getHeight()) - 1;
    const int textWidth = (int) std::ceil (font.getStringWidthFloat (text));
    // The text may widen the line but not beyond the page's margin, and the line is never narrower
    // than the choice. For a choice at x = 300, 80 wide, on a page 400 wide, a text of 120 gets
    // min (120, 90) = 90 pixels.
    const int width = juce::jmax (choice->getWidth(), juce::jmin (textWidth, getWidth() - 10 - choice->getX()));
    // With a font 14.2 high the line is 15 - 1 = 14 pixels, so above a choice at y = 100 it covers
    // rows 85 to 98 and leaves row 99 free.
    return { choice->getX(), choice->getY() - 1 - lineHeight, width, lineHeight };
}

void GuiPage::horizontalAlignComponents (std::vector<ComponentWithWidth> items, juce::Component* container, int y,
                                         int leftMargin, int rightMargin)
{
    if (items.empty() || container == nullptr)
        return;

    const int n = (int) items.size();
    int sum = 0;

    for (const auto& item : items)
        sum += item.width;

    // The free width is split into one gap more than there are items, so both ends get one too.
    // Widths of 60, 100 and 80 in a container of 400 with margins of 20 leave 120, so the gap is
    // 30 and the items start at 50, 140 and 270. Pixels lost in the division stay at the right,
    // and items too wide for the container give a negative gap and overlap.
    const int gap = (container->getWidth() - leftMargin - rightMargin - sum) / (n + 1);
    int x = leftMargin + gap;

    for (const auto& item : items)
    {
        // An entry without a component still takes up its width, which leaves an empty space in
        // the row.
        if (item.component != nullptr)
            item.component->setTopLeftPosition (x, y);

        x += gap + item.width;
    }
}

//==================================================================================================
juce::Rectangle<int> GuiPage::windowSizeAt (int percent)
{
    // Fractions are cut off, not rounded: 75 percent gives 600 x 502.
    return { (int) ((float) percent * 8.0f), (int) ((float) percent * 6.7f) };
}

bool GuiPage::isInsideAHostsWindow (const juce::AudioProcessor* processor) noexcept
{
    // A processor created outside any plug-in wrapper reports the undefined type and counts as not
    // hosted, like the standalone application.
    return processor != nullptr && processor->wrapperType != juce::AudioProcessor::wrapperType_Undefined
        && processor->wrapperType != juce::AudioProcessor::wrapperType_Standalone;
}

juce::Rectangle<int> GuiPage::getUsableScreenArea (const juce::Component& component, bool insideAHostsWindow)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const bool showing = component.isShowing();
    // A component that is not showing has no meaningful place on the screen, so the main display
    // stands in for its own.
    const auto* display = showing ? displays.getDisplayForRect (component.getScreenBounds()) : displays.getPrimaryDisplay();

    if (display == nullptr)
        return {};

    auto area = display->userArea;

    // Only the size of the result matters to windowFits, so shrinking about the centre is enough:
    // 1920 x 1040 becomes 1904 x 976.
    if (insideAHostsWindow)
        area = area.withSizeKeepingCentre (juce::jmax (0, area.getWidth() - hostWindowExtraWidth),
                                           juce::jmax (0, area.getHeight() - hostWindowExtraHeight));

    // A plug-in's own window inside a host's may be larger than the editor (a host that does not
    // shrink its window stretches it): that is no bar of its own.
    if (! showing || insideAHostsWindow)
        return area;

    // Whatever the window around the component adds to it (a standalone application's title and
    // notice bars) and the window manager's frame need the screen too.
    auto* window = component.getTopLevelComponent();
    auto extraWidth = window->getScreenBounds().getWidth() - component.getScreenBounds().getWidth();
    auto extraHeight = window->getScreenBounds().getHeight() - component.getScreenBounds().getHeight();

    // The frame lies outside the component's bounds, so the difference above misses it. With bars
    // of 60 and a frame of 30 pixels in height, a display area 1040 high leaves 950 for the
    // component.
    if (auto* peer = window->getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
        {
            extraWidth += frame->getLeftAndRight();
            extraHeight += frame->getTopAndBottom();
        }

    // Negative differences count as zero, so a component larger than its window cannot make the
    // area grow.
    return area.withSizeKeepingCentre (area.getWidth() - juce::jmax (0, extraWidth), area.getHeight() - juce::jmax (0, extraHeight));
}

bool GuiPage::windowFits (int percent, juce::Rectangle<int> area)
{
    const auto size = windowSizeAt (percent);
    return area.isEmpty() || (size.getWidth() <= area.getWidth() && size.getHeight() <= area.getHeight());
}

int GuiPage::fittingSize (int storedPercent, juce::Rectangle<int> area)
{
    if (windowFits (storedPercent, area))
        return storedPercent;

    int best = 0, smallest = menuSizes[0];

    // menuSizes is in menu order, not sorted, so the loop has to look at every size. For a stored
    // 150 in an area of 1000 x 700, 125 fails on its height of 837, and 100, needing 800 x 670, is
    // the largest that fits.
    for (const int percent : menuSizes)
    {
        smallest = juce::jmin (smallest, percent);

        if (percent < storedPercent && percent > best && windowFits (percent, area))
            best = percent;
    }

    return best > 0 ? best : smallest;
}

juce::PopupMenu GuiPage::createContextMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());

    menu.addItem (velocityModeId, "Velocity-sensitive mode", true,
                  readSetting (PropertyProxy::knobVelocitySensitiveKey, PropertyProxy::defaultKnobVelocitySensitive) != 0);

    juce::PopupMenu schemes;
    const int scheme = readSetting (PropertyProxy::colorSetKey, PropertyProxy::defaultColorSet);

    // Ids carry the choice as an offset: schemes count up from 100, and sizes are 300 plus the
    // percentage, so 75% is 375. handleMenuResult undoes this, so the two ranges must not meet.
    for (int n = 0; n < ColorSet::numSchemes; ++n)
        schemes.addItem (firstSchemeId + n, ColorSet::getSchemeName (n), true, scheme == n);

    menu.addSubMenu ("Color schema", schemes);
    menu.addSeparator();
    menu.addItem (visitId, "Visit " + getWebsite());
    menu.addSeparator();
    menu.addItem (oscilloscopeId, "Oscilloscope", true,
                  readSetting (PropertyProxy::oscilloscopeKey, PropertyProxy::defaultOscilloscope) != 0);
    menu.addSeparator();

    // Sizes whose window would not fit on the screen are shown but cannot be chosen; the tick is on
    // the size the window has.
    juce::PopupMenu sizes;
    const auto area = getUsableScreenArea (*this, isInsideAHostsWindow (processor));
    // The tick follows the fitted size, not the stored one, which may be too large for this
    // screen.
    const int size = fittingSize (readSetting (PropertyProxy::guiSizeKey, PropertyProxy::defaultGuiSize), area);

    for (const int percent : menuSizes)
        sizes.addItem (firstSizeId + percent, juce::String (percent) + "%", windowFits (percent, area), size == percent);

    menu.addSubMenu ("Gui size", sizes);
    return menu;
}

void GuiPage::handleMenuResult (int result)
{
    // The menu reports 0 when it is dismissed without a choice.
    if (result == 0 || closing)
        return;

    bool handled = true;

    if (result == velocityModeId)
    {
        // Comparing with 0 turns the stored state round: off becomes on and on becomes off. The
        // setter stores the value without saving, hence the save that follows.
        setKnobVelocityBasedMode (readSetting (PropertyProxy::knobVelocitySensitiveKey, PropertyProxy::defaultKnobVelocitySensitive) == 0);

        if (processor != nullptr && processor->getProperties() != nullptr)
            processor->getProperties()->save();
    }
    else if (result >= firstSchemeId && result < firstSchemeId + ColorSet::numSchemes)
    {
        if (auto* velquin = dynamic_cast<VelquinLookAndFeel*> (&getLookAndFeel()))
            velquin->setColorScheme (result - firstSchemeId);

        writeSetting (PropertyProxy::colorSetKey, result - firstSchemeId, true);
    }
    else if (result == visitId)
    {
        WebBrowser::open (getWebsite());
    }
    else if (result == oscilloscopeId)
    {
        // The capture rings are emptied before the stored switch is turned, and only while the
        // processor reports the oscilloscope as enabled.
        if (processor != nullptr && processor->isOscilloscopeEnabled())
            for (auto& ring : processor->getScopeCapture())
                ring.discardAvailable();

        const bool on = readSetting (PropertyProxy::oscilloscopeKey, PropertyProxy::defaultOscilloscope) != 0;
        writeSetting (PropertyProxy::oscilloscopeKey, ! on, false);
    }
    else if (result > firstSizeId && result <= firstSizeId + 200)
    {
        // The page only announces the percentage, for instance 375 - 300 = 75; it neither resizes
        // anything nor stores the size itself.
        if (aggregator != nullptr)
            aggregator->sendEvent (guiSizeChosen, result - firstSizeId, false);

        handled = false; // the editor resizes; nothing else to repaint
    }
    else
    {
        handled = false;
    }

    // Sent after the settings have been written, because receivers read them again while handling
    // the event.
    if (handled && aggregator != nullptr)
        aggregator->sendEvent (colorsChanged, 1, false);
}

void GuiPage::rightClickPopupMenu()
{
    // The menu is asynchronous and the page may be deleted while it is open; the safe pointer then
    // turns null and the result is dropped.
    juce::Component::SafePointer<GuiPage> page (this);
    createContextMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(), [page] (int result)
    {
        if (page != nullptr)
            page->handleMenuResult (result);
    });
}

void GuiPage::mouseDown (const juce::MouseEvent& e)
{
    // Any button opens the menu while a modifier key is held, so it can be reached without a right
    // button.
    if (e.mods.isRightButtonDown() || e.mods.isAnyModifierKeyDown())
        rightClickPopupMenu();
}

//==================================================================================================
juce::String GuiPage::parameterTooltip (int index)
{
    switch (index)
    {
        case kParamMix:           return "Mix: how much of the shaped sound you hear";
        case kParamMakeUp:        return "Make up: the gain of the shaped sound";
        case kParamBaseCutoff:    return "Base cutoff: the cutoff at the envelope's bottom";
        case kParamResonance:     return "Resonance: how much the filter rings at its cutoff";
        case kParamDrive:         return "Drive: how hard the filter is driven";
        case kParamBitCrush:      return "Bit crush: how coarse the samples get where the envelope is low";
        case kParamRateReduction: return "Rate reduction: how long samples are held where the envelope is low";
        case kParamFreeRate:      return "Free tempo: envelope cycles per second in Free mode";
        default:                  return {};
    }
}

// The style given here lasts on the knobs only until the next colorsChanged event handled on the
// message thread, which puts them back to the rotary horizontal and vertical drag.
void GuiPage::setKnobSliderStyle (juce::Slider::SliderStyle style)
{
    writeSetting (PropertyProxy::knobSliderStyleKey, (int) style, false);

    for (auto& knob : knobs)
        if (knob != nullptr)
            knob->setSliderStyle (style);
}

void GuiPage::setKnobVelocityBasedMode (bool on)
{
    // Stored before the event goes out, since each receiving page takes the mode from the settings
    // and not from the event.
    writeSetting (PropertyProxy::knobVelocitySensitiveKey, on ? 1 : 0, false);

    if (aggregator != nullptr)
        aggregator->sendEvent (colorsChanged, 1, false);

    // Read back rather than taken from the argument: without properties the write above is dropped
    // and this gives 0, so the knobs show the mode that readSetting will report everywhere else.
    const bool stored = readSetting (PropertyProxy::knobVelocitySensitiveKey, PropertyProxy::defaultKnobVelocitySensitive) != 0;

    for (auto& knob : knobs)
        if (knob != nullptr)
            knob->setVelocityBasedMode (stored);
}

//==================================================================================================
void GuiPage::receiveEvent (EventType type, int value)
{
    if (type != colorsChanged || value <= 0 || closing)
        return;

    safeRepaint();

    // Knobs belong to the message thread; the next call there catches up.
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();

    // Events may arrive on other threads, where only the repaint request above is made.
    if (manager == nullptr || ! manager->isThisTheMessageThread())
        return;

    const bool velocity = readSetting (PropertyProxy::knobVelocitySensitiveKey, PropertyProxy::defaultKnobVelocitySensitive) != 0;

    for (auto& knob : knobs)
    {
        if (knob != nullptr)
        {
            // Taken from the settings, so a mode changed on one page also reaches the knobs of the
            // others that listen.
            knob->setVelocityBasedMode (velocity);
            knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        }
    }

    for (auto& label : labels)
        if (label != nullptr)
            label->setColour (juce::Label::textColourId, getColors()->textColour);
}

void GuiPage::timerCallback()
{
    safeRepaintIfNeedRepaint();
}

int GuiPage::slotOf (juce::Slider* slider) const noexcept
{
    // Knobs are matched by address; a slider that is not one of this page's gives -1, which the
    // callbacks below treat as nothing to do.
    for (int i = 0; i < kNumParams; ++i)
        if (knobs[(size_t) i].get() == slider)
            return i;

    return -1;
}

void GuiPage::sliderValueChanged (juce::Slider* slider)
{
    const int slot = slotOf (slider);

    if (slot < 0 || processor == nullptr)
        return;

    // A click re-announces the knob's value by passing through the minimum or maximum: the host and
    // the sound only ever get the real value.
    if (knobs[(size_t) slot]->isReannouncing())
        return;

    processor->setParameterNotifyingHost (slot, (float) slider->getValue());
}

void GuiPage::sliderDragStarted (juce::Slider* slider)
{
    // A host records automation between the two gesture calls.
    if (const int slot = slotOf (slider); slot >= 0 && processor != nullptr)
        processor->getParameters()[slot]->beginChangeGesture();
}

void GuiPage::sliderDragEnded (juce::Slider* slider)
{
    // The same lookup and null check as in sliderDragStarted, so a gesture that was not begun for
    // want of a slot or processor is not ended either.
    if (const int slot = slotOf (slider); slot >= 0 && processor != nullptr)
        processor->getParameters()[slot]->endChangeGesture();
}
