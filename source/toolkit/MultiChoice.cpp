/*
 * Draws a two-halved choice box and turns clicks, wheel steps and popup picks into a value of
 * entry index x 0.01. Clicks and wheel steps convert the selected entry to its list position, step
 * there and convert back, so a custom order changes the stepping but not what a value means. Each
 * kind of input ends by setting value, repainting and calling sendUpdate. The starting value comes
 * from the parameter array once both text lists have been set.
 */
#include "MultiChoice.h"

#include "TavoTextButton.h"

#include <algorithm>

MultiChoice::MultiChoice (const juce::String& name, std::shared_ptr<juce::Font> fontToUse,
                          std::shared_ptr<EventAggregator> aggregatorToUse, int index, const ParameterValue* values)
    : Colorable (name, std::move (aggregatorToUse)),
      parameterIndex (index),
      parameterValues (values),
      font (std::move (fontToUse))
{
}

void MultiChoice::setShortTexts (const juce::StringArray& texts)
{
    shortTexts = texts;
    shortTextsSet = true;
    takeParameterValueIfReady();
}

void MultiChoice::setLongTexts (const juce::StringArray& texts)
{
    longTexts = texts;
    longTextsSet = true;
    takeParameterValueIfReady();
}

// Called by both text setters, but does nothing until both lists are in. The flags stay set, so a
// later change of texts reads the parameter again and replaces value, without an announcement.
void MultiChoice::takeParameterValueIfReady()
{
    if (! (shortTextsSet && longTextsSet))
        return;

    if (parameterValues != nullptr && parameterIndex >= 0 && parameterIndex < kNumParams)
        value = parameterValues[parameterIndex].load();

    repaint();
}

void MultiChoice::setEntryOrder (std::vector<int> order)
{
    entryOrder = std::move (order);
    repaint();
}

bool MultiChoice::hasEntryOrder() const noexcept
{
    const auto n = (size_t) shortTexts.size();

    // Texts and order may be set in either sequence, because the order is checked against the
    // present number of texts on each call. With the right length, indices in range and no
    // repeats, each entry must appear once: for three entries {2, 0, 1} passes, {0, 0, 2} fails at
    // the second 0.
    if (entryOrder.size() != n)
        return false;

    std::vector<bool> seen (n, false);

    for (const int entry : entryOrder)
    {
        if (entry < 0 || (size_t) entry >= n || seen[(size_t) entry])
            return false;

        seen[(size_t) entry] = true;
    }

    return true;
}

int MultiChoice::getEntryAt (int position) const noexcept
{
    if (position < 0 || position >= shortTexts.size())
        return -1;

    return hasEntryOrder() ? entryOrder[(size_t) position] : position;
}

int MultiChoice::getPositionOf (int entry) const noexcept
{
    if (entry < 0 || entry >= shortTexts.size())
        return -1;

    if (! hasEntryOrder())
        return entry;

    // The search can't run off the end: a valid order holds each index from 0 to n - 1, and entry
    // was checked against that range above.
    return (int) (std::find (entryOrder.begin(), entryOrder.end(), entry) - entryOrder.begin());
}

juce::String MultiChoice::getCurrentShortText()
{
    if (shortTexts.isEmpty())
        return emptyText;

    const int i = getSelectedIndex();

    if (i < 0 || i >= shortTexts.size())
    {
        // Paint comes through here too, so a bad value is repaired while drawing, with no
        // sendUpdate. This call still returns an empty text.
        onBadText();
        return {};
    }

    return shortTexts[i];
}

void MultiChoice::onBadText()
{
    value = 0.0;
}

void MultiChoice::sendUpdate()
{
    if (aggregator != nullptr && parameterIndex != -1)
        aggregator->sendEvent (choiceChanged, parameterIndex, false);

    if (callback)
        callback (this);
}

void MultiChoice::updateHalves (int x)
{
    // The middle pixel counts as left: in a box 100 wide, x = 50 is left and 51 is right.
    // mouseDown splits the same way.
    rightHot = x > getWidth() / 2;
    leftHot = ! rightHot;
}

void MultiChoice::mouseMove (const juce::MouseEvent& e)
{
    updateHalves (e.x);
    repaint();
}

void MultiChoice::mouseEnter (const juce::MouseEvent& e)
{
    updateHalves (e.x);
    isMouseDown = false;
}

void MultiChoice::mouseExit (const juce::MouseEvent&)
{
    leftHot = rightHot = isMouseDown = false;
    repaint();
}

void MultiChoice::mouseUp (const juce::MouseEvent& e)
{
    isMouseDown = false;
    updateHalves (e.x);
    repaint();
}

void MultiChoice::mouseDown (const juce::MouseEvent& e)
{
    if (shortTexts.isEmpty() || ! isEnabled())
        return;

    if (e.mods.isRightButtonDown())
    {
        showPopupMenu();
        repaint();
        return;
    }

    isMouseDown = true;
    leftHot = e.x <= getWidth() / 2;
    rightHot = ! leftHot;
    repaint();

    // Steps through the list positions, wrapping at both ends; a value that indexes no entry counts
    // as that position.
    const int n = shortTexts.size();
    const int selected = getSelectedIndex();
    // Steps count positions, not entry indices. With order {2, 0, 1} and value 0.02, entry 2 sits
    // at position 0; a left click wraps to position 2, which holds entry 1, so value becomes 0.01.
    int i = getPositionOf (selected) >= 0 ? getPositionOf (selected) : selected;

    if (leftHot)
        i = i > 0 ? i - 1 : n - 1;
    else
        i = i < -1 ? n - 1 : i + 1;

    // Wraps a right step past the end (3 + 1 = 4 of four entries becomes 0) and brings a value
    // from beyond the list back into range: 9 steps left to 8, then becomes 0.
    if (i >= n)
        i %= n;

    value = getEntryAt (i) * 0.01;
    repaint();
    sendUpdate();
}

