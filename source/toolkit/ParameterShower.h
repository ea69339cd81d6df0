#pragma once

#include "toolkit/Colorable.h"
#include "services/EventAggregator.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

/**
    A translucent read-out over the page: shows a parameter's value for a moment, or a longer message
    (the product name at start, "newer version available 1.7"), then fades out. It repaints through
    the page's repaint timer, only while its fade runs.

    Threads: the component and its texts are the message thread's. receiveEvent runs on the sender's
    thread (the version check's for 1021): it sets an atomic flag and asks the message thread to
    show the message (an async update), so nothing polls for it.
*/
class ParameterShower : public juce::Component,
                        public EventListener,
                        public AnimatedComponent,
                        private juce::AsyncUpdater
{
public:
    /** Paints a short text holds before it fades, and its minimum time in ms. */
    static constexpr int shortHoldFrames = 13, shortHoldMs = 500;
    /** The same for a long-time text, which also blocks short texts for as many paints. */
    static constexpr int longHoldFrames = 30, longHoldMs = 1000;

    ParameterShower (const juce::String& name, std::shared_ptr<EventAggregator> aggregator);
    ~ParameterShower() override;

    /** Shows a value for a moment, unless a long-time text is still showing. Message thread. */
    void showText (const juce::String& text);

    /** Shows a message for longer; short texts are ignored while it shows. Message thread. */
    void setLongTimeText (const juce::String& text);

    /** Where the latest version string comes from (empty: none known). Set by the page. */
    std::function<juce::String()> latestVersionSource;

    /** newerVersionAvailable (1021): the message follows on the message thread. Any thread. */
    void receiveEvent (EventType type, int value) override;

    /** True while the fade runs. Message thread. */
    bool isAnimating() const noexcept { return animating; }

    /** Repaints while the fade runs. Message thread. */
    bool repaintChangedArea() override
    {
        if (! animating)
            return false;

        repaint();
        return true;
    }

    /** Receives this overlay's mouse-down and mouse-enter events, so it never blocks what is beneath. */
    juce::Component* mouseForwardTarget = nullptr;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;

    /** The fade state, for tests: background and text alpha (0 to 1), frames left. */
    double getBackgroundAlpha() const noexcept { return backgroundAlpha; }
    double getTextAlpha() const noexcept { return textAlpha; }
    double getLongTimeFrames() const noexcept { return longTimeFrames; }
    juce::String getText() const { return label.getText(); }

    /** Shows a message announced on another thread, if one is pending. Message thread (the async
        update calls it; tests call it directly). */
    void showPendingTexts();

private:
    void handleAsyncUpdate() override { showPendingTexts(); }

    /** A label that skips its paint while its text is fully transparent: the read-out sits over the
        drawing area, whose marker repaints a strip of it many times a second. */
    struct FadingLabel : juce::Label
    {
        void paint (juce::Graphics& g) override
        {
            if (findColour (juce::Label::textColourId).getAlpha() > 0)
                juce::Label::paint (g);
        }
    };

    FadingLabel label;
    double longTimeFrames = 0.0;
    int holdFrames = 0;
    juce::uint32 holdUntil = 0;
    double backgroundAlpha = 0.0, textAlpha = 0.0;
    bool animating = false;
    std::atomic<bool> newerVersionPending { false }; // set by any thread, cleared on the message thread

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterShower)
};
