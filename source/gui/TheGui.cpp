/*
 * Lays out and drives the plug-in's page. Everything follows from shownKind and currentBand:
 * choosing a kind or band leads to createSplineOscillatorEditor, which copies that envelope's
 * block from the processor, builds a new editor on the copy and rebuilds the controls around it.
 * Edits return through the editor's callbacks to the processor and its shape history. Work
 * reported by events is flagged or queued and done by a timer tick, which slows down when nothing
 * is left to do. The destructor cuts the callbacks before it removes components.
 */
#include "TheGui.h"

#include "definitions/TempoDivisions.h"
#include "processor/ValueText.h"

#include "network/NetworkThreads.h"
#include "spline/ShapeStorage.h"
#include "spline/SplineEdits.h"
#include "toolkit/VelquinLookAndFeel.h"

namespace
{
    // One shape dialog at a time in the whole process.
    std::atomic<bool> fileDialogOpen { false };

    std::vector<std::string> toStrings (const juce::StringArray& texts)
    {
        std::vector<std::string> result;

        for (const auto& text : texts)
            result.push_back (text.toStdString());

        return result;
    }

    bool onMessageThread()
    {
        // Asking must not create a message manager on some other thread. Without one the answer is
        // false, and callers skip their work on components.
        auto* manager = juce::MessageManager::getInstanceWithoutCreating();
        return manager != nullptr && manager->isThisTheMessageThread();
    }
}

// The box spans x 60 to 740; the 50 pixels beside it, 10 to 60 and 740 to 790, hold the reflected
// margins. Its height from 50 to 470 covers the editor, which ends at 400, and the preview strip
// from 402 on.
const juce::Rectangle<int> TheGui::splineOscillatorEditorBox { 60, 50, 680, 420 };
const juce::Rectangle<int> TheGui::specialTypeBox { 150, 480, 480, 80 };
// The texts stand in the order of g_tempo_divisions, so a text's position is the tempo index that
// createTempoChoice and choiceText work with.
const juce::StringArray TheGui::tempoTexts = []
{
    juce::StringArray texts;

    for (const auto& division : g_tempo_divisions)
        texts.add (division.label);

    return texts;
}();
// The position in both lists is the cycle mode handed to the processor, so the two must keep the
// same order and length.
const juce::StringArray TheGui::triggerModeShortTexts { "Host synced", "Note trig. loop", "Note trig. 1 shot", "Free" };
const juce::StringArray TheGui::triggerModeLongTexts { "Host synced", "Note triggered loop", "Note triggered one shot", "Free" };

