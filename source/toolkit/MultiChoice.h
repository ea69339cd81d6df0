#pragma once

#include "toolkit/Colorable.h"
#include "definitions/SharedDefinitions.h"

#include <functional>
#include <memory>
#include <vector>

/**
    A choice box: a click on the left half steps to the previous entry, on the right half to the
    next, wrapping at both ends; the mouse wheel steps too (down: the next entry), stopping at the
    ends; a right-click lists every entry in a popup menu. Its value is the
    entry index x 0.01, the scale the processor's parameters use for choices. Entries are listed and
    stepped through in index order, or in an order of their own (setEntryOrder), which changes no
    entry's index. Message thread.
*/
class MultiChoice : public Colorable
{
public:
    MultiChoice (const juce::String& name, std::shared_ptr<juce::Font> font, std::shared_ptr<EventAggregator> aggregator,
                 int parameterIndex, const ParameterValue* parameterValues);

    juce::String emptyText;                    ///< shown when there are no short texts
    int parameterIndex = -1;                   ///< the processor parameter it edits, -1 for none
    const ParameterValue* parameterValues;     ///< the processor's parameter values, for the initial value
    double value = 0.0;                        ///< selected entry index x 0.01
    bool leftHot = false, rightHot = false, isMouseDown = false;

    /** The entries as shown in the box; their number is the number of choices. */
    void setShortTexts (const juce::StringArray& texts);
    /** The entries as listed in the popup menu. */
    void setLongTexts (const juce::StringArray& texts);
    const juce::StringArray& getShortTexts() const noexcept { return shortTexts; }
    const juce::StringArray& getLongTexts() const noexcept { return longTexts; }

    /** The order the entries are listed in and stepped through, as entry indices, each once. Texts
        and the value keep indexing entries as before. Empty, or not an order of every entry: index
        order. */
    void setEntryOrder (std::vector<int> order);

    /** The entry index listed at a position (0: first); -1 outside the list. */
    int getEntryAt (int position) const noexcept;

    /** The position at which an entry index is listed; -1 for an index of no entry. */
    int getPositionOf (int entry) const noexcept;

    void setCallback (const std::function<void (MultiChoice*)>& callbackToUse) { callback = callbackToUse; }

    /** The selected entry's short text; an empty text (and value 0) when the value indexes none. */
    juce::String getCurrentShortText();

    /** The selected entry index (value x 100, rounded). */
    int getSelectedIndex() const noexcept { return juce::roundToInt (value * 100.0); }

    /** Announces choiceChanged (1001) with the parameter index, then runs the callback. */
    virtual void sendUpdate();

    /** Resets a value that indexes no entry to entry 0. */
    virtual void onBadText();

    /** Shows the popup menu of long texts. */
    void showPopupMenu();

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    void takeParameterValueIfReady();
    void updateHalves (int x);

    std::shared_ptr<juce::Font> font;
    /** True when entryOrder lists every entry once. */
    bool hasEntryOrder() const noexcept;

    juce::StringArray shortTexts, longTexts;
    std::vector<int> entryOrder;
    bool shortTextsSet = false, longTextsSet = false;
    std::function<void (MultiChoice*)> callback;
};

/** Receives a MultiChoice's popup result: 0 (dismissed) or a null choice do nothing; a negative result
    selects the last entry; otherwise entry result - 1 is selected and announced. */
void menuCallback (int result, MultiChoice* choice);
