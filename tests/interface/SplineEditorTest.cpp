/*
 * Drives the spline editor through mouse events, key presses and menu results, then compares its
 * points in pixels with the block of doubles it writes to. A fixture owns the block and lends it
 * to the editor, so every test opens a shape before it acts; coordinates in the block are
 * fractions of the 680 x 350 area, with y growing downwards. Menus are not shown: a test sets what
 * is under the mouse, builds the menu and passes an item's id to the handler. A second fixture
 * adds an undo history that receives finished edits and copies a step's block back before the
 * editor reloads.
 */
#include "GuiTestHelpers.h"
#include "SplineBlockRows.h"

#include "editor/SplineOscillatorEditor.h"
#include "spline/ShapeHistory.h"
#include "spline/ShapeStorage.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

namespace
{
    using namespace splinerows;
    using T = SplinePointType;

    /** A point of the editor's spline, in the editor's pixels. */
    struct PixelPoint
    {
        T type;
        double x, y, control1X, control1Y, control2X, control2Y;
        // The control fields are filled in for every type, so ask this before reading control 1 of
        // a point that may be linear.
        bool usesControl1() const noexcept { return type == T::Quadratic || type == T::Cubic; }
    };

    // Returns a copy taken at this moment; after an edit it has to be called again. The second
    // argument of toPixels picks control 1 or 2 instead of the point itself.
    std::vector<PixelPoint> pointsOf (const SplineOscillatorEditor& editor)
    {
        std::vector<PixelPoint> points;

        for (const auto& p : editor.getPoints().points)
        {
            const auto at = editor.toPixels (p), c1 = editor.toPixels (p, 1), c2 = editor.toPixels (p, 2);
            points.push_back ({ p.type, at.x, at.y, c1.x, c1.y, c2.x, c2.y });
        }

        return points;
    }

    /** An editor 680 x 350 over a block of its own, initialised and visible. */
    struct EditorFixture : ::testing::Test
    {
        // May be called several times in a test; each call makes a fresh editor, so settings and
        // callbacks given to the old one are gone. The size and the callback are in place before
        // init(), and the change counter is not reset, so a test that counts changes takes its own
        // starting value.
        void open (const Block& shape)
        {
            // A copy, so that edits never reach the shared constant shapes. The editor gets a
            // pointer to this copy and writes into it.
            block = shape;
            editor = std::make_unique<SplineOscillatorEditor> ("spline editor", bus, &colours, block.data(), timer);
            editor->setBounds (0, 0, 680, 350);
            editor->setVisible (true);
            editor->onSplineChanged = [this] (double*) { ++changes; };
            editor->init();
        }

        // Press and release in the same spot, without a move before them or a drag between.
        void click (double x, double y, juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
        {
            editor->mouseDown (mouseEventAt (*editor, (float) x, (float) y, mods));
            editor->mouseUp (mouseEventAt (*editor, (float) x, (float) y, mods));
        }

        // Sends the double-click alone, without the presses and releases that come with it from a
        // real mouse.
        void doubleClick (double x, double y)
        {
            editor->mouseDoubleClick (mouseEventAt (*editor, (float) x, (float) y, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 2));
        }

        // The move comes first so that the editor knows what is under the mouse before the press.
        // The way to the target is a single jump, so limits must hold for a large step too. The
        // last argument of the later events is the place where the button went down.
        void drag (double fromX, double fromY, double toX, double toY)
        {
            const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
            editor->mouseMove (mouseEventAt (*editor, (float) fromX, (float) fromY, {}));
            editor->mouseDown (mouseEventAt (*editor, (float) fromX, (float) fromY, left));
            editor->mouseDrag (mouseEventAt (*editor, (float) toX, (float) toY, left, 1, { (float) fromX, (float) fromY }));
            editor->mouseUp (mouseEventAt (*editor, (float) toX, (float) toY, left, 1, { (float) fromX, (float) fromY }));
        }

        std::shared_ptr<EventAggregator> bus = std::make_shared<EventAggregator> ("editor");
        std::shared_ptr<ComponentRepaintTimer> timer = std::make_shared<ComponentRepaintTimer>();
        ColorSet colours = ColorSet::forScheme (8);
        Block block {};
        // Declared after the block, the colours, the timer and the bus, so it is destroyed before
        // the things it points to.
        std::unique_ptr<SplineOscillatorEditor> editor;
        int changes = 0;
    };

