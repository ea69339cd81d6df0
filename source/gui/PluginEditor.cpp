#include "PluginEditor.h"

#include "gui/TheGui.h"
#include "network/NetworkThreads.h"

#include "BinaryData.h"

namespace
{
    // The one tooltip window the editors share: made by the first that needs it, deleted when the
    // last lets it go.
    std::weak_ptr<juce::TooltipWindow>& sharedTooltipWindow()
    {
        static std::weak_ptr<juce::TooltipWindow> window;
        return window;
    }

    std::shared_ptr<juce::TooltipWindow> acquireTooltipWindow()
    {
        if (auto existing = sharedTooltipWindow().lock())
            return existing;

        auto window = std::make_shared<juce::TooltipWindow> (nullptr, 700);
        sharedTooltipWindow() = window;

        // It follows the pointer from the moment the pointer enters an editor.
        juce::Desktop::getInstance().removeGlobalMouseListener (window.get());
        return window;
    }

    juce::Image decodeImage (const char* resourceName)
    {
        int size = 0;
        const char* data = BinaryData::getNamedResource (resourceName, size);
        return data != nullptr ? juce::ImageCache::getFromMemory (data, size) : juce::Image();
    }
}

juce::CriticalSection& ContorixAudioProcessorEditor::getPluginEditorLock()
{
    static juce::CriticalSection lock;
    return lock;
}

juce::TooltipWindow* ContorixAudioProcessorEditor::getSharedTooltipWindow()
{
    return sharedTooltipWindow().lock().get();
}

ContorixAudioProcessorEditor::ContorixAudioProcessorEditor (ContorixAudioProcessor& p, std::shared_ptr<EventAggregator> aggregatorToUse)
    : juce::AudioProcessorEditor (p),
      EventListener (std::move (aggregatorToUse), "editor"),
      processor (&p)
{
    // Only the texture is drawn; the other slots stay empty rather than be decoded at every opening.
    images.images = { juce::Image(), juce::Image(), decodeImage ("texture_png"), juce::Image() };
    setSize (pageWidth, pageHeight);

    const juce::ScopedLock editorsScope (getPluginEditorLock());

    int fontSize = 0;
    const char* fontData = BinaryData::getNamedResource ("ComfortaaRegular_ttf", fontSize);
    typeface = juce::Typeface::createSystemTypefaceFor (fontData, (size_t) fontSize);
    const auto makeFont = [this] (float height)
    {
        return std::make_shared<juce::Font> (typeface != nullptr ? juce::Font (typeface).withHeight (height) : juce::Font (height));
    };
    smallFont = makeFont (14.0f);
    menuFont = makeFont (18.0f);
    largeFont = makeFont (100.0f);
    titleFont = makeFont (21.0f);
    lookAndFeel.setFonts (largeFont, smallFont, menuFont);

    if (typeface != nullptr)
        lookAndFeel.setDefaultSansSerifTypeface (typeface);

    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    setLookAndFeel (&lookAndFeel);

    scaledContent.setBounds (0, 0, pageWidth, pageHeight);
    scaledContent.setVisible (true);
    addAndMakeVisible (scaledContent);

    gui = std::make_shared<TheGui> (processor, smallFont, titleFont, aggregator, this, "the gui", images, processor->getParameterValues());
    gui->setBounds (getLocalBounds());
    gui->setVisible (true);
    scaledContent.addAndMakeVisible (*gui);

    // The play marker moves many times a second. Laid over the page rather than inside it, a frame
    // repaints the marker's two thin strips from the page's cached image, instead of invalidating
    // that image and drawing every layer of the page beneath the strips again.
    scaledContent.addAndMakeVisible (gui->getPositionShower());

    if (aggregator != nullptr)
    {
        aggregator->registerForEvent (guiSizeChosen, this);
        aggregator->registerForEvent (colorsChanged, this);
    }

    addMouseListener (this, true);
    updateGuiSize();
    windowWatcher = std::make_unique<WindowWatcher> (*this);
}

ContorixAudioProcessorEditor::~ContorixAudioProcessorEditor()
{
    windowWatcher.reset();
    stopListening();

    {
        const juce::ScopedLock editorsScope (getPluginEditorLock());
        const juce::ScopedLock editorScope (processor->getEditorLock());
        removeChildComponent (&scaledContent);
    }

    removeMouseListener (this);
    stopTimer();
    followPointer (false);
    scaledContent.removeAllChildren();
    gui.reset();
    setLookAndFeel (nullptr);

    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &lookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    processor->editorClosed();
}

GuiPage* ContorixAudioProcessorEditor::getPage() const noexcept
{
    return gui.get();
}

void ContorixAudioProcessorEditor::updateGuiSize()
{
    const juce::ScopedLock editorsScope (getPluginEditorLock());
    const juce::ScopedLock editorScope (processor->getEditorLock());

    const int stored = processor->getProperties() != nullptr
                           ? processor->getProperties()->getIntValue (PropertyProxy::guiSizeKey, PropertyProxy::defaultGuiSize)
                           : 0;

    if (! ((float) stored * 0.01f > 0.1f && (float) stored * 0.01f < 3.0f))
        return;

    // A stored size too big for the screen opens at the largest that fits; the setting is kept, for
    // the day the window is opened on a bigger screen.
    const int value = GuiPage::fittingSize (stored, GuiPage::getUsableScreenArea (*this, GuiPage::isInsideAHostsWindow (processor)));
    const float scale = (float) value * 0.01f;

    if (std::abs (scale - 1.0f) >= 0.01f)
    {
        scaledContent.setTransform (juce::AffineTransform::scale (scale));
        setSize (GuiPage::windowSizeAt (value).getWidth(), GuiPage::windowSizeAt (value).getHeight());
    }
    else
    {
        scaledContent.setTransform ({});
        setSize (pageWidth, pageHeight);
    }
}

