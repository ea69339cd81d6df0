// contorix-gallery: paints every control and display of the editor's toolkit, in every colour
// scheme, at full and at half size, and the whole editor on every effect kind in every scheme, into
// PNG files, so that people can look at them.
//
//   contorix-gallery [output folder]      (default: gallery)

#include "gui/PluginEditor.h"
#include "gui/TheGui.h"
#include "processor/PluginProcessor.h"
#include "toolkit/BigWaveShower.h"
#include "toolkit/LogoComponent.h"
#include "toolkit/MultiBandComponent.h"
#include "toolkit/MultiChoice.h"
#include "toolkit/ParameterShower.h"
#include "toolkit/SignalDisplays.h"
#include "toolkit/TavoJuceKnob.h"
#include "toolkit/TavoTextButton.h"
#include "toolkit/TavoTextMultiButton.h"
#include "toolkit/VelquinLookAndFeel.h"

#include "BinaryData.h"

#include <cmath>
#include <cstdlib>
#include <iostream>

namespace
{
    // The size of the toolkit page at full scale. The fixed positions in resized() are laid out
    // for it: the row of kinds ends at x 780 and the logo at y 665, so a smaller page would cut
    // controls off. At half scale the picture is 400 x 335.
    constexpr int pageWidth = 800, pageHeight = 670;

    /** A preview curve: one period of a soft pulse. */
    struct Preview : SmallWaveShower
    {
        Preview (std::shared_ptr<EventAggregator> bus, std::recursive_mutex* lock)
            : SmallWaveShower ("preview", std::move (bus), lock)
        {
            samples.resize (200);

            // The cubed half sine keeps the curve between 0.15 and 0.85. Sample 0 is 0.15, sample
            // 50 is about 0.40 (0.15 + 0.7 * 0.354) and sample 100 is the peak of 0.85.
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = 0.15f + 0.7f * (float) std::pow (std::sin (juce::MathConstants<double>::pi * (double) i / 200.0), 3.0);
        }

        // The pointer leads into the vector below. It stays valid because the vector gets its size
        // once, in the constructor, and is not resized after that.
        const float* getSoundPointer() override { return samples.data(); }
        std::vector<float> samples;
    };