    // start (0, 175), linear (340, 105), cubic end with controls at (476, 35) and (544, 315).
    const Block threePoints = makeBlock ({ { T::Start, 0.0, 0.5 }, { T::Linear, 0.5, 0.3 },
                                           { T::Cubic, 1.0, 0.5, 0.7, 0.1, 0.8, 0.9 } });
}

TEST_F (EditorFixture, DraggingAPointWritesTheBlockAndTellsTheOwner)
{
    open (threePoints);
    // Taken after opening, since the callback is already set while the editor initialises.
    const int before = changes;
    drag (340, 105, 300, 200);

    EXPECT_DOUBLE_EQ (pointsOf (*editor)[1].x, 300.0);
    EXPECT_DOUBLE_EQ (pointsOf (*editor)[1].y, 200.0);
    // The block holds fractions of the width and height, not pixels: 300 of 680 and 200 of 350.
    EXPECT_DOUBLE_EQ (field (block, 1, kFieldX), 300.0 / 680.0);
    EXPECT_DOUBLE_EQ (field (block, 1, kFieldY), 200.0 / 350.0);
    EXPECT_GT (changes, before);

    // Beyond its neighbour it stays where it was last accepted; the end moves only up and down,
    // taking the start with it.
    drag (300, 200, 500, 200);
    EXPECT_DOUBLE_EQ (pointsOf (*editor)[1].x, 300.0);
    // The drag asks for x = 600 as well, but only the height of 60 is taken over.
    drag (680, 175, 600, 60);
    EXPECT_EQ (pointsOf (*editor).back().x, 680.0);
    EXPECT_DOUBLE_EQ (pointsOf (*editor).back().y, 60.0);
    EXPECT_DOUBLE_EQ (pointsOf (*editor).front().y, 60.0);
}

TEST_F (EditorFixture, DoubleClicksTurnALineIntoACurveAndInsertPoints)
{
    open (threePoints);

    // On the linear segment: a control point at the mouse (quadratic), then, right of it, cubic.
    doubleClick (100, 300);
    // x = 100 lies between the start at 0 and the second point at 340, so the segment that ends in
    // point 1 is the one that changes.
    EXPECT_EQ (pointsOf (*editor)[1].type, T::Quadratic);
    EXPECT_DOUBLE_EQ (pointsOf (*editor)[1].control1X, 100.0);
    EXPECT_DOUBLE_EQ (pointsOf (*editor)[1].control1Y, 300.0);

    doubleClick (200, 20);
    EXPECT_EQ (pointsOf (*editor)[1].type, T::Cubic);
    EXPECT_DOUBLE_EQ (pointsOf (*editor)[1].control2X, 200.0);
    // Both double-clicks changed the type of an existing point, so the count is still three.
    EXPECT_EQ (pointsOf (*editor).size(), 3u);

    // Left of the start point: nothing.
    doubleClick (-5, 100);
    EXPECT_EQ (pointsOf (*editor).size(), 3u);

    // Double-clicking the middle point deletes it (a cubic before a cubic becomes quadratic at its control 2).
    doubleClick (340, 105);
    EXPECT_EQ (pointsOf (*editor)[1].type, T::Quadratic);
}

TEST_F (EditorFixture, SplittingACubicAtItsSecondControlWithTheMouse)
{
    // "sidechain_long": its fourth point is a cubic at (364, 11) with controls at (298, 250) and
    // (308, 21). The edit itself is tested with the spline edits; here the double-click finds the
    // control, converts the pixels and writes the result.
    for (const bool grid : { false, true })
    {
        // Names the pass in any failure message, as both passes run the same checks.
        SCOPED_TRACE (grid ? "grid lock" : "no grid");
        Block shape {};
        ASSERT_TRUE (ShapeStorage::loadShapeFromPath ("init:sidechain_long", shape.data()));
        open (shape);
        // Set on each pass after opening, because the lock belongs to the editor that open() has
        // just made.
        editor->setGridLocked (grid);
        const auto before = pointsOf (*editor).size();

        doubleClick (308, 21);

        const auto points = pointsOf (*editor);
        // Stops here if the split did not happen, before points[3] is read.
        ASSERT_EQ (points.size(), before + 1);
        EXPECT_EQ (points[3].type, T::Quadratic);
        // With the lock on, x goes to the nearest of 32 grid columns. One column is 680 / 32 =
        // 21.25 px wide, and 308 / 21.25 is about 14.5, just below the half, so column 14 is
        // taken: 14 x 21.25 = 297.5.
        EXPECT_NEAR (points[3].x, grid ? 297.5 : 308.0, 1.0e-9);
        EXPECT_EQ (decodeSplineInteger (field (block, 3, kFieldPointType)), toInt (T::Quadratic)) << "written at once";

        // Snapping may move a point, so the order is checked again: x must grow strictly from
        // point to point, and a first control must lie strictly between its two ends. The loop
        // starts at 1 because the start point has nothing before it.
        for (size_t i = 1; i < points.size(); ++i)
        {
            EXPECT_LT (points[i - 1].x, points[i].x) << i;

            if (points[i].usesControl1())
            {
                EXPECT_GT (points[i].control1X, points[i - 1].x) << i;
                EXPECT_LT (points[i].control1X, points[i].x) << i;
            }
        }
    }
}

TEST_F (EditorFixture, NoSeventeenthPoint)
{
    // Only slot 0 comes from makeBlock. The other 15 are written straight into the block, at x =
    // slot / 15, so that the last one lands exactly on 1.0 and all 16 slots are in use.
    Block full = makeBlock ({ { T::Start, 0.0, 0.5 } });

    for (int slot = 1; slot < 16; ++slot)
    {
        field (full, slot, kFieldX) = slot / 15.0;
        field (full, slot, kFieldY) = 0.5;
        field (full, slot, kFieldPointType) = 0.01;
    }

    open (full);
    ASSERT_EQ (editor->getPoints().size(), 16);
    // x = 20 lies inside the first segment, which ends at 680 / 15, about 45 px, and y = 300 is
    // well away from the flat line at 175.
    doubleClick (20, 300);
    EXPECT_EQ (editor->getPoints().size(), 16) << "a double-click on empty space adds nothing";

    // The point menu offers no "Add" items.
    const auto second = pointsOf (*editor)[1];
    // Tells the editor what is under the mouse; the menu is built from that.
    editor->updateStates ((int) second.x, (int) second.y);
    const auto menu = editor->createPointMenu (1);
    juce::PopupMenu::MenuItemIterator it (menu);
    std::vector<int> ids;
    while (it.next())
        ids.push_back (it.getItem().itemID);
    // Ids of 0, which separators have, are not filtered out here, so the menu must hold Delete and
    // nothing else at all.
    EXPECT_EQ (ids, (std::vector<int> { SplineOscillatorEditor::deleteId }));
}

TEST_F (EditorFixture, PointMenusOfferWhatThePointAllows)
{
    open (threePoints);

    // The position is set before the menu is built, because the same index gives different items
    // on the point and on one of its controls. Separators have the id 0 and are skipped.
    const auto itemsFor = [this] (int index, int x, int y)
    {
        editor->updateStates (x, y);
        std::vector<int> ids;
        const auto menu = editor->createPointMenu (index);
        juce::PopupMenu::MenuItemIterator it (menu);
        while (it.next())
            if (it.getItem().itemID != 0)
                ids.push_back (it.getItem().itemID);
        return ids;
    };

    const std::vector<int> adds { SplineOscillatorEditor::addLinearId, SplineOscillatorEditor::addQuadraticId,
                                  SplineOscillatorEditor::addCubicId };
    EXPECT_EQ (itemsFor (0, 0, 175), adds) << "the start point: no Delete";
    EXPECT_TRUE (itemsFor (2, 680, 175).empty()) << "the end point itself: nothing";
    EXPECT_EQ (itemsFor (2, 476, 35), (std::vector<int> { SplineOscillatorEditor::deleteId })) << "a control of the end point";

    // Choosing Delete on that control removes it: the end becomes quadratic.
    editor->handleMenuResult (SplineOscillatorEditor::deleteId);
    // The handler works on the menu built last, which was the one for control 1 of the end point.
    // With one control left, the cubic turns quadratic.
    EXPECT_EQ (pointsOf (*editor)[2].type, T::Quadratic);

    // "Add Cubic after" on the start point inserts a point between it and the old second point.
    editor->updateStates (0, 175);
    editor->createPointMenu (0);
    editor->handleMenuResult (SplineOscillatorEditor::addCubicId);
    const auto after = pointsOf (*editor);
    ASSERT_EQ (after.size(), 4u);
    EXPECT_EQ (after[1].type, T::Cubic);
    // The new point must lie strictly between its neighbours, with its two controls in order from
    // left to right.
    EXPECT_GT (after[1].x, 0.0);
    EXPECT_LT (after[1].x, after[2].x);
    EXPECT_LT (after[1].control1X, after[1].control2X);
}

TEST_F (EditorFixture, GridLockFromTheMenuIsStoredEachTime)
{
    open (threePoints);
    std::vector<bool> stored;
    // Collects every call, so a toggle that is reported twice or not at all shows up as a wrong
    // list.
    editor->onGridLockChanged = [&] (bool on) { stored.push_back (on); };

    editor->createEditorMenu();
    editor->handleMenuResult (SplineOscillatorEditor::gridLockId);
    EXPECT_TRUE (editor->isGridLocked());
    editor->handleMenuResult (SplineOscillatorEditor::gridLockId);
    EXPECT_FALSE (editor->isGridLocked());
    // The owner is given the new state, on and then off, and not just word that something was
    // toggled.
    EXPECT_EQ (stored, (std::vector<bool> { true, false }));
}

// The folder goes, and so does everything from the last ".contorixshape" on. That is why a doubled
// extension loses one copy, while "x.contorixshape.bak" loses both endings and becomes "x". A name
// without the extension is kept whole.
TEST (SplineEditorMenus, QuickLoadNamesDropTheLastExtensionOnly)
{
    struct Row { const char* path; const char* name; };

    for (const auto& row : { Row { "/home/u/.config/Contorix/shapes/wobble.contorixshape", "wobble" },
                             Row { "/s/x.contorixshape.contorixshape", "x.contorixshape" },
                             Row { "/s/x.contorixshape.bak", "x" },
                             Row { "/s/plain", "plain" } })
        EXPECT_EQ (SplineOscillatorEditor::quickLoadName (row.path), row.name) << row.path;
}

TEST (SplineEditorLabels, FilterAndPanTexts)
{
    // The scale is upside down: 0 is the top and 1 is 0 Hz. The rows fit 22050 Hz times (1 -
    // value) squared, so 0.8 gives 0.2 squared x 22050 = 882 Hz.
    EXPECT_EQ (SplineOscillatorEditor::filterLabel (0.0), "22.1 kHz");
    EXPECT_EQ (SplineOscillatorEditor::filterLabel (1.0), "0 Hz");
    // The cutoff that plays: the envelope plus the base cutoff, no higher than the top.
    EXPECT_EQ (SplineOscillatorEditor::filterLabel (1.0, 0.5), "5.51 kHz");
    // The base cutoff is added before squaring: (1 - 0.75) + 0.25 = 0.5, and 0.25 x 22050 is about
    // 5.51 kHz. In the next row the sum is 1.25, which is held at 1 and gives the top.
    EXPECT_EQ (SplineOscillatorEditor::filterLabel (0.75, 0.25), "5.51 kHz");
    EXPECT_EQ (SplineOscillatorEditor::filterLabel (0.25, 0.5), "22.1 kHz");
    EXPECT_EQ (SplineOscillatorEditor::filterLabel (0.8), "882 Hz");
    EXPECT_EQ (SplineOscillatorEditor::panLabel (0.5), "mid");
    // The distance from the middle is doubled to make a percentage: (0.75 - 0.5) x 2 = 50 %.
    EXPECT_EQ (SplineOscillatorEditor::panLabel (0.75), "50 % R");
    EXPECT_EQ (SplineOscillatorEditor::panLabel (0.25), "50 % L");
}

TEST_F (EditorFixture, ARubberBandSelectsAVerticalBandThatMovesOnlyBetweenItsNeighbours)
{
    // start, points at 170, 272 and 408, end: a band around the two middle ones.
    open (makeBlock ({ { T::Start, 0.0, 0.5 }, { T::Linear, 0.25, 0.2 }, { T::Linear, 0.4, 0.8 },
                       { T::Linear, 0.6, 0.4 }, { T::Linear, 1.0, 0.5 } }));

    // The drag starts on empty space, which begins a band instead of moving a point.
    drag (150, 40, 290, 300); // catches (170, 70) and (272, 280)
    auto selection = editor->getSelection();
    ASSERT_NE (selection, nullptr);
    EXPECT_EQ (selection->getNumSelectedCoordinates(), 2);
    // The flag is on only while the band is being drawn; the release has to clear it.
    EXPECT_FALSE (selection->creating);

    // The band spans the two points (1 px beyond each) and every height between.
    EXPECT_DOUBLE_EQ (selection->x, 169.0);
    EXPECT_DOUBLE_EQ (selection->w, 273.0 - 169.0);
    // The bounds reach 1 px past the neighbours, at 0 and 408, because the band itself reaches 1
    // px past its outer points.
    EXPECT_DOUBLE_EQ (selection->getBounds().getX(), -1.0);
    EXPECT_DOUBLE_EQ (selection->getBounds().getRight(), 409.0) << "up to 1 px before the next point";

    // Dragging it far to the right stops at the bounds.
    drag (200, 150, 600, 150);
    const auto points = pointsOf (*editor);
    EXPECT_LE (points[2].x, points[3].x) << "never past the next point";
    // The drag asks for 400 px. The right edge is at 273 and may go to 409, so the band moves 136
    // px and the point at 272 ends at 408, level with its neighbour. Equal places are therefore
    // allowed, and the line above tests for "not beyond".
    EXPECT_NEAR (points[2].x, 408.0, 1.0e-9);
    EXPECT_LT (points[1].x, points[2].x);

    // A band that catches a single coordinate is discarded.
    click (600, 10);
    // After the move the points stand at 0, 306, 408, 408 and 680, so none lies between 320 and
    // 350.
    drag (320, 100, 350, 130); // nothing but empty space
    EXPECT_EQ (editor->getSelection(), nullptr);
}

TEST_F (EditorFixture, BackspaceDeletesASelectionAndIsConsumedWithout)
{
    open (makeBlock ({ { T::Start, 0.0, 0.5 }, { T::Linear, 0.25, 0.2 }, { T::Linear, 0.4, 0.8 },
                       { T::Linear, 0.6, 0.4 }, { T::Linear, 1.0, 0.5 } }));

    // The key counts as handled even with nothing to delete, so it is not passed on. A plain
    // letter is refused and stays free for others.
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
    EXPECT_EQ (pointsOf (*editor).size(), 5u) << "no selection: nothing deleted";
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('a')));

    drag (150, 40, 290, 300);
    ASSERT_NE (editor->getSelection(), nullptr);
    // Delete does the same as Backspace; the two selected points go and three of five remain.
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_EQ (pointsOf (*editor).size(), 3u);
    EXPECT_EQ (editor->getSelection(), nullptr);
}

