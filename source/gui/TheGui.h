#pragma once

#include "gui/GuiPage.h"
#include "toolkit/LogoComponent.h"
#include "toolkit/ParameterShower.h"
#include "toolkit/TavoTextButton.h"

#include <memory>

/**
    The editor's page, laid out at 800 x 670: the global Mix and Make up knobs, the logo, the value
    read-out and the menu button over the page's panels.

    Threads: message thread, except receiveEvent, which runs on the thread that sent the event: for a
    parameter change it only queues the number (see GuiPage::queueParameter); the controls catch up
    on the page's 100 ms timer.
*/
class TheGui : public GuiPage,
               public juce::DragAndDropContainer
{
public:
    TheGui (ContorixAudioProcessor* processor, std::shared_ptr<juce::Font> buttonFont, std::shared_ptr<juce::Font> titleFont,
            std::shared_ptr<EventAggregator> aggregator, juce::AudioProcessorEditor* editor, const juce::String& name,
            const Images& images, ParameterValue* parameters);
    ~TheGui() override;

    /** Formats a parameter value for the read-out and shows it. Message thread only (does nothing
        elsewhere). */
    void setParameterShowerText (int index, double value);

    void paint (juce::Graphics&) override;
    void timerCallback() override;
    void receiveEvent (EventType type, int value) override;

    /** Passes the knob's value on (GuiPage) and shows it in the read-out. */
    void sliderValueChanged (juce::Slider*) override;

    ParameterShower& getParameterShower() noexcept { return parameterShower; }
    TavoTextButton* getMenuButton() const noexcept { return menuButton.get(); }

private:
    void drawBackground();

    std::shared_ptr<ComponentRepaintTimer> repaintTimer;
    std::shared_ptr<TavoTextButton> menuButton;
    LogoComponent logo;
    ParameterShower parameterShower;
    juce::Image backgroundImage { juce::Image::ARGB, 800, 670, true };
    std::atomic<bool> backgroundDirty { true }; // set by any thread, cleared on the message thread
};