TheGui::TheGui (ContorixAudioProcessor* p, std::shared_ptr<juce::Font> buttonFontToUse, std::shared_ptr<juce::Font> titleFontToUse,
                std::shared_ptr<EventAggregator> aggregatorToUse, juce::AudioProcessorEditor* editorToUse, const juce::String& name,
                const Images& imagesToUse, const ParameterValue* parametersToUse)
    : GuiPage (p, buttonFontToUse, titleFontToUse, aggregatorToUse, editorToUse, name, imagesToUse, parametersToUse),
      repaintTimer (std::make_shared<ComponentRepaintTimer>()),
      positionShower ([this] { return playPosition(); }),
      logo ("logo", aggregatorToUse, repaintTimer, buttonFontToUse,
            [&]
            {
                // The page is not in the window yet and cannot inherit its look-and-feel; the
                // editor makes its own the default before it creates the page. With another
                // look-and-feel, or one without a large font, the logo gets the title font.
                auto* velquin = dynamic_cast<VelquinLookAndFeel*> (&getLookAndFeel());
                return velquin != nullptr && velquin->getLargeFont() != nullptr ? velquin->getLargeFont() : titleFontToUse;
            }()),
      parameterShower ("parametershower", aggregatorToUse),
      presetPreviews ("presetPreviewComponent", aggregatorToUse),
      oscilloscope ("bigwaveshower", aggregatorToUse, p != nullptr ? &p->getScopeCapture() : nullptr, [this] { return playPosition(); })
{
    setBounds (0, 0, 800, 670);
    setWantsKeyboardFocus (true);

    // The kind selector, with the units' switches.
    typeChoice = std::make_unique<TavoTextMultiButton> ("type choice multibutton", titleFont, aggregator,
        [this] { selectKind (typeChoice->selectedIndex); },
        [this] (int item, bool on)
        {
            sendEnabledStates();
            const auto kindName = item >= 0 && item < kNumEffectTypes ? juce::String (g_effect_types[(size_t) item]) : juce::String();
            parameterShower.setLongTimeText (kindName + " " + (on ? "enabled" : "disabled"));

            // The shown kind's switch decides whether the oscilloscope is drawn. Toggling another
            // kind leaves the running trace alone.
            if (item == shownKind.load())
                refreshOscilloscope();
        });

    for (const auto* kind : g_effect_types)
        typeChoice->items.add (kind);

    typeChoice->numItems = kNumEffectTypes;
    typeChoice->hasToggles = true;
    typeChoice->roundBottomCorners = true;

    for (int k = 0; k < kNumEffectTypes; ++k)
        typeChoice->toggleStates[(size_t) k] = processor != nullptr && processor->isEffectEnabled (k);

    // The window opens on the kind it showed when it was last closed.
    const int lastKind = processor != nullptr ? processor->getLastShownKind() : 0;
    // The stored kind is clamped because it indexes the kind tables. shownKind has to be set
    // before createSplineOscillatorEditor runs further down, which reads it to pick the envelope
    // and the controls.
    typeChoice->selectedIndex = juce::jlimit (0, kNumEffectTypes - 1, lastKind);
    shownKind = typeChoice->selectedIndex;
    typeChoice->setBounds (10, 10, 780, 30);
    typeChoice->setTooltip ("Kinds: click a name to draw its envelope, its light to switch it on or off");
    addAndMakeVisible (*typeChoice);

    // The background covers every pixel, so nothing behind the page is painted, and the page's
    // cached image needs no alpha: each repaint of the moving marker then copies pixels.
    setOpaque (true);

    // Later children lie on top, so the trace runs beneath the spline editor that is added after
    // it.
    addAndMakeVisible (oscilloscope);
    addAndMakeVisible (positionShower);
    // The marker lies over the editor, so clicks have to pass through it to reach the curve.
    positionShower.setInterceptsMouseClicks (false, false);
    createSplineOscillatorEditor();

    presetPreviews.setBounds (60, 402, 680, 68);
    presetPreviews.onLoad = [this] (const std::string& path) { loadShapeFromPath (juce::String (path)); };
    presetPreviews.onDelete = [this] (const std::string& path) { deleteShapeFile (juce::String (path)); };
    addAndMakeVisible (presetPreviews);

    placeKnobOrReposition (730, 590, kParamMix, "Mix", 50, 0, false, 0);
    placeKnobOrReposition (670, 590, kParamMakeUp, "Make up", 50, 0, true, 0);

    logo.setBounds (290, 575, 220, 90);
    addAndMakeVisible (logo);
    parameterShower.setBounds (200, 310, 400, 50);
    parameterShower.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (parameterShower);
    parameterShower.showText ("contorix");

    if (globalTempoButton == nullptr)
    {
        globalTempoButton = std::make_shared<TavoTextButton> ("Global tempo", buttonFont, aggregator,
            [this] (TavoTextButton* b) { processor->setTempoIsGlobal (b->toggleState); }, true);
        globalTempoButton->toggleState = processor != nullptr && processor->isTempoGlobal();
        globalTempoButton->setBounds (specialTypeBox.getX() - 130, specialTypeBox.getY(), 120, 30);
        globalTempoButton->setTooltip ("Global tempo: a tempo chosen from now on sets every kind");
        addAndMakeVisible (*globalTempoButton);
    }

    if (globalTriggerButton == nullptr)
    {
        globalTriggerButton = std::make_shared<TavoTextButton> ("Global trig. mode", buttonFont, aggregator,
            [this] (TavoTextButton* b) { processor->setCycleModeIsGlobal (b->toggleState); }, true);
        globalTriggerButton->toggleState = processor != nullptr && processor->isCycleModeGlobal();
        globalTriggerButton->setBounds (20, globalTempoButton->getBottom() + 10, 120, 30);
        globalTriggerButton->setTooltip ("Global trig. mode: a trigger mode chosen from now on sets every kind");
        addAndMakeVisible (*globalTriggerButton);
    }

    menuButton = std::make_shared<TavoTextButton> ("Menu", buttonFont, aggregator, [this] (TavoTextButton*) { rightClickPopupMenu(); }, false);
    menuButton->setBounds (15, 625, 50, 30);
    menuButton->setTooltip ("Menu: colour scheme, window size, oscilloscope, knob feel");
    addAndMakeVisible (*menuButton);

    repaintTimer->addComponent (&positionShower);
    repaintTimer->addComponent (&parameterShower);
    repaintTimer->addComponent (&oscilloscope);

    if (aggregator != nullptr)
    {
        aggregator->registerForEvent (parameterChanged, this); // colorsChanged: as every Colorable
        aggregator->registerForEvent (choiceChanged, this);
    }

    parameterShower.setLongTimeText ("Contorix");

    // The page base reloaded the settings just now; say so once when the file had to be moved aside.
    if (const auto setAside = PropertyProxy::takeSetAsideFile(); setAside != juce::File())
        parameterShower.setLongTimeText ("settings unreadable, moved to " + setAside.getFileName());
    parameterShower.latestVersionSource = [] { return getLatestVersion(); };

    askToReplace = [this] (const juce::File& file, std::function<void (bool)> answer)
    {
        const auto options = juce::MessageBoxOptions()
                                 .withIconType (juce::MessageBoxIconType::QuestionIcon)
                                 .withTitle ("Replace shape?")
                                 .withMessage ("\"" + file.getFileName() + "\" already exists. Replace it?")
                                 .withButton ("Replace")
                                 .withButton ("Cancel")
                                 .withAssociatedComponent (this);
        // The answer comes later, through the callback: 1 stands for the first button, Replace,
        // and any other result counts as no.
        juce::AlertWindow::showAsync (options, [answer] (int result) { answer (result == 1); });
    };

    // Timeouts run from the page's own tick, not from a thread of their own, so they stop with the
    // page and may capture it.
    setTimeout ([this] { if (processor != nullptr) processor->startVersionCheck(); }, 5000, 321);
    setTimeout ([this] { needRepaint = true; }, 10000, 0);
    updatePresetPreviews();

    if (processor != nullptr)
    {
        // Installed after the components it uses exist, because the audio thread may call it from
        // this moment on.
        processor->setRetriggerCallback ([this] (int band, EffectType kind, int sampleInBlock) { onRetrigger (band, kind, sampleInBlock); });
    }

    refreshOscilloscope();

    const auto& host = processor != nullptr ? processor->getHostValues() : HostValues::defaults();
    repaintTimer->startAnimating (ComponentRepaintTimer::periodForBlockSize (host.maxExpectedBlockSize.load()));
    startTimer (activeTickMs);
}

TheGui::~TheGui()
{
    // Set first: from here on receiveEvent queues no parameter and wakeTick posts no new update,
    // so the cancelled one is not replaced by another.
    closing = true;
    stopListening();
    cancelPendingUpdate();

    if (processor != nullptr)
    {
        // The audio thread must lose its way into the page before any component is taken down.
        processor->setRetriggerCallback (nullptr);
        processor->setLastShownKind (shownKind.load());
    }

    repaintTimer->stopTimer();
    fileChooser.reset();

    // The flag belongs to the whole process. Just the page whose dialog is open may clear it, and
    // dialogHoldsEditorLock tells which one that is; releaseDialogLock resets that mark, so the
    // test has to come before it.
    if (dialogHoldsEditorLock)
        fileDialogOpen = false;

    releaseDialogLock();
    setVisible (false);

    if (leftReflector != nullptr)
        removeChildComponent (leftReflector.get());

    if (rightReflector != nullptr)
        removeChildComponent (rightReflector.get());

    // The window may have laid the marker over the page, in its own container.
    if (auto* parent = positionShower.getParentComponent())
        parent->removeChildComponent (&positionShower);

    // The timer is held by shared pointer and may outlive the page, so it must not keep the
    // addresses of components that die with it.
    for (auto* component : { (juce::Component*) &positionShower, (juce::Component*) &parameterShower,
                             (juce::Component*) &oscilloscope, (juce::Component*) &logo, (juce::Component*) splineEditor.get() })
        repaintTimer->removeComponent (component);
}