TEST_F (EditorFixture, EditsThatOnceLostDataOrPointsAreSafe)
{
    const Block fivePoints = makeBlock ({ { T::Start, 0.0, 0.5 }, { T::Linear, 0.25, 0.2 }, { T::Linear, 0.4, 0.8 },
                                          { T::Linear, 0.6, 0.4 }, { T::Linear, 1.0, 0.5 } });

    // A point inserted by a double-click is in the block at once, not only a second later.
    open (fivePoints);
    // 476 lies in the last segment, between 408 and 680, so the end point in slot 4 becomes
    // quadratic with its control at 476 / 680. The number of points does not change.
    doubleClick (476, 300);
    ASSERT_EQ (pointsOf (*editor).size(), 5u);
    EXPECT_EQ (pointsOf (*editor)[4].type, T::Quadratic);
    EXPECT_EQ (decodeSplineInteger (field (block, 4, kFieldPointType)), toInt (T::Quadratic));
    EXPECT_DOUBLE_EQ (field (block, 4, kFieldControl1X), 476.0 / 680.0);

    // A point deleted by a double-click leaves the block too: four points, slot 4 empty.
    open (fivePoints);
    doubleClick (272, 280);
    ASSERT_EQ (pointsOf (*editor).size(), 4u);
    // The later points move down one slot: the one at 0.6 was in slot 3 and is now in slot 2. The
    // slot left over must be marked as holding no point, or the old end would still be read from
    // the block.
    EXPECT_DOUBLE_EQ (field (block, 2, kFieldX), 0.6);
    EXPECT_EQ (decodeSplineInteger (field (block, 4, kFieldPointType)), toInt (T::NoPoint));

    // Double-clicking a point inside a selection deletes it; the selection that listed it goes too.
    open (fivePoints);
    drag (150, 40, 290, 300);
    ASSERT_NE (editor->getSelection(), nullptr);
    doubleClick (170, 70);
    EXPECT_EQ (pointsOf (*editor).size(), 4u);
    EXPECT_EQ (editor->getSelection(), nullptr);
    // Painting must cope with the point and its selection both gone; a selection that still listed
    // the deleted point would be used here.
    paintToImage (*editor);

    // A selection holding the start point moves its height, never its place at the left edge.
    open (fivePoints);
    // Begins left of the edge, at -1, so that the band encloses the start point at x = 0. It also
    // catches the point at (170, 70).
    drag (-1, 10, 200, 340);
    ASSERT_NE (editor->getSelection(), nullptr);
    // Moves the band 10 px right and 50 px up; for the start point the sideways part must be
    // dropped.
    drag (50, 150, 60, 100);
    EXPECT_EQ (pointsOf (*editor).front().x, 0.0);
    EXPECT_DOUBLE_EQ (field (block, 0, kFieldX), 0.0);
}

