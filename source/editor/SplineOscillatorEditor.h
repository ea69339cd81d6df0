#pragma once

#include "editor/SquareMarking.h"
#include "spline/ShapeHistory.h"
#include "spline/SplineEdits.h"
#include "toolkit/Colorable.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/**
    The component in which the user draws an envelope: points with linear, quadratic or cubic
    segments that can be dragged, inserted and deleted with a double-click, selected with a rubber
    band and moved or scaled together, deleted with Backspace or Delete, snapped to a grid, and
    replaced by dropping a shape on it.

    The spline itself is a SplinePointList in normalised coordinates: the component converts the
    mouse's pixels into them, makes every change through SplineEdits, and writes the list back into
    the spline parameter block, which tells the owner (the envelope is rendered again).

    Message thread only.
*/
class SplineOscillatorEditor : public juce::Component,
                               public juce::DragAndDropTarget,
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
        undoId = 2006,
        redoId = 2007,
        copyShapeId = 2008,
        pasteShapeId = 2009,
        invertId = 2100,
        reverseId = 2101,
        shiftRightId = 2102,
        doubleId = 2103,
        flattenId = 2104,
        firstQuickLoadId = 3000
    };

    /** The transforms of the editor menu, in menu order. */
    enum class Transform
    {
        invert,
        reverse,
        shiftRight,
        doubleCycles,
        flatten
    };

    /** Hit distances of a point and of a control point, in pixels. */
    static constexpr int pointHitDistance = 5, controlHitDistance = 4;

    /** A coordinate of a point, by the point's id: which 0 the point, 1 control 1, 2 control 2. */
    struct Coordinate
    {
        int id = 0; ///< 0: none
        int which = 0;

        bool isSet() const noexcept { return id != 0; }
        bool operator== (const Coordinate& other) const noexcept { return id == other.id && which == other.which; }
    };

    SplineOscillatorEditor (const juce::String& name, std::shared_ptr<EventAggregator> aggregator, const ColorSet* colours,
                            double* block, std::shared_ptr<ComponentRepaintTimer> repaintTimer);
    ~SplineOscillatorEditor() override;

    /** Builds the point list from the block (or the default shape) and writes it back. */
    void init();

    /** Builds the point list again from the block, which its owner has replaced (an undo, a paste),
        and drops the selection. The block is taken as it is: the next edit's step starts from it. */
    void reload();

    /** Applies a transform to the whole spline as one edit; refused ones say why through onMessage. */
    void applyTransform (Transform transform);

    /** Selects every point and control. */
    void selectAll();

    /** Moves the selection (or, without one, the coordinate clicked last) by whole grid steps, or by
        pixels when fine; a move that would leave the area or pass a neighbour is ignored. Presses in
        quick succession are one step of the history. */
    void nudge (int stepsRight, int stepsDown, bool fine);

    /** Whether init has run. */
    bool isInitialised() const noexcept { return initialised; }

    /** The spline being edited (empty before init). */
    const SplinePointList& getPoints() const noexcept { return points; }

    /** A point's coordinate in this editor's pixels. */
    juce::Point<double> toPixels (const SplineOscillatorPoint& point, int which = 0) const noexcept;

    /** The current selection, or null. */
    std::shared_ptr<SquareMarking> getSelection() const;

    /** Grid lock: x snaps to 1/32 of the width, y to 1/16 of the height. The page sets it from the
        settings; the menu toggles it and tells onGridLockChanged. */
    void setGridLocked (bool locked) noexcept { grid.locked = locked; }
    bool isGridLocked() const noexcept { return grid.locked; }

    /** Where new points' random coordinates come from (by default the C library's rand()). */
    void setRandomSource (SplineRandom source) { random = std::move (source); }

    /** A label for a normalised height (0 top, 1 bottom) drawn beside each point. */
    std::function<juce::String (double)> valueLabel;

    std::function<void (double*)> onSplineChanged;

    /** Told each time the editor paints itself (not for a reflection's snapshot): whatever mirrors
        it (the page's margins) follows its look, the hover tint and highlights included. */
    std::function<void()> onPainted;

    /** Told of every finished edit (a whole drag, a key press, a menu choice) with its name and the
        block before and after it (kSplineBlockSize values each); join asks for it to become one step
        with the previous one of the same name. */
    std::function<void (const juce::String& name, const double* before, const double* after, bool join)> onEdit;

    /** The history of the band shown, for the menu's undo and redo entries (null: none). */
    ShapeHistory* history = nullptr;

    /** Undo (false) or redo (true), copy and paste of the shape: the owner's, as they act beyond
        this editor. */
    std::function<void (bool redo)> onUndoRedo;
    std::function<void()> onCopyShape, onPasteShape;

    /** Shows a line in the owner's read-out (why a transform was refused). */
    std::function<void (const juce::String&)> onMessage;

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

    /** Runs the hit test at a position (pixels) and notes the coordinate under the mouse; returns
        the index of its point, or -1. */
    int updateStates (int mx, int my);

    /** The coordinate under the mouse as of the last hit test. */
    Coordinate getHovered() const noexcept { return hovered; }

    /** The menus as built for a right click on the point at index (its coordinate under the mouse)
        or on empty space; and the handling of a chosen item. */
    juce::PopupMenu createPointMenu (int index);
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

    /** Writes the list into the block, tells the owner (when visible and enabled) and repaints. */
    void writeBack();

    /** Ends an edit: when the block differs from the one the last edit left, onEdit hears of it by
        name (joined with the previous step when join). */
    void commitEdit (const juce::String& name, bool join = false);

    /** The name of the edit a press on coordinate which has made, once released. */
    static juce::String dragName (int which);

    /** Adds the curve from the point's predecessor to the point at index. */
    /** Where a point is drawn: its place, the height its segment ends at, its two controls. */
    struct PointPixels
    {
        float x, y, endY;
        juce::Point<float> control1, control2;
    };

    PointPixels pixelsOf (int index) const;

    void appendSegment (juce::Path& path, int index) const;
    /** Draws the point's control lines, its control handles and the point itself. */
    void drawHandles (juce::Graphics&, int index, juce::Colour colour) const;
    void drawModulationBars (juce::Graphics&);
    void discardSelection();
    void showMenu (juce::PopupMenu menu);
    bool grabModulationBar (int mx, int my);
    void dragModulationBar (int mx, int my);
    void sendRepaintRequest();

    /** A pixel position in normalised coordinates. */
    double toX (double pixels) const noexcept { return pixels / (double) juce::jmax (1, getWidth()); }
    double toY (double pixels) const noexcept { return pixels / (double) juce::jmax (1, getHeight()); }

    std::shared_ptr<EventAggregator> aggregator;
    const ColorSet* colours;
    double* block;
    std::shared_ptr<ComponentRepaintTimer> repaintTimer;
    SplinePointList points;
    SplineGrid grid;
    SplineRandom random;
    std::shared_ptr<SquareMarking> selection; // guarded by getSquareMarkingLock()
    bool initialised = false;
    bool mouseInside = false;
    bool dragOver = false;
    bool blinkPhase = false;
    juce::int64 lastBlinkTime = juce::Time::currentTimeMillis();

    // The coordinate under the mouse, and the one the last press took hold of.
    Coordinate hovered, grabbed;

    // The write-back a second after an edit (again half a second after further edits).
    bool writeBackAgain = false;

    // The block as the last finished edit (or init, or reload) left it: the next step starts here.
    ShapeHistory::Block committed {};

    // When the last nudge was committed, so that quick presses join one step.
    juce::uint32 lastNudgeTime = 0;

    // The target of an open menu.
    Coordinate menuTarget;
    juce::StringArray menuPaths;

    // A grabbed modulation bar: the point and the group (id 0 for none).
    Coordinate bar;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SplineOscillatorEditor)
};
