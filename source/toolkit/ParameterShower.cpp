/*
 * Shows a text over a dark panel and fades both out, using paint itself as the animation clock.
 * Setting a text loads the hold counters and sets animating; each paint then counts down or fades
 * one step, and repaintChangedArea asks for the next until both alphas reach zero. A version event
 * from another thread only leaves a flag and an async update, which later sets the text on the
 * message thread.
 */
#include "ParameterShower.h"

ParameterShower::ParameterShower (const juce::String& name, std::shared_ptr<EventAggregator> aggregatorToUse)
    : juce::Component (name),
      EventListener (std::move (aggregatorToUse), name.toStdString())
{
    label.setJustificationType (juce::Justification::centred);
    label.setInterceptsMouseClicks (false, false);
    label.setMinimumHorizontalScale (0.7f);
    addAndMakeVisible (label);
    setInterceptsMouseClicks (true, false);

    if (aggregator != nullptr)
        aggregator->registerForEvent (newerVersionAvailable, this);
}

ParameterShower::~ParameterShower()
{
    // Listening stops first: an event arriving after the cancel could otherwise queue a new update
    // for a dying component.
    stopListening();
    cancelPendingUpdate();
}

void ParameterShower::resized()
{
    label.setBounds (getLocalBounds());
    label.setFont (juce::Font ((float) juce::jmin (22, juce::jmax (10, getHeight() / 2))));
}

void ParameterShower::showText (const juce::String& text)
{
    label.setBounds (getLocalBounds());

    if (longTimeFrames > 0.0)
        return;

    holdFrames = shortHoldFrames;
    holdUntil = juce::Time::getMillisecondCounter() + (juce::uint32) shortHoldMs;
    backgroundAlpha = 1.0;
    textAlpha = 1.0;
    label.setText (text, juce::dontSendNotification);
    animating = true;
    repaint();
}

void ParameterShower::setLongTimeText (const juce::String& text)
{
    showText (text);
    longTimeFrames = longHoldFrames;
    holdFrames = longHoldFrames;
    holdUntil = juce::Time::getMillisecondCounter() + (juce::uint32) longHoldMs;
    backgroundAlpha = 1.0;
    textAlpha = 1.0;
    label.setText (text, juce::dontSendNotification);
    animating = true;
    repaint();
}

void ParameterShower::receiveEvent (EventType type, int)
{
    if (type == newerVersionAvailable)
    {
        newerVersionPending = true;
        triggerAsyncUpdate();
    }
}

void ParameterShower::showPendingTexts()
{
    // The exchange clears the flag as it reads it, so several events before one update give a
    // single message.
    if (! newerVersionPending.exchange (false) || latestVersionSource == nullptr)
        return;

    const auto latest = latestVersionSource();

    if (latest.isNotEmpty())
        setLongTimeText ("newer version available " + latest);
}

void ParameterShower::paint (juce::Graphics& g)
{
    if (! animating)
        return;

    if (longTimeFrames > 0.0)
        longTimeFrames -= 1.0;

    const int a = (int) (backgroundAlpha * 100.0);

    if (a > 0)
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) a));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);

        // The panel holds for the counted paints, then loses 15 percent a paint. The count reaches
        // 0 before the panel can fade, so the text's test of holdFrames below is sure to be met in
        // time; the text also waits for holdUntil, which keeps it readable when paints come
        // quickly.
        if (holdFrames > 0)
            --holdFrames;
        else
            backgroundAlpha *= 0.85;
    }

    const int t = (int) (textAlpha * 245.0);

    if (t > 0)
    {
        if (holdFrames <= 0 && juce::Time::getMillisecondCounter() > holdUntil)
            textAlpha *= 0.95;

        label.setColour (juce::Label::textColourId, juce::Colour ((juce::uint8) 0xdc, (juce::uint8) 0xdc, (juce::uint8) 0xdc, (juce::uint8) t));
    }
    else
    {
        label.setColour (juce::Label::textColourId, juce::Colours::transparentBlack);
    }

    // Uses the levels from before this paint's fading step, so one further paint runs at zero and
    // turns the label transparent before the animation stops.
    animating = a > 0 || t > 0;
}

void ParameterShower::mouseDown (const juce::MouseEvent& e)
{
    if (mouseForwardTarget != nullptr)
        mouseForwardTarget->mouseDown (e.getEventRelativeTo (mouseForwardTarget));
}

void ParameterShower::mouseEnter (const juce::MouseEvent& e)
{
    if (mouseForwardTarget != nullptr)
        mouseForwardTarget->mouseEnter (e.getEventRelativeTo (mouseForwardTarget));
}