TEST_F (EditorFixture, DroppedShapesAreLoadedByTheirSourceName)
{
    open (threePoints);
    std::vector<juce::String> loaded;
    editor->onLoadShapeFromPath = [&] (const juce::String& name) { loaded.push_back (name); };

    // Inside the test process's own temporary home, which no other test process shares.
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("contorix-drop-test");
    folder.createDirectory();
    // A folder whose name ends like a shape file, so the name alone cannot tell them apart.
    const auto looksLikeAShape = folder.getChildFile ("folder.contorixshape");
    looksLikeAShape.createDirectory();

    juce::Component builtIn ("init:sidechain_short"), directory (looksLikeAShape.getFullPathName()), other ("something else");
    // The description is left empty, so the name of the dragged component is all the editor has to
    // go by.
    const auto details = [] (juce::Component& source) { return juce::DragAndDropTarget::SourceDetails ({}, &source, {}); };

    EXPECT_TRUE (editor->isInterestedInDragSource (details (builtIn)));
    // While hovering, a matching name is enough. The folder is turned away later, when it is
    // dropped.
    EXPECT_TRUE (editor->isInterestedInDragSource (details (directory)));
    EXPECT_FALSE (editor->isInterestedInDragSource (details (other)));

    editor->itemDragEnter (details (builtIn));
    EXPECT_TRUE (editor->isDragOver());
    // The editor is on the timer only for as long as the drag hovers over it; the drop must take
    // it off again.
    EXPECT_TRUE (timer->contains (editor.get())) << "the blink is animated";
    editor->itemDropped (details (builtIn));
    EXPECT_FALSE (editor->isDragOver());
    EXPECT_FALSE (timer->contains (editor.get()));
    editor->itemDropped (details (directory));
    EXPECT_EQ (loaded, (std::vector<juce::String> { "init:sidechain_short" })) << "a folder is not loaded";

    // Reached even when a check above fails, because the checks here are all EXPECT and do not
    // leave the test.
    folder.deleteRecursively();
}