//==================================================================================================
const SplineEnvelopeBasedEffect& TheGui::currentUnit() const
{
    // Needs a processor, so callers test for one first. The clamp keeps the index valid whatever
    // shownKind holds.
    return processor->getUnit (juce::jlimit (0, kNumEffectTypes - 1, shownKind.load()));
}

float TheGui::playPosition() const
{
    // Bands run from 0 to 2 (low, mid, high). With no processor, or a band beyond these, the
    // marker rests at the start.
    if (processor == nullptr || currentBand.load() > 2)
        return 0.0f;

    return currentUnit().getDisplayPosition (currentBand.load());
}

void TheGui::onRetrigger (int band, EffectType kind, int sampleInBlock)
{
    // Audio thread: flags and the rings' restart mark only. The oscilloscope's next paint starts a
    // fresh trace with the samples played from the retrigger on.
    ++retriggers;

    // Kinds and bands that are not on screen retrigger too: they are counted but leave the trace
    // as it is.
    if (band == currentBand.load() && (int) kind == shownKind.load())
    {
        oscilloscope.requestClear();
        oscilloscope.restartSweepAt (sampleInBlock);
    }
}

void TheGui::sendEnabledStates()
{
    if (processor == nullptr)
        return;

    // The selector's toggleStates are the source, and all kinds are written each time, so the
    // caller need not say which light changed.
    for (int k = 0; k < kNumEffectTypes; ++k)
        processor->setEffectIsEnabled (k, typeChoice->toggleStates[(size_t) k]);
}

void TheGui::selectKind (int kind)
{
    kind = juce::jlimit (0, kNumEffectTypes - 1, kind);
    typeChoice->selectedIndex = kind;
    sendEnabledStates();
    // Stored before the editor is rebuilt, since createSplineOscillatorEditor and the methods it
    // calls read shownKind rather than take the kind as an argument.
    shownKind = kind;

    if (processor != nullptr)
        processor->setLastShownKind (kind);

    createSplineOscillatorEditor();
    repaint();
    parameterShower.setLongTimeText (g_effect_types[(size_t) kind]);
    refreshOscilloscope();
}

void TheGui::refreshOscilloscope()
{
    // colorsChanged may arrive on another thread, and what follows touches components, so such a
    // call does nothing.
    if (processor == nullptr || ! onMessageThread())
        return;

    const int setting = readSetting (PropertyProxy::oscilloscopeKey, PropertyProxy::defaultOscilloscope);
    const bool active = typeChoice->toggleStates[(size_t) shownKind.load()] && setting != 0;

    // The capture follows the setting too, so switching the oscilloscope on takes effect at once.
    processor->setOscilloscopeEnabled (setting != 0);

    // The rings may still hold samples from before the change. Dropping them together with the
    // clear request lets the new trace start without them.
    for (auto& ring : processor->getScopeCapture())
        ring.discardAvailable();

    oscilloscope.requestClear();
    oscilloscope.repaint();
    oscilloscope.enabled = active;
    oscilloscope.setVisible (active);
}

//==================================================================================================
void TheGui::createSplineOscillatorEditor()
{
    if (processor == nullptr)
        return;

    const int kind = shownKind.load();
    const bool multiband = isMultibandKind (kind);

    // A band chosen in one multiband kind carries over to the next: High (2) stays 2. Passing
    // through a single-band kind sets it back to 0.
    if (! multiband)
        currentBand = 0;

    const int band = currentBand.load();
    // This is the page's working copy. The editor draws and changes it in place through the
    // pointer it is given below, and onSplineChanged sends it to the processor. It has to be
    // filled before the editor is made and must stay where it is while the editor lives.
    editedBlock = currentUnit().getSplineBlock (band);

    // Keys keep reaching the editor that replaces one they reached (Ctrl+V, then Ctrl+Z).
    const bool hadFocus = splineEditor != nullptr && splineEditor->hasKeyboardFocus (true);

    // The old editor may be the one whose call brought us here (a drop or a menu choice): it is
    // silenced and hidden now and destroyed once that call has returned.
    if (auto retired = std::move (splineEditor))
    {
        // The old editor still points at editedBlock, which already holds the new envelope, while
        // its callback is bound to the old kind and band. Left in place, a late change would store
        // the new shape under the old kind.
        retired->onSplineChanged = nullptr;
        retired->setVisible (false);
        removeChildComponent (retired.get());
        repaintTimer->removeComponent (retired.get());
        // The empty callback exists to own the shared pointer: the editor lives at least until the
        // message loop has run it.
        juce::MessageManager::callAsync ([retired] {});
    }

    splineEditor = std::make_shared<SplineOscillatorEditor> ("spline editor", aggregator, getColors(), editedBlock.data(), repaintTimer);
    // Both layouts end at y 400, just above the preview strip: 50 + 350 for a single band, 79 +
    // 321 when the band selector takes the top 30 pixels.
    const juce::Rectangle<int> bounds (splineOscillatorEditorBox.getX(), multiband ? 79 : splineOscillatorEditorBox.getY(),
                                       splineOscillatorEditorBox.getWidth(), multiband ? 321 : 350);
    splineEditor->setBounds (bounds);

    if (kind == kFilter)
        splineEditor->valueLabel = [this] (double a)
        {
            // The cutoff is read at each call, not captured, so a repaint is enough to bring the
            // labels up to date; timerCallback asks for one when the value moves.
            return SplineOscillatorEditor::filterLabel (a, parameters != nullptr ? parameters[kParamBaseCutoff].load() : 0.0);
        };
    else if (kind == kPan || kind == kMultibandPan)
        splineEditor->valueLabel = SplineOscillatorEditor::panLabel;

    // Kind and band are captured by value, so a change goes to the envelope this editor was made
    // for, whatever is shown when the call comes.
    splineEditor->onSplineChanged = [this, kind, band] (double*)
    {
        processor->setSplineBlock ((EffectType) kind, band, editedBlock.data());
    };
    // The reflectors are looked up at each paint, because they are made further down and replaced
    // along with the editor. They may still be null at this point.
    splineEditor->onPainted = [this]
    {
        for (auto* reflector : { leftReflector.get(), rightReflector.get() })
            if (reflector != nullptr)
                reflector->sourcePainted();
    };
    // The history lives in the processor, one for each kind and band, so its steps outlast this
    // editor and the page.
    splineEditor->history = &processor->getShapeHistory ((EffectType) kind, band);
    splineEditor->onEdit = [this, kind, band] (const juce::String& name, const double* before, const double* after, bool join)
    {
        processor->getShapeHistory ((EffectType) kind, band).record (name, before, after, join);
    };
    splineEditor->onUndoRedo = [this] (bool redo) { stepShapeHistory (redo); };
    splineEditor->onCopyShape = [this] { copyShape(); };
    splineEditor->onPasteShape = [this] { pasteShape(); };
    splineEditor->onMessage = [this] (const juce::String& text) { parameterShower.setLongTimeText (text); };
    splineEditor->onSaveShape = [this] { saveShapeWithDialog(); };
    splineEditor->onLoadShape = [this] { loadShapeWithDialog(); };
    splineEditor->quickLoadPaths = [this] { return getQuickLoadPaths(); };
    splineEditor->onLoadShapeFromPath = [this] (const juce::String& name) { loadShapeFromPath (name); };
    splineEditor->onGridLockChanged = [this] (bool on) { writeSetting (PropertyProxy::gridLockedKey, on, false); };
    splineEditor->setGridLocked (readSetting (PropertyProxy::gridLockedKey, PropertyProxy::defaultGridLocked) != 0);

    splineEditor->setVisible (true);
    splineEditor->init();
    addAndMakeVisible (*splineEditor);

    // Asked for after the editor has joined the page, because a component that is not on screen
    // cannot take the focus.
    if (hadFocus)
        splineEditor->grabKeyboardFocus();

    // The margins continue the looping envelope: the cycle's end left of the editor, its start right.
    for (auto* reflector : { &leftReflector, &rightReflector })
        if (*reflector != nullptr)
            removeChildComponent (reflector->get());

    // A reflector is bound to one editor by raw pointer, so both are rebuilt here. The replaced
    // pair goes at these assignments, while the posted message still holds the retired editor.
    leftReflector = std::make_unique<ComponentReflector> (splineEditor.get(), false);
    rightReflector = std::make_unique<ComponentReflector> (splineEditor.get(), true);
    leftReflector->setBounds (10, bounds.getY(), 50, bounds.getHeight());
    rightReflector->setBounds (740, bounds.getY(), 50, bounds.getHeight());

    for (auto* reflector : { leftReflector.get(), rightReflector.get() })
    {
        reflector->setAlpha (0.5f);
        addAndMakeVisible (*reflector);
    }

    // The marker and the trace take the editor's bounds, so they line up with the curve in both
    // layouts.
    positionShower.setBounds (bounds);
    oscilloscope.setBounds (bounds);

    createTempoChoice();
    updateTypeSpecificComponents();
    buildTriggerModeChoice();
    // The panel behind the editor and the captions of the choices are part of the background
    // image, so it has to be drawn again for the new layout.
    backgroundDirty = true;
    repaint();
}

