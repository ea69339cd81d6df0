/*
 * Renders each shape's envelope once, with a throwaway oscillator, and shows the results as a
 * scrolling strip. The strip owns the previews and its row component merely parents them, so an
 * entry's index in the list fixes its place on the row. Mouse events on a preview become calls of
 * the load and delete functions it copied from the strip when it was built, or a drag that carries
 * the preview itself. The strip's callbacks therefore have to be set before a rebuild.
 */
#include "PresetPreviews.h"

#include "spline/InitShapes.h"
#include "spline/ShapeStorage.h"
#include "spline/SparseXml.h"
#include "spline/SplineOscillator.h"

#include <cmath>

PresetWaveShower::PresetWaveShower (const std::string& pathToShow, std::shared_ptr<EventAggregator> aggregatorToUse,
                                    std::recursive_mutex* drawingLock, std::function<void (const std::string&)> loadToUse,
                                    std::function<void (const std::string&)> removeToUse)
    : SmallWaveShower (juce::String (pathToShow), std::move (aggregatorToUse), drawingLock),
      path (pathToShow),
      load (std::move (loadToUse)),
      remove (std::move (removeToUse))
{
    debugName = "SmallWaveShower" + pathToShow;
    // Samples are written in renderShape alone, so the drawn picture can be cached and reused
    // while the strip scrolls.
    setBufferedToImage (true);
}

bool PresetWaveShower::isBuiltIn() const
{
    return hasInitShape (juce::String (path));
}

std::string PresetWaveShower::getPrintableName() const
{
    const juce::String text (path);

    if (isBuiltIn())
        return text.fromLastOccurrenceOf ("init:", false, false).toStdString();

    const auto name = text.fromLastOccurrenceOf ("/", false, false);

    // The cut is made at the extension's last occurrence, so dots or an earlier match inside the
    // name survive.
    if (name.contains (ShapeStorage::fileExtension))
        return name.upToLastOccurrenceOf (ShapeStorage::fileExtension, false, false).toStdString();

    return name.toStdString();
}

bool PresetWaveShower::renderShape()
{
    std::array<double, kSplineBlockSize> block {};

    // A file that holds no shape (or that the screening reader refuses) leaves an empty place.
    if (! ShapeStorage::loadShapeFromPath (juce::String (path), block.data()))
    {
        hasPicture = false;
        return false;
    }

    std::array<Osc4Data, kNumSplineSlots> records {};
    updateOsc4DataFromParams (records.data(), block.data());
    SplineOscillator oscillator (records.data());
    oscillator.reset();
    oscillator.calculateFullEnvelope (numSamples, samples.data());

    hasPicture = true;

    // One NaN among the 80 samples discards the whole picture: getSoundPointer then gives null and
    // rebuild leaves the place empty.
    for (const float value : samples)
        if (std::isnan (value))
            hasPicture = false;

    return hasPicture;
}

juce::PopupMenu PresetWaveShower::createMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    menu.addSectionHeader (getPrintableName());
    menu.addItem (1, "load");
    menu.addItem (2, "delete", ! isBuiltIn());
    return menu;
}

void PresetWaveShower::handleMenuResult (int result)
{
    // A dismissed menu gives 0 and matches neither branch. The built-in test is repeated so that a
    // direct call with 2 removes nothing either.
    if (result == 1 && load)
        load (path);
    else if (result == 2 && remove && ! isBuiltIn())
        remove (path);
}

void PresetWaveShower::mouseDown (const juce::MouseEvent& e)
{
    dragStarted = false;

    if (e.getNumberOfClicks() >= 2 && load)
    {
        // Loading may rebuild the page around this preview: nothing of it is touched afterwards.
        auto loadShape = load;
        // Both are local copies, since destroying the preview would destroy the two members in the
        // middle of the call.
        const auto shape = path;
        loadShape (shape);
        return;
    }

    if (e.mods.isRightButtonDown() || e.mods.isAnyModifierKeyDown())
    {
        // The menu answers later, and a rebuild may have destroyed this preview by then.
        juce::Component::SafePointer<PresetWaveShower> preview (this);
        createMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(), [preview] (int result)
        {
            if (preview != nullptr)
                preview->handleMenuResult (result);
        });
    }
}

void PresetWaveShower::mouseDrag (const juce::MouseEvent& e)
{
    if (! isEnabled() || ! e.mouseWasDraggedSinceMouseDown() || dragStarted)
        return;

    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
    {
        dragStarted = true;
        // The description is empty, so a drop target learns the shape from the source component.
        container->startDragging ({}, this);
    }
}

//==================================================================================================
PresetPreviewsComponent::PresetPreviewsComponent (const juce::String& name, std::shared_ptr<EventAggregator> aggregatorToUse)
    : juce::Viewport (name + "viewport"),
      aggregator (aggregatorToUse),
      row (name, std::move (aggregatorToUse))
{
    setViewedComponent (&row, false);
    setScrollBarsShown (false, true);
    setScrollBarThickness (8);
}

PresetPreviewsComponent::~PresetPreviewsComponent()
{
    // The previews leave the row while it still exists; then the viewport lets go of the row, a
    // member it does not own.
    previews.clear();
    setViewedComponent (nullptr, false);
}

void PresetPreviewsComponent::rebuild (const juce::StringArray& shapeFiles)
{
    row.setBounds (0, 0, getWidth(), getHeight());
    {
        const std::lock_guard<std::recursive_mutex> lock (drawingLock);
        previews.clear();
    }

    std::vector<std::string> entries;

    for (const auto* key : initShapes)
        entries.push_back (std::string ("init:") + key);

    for (const auto& file : shapeFiles)
        entries.push_back (file.toStdString());

    // The scroll bar shows once the row is wider than the strip; the previews end above it.
    const bool scrolls = spacing * (int) entries.size() > getWidth();
    // In a strip 680 wide and 68 high, 7 entries need 630 pixels and fit; 8 need 720, so the bar
    // takes 8 pixels and the previews get 60.
    const int rowHeight = juce::jmax (1, getHeight() - (scrolls ? getScrollBarThickness() : 0));

    for (size_t i = 0; i < entries.size(); ++i)
    {
        auto preview = std::make_unique<PresetWaveShower> (entries[i], aggregator, &drawingLock, onLoad, onDelete);
        const bool shown = preview->renderShape();

        if (! shown)
        {
            // The null keeps list index and position in step: entry 3 stands at x 270 even when
            // entry 2 gave no picture.
            previews.push_back (nullptr); // an empty place in the strip
            continue;
        }

        row.addAndMakeVisible (*preview);
        preview->setBounds ((int) i * spacing, 0, previewWidth, rowHeight);
        previews.push_back (std::move (preview));
    }

    row.setSize (spacing * (int) entries.size(), rowHeight);
}