void MultiChoice::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // As the knobs read the wheel: up (or left) is positive.
    const float delta = (std::abs (wheel.deltaY) >= std::abs (wheel.deltaX) ? wheel.deltaY : -wheel.deltaX)
                        * (wheel.isReversed ? -1.0f : 1.0f);

    if (shortTexts.isEmpty() || ! isEnabled() || delta == 0.0f)
        return;

    const int n = shortTexts.size();
    const int position = getPositionOf (getSelectedIndex());
    const int current = position >= 0 ? position : juce::jlimit (0, n - 1, getSelectedIndex());
    const int next = getEntryAt (juce::jlimit (0, n - 1, current + (delta < 0.0f ? 1 : -1)));

    // At either end the limited step lands on the current entry again, so a wheel turn that
    // changes nothing sends no event.
    if (next == getSelectedIndex())
        return;

    value = next * 0.01;
    repaint();
    sendUpdate();
}

void MultiChoice::showPopupMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    const auto current = getCurrentShortText();

    // Item k + 1 selects entry k, wherever the entry is listed.
    for (int position = 0; position < longTexts.size(); ++position)
    {
        // Ids start at 1 because the menu reports 0 when dismissed. Positions beyond the short
        // texts have no entry and fall back to their own index.
        const int k = getEntryAt (position) >= 0 ? getEntryAt (position) : position;
        menu.addItem (k + 1, longTexts[k], true, longTexts[k] == current);
    }

    // The menu reports its result later, when this box may already be deleted; the safe pointer
    // then gives null, which menuCallback ignores.
    juce::Component::SafePointer<MultiChoice> safeThis (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                        [safeThis] (int result) { menuCallback (result, safeThis.getComponent()); });
}

void menuCallback (int result, MultiChoice* choice)
{
    if (result == 0 || choice == nullptr)
        return;

    // Last means listed last, not the highest index: with order {2, 0, 1} a negative result picks
    // entry 1.
    const int last = choice->getEntryAt (choice->getShortTexts().size() - 1);
    choice->value = (result < 0 ? last : result - 1) * 0.01;
    choice->repaint();
    choice->sendUpdate();
}

void MultiChoice::paint (juce::Graphics& g)
{
    const auto* colours = getColors();
    const int w = getWidth() - 1, h = getHeight() - 1;
    const juce::Rectangle<float> left (0.0f, 0.0f, (float) (w / 2), (float) h);
    const juce::Rectangle<float> right ((float) w * 0.5f, 0.0f, (float) w * 0.5f, (float) h);

    if (! leftHot && ! rightHot && ! isMouseDown)
    {
        g.setColour (colours->faceColour);
        g.fillRect (0, 0, w, h);
    }
    else
    {
        const auto lit = isMouseDown ? colours->accentColour : colours->knobColour;
        g.setColour (leftHot ? lit : colours->faceColour);
        g.fillRect (left);
        g.setColour (rightHot ? lit : colours->faceColour);
        g.fillRect (right);
    }

    const bool enabled = isEnabled();
    const auto text = colours->textOn (isMouseDown ? colours->accentColour : colours->faceColour);
    g.setColour (enabled ? text : disabledColour (text));

    // Small arrows at the ends say that each half steps through the entries.
    const float arrowH = juce::jmin (6.0f, (float) h * 0.5f), midY = (float) h * 0.5f;
    juce::Path arrows;
    arrows.addTriangle (3.0f, midY, 3.0f + arrowH * 0.6f, midY - arrowH * 0.5f, 3.0f + arrowH * 0.6f, midY + arrowH * 0.5f);
    arrows.addTriangle ((float) w - 3.0f, midY, (float) w - 3.0f - arrowH * 0.6f, midY - arrowH * 0.5f,
                        (float) w - 3.0f - arrowH * 0.6f, midY + arrowH * 0.5f);
    // setOpacity replaces the alpha of the current colour, so it is put back to 1 before the text
    // is drawn with that same colour.
    g.setOpacity (0.6f);
    g.fillPath (arrows);
    g.setOpacity (1.0f);

    // The text fits the box's height, however tall the font.
    if (font != nullptr)
        g.setFont (font->getHeight() > (float) (h - 1) ? font->withHeight ((float) (h - 1)) : *font);

    g.drawFittedText (getCurrentShortText(), 1 + (int) arrowH, 1, w - 2 - 2 * (int) arrowH, h - 2, juce::Justification::centred, 1);

    g.setColour (juce::Colour (0x30000000));
    g.drawLine (1.0f, (float) getHeight(), (float) getWidth(), (float) getHeight());
    g.drawLine ((float) getWidth(), 1.0f, (float) getWidth(), (float) getHeight());
}
