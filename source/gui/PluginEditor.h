#pragma once

#include "gui/GuiPage.h"
#include "toolkit/VelquinLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class TheGui;

/**
    The window a host shows for one plug-in instance. It owns the look-and-feel, the decoded images,
    the embedded typeface and its fonts, and the page; the page is always laid out at 800 x 670 and
    the window scales it as a whole by the stored "gui_size" percentage.

    Message thread only. Lock order, everywhere: pluginEditorLock, then the processor's editorLock.
*/
class ContorixAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     public EventListener,
                                     private juce::Timer
{
public:
    /** Unscaled page size. */
    static constexpr int pageWidth = 800, pageHeight = 670;

    /** How long the pointer rests, showing no tip, before the tooltip window is let go. */
    static constexpr int pointerRestMs = 3000;

    ContorixAudioProcessorEditor (ContorixAudioProcessor& processor, std::shared_ptr<EventAggregator> aggregator);
    ~ContorixAudioProcessorEditor() override;

    /** Reads "gui_size" and scales the page and the window by it (10 < size < 300 percent;
        within 1 % of 100 counts as 100). A size whose window does not fit on the screen the
        editor is on gives the largest that does (GuiPage::fittingSize); the setting is kept. */
    void updateGuiSize();

    /** Sizes the editor again once it shows inside a window that adds to it (a standalone
        application's title and notice bars): a stored size that fits the screen alone may not fit
        with them. When that shrinks the editor, a window reaching past the screen is moved back
        onto it. The editor's own watcher calls it; nothing happens inside a host's window. */
    void fitTheWindowAroundIt();

    /** guiSizeChosen (1022) with 1 to 200 percent: stores the size and applies it. colorsChanged
        (value above 0): repaints the margin a host's window may leave around the page. */
    void receiveEvent (EventType type, int value) override;

    /** "Loading!" until the page is in place; then only the area around the page, if a host's
        window gives the editor more room than the page's size, in the page's background colour. */
    void paint (juce::Graphics&) override;
    void resized() override {}

    /** The page, its container and the process-wide tooltip window, for tests. */
    GuiPage* getPage() const noexcept;
    juce::Component& getScaledContent() noexcept { return scaledContent; }
    static juce::TooltipWindow* getSharedTooltipWindow();

    /** The pointer entered, moved over or left one of the window's components. The tooltip window
        (one for the process, shared by the open editors) polls the pointer while it lives, and the
        desktop polls on its behalf; so it lives only while the pointer moves over an editor or a tip
        shows. Entering or moving makes or takes it; leaving, or resting pointerRestMs with no tip
        showing, lets it go, and the next move takes it again. */
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    bool tooltipsFollowThePointer() const noexcept { return followingPointer; }

    /** The pointer has rested pointerRestMs (the editor's timer calls it; tests call it directly). */
    void pointerRested();

    /** The process-wide lock of editor windows. */
    static juce::CriticalSection& getPluginEditorLock();

private:
    ContorixAudioProcessor* processor;
    VelquinLookAndFeel lookAndFeel;
    Images images;
    juce::Typeface::Ptr typeface;
    std::shared_ptr<juce::Font> smallFont, menuFont, largeFont, titleFont;
    std::shared_ptr<TheGui> gui;
    juce::Component scaledContent;
    std::shared_ptr<juce::TooltipWindow> tooltips;
    bool followingPointer = false;

    void followPointer (bool follow);
    void timerCallback() override { pointerRested(); }

    /** Tells the editor when it, or a window it is in, shows or moves to another native window. */
    struct WindowWatcher : juce::ComponentMovementWatcher
    {
        explicit WindowWatcher (ContorixAudioProcessorEditor& e) : juce::ComponentMovementWatcher (&e), editor (e) {}
        void componentMovedOrResized (bool, bool) override {}
        void componentPeerChanged() override { editor.fitTheWindowAroundIt(); }
        void componentVisibilityChanged() override { editor.fitTheWindowAroundIt(); }
        ContorixAudioProcessorEditor& editor;
    };

    std::unique_ptr<WindowWatcher> windowWatcher; // made last in the constructor, gone first

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ContorixAudioProcessorEditor)
};

/** Makes the editor window of a processor. Message thread. */
juce::AudioProcessorEditor* createContorixEditor (ContorixAudioProcessor& processor);

/** What the plug-in gives its processors: this editor window and the version check. */
PluginServices makeContorixServices();
