#pragma once

#include "editor/SplineOscillatorEditor.h"
#include "gui/GuiPage.h"
#include "gui/PresetPreviews.h"
#include "toolkit/BigWaveShower.h"
#include "toolkit/LogoComponent.h"
#include "toolkit/MultiBandComponent.h"
#include "toolkit/ParameterShower.h"
#include "toolkit/SignalDisplays.h"
#include "toolkit/TavoTextButton.h"
#include "toolkit/TavoTextMultiButton.h"

#include <array>
#include <atomic>
#include <memory>

/**
    The editor's page, laid out at 800 x 670: the effect-kind selector with the units' switches, the
    spline editor of the shown kind and band over the oscilloscope, the strip of shape previews, the
    timing controls (tempo or free rate, trigger mode, the global switches), the shown kind's own
    controls, the Mix and Make up knobs, the value read-out, the logo and the menu button.

    Threads: message thread, except
    - receiveEvent, which runs on the thread that sent the event (parameter changes are announced by
      the processor's housekeeping thread): it only queues the parameter number (GuiPage), notes a
      change of the shown kind in an atomic and wakes the page's tick; the controls catch up on
      that tick, which runs every 100 ms while things change and once a second at rest;
    - the retrigger handler, which the audio thread calls: it only sets the oscilloscope's request
      flags, which its next paint handles.
*/
class TheGui : public GuiPage,
               public juce::DragAndDropContainer,
               private juce::AsyncUpdater
{
public:
    /** The page's tick while something changes, at rest, and the number of idle ticks between. */
    static constexpr int activeTickMs = 100, restingTickMs = 1000, idleTicksBeforeResting = 10;

    /** The spline editor's area for the single-band kinds, and the kinds' own controls' area. */
    static const juce::Rectangle<int> splineOscillatorEditorBox, specialTypeBox;

    /** Texts of the timing choices: the tempo's by tempo index (the choice lists them by length), the
        trigger mode's by CycleMode. */
    static const juce::StringArray tempoTexts, triggerModeShortTexts, triggerModeLongTexts;

    TheGui (ContorixAudioProcessor* processor, std::shared_ptr<juce::Font> buttonFont, std::shared_ptr<juce::Font> titleFont,
            std::shared_ptr<EventAggregator> aggregator, juce::AudioProcessorEditor* editor, const juce::String& name,
            const Images& images, const ParameterValue* parameters);
    ~TheGui() override;

    /** The shown kind (0 to 5) and band (0 to 2). Any thread. */
    int getShownKind() const noexcept { return shownKind.load(); }
    int getCurrentBand() const noexcept { return currentBand.load(); }

    /** Formats a parameter value for the read-out and shows it. Message thread only (does nothing
        elsewhere). */
    void setParameterShowerText (int index, double value);
    void showParameterValue (int index, double value) override { setParameterShowerText (index, value); }

    /** The read-out's line for entry of the choice in slot: the tempo with its musical name, the
        filter model or the trigger mode. */
    juce::String choiceText (int slot, int entry) const;

    /** The tempo choice, or the "Free tempo" knob in Free mode. */
    void createTempoChoice();

    /** Adds the shown kind's own controls and removes the others'. */
    void updateTypeSpecificComponents();

    /** Rebuilds the preview strip (on the page's timer, off the caller's path). */
    void updatePresetPreviews();

    /** Builds a new spline editor for the shown kind and band, with the timing and kind controls. */
    void createSplineOscillatorEditor();

    /** Loads a built-in shape (by name) or a shape file (by path) into the shown kind's block for the
        shown band and rebuilds the spline editor. */
    void loadShapeFromPath (const juce::String& name);

    /** Takes back (redo: makes again) the newest edit of the shown band's shape, and shows the
        shape as it then is. */
    void stepShapeHistory (bool redo);

    /** Copies the shown band's shape to the system clipboard as shape file text. */
    void copyShape();

    /** Pastes shape file text from the system clipboard into the shown band, as one step of its
        history; text that is not a shape changes nothing and the read-out says so. */
    void pasteShape();

    /** Where copyShape writes and pasteShape reads: the system clipboard by default; tests replace it. */
    std::function<void (const juce::String&)> writeClipboard;
    std::function<juce::String()> readClipboard;

    /** Shape files in the shapes folder (created when missing). */
    juce::StringArray getQuickLoadPaths() const;

    /** The shapes folder beside the settings file. */
    juce::File getShapesFolder() const;

    /** Deletes a preview's shape file, if it lies in the shapes folder, and rebuilds the strip. */
    void deleteShapeFile (const juce::String& path);

    /** The save and load dialogs of the spline editor's menu. */
    void saveShapeWithDialog();
    void loadShapeWithDialog();

    /** Saves a kind's band block under the file the user chose, with ".contorixshape" added when it
        is missing. When that file exists, askToReplace is asked first and the file is written only
        if it answers yes. Rebuilds the preview strip either way. */
    void saveShapeAs (const juce::File& chosen, int kind, int band);

    /** Asks the user whether an existing shape file may be replaced, and calls back with the answer
        (at once or later). A dialog box by default; tests replace it. */
    std::function<void (const juce::File&, std::function<void (bool)>)> askToReplace;

    /** The oscilloscope shows only while the shown kind is on and the setting is on. */
    void refreshOscilloscope();

    /** Selects a kind as the selector does. */
    void selectKind (int kind);

    void paint (juce::Graphics&) override;

    /** The captions the page draws over its choices now, by slot. */
    std::vector<std::pair<int, juce::String>> choiceCaptions() const;

    /** The page takes the keyboard when something on it that does not want the keyboard is
        clicked (a knob, a choice, the page itself): the curve's editing keys (Delete, the arrows)
        then stay with the curve's own focus, while the window's shortcuts (undo, redo, copy,
        paste) still reach the curve from anywhere on the page. */
    bool keyPressed (const juce::KeyPress&) override;

    void timerCallback() override;
    void receiveEvent (EventType type, int value) override;

    /** Schedules a callback as the timer does, and wakes a resting tick to meet it. Any thread. */
    void setTimeout (std::function<void()> callback, long long delayMs, int id) override;

    /** True while the page ticks at its active rate. Message thread. */
    bool isTickActive() const noexcept { return tickActive.load(); }
    void sliderValueChanged (juce::Slider*) override;

    // For tests and screenshots.
    SplineOscillatorEditor* getSplineEditor() const noexcept { return splineEditor.get(); }
    TavoTextMultiButton& getTypeChoice() noexcept { return *typeChoice; }
    TavoTextMultiButton* getBandChoice() const noexcept { return bandChoice.get(); }
    MultiBandComponent* getMultiBand() const noexcept { return multiBand.get(); }
    TavoTextButton* getGlobalTempoButton() const noexcept { return globalTempoButton.get(); }
    TavoTextButton* getGlobalTriggerButton() const noexcept { return globalTriggerButton.get(); }
    TavoTextButton* getMenuButton() const noexcept { return menuButton.get(); }
    PresetPreviewsComponent& getPresetPreviews() noexcept { return presetPreviews; }
    BigWaveShower& getOscilloscope() noexcept { return oscilloscope; }
    ParameterShower& getParameterShower() noexcept { return parameterShower; }
    EnvelopePositionShower& getPositionShower() noexcept { return positionShower; }
    bool isFileDialogOpen() const noexcept;

    /** Number of retrigger notifications the page was told of (the audio thread counts). */
    int getRetriggerCount() const noexcept { return retriggers.load(); }

private:
    /** Something arrived for the page: a resting tick becomes active at once. Any thread. */
    void wakeTick() noexcept;
    void handleAsyncUpdate() override;
    /** Work that a tick would take up. Message thread. */
    bool hasWaitingWork() const noexcept;
    /** Slows the tick to its resting rate, or to the next callback due, unless work came meanwhile. */
    void restTick();

    /** The processor's unit of the shown kind. */
    const SplineEnvelopeBasedEffect& currentUnit() const;
    float playPosition() const;
    void onRetrigger (int band, EffectType kind, int sampleInBlock);
    void drawBackground();
    void sendEnabledStates();
    void buildTriggerModeChoice();
    /** Takes the dialog flag and editorLock and makes the shape file chooser; false while another
        dialog is open. The dialog's callback lets both go with releaseDialogLock. */
    bool beginShapeDialog (const juce::String& title);
    void releaseDialogLock();

    /** Puts a block into the shown band and rebuilds the editor, as one named step of its history. */
    void replaceShownShape (const double* block, const juce::String& stepName);

    std::shared_ptr<ComponentRepaintTimer> repaintTimer;
    std::shared_ptr<TavoTextButton> globalTempoButton, globalTriggerButton, menuButton;
    std::shared_ptr<SplineOscillatorEditor> splineEditor;
    EnvelopePositionShower positionShower;
    std::unique_ptr<ComponentReflector> leftReflector, rightReflector;
    std::unique_ptr<MultiBandComponent> multiBand;
    std::unique_ptr<TavoTextMultiButton> bandChoice;
    std::unique_ptr<TavoTextMultiButton> typeChoice;
    TavoJuceImageKnob* freeTempoKnob = nullptr;
    std::atomic<int> currentBand { 0 }; // message thread writes; the audio thread's retrigger handler reads
    std::atomic<int> shownKind { 0 };   // message thread writes; the audio thread's retrigger handler reads
    LogoComponent logo;
    ParameterShower parameterShower;
    PresetPreviewsComponent presetPreviews;
    BigWaveShower oscilloscope;
    juce::Image backgroundImage { juce::Image::RGB, 800, 670, true }; // covers the page: the page is opaque
    std::atomic<bool> backgroundDirty { true };  // any thread sets, the message thread clears
    std::atomic<bool> kindControlsDirty { false }; // any thread sets (parameter 3 changed), the message thread clears
    std::atomic<int> retriggers { 0 };           // the audio thread counts

    // The spline the editor edits: a copy of the unit's block, copied back under the unit's lock.
    std::array<double, kSplineBlockSize> editedBlock {};

    double labelledBaseCutoff = 0.0; // message thread: the base cutoff the filter's point labels last showed
    std::atomic<bool> tickActive { true }; // message thread writes; senders read it to know whether to wake the tick
    int idleTicks = 0;                     // message thread

    std::unique_ptr<juce::FileChooser> fileChooser;
    bool dialogHoldsEditorLock = false;
};