void ContorixAudioProcessorEditor::fitTheWindowAroundIt()
{
    auto* window = getTopLevelComponent();

    if (! isShowing() || window == this)
        return;

    const int before = getHeight();
    updateGuiSize();

    if (getHeight() >= before)
        return;

    const auto& displays = juce::Desktop::getInstance().getDisplays();

    if (const auto* display = displays.getDisplayForRect (window->getScreenBounds()))
        if (! display->userArea.contains (window->getScreenBounds()))
            window->setTopLeftPosition (window->getScreenBounds().constrainedWithin (display->userArea).getPosition());
}

void ContorixAudioProcessorEditor::receiveEvent (EventType type, int value)
{
    if (! ((type == guiSizeChosen && value >= 1 && value <= 200) || (type == colorsChanged && value > 0)))
        return;

    // The window belongs to the message thread; a size or scheme chosen elsewhere is applied there.
    if (auto* manager = juce::MessageManager::getInstanceWithoutCreating(); manager != nullptr && ! manager->isThisTheMessageThread())
    {
        juce::Component::SafePointer<ContorixAudioProcessorEditor> editor (this);
        juce::MessageManager::callAsync ([editor, type, value]
        {
            if (editor != nullptr)
                editor->receiveEvent (type, value);
        });
        return;
    }

    if (type == colorsChanged)
    {
        // A margin around the page takes the new scheme's background.
        if (getWidth() > scaledContent.getBoundsInParent().getRight() || getHeight() > scaledContent.getBoundsInParent().getBottom())
            repaint();

        return;
    }

    if (processor->getProperties() != nullptr)
    {
        processor->getProperties()->setValue (PropertyProxy::guiSizeKey, value);
        processor->getProperties()->save();
    }

    updateGuiSize();
}

void ContorixAudioProcessorEditor::mouseEnter (const juce::MouseEvent&)
{
    followPointer (true);
}

void ContorixAudioProcessorEditor::mouseMove (const juce::MouseEvent&)
{
    if (tooltips == nullptr || ! followingPointer)
        followPointer (true);
    else
        startTimer (pointerRestMs); // the rest starts over
}

void ContorixAudioProcessorEditor::mouseExit (const juce::MouseEvent&)
{
    // By now the pointer source names the component the pointer went to.
    followPointer (isMouseOver (true));
}

void ContorixAudioProcessorEditor::pointerRested()
{
    // A tip that shows stays until the pointer moves or leaves; the window hides it then.
    if (tooltips != nullptr && tooltips->isVisible())
        startTimer (pointerRestMs);
    else
        followPointer (false);
}

void ContorixAudioProcessorEditor::followPointer (bool follow)
{
    follow = follow && juce::Desktop::getInstance().getMainMouseSource().canHover();

    if (follow)
    {
        if (tooltips == nullptr)
        {
            tooltips = acquireTooltipWindow();
            tooltips->setMillisecondsBeforeTipAppears (100);
        }

        // Told at every entry rather than only when this editor takes the window: it is shared,
        // and another editor may have stopped it listening since this one last asked.
        juce::Desktop::getInstance().addGlobalMouseListener (tooltips.get());
        startTimer (pointerRestMs);
    }
    else if (tooltips != nullptr)
    {
        stopTimer();
        juce::Desktop::getInstance().removeGlobalMouseListener (tooltips.get());
        tooltips.reset();
    }

    followingPointer = follow;
}

void ContorixAudioProcessorEditor::paint (juce::Graphics& g)
{
    if (gui != nullptr)
    {
        // The page covers its own area (marker frames paint nothing here). Around it is only what a
        // host adds when its window will not shrink back after a smaller size: the page's background.
        const float scale = scaledContent.getTransform().mat00;
        g.excludeClipRegion ({ (int) ((float) pageWidth * scale), (int) ((float) pageHeight * scale) });

        if (! g.isClipEmpty())
            g.fillAll (lookAndFeel.getColorSet().backgroundColour);

        return;
    }

    g.fillAll (juce::Colours::white);
    g.setColour (juce::Colours::black);
    g.setFont (35.0f);
    g.drawFittedText ("Loading!", getLocalBounds(), juce::Justification::centred, 1);
}

//==================================================================================================
juce::AudioProcessorEditor* createContorixEditor (ContorixAudioProcessor& processor)
{
    return new ContorixAudioProcessorEditor (processor, processor.getEventBus());
}

PluginServices makeContorixServices()
{
    PluginServices services;
    services.createEditor = [] (ContorixAudioProcessor& p) { return createContorixEditor (p); };
    services.createVersionCheck = [] (ContorixAudioProcessor& p) -> std::unique_ptr<juce::Thread>
    {
        return std::make_unique<CheckVersionOnlineThread> (p.getEventBus(), p.getProperties());
    };
    return services;
}