    /** Everything of the toolkit on one page, over the page's own background. */
    struct Page : juce::Component
    {
        // Members are built in the order of their declaration, not of this list. The bus is
        // declared first, so the controls can take it from the member; the parameter b is already
        // moved from by then.
        Page (std::shared_ptr<EventAggregator> b, std::shared_ptr<juce::Font> small, std::shared_ptr<juce::Font> large,
              std::shared_ptr<juce::Font> title)
            : bus (std::move (b)), titleFont (std::move (title)),
              lit ("Global", small, bus, [] (TavoTextButton*) {}, true),
              idle ("Menu", small, bus, [] (TavoTextButton*) {}, false),
              hover ("Save", small, bus, [] (TavoTextButton*) {}, false),
              disabled ("Disabled", small, bus, [] (TavoTextButton*) {}, false),
              kinds ("kinds", small, bus, [] {}, [] (int, bool) {}),
              bandSelector ("bands", small, bus, [] {}, [] (int, bool) {}),
              tempo ("tempo", small, bus, -1, nullptr),
              mode ("mode", small, bus, -1, nullptr),
              filterType ("filter", small, bus, -1, nullptr),
              scope ("bigwaveshower", bus, &rings, [this] { return scopePosition; }),
              position ([] { return 0.62f; }),
              preview (bus, &previewLock),
              bands ("bands", bus),
              readout ("parametershower", bus),
              logo ("logo", bus, std::make_shared<ComponentRepaintTimer>(), small, large)
        {
            // No mouse moves over this page, so the states that pointer and clicks would bring
            // about are written straight into the controls.
            lit.toggleState = true;
            hover.isMouseOver = true;
            disabled.setEnabled (false);
            for (auto* button : { &lit, &idle, &hover, &disabled })
                addAndMakeVisible (button);

            kinds.items = { "Amp", "M.Band amp", "Filter", "Pan", "M.Band pan", "LoFi" };
            kinds.numItems = 6;
            kinds.hasToggles = true;
            kinds.toggleStates = { true, true, false, true };
            // Selection and hover sit on different indices, so that one picture shows both states
            // side by side.
            kinds.selectedIndex = 2;
            kinds.hoverIndex = 4;
            addAndMakeVisible (kinds);

            bandSelector.items = { "Low", "Mid", "High" };
            bandSelector.selectedIndex = 1;
            bandSelector.roundBottomCorners = false;
            addAndMakeVisible (bandSelector);

            tempo.setShortTexts ({ "1/4", "1/8", "1/8 T", "1/16", "1/2", "3/4", "1/1" });
            tempo.setLongTexts (tempo.getShortTexts());
            mode.setShortTexts ({ "Host synced", "Note trig. loop", "Note trig. 1 shot", "Free" });
            mode.setLongTexts (mode.getShortTexts());
            mode.value = 0.01;
            mode.rightHot = true;
            filterType.setShortTexts ({ "Transistor ladder", "K 2pole", "Diode ladder", "SVF 2p low pass" });
            filterType.setLongTexts (filterType.getShortTexts());
            // Of the three choices, tempo stays at rest, mode has its right side hot, and this one
            // has its left side hot with the button held down.
            filterType.leftHot = filterType.isMouseDown = true;
            for (auto* c : { &tempo, &mode, &filterType })
                addAndMakeVisible (c);

            const double values[] = { 0.0, 0.25, 0.5, 0.75, 1.0 };
            // Two rows of five knobs run through the same five values, the first row unipolar and
            // the second bipolar. Knob 7, for example, is bipolar and shows values[2], which is
            // 0.5.
            for (int i = 0; i < 10; ++i)
            {
                // The array owns the knob. addAndMakeVisible() only links it into the page and
                // would not delete it.
                auto* knob = knobs.add (new TavoJuceImageKnob());
                knob->isBipolar = i >= 5;
                knob->setValue (values[i % 5], juce::dontSendNotification);
                addAndMakeVisible (knob);
            }

            position.drawGrid = true;
            addAndMakeVisible (position);
            addAndMakeVisible (scope);
            addAndMakeVisible (preview);
            bands.lowSplitHz = 400.0f;
            bands.highSplitHz = 4000.0f;
            bands.onSplitChanged = [] {};
            addAndMakeVisible (bands);
            addAndMakeVisible (readout);
            addAndMakeVisible (logo);

            // This has to come last. setSize() calls resized() at once, and that loops over the
            // knobs made so far, so a knob added later would keep empty bounds and stay out of the
            // pictures.
            setSize (pageWidth, pageHeight);
        }

        void resized() override
        {
            lit.setBounds (20, 20, 90, 24);
            idle.setBounds (120, 20, 90, 24);
            hover.setBounds (220, 20, 90, 24);
            disabled.setBounds (320, 20, 90, 24);
            kinds.setBounds (20, 60, 760, 30);
            bandSelector.setBounds (20, 100, 300, 20);
            tempo.setBounds (340, 104, 120, 13);
            mode.setBounds (480, 104, 140, 13);
            filterType.setBounds (640, 104, 140, 13);

            for (int i = 0; i < knobs.size(); ++i)
            {
                // The first knob of each row is larger than the other four. The column is i % 5
                // and the row i / 5, both 70 apart: knob 7 lands in column 2 of row 1, at (160,
                // 210), with a size of 41.
                const int size = i % 5 == 0 ? 56 : 41;
                knobs[i]->setBounds (20 + (i % 5) * 70, 140 + (i / 5) * 70, size, size);
            }

            // The position display and the oscilloscope share one rectangle. Children are painted
            // in the order they were added, so the scope lies on top and the grid is seen where
            // the scope lets it through.
            position.setBounds (380, 140, 400, 130);
            scope.setBounds (380, 140, 400, 130);
            preview.setBounds (20, 290, 100, 40);
            bands.setBounds (140, 290, 400, 60);
            readout.setBounds (200, 380, 400, 50);
            logo.setBounds (290, 575, 220, 90);
        }