TEST_F (EditorFixture, PaintsNothingBeforeItsPointsExist)
{
    block = threePoints;
    // Has a size and a block but is never initialised, so it has no points yet. Painting must
    // leave the image transparent.
    SplineOscillatorEditor fresh ("spline editor", bus, &colours, block.data(), timer);
    fresh.setSize (680, 350);
    const auto image = paintToImage (fresh);
    EXPECT_EQ (image.getPixelAt (340, 105).getAlpha(), 0);

    open (threePoints);
    const auto drawn = paintToImage (*editor);
    EXPECT_GT (drawn.getPixelAt (340, 105).getAlpha(), 0) << "the middle point's handle";
}

//==================================================================================================
namespace
{
    /** An editor whose finished edits go into a history, as the page keeps one per band: undo and
        redo put the step's block into the editor's block and reload the editor. */
    struct HistoryFixture : EditorFixture
    {
        // The callbacks are set after open(), since they belong to the new editor. The history
        // therefore starts empty, and what the editor writes while opening is not a step that undo
        // could take back.
        void openWithHistory (const Block& shape)
        {
            open (shape);
            names.clear();
            // The history itself does not know the editor: it hands over a step's block, and this
            // copies it to where the editor reads.
            history = std::make_unique<ShapeHistory> ([this] (const double* b) { std::copy (b, b + kSplineBlockSize, block.begin()); });
            editor->history = history.get();
            editor->onEdit = [this] (const juce::String& name, const double* before, const double* after, bool join)
            {
                // One entry per finished edit, even if the history joins it to the step before.
                // Comparing this list with the number of steps shows whether edits were joined.
                names.push_back (name);
                history->record (name, before, after, join);
            };
            editor->onUndoRedo = [this] (bool redo)
            {
                // Reloads only if there was a step to take. The copy alone changes the block but
                // not the points the editor holds.
                if (redo ? history->redo() : history->undo())
                    editor->reload();
            };
        }

