#pragma once

#include "processor/ParameterChangeQueue.h"
#include "processor/PluginProcessor.h"
#include "toolkit/Colorable.h"
#include "services/ExtendedTimer.h"
#include "toolkit/MultiChoice.h"
#include "toolkit/TavoJuceKnob.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

/** The four picture slots of the editor's pages: 2 is the texture tiled behind the page; 0, 1 and 3
    (splash, emblem, icon) are not drawn and stay empty. */
struct Images
{
    std::array<juce::Image, 4> images;

    const juce::Image& operator[] (size_t slot) const noexcept { return images[slot]; }
};

/** A component and the width it takes in a row (see GuiPage::horizontalAlignComponents). */
struct ComponentWithWidth
{
    juce::Component* component;
    int width;
};

/**
    Base of an editor page: keeps the page's knobs, their captions and its choices in arrays indexed
    by the parameter they drive, carries values between them and the processor, draws the page's
    panels and captions, and owns the page's context menu of user preferences (knob velocity mode,
    colour scheme, web site, oscilloscope, window size).

    Threads: message thread, except queueParameter, which the thread that announces a parameter
    change calls (the processor's housekeeping thread, or any other): it only touches the lock-free
    pending queue, which updateParameters drains on the message thread.
*/
class GuiPage : public Colorable,
                public juce::Slider::Listener,
                public ExtendedTimer
{
public:
    /** Menu item ids. */
    enum MenuIds
    {
        velocityModeId = 1,
        visitId = 20,
        oscilloscopeId = 21,
        firstSchemeId = 100,
        firstSizeId = 300
    };

    /** Window sizes the menu offers, in its order. */
    static constexpr int menuSizes[8] { 100, 75, 50, 25, 125, 150, 175, 200 };

    /** The window's width and height at a size in percent (800 x 670 at 100). */
    static juce::Rectangle<int> windowSizeAt (int percent);

    /** What a host's window usually adds around a plug-in's: the window manager's title and frame
        and the host's own bar above the plug-in (Ardour's is 34 pixels high). */
    static constexpr int hostWindowExtraWidth = 16, hostWindowExtraHeight = 64;

    /** The usable area (without panels and docks) of the display the component is on, less what
        the window around it adds (bars of the window it is in, the window manager's frame), or of
        the main display while it is not showing; empty when no display is known. Inside a host's
        window, whose bars the plug-in cannot see, it is the display's area less hostWindowExtraWidth
        and hostWindowExtraHeight, however large the plug-in's own window around the editor is. */
    static juce::Rectangle<int> getUsableScreenArea (const juce::Component& component, bool insideAHostsWindow = false);

    /** Whether the processor runs as a plug-in, in a window of a host's. */
    static bool isInsideAHostsWindow (const juce::AudioProcessor* processor) noexcept;

    /** Whether the window at a size in percent fits in area; every size fits an empty area. */
    static bool windowFits (int percent, juce::Rectangle<int> area);

    /** The size a window opens at for a stored size: the stored one when it fits in area, else the
        largest menu size below it that does (the smallest when none does). */
    static int fittingSize (int storedPercent, juce::Rectangle<int> area);

    GuiPage (ContorixAudioProcessor* processor, std::shared_ptr<juce::Font> buttonFont, std::shared_ptr<juce::Font> titleFont,
             std::shared_ptr<EventAggregator> aggregator, juce::AudioProcessorEditor* editor, const juce::String& name,
             const Images& images, const ParameterValue* parameters);
    ~GuiPage() override;

    /** Creates the knob of a slot (and its caption when name is not empty) or moves the existing
        one and its caption; returns the knob. The caption sits centred under the knob, 10 pixels
        wider on either side (a longer name is narrowed to fit, as neighbouring knobs may be close). */
    juce::Component* placeKnobOrReposition (int x, int y, int slot, juce::String name, int size, int steps, bool bipolar,
                                            int paramOffset);

    /** Replaces the choice of a slot by a new one at (x, y, width, 13) with the given texts. */
    MultiChoice* placeMultiChoice (int x, int y, int width, int slot, const std::vector<std::string>& shortTexts,
                                   const std::vector<std::string>& longTexts, int paramIndex);

    /** Removes and deletes the knob, caption and choice of a slot. */
    void deleteComponent (int slot);

    /** The controls of a slot, or null. */
    TavoJuceImageKnob* getKnob (int slot) const noexcept;
    juce::Label* getLabel (int slot) const noexcept;
    MultiChoice* getChoice (int slot) const noexcept;

    /** Queues a parameter number (0 to 99) whose control must show its new value; a number already
        queued keeps its place and is not queued twice. Any thread; lock-free, allocation-free. */
    void queueParameter (int index) noexcept;

    /** Moves queued parameter values into their controls; returns whether anything was taken.
        Message thread. */
    bool updateParameters (int offset);

    /** A rounded panel with an optional title. */
    void drawPrettyBox (juce::Graphics&, float x, float y, float w, float h, float corner, juce::String title,
                        bool highlighted, float indent);

    /** A caption just above the choice of a slot, in captionAreaOver. */
    void textOverComponent (juce::Graphics&, int slot, juce::String text);

    /** Where textOverComponent draws a caption, from its descenders up: a line of the captions'
        font, ending a pixel above the slot's choice (which would hide descenders), from the
        choice's left edge and as wide as the choice or, when the text needs more, as the text, up
        to 10 pixels from the page's right edge. Empty when the slot has no choice. */
    juce::Rectangle<int> captionAreaOver (int slot, const juce::String& text) const;

    /** Spreads components across a container's width with equal gaps, at height y. */
    static void horizontalAlignComponents (std::vector<ComponentWithWidth> items, juce::Component* container, int y,
                                           int leftMargin, int rightMargin);

    /** The context menu as it is shown now, with its ticks. */
    juce::PopupMenu createContextMenu();

    /** Carries out a menu choice (0 and unknown ids do nothing). */
    void handleMenuResult (int result);

    /** Shows the context menu; its result goes to handleMenuResult. */
    void rightClickPopupMenu();

    void setKnobSliderStyle (juce::Slider::SliderStyle style);
    void setKnobVelocityBasedMode (bool on);

    /** The address the "Visit" entry opens: the settings' web address when WebBrowser accepts it
        (a plain http or https address), else the product's own. */
    juce::String getWebsite() const;

    void receiveEvent (EventType type, int value) override;
    void timerCallback() override;
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    /** A knob's tooltip: its name and what it does, by parameter index. */
    static juce::String parameterTooltip (int index);

    /** A value typed into a knob was taken: the page may show it. */
    virtual void showParameterValue (int, double) {}

    virtual void prepareForReady() {}
    virtual void onSetParams() {}

    void paint (juce::Graphics&) override {}
    void mouseDown (const juce::MouseEvent&) override;

protected:
    /** Puts a knob's caption centred under it, 10 pixels wider than the knob on either side, or
        wider still when wholeName is set and the name needs it: for a knob with room around it,
        whose name narrowed to the knob's width would look smaller than its neighbours'. */
    static void placeCaptionUnder (juce::Label& caption, juce::Rectangle<int> knob, bool wholeName = false);

    int readSetting (const char* key, int defaultValue) const;
    void writeSetting (const char* key, const juce::var& value, bool saveNow);
    int slotOf (juce::Slider* slider) const noexcept;

    std::atomic<bool> closing { false }; // set by the destructor (message thread); read by event callbacks on any thread
    const char* className = "GuiPage";
    const Images* images;
    juce::AudioProcessorEditor* editor;
    const ParameterValue* parameters; ///< the processor's values, read only: changes go through its setters
    std::array<std::unique_ptr<TavoJuceImageKnob>, kNumParams> knobs;
    std::array<std::unique_ptr<juce::Label>, kNumParams> labels;
    std::array<std::unique_ptr<MultiChoice>, kNumParams> choices;
    ContorixAudioProcessor* processor;
    std::shared_ptr<juce::Font> buttonFont, titleFont;

    // Written by whichever thread announces a parameter change, drained on the message thread.
    ParameterChangeQueue pendingParameters; // marked by any thread, drained on the message thread
};