void TheGui::buildTriggerModeChoice()
{
    // The 2 is this choice's slot: choiceText and choiceCaptions use the same number for it.
    auto* choice = placeMultiChoice (specialTypeBox.getRight() + 10, 488, 140, 2,
                                     toStrings (triggerModeShortTexts), toStrings (triggerModeLongTexts), 0);
    const int mode = currentUnit().getCycleMode();
    // A choice keeps its entry in hundredths: mode 2 becomes 0.02, and the callback's times 100
    // and rounding give 2 back. A negative mode selects the last entry, \"Free\", which is 3.
    choice->value = (mode < 0 ? triggerModeShortTexts.size() - 1 : mode) * 0.01;
    choice->setTooltip ("Trigger mode: what starts the envelope (the host's beat, notes or a free clock)");
    choice->setCallback ([this] (MultiChoice* c)
    {
        const int chosen = juce::jlimit (0, kNumCycleModes - 1, juce::roundToInt (c->value * 100.0));

        // Comes before createTempoChoice, which reads the mode back from the unit to decide
        // between the tempo list and the rate knob.
        processor->setCycleMode (chosen, (EffectType) shownKind.load());

        parameterShower.showText (choiceText (2, chosen));
        createTempoChoice();

        if (currentUnit().getCycleMode() == kFree)
            processor->updateSplineEnvelope ((EffectType) shownKind.load(), currentBand.load());

        backgroundDirty = true;
        repaint();
    });
}

void TheGui::createTempoChoice()
{
    auto& unit = currentUnit();

    if (unit.getCycleMode() == kFree)
    {
        // The cast gives null for another type of knob; the caption is then left where it was
        // placed.
        freeTempoKnob = dynamic_cast<TavoJuceImageKnob*> (placeKnobOrReposition (specialTypeBox.getRight() + 55, 505, kParamFreeRate,
                                                                                  "Free tempo", 41, 0, false, 0));

        // Alone in its column: room for the whole name.
        if (auto* caption = getLabel (kParamFreeRate); caption != nullptr && freeTempoKnob != nullptr)
            placeCaptionUnder (*caption, freeTempoKnob->getBounds(), true);
        // The rate knob and the tempo list share one column, so each branch removes the other's
        // component.
        deleteComponent (kParamChoiceCache);
    }
    else
    {
        deleteComponent (kParamFreeRate);
        // This is a raw pointer to the knob whose slot was just deleted, so it is cleared in the
        // same breath.
        freeTempoKnob = nullptr;
        const int index = tempoIndexForBeats (unit.getBeatsPerCycle());
        auto* choice = placeMultiChoice (specialTypeBox.getRight() + 10, 515, 100, kParamChoiceCache,
                                         toStrings (tempoTexts), toStrings (tempoTexts), 0);
        // Listed and stepped through by length; the value stays the tempo index a state stores.
        choice->setEntryOrder ({ g_tempo_indices_by_length.begin(), g_tempo_indices_by_length.end() });
        // Index 7 is kept as 0.07 and comes back as 7 in the callback, wherever the sorted list
        // shows it.
        choice->value = index * 0.01;
        choice->setTooltip ("Tempo: the length of one envelope cycle, in quarter notes");
        choice->setCallback ([this] (MultiChoice* c)
        {
            const int tempo = juce::roundToInt (c->value * 100.0);
            processor->setTempo (tempo, (EffectType) shownKind.load());
            parameterShower.showText (choiceText (kParamChoiceCache, tempo));
        });
    }

    backgroundDirty = true;

    // The page listens for this event too: with value 1 it marks the background, refreshes the
    // oscilloscope and asks for another repaint a second later.
    if (aggregator != nullptr)
        aggregator->sendEvent (colorsChanged, 1, false);
}