        std::unique_ptr<ShapeHistory> history;
        std::vector<juce::String> names;
    };

    // In pixels the points are (0, 175), (170, 70), (272, 280), (408, 140) and (680, 175); the
    // gestures in the tests below aim at these places.
    const Block fivePoints = makeBlock ({ { T::Start, 0.0, 0.5 }, { T::Linear, 0.25, 0.2 }, { T::Linear, 0.4, 0.8 },
                                          { T::Linear, 0.6, 0.4 }, { T::Linear, 1.0, 0.5 } });

    // Compares the bytes, which is stricter than comparing numbers: undo has to give back the very
    // same doubles, with no rounding from a trip through pixels.
    bool sameBits (const Block& a, const Block& b) { return std::memcmp (a.data(), b.data(), sizeof (Block)) == 0; }

    juce::KeyPress key (int code, int mods = 0) { return juce::KeyPress (code, juce::ModifierKeys (mods), 0); }
}

TEST_F (HistoryFixture, EveryKindOfEditIsOneNamedStepThatUndoGivesBackExactly)
{
    // The name is that of the last step the edit makes. Some edits need a gesture to prepare them,
    // such as a double-click that creates the control to be moved, and these record an earlier
    // step of their own.
    struct Row
    {
        const char* name;
        std::function<void (HistoryFixture&)> edit;
    };

    const Row rows[] = {
        { "move point", [] (HistoryFixture& f) { f.drag (170, 70, 200, 120); } },
        { "move control", [] (HistoryFixture& f) { f.doubleClick (100, 300); f.drag (100, 300, 110, 250); } },
        { "change curve", [] (HistoryFixture& f) { f.doubleClick (100, 300); } },
        { "delete point", [] (HistoryFixture& f) { f.doubleClick (272, 280); } },
        { "move selection", [] (HistoryFixture& f) { f.drag (150, 40, 290, 300); f.drag (200, 150, 230, 140); } },
        { "scale selection", [] (HistoryFixture& f)
          {
              f.drag (150, 40, 290, 300);
              // Read from the selection just made, because the grip lies 5 px outside its lower
              // right corner.
              const auto r = f.editor->getSelection()->getRectangle();
              f.drag (r.getRight() + 5, r.getBottom() + 5, r.getRight() + 40, r.getBottom() + 20);
          } },
        { "delete selection", [] (HistoryFixture& f) { f.drag (150, 40, 290, 300); f.editor->keyPressed (key (juce::KeyPress::deleteKey)); } },
        { "add point", [] (HistoryFixture& f) { f.editor->createPointMenu (1); f.editor->handleMenuResult (SplineOscillatorEditor::addCubicId); } },
        { "invert", [] (HistoryFixture& f) { f.editor->handleMenuResult (SplineOscillatorEditor::invertId); } },
        { "shift right", [] (HistoryFixture& f) { f.editor->handleMenuResult (SplineOscillatorEditor::shiftRightId); } },
        { "nudge", [] (HistoryFixture& f) { f.click (170, 70); f.editor->keyPressed (key (juce::KeyPress::rightKey)); } },
    };

    for (const auto& row : rows)
    {
        openWithHistory (fivePoints);
        // Opening may rewrite the block, so the comparison starts from here and not from the
        // constant shape.
        const Block before = block; // as the editor wrote it on opening
        row.edit (*this);
        const Block edited = block;
        // Without this, an edit that did nothing would pass the undo checks below.
        ASSERT_FALSE (sameBits (edited, before)) << row.name << ": the edit changed nothing";
        ASSERT_FALSE (names.empty()) << row.name;
        EXPECT_EQ (names.back(), row.name);
        EXPECT_EQ (history->getNumSteps(), (int) names.size()) << row.name << ": one step per gesture";

        // Undo back to the start, then redo to the edit.
        while (history->canUndo())
            editor->keyPressed (key ('z', juce::ModifierKeys::ctrlModifier));

        // All steps are undone, so a row that makes two steps also comes back to the opened shape.
        EXPECT_TRUE (sameBits (block, before)) << row.name;
        EXPECT_EQ (editor->getSelection(), nullptr) << row.name;

        while (history->canRedo())
            editor->keyPressed (key ('z', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier));

        // Redo has to reproduce the edit bit for bit as well, not just come close.
        EXPECT_TRUE (sameBits (block, edited)) << row.name;
    }
}