        void paint (juce::Graphics& g) override
        {
            // The cast to a reference throws if another look-and-feel is in force, so a
            // VelquinLookAndFeel has to be set as the default, or on the page, before the page is
            // painted.
            const auto& colours = dynamic_cast<VelquinLookAndFeel&> (getLookAndFeel()).getColorSet();
            g.fillAll (colours.backgroundColour);
            int size = 0;
            const char* data = BinaryData::getNamedResource ("texture_png", size);
            // The image cache keeps the decoded texture, so repeated paints need not decode the
            // PNG each time.
            const auto texture = juce::ImageCache::getFromMemory (data, size);
            g.setTiledImageFill (texture, 0, 0, 0.15f);
            g.fillAll();
            // A radial gradient: its centre is at (266, 223) and its edge passes through (533,
            // 223), which makes the radius 267. It goes from white at an alpha of 32/255 to black
            // at 16/255, and beyond the radius the end colour carries on. The layers build on each
            // other, so plain colour, texture and gradient have to be filled in this order.
            g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x20), (float) (getWidth() / 3),
                                                     (float) (getHeight() / 3), juce::Colours::black.withAlpha ((juce::uint8) 0x10),
                                                     (float) (getWidth() * 2 / 3), (float) (getHeight() / 3), true));
            g.fillAll();
            g.setColour (colours.textColour);
            g.setFont (*titleFont);
            g.drawText (juce::String (colours.colorScheme) + ": " + ColorSet::getSchemeName (colours.colorScheme),
                        20, 440, 760, 30, juce::Justification::centredLeft);
        }

        /** Feeds the oscilloscope a few sweeps of a two-tone signal and leaves the read-out showing. */
        void animate()
        {
            // Each step hands over 1800 new samples per channel. The time t runs on from step to
            // step, so the tones have no jump at the block borders. The decay of the left channel
            // starts afresh every 5400 samples, which is every third step, and falls to about 0.17
            // before it does. Step 12 begins at 21600, a multiple of 5400, so the last block
            // starts at full level.
            for (int step = 1; step <= 12; ++step)
            {
                std::vector<float> left (1800), right (1800);

                for (size_t i = 0; i < left.size(); ++i)
                {
                    const double t = (double) (step * 1800 + (int) i);
                    left[i] = 0.6f * (float) std::sin (t * 0.02) * (float) std::exp (-std::fmod (t, 5400.0) / 3000.0);
                    right[i] = 0.4f * (float) std::sin (t * 0.035 + 1.0);
                }

                rings[0].write (left.data(), (int) left.size());
                rings[1].write (right.data(), (int) right.size());
                // The factor keeps the position below 1: step 6 gives 0.4995 and step 12 gives
                // 0.999, not 1.0, which would be the end of the sweep itself.
                scopePosition = (float) step / 12.0f * 0.999f;
                // The scratch image is thrown away. What matters is that the scope is painted once
                // per step, with the rings and the position as they stand then; one paint at the
                // end would show it only the final state. The scope needs its bounds here, which
                // the constructor has set through setSize().
                juce::Image scratch (juce::Image::ARGB, scope.getWidth(), scope.getHeight(), true);
                juce::Graphics g (scratch);
                scope.paintEntireComponent (g, true);
            }

            readout.showText ("30/70  wet/dry ");
        }

        std::shared_ptr<EventAggregator> bus;
        std::shared_ptr<juce::Font> titleFont;
        TavoTextButton lit, idle, hover, disabled;
        TavoTextMultiButton kinds, bandSelector;
        MultiChoice tempo, mode, filterType;
        juce::OwnedArray<TavoJuceImageKnob> knobs;
        // The rings and the position have to stay declared before the scope, which is given the
        // address of the rings and a function that reads the position. That way they exist before
        // it and are destroyed after it. The same goes for previewLock and preview.
        std::array<ScopeCapture, 2> rings;
        float scopePosition = 0.0f;
        BigWaveShower scope;
        EnvelopePositionShower position;
        std::recursive_mutex previewLock;
        Preview preview;
        MultiBandComponent bands;
        ParameterShower readout;
        LogoComponent logo;
    };

    /** A popup menu as the look-and-feel draws it, with one row shown highlighted. */
    juce::Image paintMenu (const juce::PopupMenu& menu, juce::LookAndFeel& lookAndFeel, int highlightedRow)
    {
        // The item pointers lead into the menu itself, so a row is valid only while the menu lives
        // unchanged.
        struct Row { const juce::PopupMenu::Item* item; int height; };
        std::vector<Row> rows;
        // A first pass measures all rows, as each row is drawn at the full width and the image
        // needs its final size before anything is painted. The width never falls below 120.
        int width = 120, height = 0;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            int w = 0, h = 0;
            lookAndFeel.getIdealPopupMenuItemSize (item.text, item.isSeparator, -1, w, h);
            // A shortcut adds its text width plus a gap of 30, and a submenu adds 20. An item 100
            // wide with a shortcut text of 40 and a submenu thus asks for 190.
            const int shortcut = item.shortcutKeyDescription.isEmpty() ? 0 : lookAndFeel.getPopupMenuFont().getStringWidth (item.shortcutKeyDescription) + 30;
            width = juce::jmax (width, w + shortcut + (item.subMenu != nullptr ? 20 : 0));
            rows.push_back ({ &item, h });
            height += h;
        }

        const int border = lookAndFeel.getPopupMenuBorderSize();
        juce::Image image (juce::Image::ARGB, width + 2 * border, height + 2 * border, true);
        juce::Graphics g (image);
        lookAndFeel.drawPopupMenuBackground (g, image.getWidth(), image.getHeight());
        int y = border;

        for (size_t i = 0; i < rows.size(); ++i)
        {
            // The highlighted row is an index over all rows, separators and section headers
            // included. An index outside the menu, such as -1, highlights nothing, and a section
            // header is drawn the same either way.
            const auto& item = *rows[i].item;
            const juce::Rectangle<int> area (border, y, width, rows[i].height);

            if (item.isSectionHeader)
                lookAndFeel.drawPopupMenuSectionHeader (g, area, item.text);
            else
                lookAndFeel.drawPopupMenuItem (g, area, item.isSeparator, item.isEnabled, (int) i == highlightedRow, item.isTicked,
                                               item.subMenu != nullptr, item.text, item.shortcutKeyDescription, item.image.get(),
                                               item.colour != juce::Colour() ? &item.colour : nullptr);

            y += rows[i].height;
        }

        return image;
    }

    /** The first submenu of a menu, or null. */
    const juce::PopupMenu* firstSubMenu (const juce::PopupMenu& menu, int& row)
    {
        // The row is counted as paintMenu() counts its rows, with separators and headers. If there
        // is no submenu, it ends up as the number of items. The returned submenu still belongs to
        // the menu, which has to outlive the pointer.
        row = 0;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next(); ++row)
            if (it.getItem().subMenu != nullptr)
                return it.getItem().subMenu.get();

        return nullptr;
    }

    // Returns false both when the file cannot be opened and when encoding or writing fails. The
    // folder has to exist already.
    bool writePng (const juce::Image& image, const juce::File& file)
    {
        // A juce::FileOutputStream opens an existing file at its end. Without the deletion, a
        // second run would append its picture behind the old one, and viewers would go on showing
        // the old one.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        return out.openedOk() && png.writeImageToStream (image, out);
    }
}