void TheGui::updateTypeSpecificComponents()
{
    if (processor == nullptr)
        return;

    const int kind = shownKind.load();
    auto& unit = currentUnit();

    // Multiband kinds: the split display and the band selector.
    if (isMultibandKind (kind))
    {
        if (multiBand != nullptr)
            removeChildComponent (multiBand.get());

        // The split display is made anew on each call and takes its two frequencies from the unit,
        // so it also picks up splits that were changed elsewhere.
        multiBand = std::make_unique<MultiBandComponent> ("multibandcomponent", aggregator);
        multiBand->lowSplitHz = unit.getLowerBandSplitHz();
        multiBand->highSplitHz = unit.getUpperBandSplitHz();
        multiBand->onSplitChanged = [this]
        {
            const float lower = multiBand->lowSplitHz, upper = multiBand->highSplitHz;
            processor->setBandSplits ((EffectType) shownKind.load(), lower, upper);
            parameterShower.showText ("Bands split at " + ValueText::frequency (lower) + " and " + ValueText::frequency (upper));
        };
        multiBand->setBounds (specialTypeBox.reduced (5));
        multiBand->setTooltip ("Band splits: drag a square handle to move where two bands meet");
        addAndMakeVisible (*multiBand);

        // The selector is made once and kept while multiband kinds are shown. Its own callback
        // leads back here through createSplineOscillatorEditor, so replacing it would destroy it
        // in the middle of that call.
        if (bandChoice == nullptr)
        {
            bandChoice = std::make_unique<TavoTextMultiButton> ("band choice button", titleFont, aggregator,
                [this]
                {
                    // Set before the rebuild, which reads currentBand to pick the block, the
                    // history and the callbacks.
                    currentBand = bandChoice->selectedIndex;
                    createSplineOscillatorEditor();
                },
                [] (int, bool) {});
            bandChoice->items = { "Low", "Mid", "High" };
            bandChoice->setTooltip ("Band: the band whose envelope you draw");
            bandChoice->numItems = 3;
            bandChoice->hasToggles = false;
            bandChoice->roundBottomCorners = false;
            bandChoice->setBounds (splineOscillatorEditorBox.getX(), splineOscillatorEditorBox.getY(),
                                   splineOscillatorEditorBox.getWidth(), 30);
            addAndMakeVisible (*bandChoice);
        }
    }
    else
    {
        if (multiBand != nullptr)
            removeChildComponent (multiBand.get());

        if (bandChoice != nullptr)
            removeChildComponent (bandChoice.get());

        multiBand.reset();
        bandChoice.reset();
    }

    // Filter: base cutoff, resonance, drive and the model.
    const float l = (float) (specialTypeBox.getWidth() - 20);
    // With the box at x 150 and 480 wide, l is 460 and the first knob stands at 115 + 150 - 75 =
    // 190.
    const int firstKnobX = (int) (0.25f * l + (float) specialTypeBox.getX() - 75.0f);
    const int knobY = specialTypeBox.getY() + 10;

    if (kind == kFilter)
    {
        auto* cutoff = placeKnobOrReposition (firstKnobX, knobY, kParamBaseCutoff, "base cutoff", 50, 0, false, 0);
        auto* resonance = placeKnobOrReposition (cutoff->getRight() + 30, knobY, kParamResonance, "Resonance", 50, 0, false, 0);
        placeKnobOrReposition (resonance->getRight() + 30, knobY, kParamDrive, "drive", 50, 0, false, 0);

        const int type = unit.getFilterType();
        resonance->setEnabled (type != MultiModeFilter::svfNotch);

        juce::StringArray models;

        for (const auto* model : g_filter_types)
            models.add (model);

        // The list stands at 345 - 65 + 150 = 430, inside the box, which ends at x 630.
        auto* choice = placeMultiChoice ((int) (0.75f * l - 65.0f + (float) specialTypeBox.getX()), specialTypeBox.getY() + 40, 150,
                                         kParamFilterType, toStrings (models), toStrings (models), 0);
        // A negative type selects the last model; the others use the same hundredths as the
        // trigger mode.
        choice->value = (type < 0 ? kNumFilterTypes - 1 : type) * 0.01;
        choice->setTooltip ("Filter model: the kind of filter the envelope sweeps");
        choice->setCallback ([this] (MultiChoice* c)
        {
            const int model = juce::roundToInt (c->value * 100.0);
            processor->setFilterModel (model);

            if (auto* drive = getKnob (kParamDrive))
                drive->setEnabled (model >= 0 && model <= 2);

            if (auto* resonanceKnob = getKnob (kParamResonance))
                resonanceKnob->setEnabled (model != MultiModeFilter::svfNotch);

            parameterShower.showText (choiceText (kParamFilterType, model));
        });
    }
    else
    {
        for (const int slot : { kParamResonance, kParamDrive, kParamFilterType, kParamBaseCutoff })
            deleteComponent (slot);
    }

    // LoFi: bit crush and rate reduction, spread across the page, with room for their whole names.
    if (kind == kLoFi)
    {
        auto* crush = placeKnobOrReposition (firstKnobX, knobY, kParamBitCrush, "bit crush", 50, 0, false, 0);
        auto* reduction = placeKnobOrReposition (crush->getRight() + 30, knobY, kParamRateReduction, "rate reduction", 50, 0, false, 0);
        // A temporary component that is not added to the page: it lends horizontalAlignComponents
        // the width to spread over, 800 - 10 = 790.
        juce::Component row;
        row.setSize (getWidth() - 10, 1);
        horizontalAlignComponents ({ { crush, crush->getWidth() }, { reduction, reduction->getWidth() } }, &row, crush->getY(), 0, 0);

        // The captions are placed after the alignment, because they take their position from the
        // moved knobs.
        for (const int slot : { kParamBitCrush, kParamRateReduction })
            if (auto* label = getLabel (slot))
                placeCaptionUnder (*label, getKnob (slot)->getBounds(), true);
    }
    else
    {
        deleteComponent (kParamBitCrush);
        deleteComponent (kParamRateReduction);
    }

    backgroundDirty = true;
}