TEST_F (HistoryFixture, ADragIsOneStepHoweverManyMovesItHas)
{
    openWithHistory (fivePoints);
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    editor->mouseMove (mouseEventAt (*editor, 170, 70, {}));
    // The events are sent one by one because drag() has a single move, and this needs many: x =
    // 171, 174 and so on to 228, twenty in all.
    editor->mouseDown (mouseEventAt (*editor, 170, 70, left));

    for (int x = 171; x < 230; x += 3)
        editor->mouseDrag (mouseEventAt (*editor, (float) x, 90, left, 1, { 170, 70 }));

    EXPECT_TRUE (names.empty()) << "nothing is a step until the mouse is released";
    editor->mouseUp (mouseEventAt (*editor, 229, 90, left, 1, { 170, 70 }));
    EXPECT_EQ (names, (std::vector<juce::String> { "move point" }));

    // A click that moves nothing is no step.
    click (600, 10);
    EXPECT_EQ (history->getNumSteps(), 1);

    // The menu names the step; quick nudges join into one.
    auto menu = editor->createEditorMenu();
    bool named = false;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        named = named || (it.getItem().itemID == SplineOscillatorEditor::undoId && it.getItem().text == "Undo move point" && it.getItem().isEnabled);

    EXPECT_TRUE (named);

    // The point has moved, so its place is read again. The click makes it the one that the arrow
    // keys act on and adds no step.
    const auto moved = pointsOf (*editor)[1];
    click (moved.x, moved.y);

    for (int i = 0; i < 3; ++i)
        editor->keyPressed (key (juce::KeyPress::upKey));

    // The drag is the first step and the three key presses together are the second.
    EXPECT_EQ (history->getNumSteps(), 2);
    EXPECT_EQ (history->getUndoName(), "nudge");
}

