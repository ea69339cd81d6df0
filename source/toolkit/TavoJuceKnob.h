#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>

/**
    The editor's knob: a slider that re-announces its value on a click (so the page shows the value
    read-out even without a drag), returns to its default value on a double click, and shows half
    transparent while disabled. An Alt-click, or "Type a value" in its right-click menu, opens a
    field over it where the value is typed in its own units. Message thread.
*/
class TavoJuceKnob : public juce::Slider,
                     private juce::FocusChangeListener
{
public:
    /** Items of the right-click menu. */
    enum MenuIds
    {
        typeValueId = 1,
        defaultValueId = 2
    };

    explicit TavoJuceKnob (const juce::String& name = {});
    ~TavoJuceKnob() override;

    /** The value as the field shows it, and the value a typed text stands for (false: it stands for
        none). Without both the knob offers no field. */
    std::function<juce::String (double)> valueToText;
    std::function<bool (const juce::String&, double&)> textToValue;

    /** Takes a typed value; by default the knob is set to it and tells its listeners. */
    std::function<void (double)> onValueTyped;

    /** The value the field opens with, when the knob stands for one finer than its own steps (a
        typed value, or the host's): by default the knob's own. */
    std::function<double()> exactValue;

    /** The right-click menu: typing a value, the default value. */
    juce::PopupMenu createMenu() const;
    void handleMenuResult (int result);

    /** Opens the field over the knob, in the knob's parent, holding the value's text, selected. */
    void showValueField();

    /** Closes the field; with take, its text becomes the value when it parses (otherwise nothing
        changes). */
    void closeValueField (bool take);

    /** The open field, or null. */
    juce::TextEditor* getValueField() const noexcept { return valueField.get(); }

    /** The value a double click restores (the page gives each knob its parameter's default). */
    float defaultValue = 0.5f;

    /** A centre-based knob (shows the bipolar film strip). */
    bool isBipolar = false;

    /** Optional; run on every mouse move, mouse down and drag. */
    std::function<void (TavoJuceKnob*)> mouseCallback;

    /** True while a click re-announces the value (its listeners then see the minimum or maximum and
        the value again); listeners that pass values on to a host ignore those steps. */
    bool isReannouncing() const noexcept { return reannouncing; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void enablementChanged() override;

private:
    void globalFocusChanged (juce::Component* focused) override;

    bool reannouncing = false;
    std::unique_ptr<juce::TextEditor> valueField;
};

/**
    A knob drawn from a film strip of 255 frames (frame 0 at the minimum): the strip is scaled once
    per knob size to the pixels it is shown at and kept for the whole process, so painting is one
    image blit. Message thread.
*/
class TavoJuceImageKnob : public TavoJuceKnob
{
public:
    explicit TavoJuceImageKnob (const juce::String& name = {});

    /** Finds the film strip for this knob's kind and size, scaling it if no knob of this size has
        yet; without a strip the knob draws nothing. */
    void loadImage();

    void paint (juce::Graphics&) override;
    void visibilityChanged() override;
    void resized() override;

    /** The film-strip frame shown for a value (0 to 1) with the given number of frames. */
    static int frameIndexForValue (double value, int frames) noexcept;

    /** The loaded strip (invalid when none) and its frame count, for tests. */
    const juce::Image& getKnobImage() const noexcept { return knobImage; }
    int getNumFrames() const noexcept { return numFrames; }

    /** The process-wide cache of scaled strips, by cache key. Message thread. */
    static std::map<juce::String, juce::Image>& getResizedKnobImages();

private:
    float currentScale();

    bool needsLoad = true;
    float loadedScale = 0.0f;
    juce::Image knobImage;
    int numFrames = 0;
    int frameWidth = 0;
};
