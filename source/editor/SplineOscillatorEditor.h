#pragma once

#include "editor/SplineOscillatorPoint.h"
#include "editor/SquareMarking.h"
#include "toolkit/Colorable.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/**
    The component in which the user draws an envelope: points with linear, quadratic or cubic
    segments that can be dragged, inserted and deleted with a double-click, selected with a rubber
    band and moved or scaled together, deleted with Backspace or Delete, snapped to a grid, and
    replaced by dropping a shape on it. Every edit goes through the point operations and is written
    back into the spline parameter block, which tells the owner (the envelope is rendered again).

    Message thread only.
*/
class SplineOscillatorEditor : public juce::Component,
                               public juce::DragAndDropTarget,
                               public SplineListOwner,
                               private juce::Timer
{
public:
    /** Texts of the point and editor menus, by item id. */
    enum MenuIds
    {
        deleteId = 4,
        addLinearId = 1000,
        addQuadraticId = 1001,
        addCubicId = 1002,
        saveShapeId = 2003,
        loadShapeId = 2004,
        gridLockId = 2005,
        firstQuickLoadId = 3000
    };

    /** Hit distances of a point and of a control point, in pixels. */
    static constexpr int pointHitDistance = 5, controlHitDistance = 4;

    SplineOscillatorEditor (const juce::String& name, std::shared_ptr<EventAggregator> aggregator, const ColorSet* colours,
                            double* block, std::shared_ptr<ComponentRepaintTimer> repaintTimer);
    ~SplineOscillatorEditor() override;

    /** Builds the point list from the block (or the default shape) once the editor has its size. */
    void init();

    /** Whether init has run. */
    bool isInitialised() const noexcept { return initialised; }

    /** The list's first point (null before init). */
    SplineOscillatorPoint* getFirstPoint() const noexcept { return firstPoint.get(); }

    /** The current selection, or null. */
    std::shared_ptr<SquareMarking> getSelection() const;

    /** A label for a normalised height (0 top, 1 bottom) drawn beside each point. */
    std::function<juce::String (double)> valueLabel;

    std::function<void (double*)> onSplineChanged;
    std::function<void()> onSaveShape, onLoadShape;
    std::function<juce::StringArray()> quickLoadPaths;
    std::function<void (const juce::String&)> onLoadShapeFromPath;
    std::function<void (bool)> onGridLockChanged;

    /** The label texts of the kinds that have them (normalised height a, 0 at the top). The
        filter's is the cutoff that plays: the envelope's value plus the base cutoff (0 to 1), held
        at the top of the range. */
    static juce::String filterLabel (double a, double baseCutoff = 0.0);
    static juce::String panLabel (double a);

    /** The menu text of a quick-load path: its file name without the last ".contorixshape" and what follows. */
    static juce::String quickLoadName (const juce::String& path);

    // SplineListOwner
    void notifySplineChanged (double* block) override;
    void repaintSpline() override { repaint(); }

    /** Runs the hit test at a position and sets the points' hover flags; returns the hit point. */
    SplineOscillatorPoint* updateStates (int mx, int my);

    /** The menus as built for a right click on a point (which: 0 point, 1 control 1, 2 control 2) or
        on empty space; and the handling of a chosen item. */
    juce::PopupMenu createPointMenu (SplineOscillatorPoint* target);
    juce::PopupMenu createEditorMenu();
    void handleMenuResult (int result);

    /** Schedules the write-back of the points into the block a second later (again after every
        further edit). */
    void scheduleDeferredWriteBack();

    void paint (juce::Graphics&) override;
    void resized() override {}
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    /** Whether a drag source's component name is a shape this editor takes. */
    static bool isShapeName (const juce::String& name);

    bool isMouseInside() const noexcept { return mouseInside; }
    bool isDragOver() const noexcept { return dragOver; }

private:
    void timerCallback() override;
    /** Adds the curve from the point's predecessor to the point. */
    static void appendSegment (juce::Path& path, const SplineOscillatorPoint& point);
    /** Draws the point's control lines, its control handles and the point itself. */
    static void drawHandles (juce::Graphics&, const SplineOscillatorPoint& point, juce::Colour colour);
    void drawModulationBars (juce::Graphics&);
    void clearGrabbedFlags();
    void discardSelection();
    void showMenu (juce::PopupMenu menu);
    bool grabModulationBar (int mx, int my);
    void dragModulationBar (int mx, int my);
    void insertPointByDoubleClick (double mx, double my);
    void sendRepaintRequest();

    std::shared_ptr<EventAggregator> aggregator;
    const ColorSet* colours;
    double* block;
    std::shared_ptr<ComponentRepaintTimer> repaintTimer;
    std::unique_ptr<SplineOscillatorPoint> firstPoint;
    std::shared_ptr<SquareMarking> selection; // guarded by getSquareMarkingLock()
    bool initialised = false;
    bool mouseInside = false;
    bool dragOver = false;
    bool blinkPhase = false;
    juce::int64 lastBlinkTime = juce::Time::currentTimeMillis();

    // The write-back a second after an edit (again half a second after further edits).
    bool writeBackAgain = false;

    // The target of an open menu.
    SplineOscillatorPoint* menuTarget = nullptr;
    int menuWhich = 0;
    juce::StringArray menuPaths;

    // A grabbed modulation bar: the point and the group (-1 for none).
    SplineOscillatorPoint* barPoint = nullptr;
    int barGroup = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SplineOscillatorEditor)
};