TEST_F (HistoryFixture, KeysActOnTheSelectionOrTheCoordinateClickedLast)
{
    openWithHistory (fivePoints);
    const Block opened = block;
    int undos = 0, redos = 0, copies = 0, pastes = 0;
    // Replaces the fixture's callback: from here on undo and redo are only counted, and the block
    // stays as it is.
    editor->onUndoRedo = [&] (bool redo) { ++(redo ? redos : undos); };
    editor->onCopyShape = [&] { ++copies; };
    editor->onPasteShape = [&] { ++pastes; };
    const int ctrl = juce::ModifierKeys::ctrlModifier, shift = juce::ModifierKeys::shiftModifier;

    EXPECT_TRUE (editor->keyPressed (key ('z', ctrl)));
    EXPECT_TRUE (editor->keyPressed (key ('Z', ctrl | shift)));
    EXPECT_TRUE (editor->keyPressed (key ('y', ctrl)));
    EXPECT_TRUE (editor->keyPressed (key ('c', ctrl)));
    EXPECT_TRUE (editor->keyPressed (key ('v', ctrl)));
    // Two redos, because Ctrl+Shift+Z and Ctrl+Y both ask for one.
    EXPECT_EQ (std::vector<int> ({ undos, redos, copies, pastes }), std::vector<int> ({ 1, 2, 1, 1 }));
    EXPECT_FALSE (editor->keyPressed (key ('q', ctrl))) << "other shortcuts are left to the host";

    // Arrows with nothing clicked: nothing moves, and nothing else gets them.
    EXPECT_TRUE (editor->keyPressed (key (juce::KeyPress::leftKey)));
    EXPECT_TRUE (sameBits (block, opened));

    // The point clicked last: a grid step (1/32 wide, 1/16 high), or a pixel with Shift.
    click (170, 70);
    editor->keyPressed (key (juce::KeyPress::rightKey));
    editor->keyPressed (key (juce::KeyPress::downKey));
    // The step is added to where the point is and does not snap it: 0.2 is on no 1/16 line and
    // becomes 0.2625.
    EXPECT_DOUBLE_EQ (field (block, 1, kFieldX), 0.25 + 1.0 / 32.0);
    EXPECT_DOUBLE_EQ (field (block, 1, kFieldY), 0.2 + 1.0 / 16.0);
    editor->keyPressed (key (juce::KeyPress::leftKey, shift));
    // One pixel of 680 back to the left.
    EXPECT_NEAR (field (block, 1, kFieldX), 0.25 + 1.0 / 32.0 - 1.0 / 680.0, 1.0e-12);

    // Ctrl+A takes every coordinate; the band moves up with its points; Escape drops it.
    EXPECT_TRUE (editor->keyPressed (key ('a', ctrl)));
    auto selection = editor->getSelection();
    ASSERT_NE (selection, nullptr);
    // Five points without any controls, since all the segments are linear.
    EXPECT_EQ (selection->getNumSelectedCoordinates(), 5);
    // Kept as a number, to compare with the band after the points have moved.
    const double top = selection->getRectangle().getY();
    editor->keyPressed (key (juce::KeyPress::upKey));
    EXPECT_DOUBLE_EQ (field (block, 2, kFieldY), 0.8 - 1.0 / 16.0);
    // The start point goes up with the rest; up means a smaller y.
    EXPECT_DOUBLE_EQ (field (block, 0, kFieldY), 0.5 - 1.0 / 16.0);
    EXPECT_LT (editor->getSelection()->getRectangle().getY(), top);
    EXPECT_TRUE (editor->keyPressed (key (juce::KeyPress::escapeKey)));
    EXPECT_EQ (editor->getSelection(), nullptr);
    EXPECT_FALSE (editor->keyPressed (key (juce::KeyPress::escapeKey))) << "no selection: the host may have Escape";
}

TEST_F (HistoryFixture, ATransformThatWouldNeedTooManyPointsIsRefusedAndSaysWhy)
{
    // Start, seven points between and the end make nine points, or eight segments. Two copies
    // sharing the point where they meet would need 1 + 2 x 8 = 17, one more than the 16 slots.
    std::vector<PointRow> nine { { T::Start, 0.0, 0.5 } };

    for (int i = 1; i < 8; ++i)
        nine.push_back ({ T::Linear, i / 9.0, i % 2 == 0 ? 0.2 : 0.8 });

    nine.push_back ({ T::Linear, 1.0, 0.5 });
    openWithHistory (makeBlock (nine));
    const Block before = block;
    juce::String message;
    editor->onMessage = [&] (const juce::String& text) { message = text; };

    editor->handleMenuResult (SplineOscillatorEditor::doubleId);
    // A refused transform must leave no trace: the block is the same to the bit and there is no
    // step to undo, only the message.
    EXPECT_TRUE (sameBits (block, before));
    EXPECT_FALSE (history->canUndo());
    EXPECT_EQ (message, "Double would need more than 16 points: the shape stays as it is");
}
