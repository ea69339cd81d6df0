#include "TheGui.h"

#include "toolkit/VelquinLookAndFeel.h"

TheGui::TheGui (ContorixAudioProcessor* p, std::shared_ptr<juce::Font> buttonFontToUse, std::shared_ptr<juce::Font> titleFontToUse,
                std::shared_ptr<EventAggregator> aggregatorToUse, juce::AudioProcessorEditor* editorToUse, const juce::String& name,
                const Images& imagesToUse, ParameterValue* parametersToUse)
    : GuiPage (p, buttonFontToUse, titleFontToUse, aggregatorToUse, editorToUse, name, imagesToUse, parametersToUse),
      repaintTimer (std::make_shared<ComponentRepaintTimer>()),
      logo ("logo", aggregatorToUse, repaintTimer, buttonFontToUse,
            [&]
            {
                auto* velquin = dynamic_cast<VelquinLookAndFeel*> (&getLookAndFeel());
                return velquin != nullptr && velquin->getLargeFont() != nullptr ? velquin->getLargeFont() : titleFontToUse;
            }()),
      parameterShower ("parametershower", aggregatorToUse)
{
    setBounds (0, 0, 800, 670);

    placeKnobOrReposition (730, 590, kParamMix, "Mix", 50, 0, false, 0);
    placeKnobOrReposition (670, 590, kParamMakeUp, "Make up", 50, 0, true, 0);

    addAndMakeVisible (logo);
    logo.setBounds (290, 575, 220, 90);
    addAndMakeVisible (parameterShower);
    parameterShower.setBounds (200, 310, 400, 50);
    parameterShower.setInterceptsMouseClicks (false, false);
    parameterShower.showText ("contorix");

    menuButton = std::make_shared<TavoTextButton> ("Menu", buttonFont, aggregator,
                                                   [this] (TavoTextButton*) { rightClickPopupMenu(); }, false);
    menuButton->setBounds (15, 625, 50, 30);
    addAndMakeVisible (*menuButton);

    repaintTimer->addComponent (&parameterShower);

    if (aggregator != nullptr)
    {
        aggregator->registerForEvent (parameterChanged, this);
        aggregator->registerForEvent (colorsChanged, this);
        aggregator->registerForEvent (choiceChanged, this);
    }

    repaintTimer->startTimer (ComponentRepaintTimer::periodForBlockSize (g_maxExpectedBlockSize.load()));
    parameterShower.setLongTimeText ("Contorix");
    parameterShower.startShowingPendingTexts (200);
    startTimer (100);
}

TheGui::~TheGui()
{
    closing = true;
    stopListening();
    repaintTimer->stopTimer();
    repaintTimer->removeComponent (&parameterShower);
    repaintTimer->removeComponent (&logo);
    setVisible (false);
}

void TheGui::setParameterShowerText (int index, double value)
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();

    if (manager == nullptr || ! manager->isThisTheMessageThread() || index < 0 || index >= kNumParams)
        return;

    juce::String text;

    if (auto* choice = getChoice (index))
    {
        const int i = juce::roundToInt (choice->value * 100.0);
        text = i >= 0 && i < choice->getLongTexts().size() ? choice->getLongTexts()[i] : juce::String();
    }
    else if (index == kParamFreeRate)
    {
        text = juce::String::formatted ("%.3f", value * value * 100.0) + " Hz";
    }
    else
    {
        text = paramToString (index, (float) value);
    }

    parameterShower.showText (text);
}

void TheGui::drawBackground()
{
    backgroundImage.clear (backgroundImage.getBounds());
    juce::Graphics g (backgroundImage);
    const auto* colours = getColors();
    const int w = getWidth(), h = getHeight();

    g.fillAll (colours->backgroundColour);

    if ((*images)[2].isValid())
    {
        g.setTiledImageFill ((*images)[2], 0, 0, 0.15f);
        g.fillAll();
    }

    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x20), (float) (w / 3), (float) (h / 3),
                                             juce::Colours::black.withAlpha ((juce::uint8) 0x10), (float) (w * 2 / 3), (float) (h / 3),
                                             true));
    g.fillAll();

    drawPrettyBox (g, 5.0f, 5.0f, (float) w - 10.0f, 565.0f, 5.0f, {}, false, 0.0f);
    drawPrettyBox (g, 5.0f, 575.0f, (float) w - 10.0f, 90.0f, 5.0f, {}, false, 0.0f);
}

void TheGui::paint (juce::Graphics& g)
{
    if (backgroundDirty.exchange (false))
        drawBackground();

    g.drawImageAt (backgroundImage, 0, 0);
}

void TheGui::timerCallback()
{
    triggerTimeouts();
    updateParameters (0);

    if (needsRepaint())
        logo.repaint();

    safeRepaintIfNeedRepaint();
}

void TheGui::receiveEvent (EventType type, int value)
{
    if (type == colorsChanged)
    {
        backgroundDirty = true;
        needRepaint = true;

        if (value == 1)
            setTimeout ([this] { needRepaint = true; }, 1000, 0);
    }
    else if (type == choiceChanged)
    {
        if (auto* choice = getChoice (value); choice != nullptr && parameters != nullptr)
        {
            parameters[value] = choice->value;
            setParameterShowerText (value, choice->value);
        }
    }
    else if (type == parameterChanged && ! closing)
    {
        // Changes are announced off the audio thread but rarely on the message thread: only queue.
        queueParameter (value);

        if (parameters != nullptr && value >= 0 && value < kNumParams)
            setParameterShowerText (value, parameters[value].load());
    }

    GuiPage::receiveEvent (type, value);
}

void TheGui::sliderValueChanged (juce::Slider* slider)
{
    GuiPage::sliderValueChanged (slider);
    const int slot = slotOf (slider);

    if (slot >= 0)
        setParameterShowerText (slot, slider->getValue());
}