// Paints in four rounds: the toolkit page, the editor in every scheme, the editor at other sizes,
// and the overlays. The first picture that cannot be written ends the run with 1, and those
// written before it stay in the folder.
int main (int argc, char** argv)
{
    // Has to come first, since components, timers and the message loop need JUCE to be running. As
    // the first local it is also destroyed last, after everything that uses it.
    juce::ScopedJuceInitialiser_GUI juce;
    // A relative name is taken from the working directory, while an absolute path replaces it
    // entirely.
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (argc > 1 ? argv[1] : "gallery");
    folder.createDirectory();

    // The pictures change the colour scheme and size settings: a home of their own keeps the user's.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("contorix-gallery-home", {});
    home.createDirectory();
    // This has to happen before the first processor is made, because settings looked up earlier
    // would come from the user's real home. The final 1 makes it replace a HOME that is already
    // set.
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    int size = 0;
    const char* fontData = BinaryData::getNamedResource ("ComfortaaRegular_ttf", size);
    const auto typeface = juce::Typeface::createSystemTypefaceFor (fontData, (size_t) size);
    const auto font = [&typeface] (float height) { return std::make_shared<juce::Font> (juce::Font (typeface).withHeight (height)); };
    const auto small = font (14.0f), menu = font (18.0f), large = font (100.0f), title = font (21.0f);

    VelquinLookAndFeel lookAndFeel;
    lookAndFeel.setFonts (large, small, menu);
    lookAndFeel.setDefaultSansSerifTypeface (typeface);
    // The default is only pointed to, not owned. The look-and-feel is declared before the page and
    // so outlives it.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    auto bus = std::make_shared<EventAggregator> ("gallery");
    int written = 0;

    {
        Page page (bus, small, large, title);
        // Runs once, before any snapshot, so that all pictures of the page show the same trace and
        // read-out.
        page.animate();

        for (int scheme = 0; scheme < ColorSet::numSchemes; ++scheme)
        {
            // The look changes first and the event follows, so a control that answers the event by
            // fetching its colours finds the new ones.
            lookAndFeel.setColorScheme (scheme);
            bus->sendEvent (colorsChanged, 1, false);

            // The page is drawn anew at each scale rather than shrunk from the large picture. The
            // scale goes into the file name as a percentage, as in "toolkit-scheme3-50.png".
            for (const float scale : { 1.0f, 0.5f })
            {
                const auto image = page.createComponentSnapshot (page.getLocalBounds(), true, scale);
                const auto file = folder.getChildFile ("toolkit-scheme" + juce::String (scheme) + "-"
                                                       + juce::String ((int) (scale * 100)) + ".png");

                if (! writePng (image, file))
                {
                    std::cerr << "cannot write " << file.getFullPathName() << "\n";
                    return 1;
                }

                ++written;
            }
        }
    }

    // Puts JUCE's own default back now that the page is gone, so the editors below do not inherit
    // the look set up for it.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    // Opens the editor as the settings stand and writes one picture per kind, named prefix + kind.
    const auto writeEveryKind = [&] (ContorixAudioProcessor& processor, const juce::String& prefix)
    {
        // The caller owns the editor that createEditor() returns. It is opened afresh on each
        // call, after the caller has stored the settings, and is gone before the processor it
        // belongs to.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        auto* page = dynamic_cast<TheGui*> (dynamic_cast<ContorixAudioProcessorEditor&> (*editor).getPage());

        for (int kind = 0; kind < kNumEffectTypes; ++kind)
        {
            page->selectKind (kind);
            // Timers and posted messages run only while the message loop does. These 250 ms let
            // the page settle after the change of kind before its picture is taken.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (250);
            // Has to follow the loop, so that a text shown during it is replaced before the
            // snapshot.
            page->getParameterShower().showText ({});
            const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
            const auto file = folder.getChildFile (prefix + juce::String (kind) + ".png");

            if (! writePng (image, file))
            {
                std::cerr << "cannot write " << file.getFullPathName() << "\n";
                return false;
            }

            ++written;
        }

        return true;
    };

    // The whole editor, as a host shows it: every kind in every scheme.
    {
        ContorixAudioProcessor processor { makeContorixServices() };
        // prepareToPlay() does not store the rate and block size that getSampleRate() and
        // getBlockSize() report, so they are set separately, and first.
        processor.setRateAndBufferSizeDetails (44100.0, 512);
        processor.prepareToPlay (44100.0, 512);

        for (int scheme = 0; scheme < ColorSet::numSchemes; ++scheme)
        {
            // Stored before the editor is opened, since writeEveryKind() makes a new editor that
            // starts from the settings. The files are then named like "editor-scheme3-kind2.png".
            processor.getProperties()->setValue (PropertyProxy::colorSetKey, scheme);

            if (! writeEveryKind (processor, "editor-scheme" + juce::String (scheme) + "-kind"))
                return 1;
        }
    }

    // Sizes a user picks from the menu, in a light, a dark and the default scheme.
    {
        ContorixAudioProcessor processor { makeContorixServices() };
        processor.setRateAndBufferSizeDetails (44100.0, 512);
        processor.prepareToPlay (44100.0, 512);

        for (const int percent : { 50, 150 })
        {
            for (const int scheme : { 0, 3, 8 })
            {
                processor.getProperties()->setValue (PropertyProxy::colorSetKey, scheme);
                processor.getProperties()->setValue (PropertyProxy::guiSizeKey, percent);

                if (! writeEveryKind (processor, "editor-" + juce::String (percent) + "-scheme" + juce::String (scheme) + "-kind"))
                    return 1;
            }
        }

        // Sets the size back to normal. Otherwise the 150 of the last round could carry over to
        // the processor of the next block, whose overlays are drawn at fixed pixel positions.
        processor.getProperties()->setValue (PropertyProxy::guiSizeKey, 100);
    }

    // What opens over the page: the editor's menu with its Transform list, a knob's menu, a tooltip,
    // a typed value's field and the Filter page's point labels, in a light, a dark and the default scheme.
    {
        ContorixAudioProcessor processor { makeContorixServices() };
        processor.setRateAndBufferSizeDetails (44100.0, 512);
        processor.prepareToPlay (44100.0, 512);

        for (const int scheme : { 0, 3, 5, 8 })
        {
            processor.getProperties()->setValue (PropertyProxy::colorSetKey, scheme);
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
            auto* page = dynamic_cast<TheGui*> (dynamic_cast<ContorixAudioProcessorEditor&> (*editor).getPage());
            page->selectKind (kFilter);
            auto* splineEditor = page->getSplineEditor();
            splineEditor->applyTransform (SplineOscillatorEditor::Transform::invert);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (250);
            page->getParameterShower().showText ({});

            auto* cutoff = page->getKnob (kParamBaseCutoff);
            // The field has to be open while the snapshot is taken. It can be closed straight
            // afterwards, as the image keeps it.
            cutoff->showValueField();
            auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
            cutoff->closeValueField (false);

            auto& pageLook = editor->getLookAndFeel();
            // Popup menus and tooltips normally open in windows of their own, which a snapshot of
            // the editor does not contain. They are therefore painted onto the finished picture.
            juce::Graphics g (image);
            const auto editorMenu = splineEditor->createEditorMenu();
            const auto menuImage = paintMenu (editorMenu, pageLook, 0);
            g.drawImageAt (menuImage, 300, 70);
            int subRow = 0;

            if (const auto* transforms = firstSubMenu (editorMenu, subRow))
            {
                // Finds the top of the row that opens the submenu by adding up the same heights
                // paintMenu() used, starting below the border. With a border of 2, rows of 20 and
                // subRow 3, rowTop is 62 and the submenu is drawn at y 132. If the two ways of
                // measuring differed, the list would open beside the wrong row.
                int rowTop = pageLook.getPopupMenuBorderSize(), row = 0;

                for (juce::PopupMenu::MenuItemIterator it (editorMenu); it.next() && row < subRow; ++row)
                {
                    int w = 0, h = 0;
                    pageLook.getIdealPopupMenuItemSize (it.getItem().text, it.getItem().isSeparator, -1, w, h);
                    rowTop += h;
                }

                // The submenu overlaps the right edge of its parent by 4 pixels, and its second
                // row is the highlighted one.
                g.drawImageAt (paintMenu (*transforms, pageLook, 1), 300 + menuImage.getWidth() - 4, 70 + rowTop);
            }

            auto* drive = page->getKnob (kParamDrive);
            g.drawImageAt (paintMenu (drive->createMenu(), pageLook, 0), drive->getRight() - 10, drive->getBottom() - 10);

            const auto tip = GuiPage::parameterTooltip (kParamResonance);
            // The bounds of the picture take the place of a display's area here, so the tooltip is
            // positioned relative to the picture.
            const auto tipArea = dynamic_cast<juce::TooltipWindow::LookAndFeelMethods&> (pageLook)
                                     .getTooltipBounds (tip, { 180, 600 }, image.getBounds());
            {
                juce::Graphics::ScopedSaveState state (g);
                // drawTooltip() gets only a width and a height and paints from (0, 0), so the
                // origin is moved to the tooltip's corner. The saved state undoes the move at the
                // end of the block.
                g.setOrigin (tipArea.getPosition());
                dynamic_cast<juce::TooltipWindow::LookAndFeelMethods&> (pageLook).drawTooltip (g, tip, tipArea.getWidth(), tipArea.getHeight());
            }

            const auto file = folder.getChildFile ("overlays-scheme" + juce::String (scheme) + ".png");

            if (! writePng (image, file))
            {
                std::cerr << "cannot write " << file.getFullPathName() << "\n";
                return 1;
            }

            ++written;
        }
    }

    std::cout << "wrote " << written << " pictures to " << folder.getFullPathName() << "\n";
    // Comes after the blocks above have destroyed their editors and processors, which may still
    // use the settings in this folder while they live.
    home.deleteRecursively();
    return 0;
}