//==================================================================================================
juce::File TheGui::getShapesFolder() const
{
    // Without settings there is no folder. The empty File stands for that, and getQuickLoadPaths
    // answers it with an empty list.
    if (processor == nullptr || processor->getProperties() == nullptr)
        return {};

    return ShapeStorage::getShapesFolder (*processor->getProperties());
}

juce::StringArray TheGui::getQuickLoadPaths() const
{
    const auto folder = getShapesFolder();
    return folder == juce::File() ? juce::StringArray() : ShapeStorage::getQuickLoadPaths (folder);
}

void TheGui::updatePresetPreviews()
{
    // Put off because the rebuild destroys the previews, and the call may come from one of them,
    // as when its menu deletes a file.
    runAsync ([this] { presetPreviews.rebuild (getQuickLoadPaths()); });
}

void TheGui::loadShapeFromPath (const juce::String& name)
{
    if (processor == nullptr)
        return;

    std::array<double, kSplineBlockSize> loaded {};

    if (! ShapeStorage::loadShapeFromPath (name, loaded.data()) || ! SplineEdits::holdsValidSpline (loaded.data()))
    {
        // Nothing readable: every block stays as it is, and the user learns why.
        parameterShower.setLongTimeText (ShapeStorage::notAShapeMessage (name));
        return;
    }

    replaceShownShape (loaded.data(), "load shape");
}

void TheGui::replaceShownShape (const double* block, const juce::String& stepName)
{
    const auto kind = (EffectType) shownKind.load();
    const int band = currentBand.load();
    // The order matters: the old block is copied for the undo step, then the new one is stored,
    // and then the editor is rebuilt, as it takes its shape from the processor.
    const auto before = processor->getSplineBlock (kind, band);

    processor->setSplineBlock (kind, band, block);
    createSplineOscillatorEditor();

    // The step ends where the new editor left the block (it repairs what a file may hold).
    const auto after = processor->getSplineBlock (kind, band);
    processor->getShapeHistory (kind, band).record (stepName, before.data(), after.data());
}

void TheGui::stepShapeHistory (bool redo)
{
    if (processor == nullptr || splineEditor == nullptr)
        return;

    const auto kind = (EffectType) shownKind.load();
    const int band = currentBand.load();
    auto& history = processor->getShapeHistory (kind, band);
    // Read before the step is taken, since the step moves the history on and the same call would
    // then name a different one.
    const auto name = redo ? history.getRedoName() : history.getUndoName();

    if (! (redo ? history.redo() : history.undo()))
    {
        parameterShower.setLongTimeText (redo ? "Nothing to redo" : "Nothing to undo");
        return;
    }

    // The history has changed the processor's block, so the working copy is fetched again before
    // the editor, which draws that copy, reloads. The editor itself stays, unlike after a load or
    // paste.
    editedBlock = processor->getSplineBlock (kind, band);
    splineEditor->reload();

    for (auto* reflector : { leftReflector.get(), rightReflector.get() })
        if (reflector != nullptr)
            reflector->repaint();

    parameterShower.setLongTimeText ((redo ? "Redo " : "Undo ") + name);
}

void TheGui::copyShape()
{
    if (processor == nullptr)
        return;

    const auto block = processor->getSplineBlock ((EffectType) shownKind.load(), currentBand.load());
    // The clipboard gets the text of a shape file, which pasteShape reads back, so a shape can go
    // to another kind, band or window.
    const auto text = ShapeStorage::createShapeFileText (block.data());

    // A writeClipboard that has been set takes the place of the system clipboard, as readClipboard
    // does in pasteShape.
    if (writeClipboard)
        writeClipboard (text);
    else
        juce::SystemClipboard::copyTextToClipboard (text);

    parameterShower.setLongTimeText ("Shape copied");
}

void TheGui::pasteShape()
{
    if (processor == nullptr)
        return;

    const auto text = readClipboard ? readClipboard() : juce::SystemClipboard::getTextFromClipboard();
    std::array<double, kSplineBlockSize> pasted {};

    // The text is read into a local array and must pass both tests before the shown shape is
    // replaced.
    if (! ShapeStorage::loadShapeFromText (text, pasted.data()) || ! SplineEdits::holdsValidSpline (pasted.data()))
    {
        parameterShower.setLongTimeText ("The clipboard holds no Contorix shape");
        return;
    }

    replaceShownShape (pasted.data(), "paste shape");
    parameterShower.setLongTimeText ("Shape pasted");
}

void TheGui::deleteShapeFile (const juce::String& path)
{
    // Only a shape file of the shapes folder, whatever the preview's name says.
    if (juce::File::isAbsolutePath (path))
    {
        const juce::File file (path);

        // The parent has to equal the shapes folder, so a file in one of its subfolders is left
        // alone.
        if (file.existsAsFile() && file.getParentDirectory() == getShapesFolder() && file.hasFileExtension (ShapeStorage::fileExtension))
            file.deleteFile();
    }

    // The strip is rebuilt even when nothing was deleted, so it shows what the folder holds now.
    updatePresetPreviews();
    repaint();
}

bool TheGui::isFileDialogOpen() const noexcept
{
    // True as well while another window of the process has its dialog open.
    return fileDialogOpen.load();
}

void TheGui::releaseDialogLock()
{
    // Leaves the lock that beginShapeDialog entered, which must happen on the thread that entered
    // it. The flag turns a second call into nothing, so the dialog's callback and the destructor
    // can both call this.
    if (dialogHoldsEditorLock && processor != nullptr)
        processor->getEditorLock().exit();

    dialogHoldsEditorLock = false;
}

bool TheGui::beginShapeDialog (const juce::String& title)
{
    // The exchange tests and claims the flag in one step, so of two callers one gets the dialog.
    // The processor is tested first, so a page without one does not claim it.
    if (processor == nullptr || fileDialogOpen.exchange (true))
        return false;

    // Held beyond the end of this method, until the dialog's callback or the destructor calls
    // releaseDialogLock.
    processor->getEditorLock().enter();
    dialogHoldsEditorLock = true;
    const auto folder = getShapesFolder();
    ShapeStorage::createFolderIfMissing (folder);

    fileChooser = std::make_unique<juce::FileChooser> (title, folder, ShapeStorage::fileWildcard);
    return true;
}

void TheGui::saveShapeWithDialog()
{
    if (! beginShapeDialog ("Save Contorix shape"))
        return;

    juce::Component::SafePointer<TheGui> page (this);
    // Fixed as the dialog opens: choosing another kind meanwhile does not change which envelope is
    // saved. The block itself is read later, in saveShapeAs.
    const int kind = shownKind.load(), band = currentBand.load();

    // The chooser does not ask about replacing a file: the name typed may still lack the extension.
    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                              [page, kind, band] (const juce::FileChooser& chooser)
    {
        // A page that is gone has already cleared the flag and left the lock in its destructor.
        if (page == nullptr)
            return;

        // Flag and lock are given back before the result is looked at, so a cancelled dialog frees
        // them too.
        fileDialogOpen = false;
        page->releaseDialogLock();
        page->saveShapeAs (chooser.getResult(), kind, band);
    });
}

void TheGui::saveShapeAs (const juce::File& chosen, int kind, int band)
{
    // The extension is added before the test for an existing file, so the question concerns the
    // name that will really be written.
    const auto target = ShapeStorage::withShapeExtension (chosen);

    if (target == juce::File() || processor == nullptr)
    {
        updatePresetPreviews();
        return;
    }

    // The block as it is now, not as it may be once the user has answered.
    const auto block = processor->getSplineBlock ((EffectType) kind, band);

    juce::Component::SafePointer<TheGui> page (this);
    // Target and block are captured by value because the answer may come after the page has
    // closed. The file is still written then; the message and the strip are what need the page.
    const auto write = [page, target, block] (bool replace)
    {
        if (replace && ! ShapeStorage::saveShapeToFile (target, block.data()) && page != nullptr)
            page->parameterShower.setLongTimeText ("could not save " + target.getFileName());

        if (page != nullptr)
            page->updatePresetPreviews();
    };

    // With no file in the way, or no function to ask with, the shape is written at once.
    if (target.exists() && askToReplace)
        askToReplace (target, write);
    else
        write (true);
}

void TheGui::loadShapeWithDialog()
{
    if (! beginShapeDialog ("Load Contorix shape"))
        return;

    juce::Component::SafePointer<TheGui> page (this);

    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [page] (const juce::FileChooser& chooser)
    {
        if (page == nullptr)
            return;

        const auto chosen = chooser.getResult();
        fileDialogOpen = false;
        page->releaseDialogLock();

        // The shape goes to the kind and band shown at this moment, which may differ from those
        // shown when the dialog opened. Saving, by contrast, fixes them at the start.
        if (chosen != juce::File())
            page->loadShapeFromPath (chosen.getFullPathName());
    });
}

//==================================================================================================
juce::String TheGui::choiceText (int slot, int entry) const
{
    auto* choice = getChoice (slot);

    // The choice may not be on the page, as the tempo list in free mode; the text is then empty.
    if (choice == nullptr || entry < 0 || entry >= choice->getLongTexts().size())
        return {};

    const auto text = choice->getLongTexts()[entry];

    if (slot == kParamChoiceCache)
        return "Tempo " + text + ": " + ValueText::tempoName (entry);

    if (slot == kParamFilterType)
        return "Filter model: " + text;

    // Of the choices this page places, slot 2 is the one left.
    return "Trigger mode: " + text;
}

void TheGui::setParameterShowerText (int index, double value)
{
    if (! onMessageThread() || index < 0 || index >= kNumParams)
        return;

    // A choice is described from the entry it holds itself; the value passed in serves the other
    // parameters.
    if (getChoice (index) != nullptr)
        parameterShower.showText (choiceText (index, juce::roundToInt (getChoice (index)->value * 100.0)));
    else
        parameterShower.showText (ValueText::describeParameter (index, value));
}

void TheGui::drawBackground()
{
    // All of this goes into an image that paint copies, so whatever changes something drawn here
    // has to set backgroundDirty.
    backgroundImage.clear (backgroundImage.getBounds());
    juce::Graphics g (backgroundImage);
    const auto* colours = getColors();
    const int w = getWidth(), h = getHeight();
    const int kind = shownKind.load();

    g.fillAll (colours->backgroundColour);

    // Slot 2 is the texture. Without a valid image the plain background colour stays.
    if ((*images)[2].isValid())
    {
        g.setTiledImageFill ((*images)[2], 0, 0, 0.15f);
        g.fillAll();
    }

    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x20), (float) (w / 3), (float) (h / 3),
                                             juce::Colours::black.withAlpha ((juce::uint8) 0x10), (float) (w * 2 / 3), (float) (h / 3),
                                             true));
    g.fillAll();

    // On the 800 x 670 page the two boxes cover y 5 to 570 and 575 to 665, which leaves 5 pixels
    // around and between them.
    drawPrettyBox (g, 5.0f, 5.0f, (float) w - 10.0f, 565.0f, 5.0f, {}, false, 0.0f);
    drawPrettyBox (g, 5.0f, 575.0f, (float) w - 10.0f, 90.0f, 5.0f, {}, false, 0.0f);

    // The drawing area: a highlighted panel under the oscilloscope and the spline editor.
    if (splineEditor != nullptr)
        drawPrettyBox (g, (float) splineEditor->getX(), (float) splineEditor->getY(), (float) splineEditor->getWidth(),
                       (float) splineEditor->getHeight(), 2.0f, {}, true, 0.0f);

    // These are the kinds with controls in this box; another one given controls in
    // updateTypeSpecificComponents needs its panel named here as well.
    if (kind == kMultibandAmp || kind == kFilter || kind == kMultibandPan || kind == kLoFi)
        drawPrettyBox (g, (float) specialTypeBox.getX(), (float) specialTypeBox.getY(), (float) specialTypeBox.getWidth(),
                       (float) specialTypeBox.getHeight(), 2.0f, {}, true, 0.0f);

    for (const auto& [slot, text] : choiceCaptions())
        textOverComponent (g, slot, text);
}

std::vector<std::pair<int, juce::String>> TheGui::choiceCaptions() const
{
    const int kind = shownKind.load();
    std::vector<std::pair<int, juce::String>> captions;

    // In free mode the rate knob, with a caption of its own, stands in place of the tempo list, so
    // there is nothing to caption.
    if (processor != nullptr && currentUnit().getCycleMode() != kFree)
        captions.emplace_back (kParamChoiceCache, juce::String (g_effect_types[(size_t) kind]) + " tempo");

    captions.emplace_back (2, "Trigger mode");

    if (kind == kFilter)
        captions.emplace_back (kParamFilterType, "Filter type");

    return captions;
}

bool TheGui::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();

    // These shortcuts arrive here when the focus is elsewhere on the page, and are passed to the
    // editor. A false answer lets other keys travel on to the parent component.
    if (splineEditor == nullptr || ! key.getModifiers().isCommandDown() || code <= 0 || code >= 128)
        return false;

    // The key code may be upper case: 90 for Z becomes z before it is compared.
    const auto letter = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) code);
    return (letter == 'z' || letter == 'y' || letter == 'c' || letter == 'v') && splineEditor->keyPressed (key);
}

void TheGui::paint (juce::Graphics& g)
{
    // The flag is cleared before the drawing starts, so a change reported during it sets the flag
    // again and gets its own redraw.
    if (backgroundDirty.exchange (false))
        drawBackground();

    g.drawImageAt (backgroundImage, 0, 0);
}

void TheGui::timerCallback()
{
    // Asked before the work is done, since the calls below empty the very queues and flags it
    // looks at.
    bool busy = hasWaitingWork();
    triggerTimeouts();
    updateParameters (0);

    if (kindControlsDirty.exchange (false))
        updateTypeSpecificComponents();

    // The filter's labels show the cutoff that plays, which moves with the base cutoff.
    if (parameters != nullptr && shownKind.load() == kFilter && splineEditor != nullptr)
    {
        if (const double base = parameters[kParamBaseCutoff].load(); base != labelledBaseCutoff)
        {
            labelledBaseCutoff = base;
            splineEditor->repaint();
            busy = true;
        }
    }

    if (needsRepaint())
    {
        if (splineEditor != nullptr)
            splineEditor->repaint();

        for (auto* reflector : { leftReflector.get(), rightReflector.get() })
            if (reflector != nullptr)
                reflector->repaint();

        logo.repaint();
    }

    // Nothing is drawn here: the request leads to paint, which redraws the image and clears the
    // flag.
    if (backgroundDirty.load())
        repaint();

    safeRepaintIfNeedRepaint();

    // A tick that finds nothing to do is a wake-up nobody sees: after a few, the tick rests, and
    // whoever hands the page something wakes it again (wakeTick).
    if (busy)
    {
        idleTicks = 0;
        tickActive = true;

        if (getTimerInterval() != activeTickMs)
            startTimer (activeTickMs);
    }
    else if (++idleTicks >= idleTicksBeforeResting)
    {
        restTick();
    }
}

bool TheGui::hasWaitingWork() const noexcept
{
    // A negative value means no timeout is set. One due within an active tick counts as work; a
    // later one is left to the interval restTick chooses.
    const auto due = msUntilNextTimeout();
    // A dirty background is not waiting on the tick: the tick asks for a paint, and the paint
    // (which a hidden window may never get) redraws it.
    return pendingParameters.hasChanges() || kindControlsDirty.load() || needsRepaint() || (due >= 0 && due <= activeTickMs);
}

void TheGui::restTick()
{
    // Told first, checked after: a sender that still saw the tick active handed its work over
    // before this check, and one that arrives after it sees the tick resting and wakes it.
    tickActive = false;

    if (hasWaitingWork())
    {
        tickActive = true;
        idleTicks = 0;
        return;
    }

    const auto due = msUntilNextTimeout();
    // The extra millisecond lets the tick land after the timeout instead of just before it: with
    // 400 ms left it waits 401, provided that lies between the two limits. It is worked out again
    // at each idle tick.
    const int interval = due < 0 ? restingTickMs : (int) juce::jlimit<long long> (activeTickMs, restingTickMs, due + 1);

    // Starting a timer begins its countdown anew, so one that already runs at this interval is
    // left alone.
    if (getTimerInterval() != interval)
        startTimer (interval);
}

void TheGui::wakeTick() noexcept
{
    // Callers hand over their work first and call this afterwards; the check in restTick relies on
    // that order. Repeated calls before the update is handled merge into one.
    if (! tickActive.load() && ! closing.load())
        triggerAsyncUpdate();
}

void TheGui::handleAsyncUpdate()
{
    tickActive = true;
    idleTicks = 0;
    startTimer (activeTickMs);
    // Runs the work at once instead of after a first interval.
    timerCallback();
}

void TheGui::setTimeout (std::function<void()> callback, long long delayMs, int id)
{
    GuiPage::setTimeout (std::move (callback), delayMs, id);
    // A resting tick may have a longer interval than the new delay, so it is woken to work out its
    // interval again.
    wakeTick();
}

void TheGui::receiveEvent (EventType type, int value)
{
    if (type == colorsChanged)
    {
        backgroundDirty = true;
        needRepaint = true;

        if (value == 1)
            setTimeout ([this] { needRepaint = true; }, 1000, 0);

        refreshOscilloscope();
    }
    else if (type == choiceChanged)
    {
        // The page's choices keep their value in the parameter they report.
        if (auto* choice = getChoice (value); choice != nullptr && processor != nullptr && value >= 0 && value < kNumParams)
            processor->storeChoiceValue (value, choice->value);
    }
    else if (type == parameterChanged && ! closing && value >= 0 && value < kNumParams)
    {
        // The control is brought up to date by the tick, through updateParameters, because the
        // event may come from a thread that must not touch it.
        queueParameter (value);

        // Flagged for the tick as well: the event may come from another thread or from inside a
        // control that the rebuild would replace.
        if (value == kParamKindShown)
            kindControlsDirty = true;

        if (parameters != nullptr)
            setParameterShowerText (value, parameters[value].load());
    }

    GuiPage::receiveEvent (type, value);
    // Last, so that everything this event queued or flagged is in place when the tick looks for
    // work.
    wakeTick();
}

void TheGui::sliderValueChanged (juce::Slider* slider)
{
    GuiPage::sliderValueChanged (slider);
    const int slot = slotOf (slider);

    // A negative slot means the slider belongs to none of the page's parameters, and there is no
    // text to show.
    if (slot >= 0)
        setParameterShowerText (slot, slider->getValue());
}
