/*
 * Draws a closed curve made of points and their control coordinates, and lets the user reshape it
 * by mouse, keys, menus and dropped shapes. The data lives in two places: a block of doubles
 * handed in by pointer, and a point list read from it by init or reload, one of which has to run
 * before anything is drawn or edited. An edit changes the list, then writeBack copies the list to
 * the block, informs the sound and repaints, and commitEdit records an undo step by comparing the
 * block with the last recorded copy; so writeBack must come first. Coordinates are remembered
 * between events by point id, because edits shift indices. The marking that selects several
 * coordinates is shared through a pointer and guarded by one recursive lock.
 */
#include "SplineOscillatorEditor.h"

#include "processor/ValueText.h"
#include "spline/InitShapes.h"
#include "spline/ShapeStorage.h"
#include "toolkit/SignalDisplays.h"

#include <cmath>

namespace
{
    const juce::Colour hoverColour (0xffc8ffc8);
    // The leading 0x80 is the alpha value, so these lines are about half transparent and what lies
    // under them shows through.
    const juce::Colour controlLineColour (0x80c8c8c8);

    // The distance is inclusive: with a distance of 5, offsets of -5 and 5 both count as near.
    // Callers test x and y separately, so a hit area is a square, not a circle.
    bool near (double a, double b, int distance) noexcept { return std::abs (a - b) <= distance; }
}

// Only stores what it is given; the block is not read until init or reload. A null colour set
// makes paint draw nothing, and a null timer or event bus is skipped where it would be used.
SplineOscillatorEditor::SplineOscillatorEditor (const juce::String& name, std::shared_ptr<EventAggregator> bus,
                                                const ColorSet* colourSet, double* blockToEdit,
                                                std::shared_ptr<ComponentRepaintTimer> timer)
    : juce::Component (name),
      aggregator (std::move (bus)),
      colours (colourSet),
      block (blockToEdit),
      repaintTimer (std::move (timer)),
      random ([] { return splineRandom(); })
{
    // Key presses reach keyPressed only while the component has the keyboard focus, which it must
    // ask for.
    setWantsKeyboardFocus (true);
    // The painted picture is cached, so a change of state shows only after a call to repaint.
    setBufferedToImage (true);
}

SplineOscillatorEditor::~SplineOscillatorEditor()
{
    stopTimer();

    // The repaint timer is shared and can outlive the editor. If the editor goes away while a
    // shape is dragged over it, it is still registered there and must be taken out.
    if (repaintTimer != nullptr)
        repaintTimer->removeComponent (this);

    const std::lock_guard<std::recursive_mutex> lock (getSquareMarkingLock());
    selection.reset();
}

// Works once: later calls return at the flag, and a block changed from outside is taken in by
// reload instead.
void SplineOscillatorEditor::init()
{
    if (initialised)
        return;

    points = SplineEdits::readBlock (block, grid, random);
    initialised = true;
    writeBack();

    // Copied after writeBack, so whatever reading changed in the block counts as the starting
    // state and not as the user's first edit.
    if (block != nullptr)
        std::copy (block, block + kSplineBlockSize, committed.begin());
}

// Takes the block's contents as the new shape, as needed after an undo step. Can be called
// repeatedly, and also before init, since it sets the same flag.
void SplineOscillatorEditor::reload()
{
    if (block == nullptr)
        return;

    // The marking and the remembered coordinates refer to the list that is about to be replaced,
    // so they are dropped before it is read.
    discardSelection();
    hovered = grabbed = bar = menuTarget = {};

    // Keeps the block as it arrived, since writeBlock overwrites it and the comparison below needs
    // the earlier contents.
    ShapeHistory::Block given {};
    std::copy (block, block + kSplineBlockSize, given.begin());
    points = SplineEdits::readBlock (block, grid, random);
    initialised = true;
    SplineEdits::writeBlock (points, block);

    // A block the list wrote comes back unchanged; anything else is repaired, and the sound follows.
    if (! std::equal (given.begin(), given.end(), block) && isVisible() && isEnabled() && onSplineChanged)
        onSplineChanged (block);

    // The reloaded shape becomes the state the next edit is compared with, so neither the reload
    // nor a repair turns into an undo step.
    std::copy (block, block + kSplineBlockSize, committed.begin());
    repaint();
}

// Compares the block with the last recorded state and passes both to the owner as one named step.
// An unchanged block gives no step, so a click that moves nothing leaves the history alone. The
// join flag is passed on as it is, for edits that belong to the previous step.
void SplineOscillatorEditor::commitEdit (const juce::String& name, bool join)
{
    if (block == nullptr || ! initialised || std::equal (committed.begin(), committed.end(), block))
        return;

    // Has to run before the copy below: until then the committed copy is still the state before
    // the edit.
    if (onEdit)
        onEdit (name, committed.data(), block, join);

    std::copy (block, block + kSplineBlockSize, committed.begin());
}

juce::String SplineOscillatorEditor::dragName (int which)
{
    // Both controls share one name; only the point itself, 0, has its own.
    return which == 0 ? "move point" : "move control";
}

// Runs one whole-shape edit and records it as a single step. A transform that reports failure
// leaves the block and the history as they were.
void SplineOscillatorEditor::applyTransform (Transform transform)
{
    if (! initialised || points.size() == 0)
        return;

    discardSelection();
    hovered = grabbed = bar = {};
    juce::String name;
    // Stays true for the transforms that cannot refuse; only shift right and double report whether
    // they fitted.
    bool done = true;

    switch (transform)
    {
        case Transform::invert:       SplineEdits::invert (points);  name = "invert"; break;
        case Transform::reverse:      SplineEdits::reverse (points); name = "reverse"; break;
        case Transform::flatten:      SplineEdits::flatten (points); name = "flatten"; break;
        case Transform::shiftRight:   done = SplineEdits::shiftRight (points); name = "shift right"; break;
        case Transform::doubleCycles: done = SplineEdits::doubleCycles (points); name = "double"; break;
        default: return;
    }

    if (! done)
    {
        if (onMessage)
            onMessage (juce::String (name == "double" ? "Double" : "Shift right") + " would need more than "
                       + juce::String (SplinePointList::maxPoints) + " points: the shape stays as it is");

        // Nothing was written, but the marking was dropped above, and without a repaint it would
        // stay on the screen.
        repaint();
        return;
    }

    writeBack();
    commitEdit (name);
}

// Builds the marking a user would get by dragging a band around the whole editor, going through
// the same steps as a press, a drag and a release.
void SplineOscillatorEditor::selectAll()
{
    if (! initialised || points.size() == 0)
        return;

    const std::lock_guard<std::recursive_mutex> lock (getSquareMarkingLock());
    const double w = getWidth(), h = getHeight();
    // The band starts one pixel outside the top left corner and ends one pixel beyond the bottom
    // right, so coordinates lying exactly on the border fall inside it.
    selection = std::make_shared<SquareMarking> (-1.0, -1.0, points, w, h);
    selection->spanTo (w + 1.0, h + 1.0);

    // A marking needs at least two coordinates, the same rule mouseUp applies.
    if (selection->getNumSelectedCoordinates() < 2)
    {
        selection.reset();
        return;
    }

    selection->finishCreation();
    // With the three flags off the marking counts as finished: nudge accepts it and paint adds its
    // corner handles.
    selection->creating = selection->resizing = selection->moving = false;
    repaint();
}

// Moves the marked coordinates or, without a finished marking, the one grabbed last. The step is
// one grid step, or one pixel when fine.
void SplineOscillatorEditor::nudge (int stepsRight, int stepsDown, bool fine)
{
    if (! initialised || points.size() == 0)
        return;

    // Coordinates are fractions of the editor's size, so one pixel in an editor 400 wide is 1 /
    // 400 = 0.0025. The lower limit of 1 prevents a division by zero while the editor has no size.
    const double dx = stepsRight * (fine ? 1.0 / juce::jmax (1, getWidth()) : SplineGrid::stepX);
    const double dy = stepsDown * (fine ? 1.0 / juce::jmax (1, getHeight()) : SplineGrid::stepY);
    // The items are copied out under the lock, so the list can be edited below without holding it.
    std::vector<SelectedCoordinates> items;

    {
        const std::lock_guard<std::recursive_mutex> lock (getSquareMarkingLock());

        if (selection != nullptr && ! selection->creating)
            items = selection->getItems();
    }

    // The grabbed point may have been deleted since the press, hence the lookup by id. Exactly one
    // of the three flags is set, for the point, control 1 or control 2.
    if (items.empty() && grabbed.isSet() && points.indexOf (grabbed.id) >= 0)
        items.push_back ({ grabbed.id, grabbed.which == 0, grabbed.which == 1, grabbed.which == 2 });

    if (items.empty())
        return;

    SplineEdits::nudge (points, items, dx, dy, grid);

    {
        // The band follows its points.
        const std::lock_guard<std::recursive_mutex> lock (getSquareMarkingLock());

        if (selection != nullptr && ! selection->creating)
            selection->finishCreation();
    }

    writeBack();
    const auto now = juce::Time::getMillisecondCounter();
    // A nudge less than a second after the previous one asks to join its step. The second counts
    // from the last nudge, not the first: after nudges at 0, 800 and 1600 ms, one at 2700 ms
    // starts a new step, as 1100 ms have passed.
    commitEdit ("nudge", now - lastNudgeTime < 1000);
    lastNudgeTime = now;
}

// The returned copy keeps the marking alive even if the editor drops it meanwhile. Reading its
// contents while others may change it still needs the lock.
std::shared_ptr<SquareMarking> SplineOscillatorEditor::getSelection() const
{
    const std::lock_guard<std::recursive_mutex> lock (getSquareMarkingLock());
    return selection;
}

// Scales the stored fractions by the current size: x = 0.5 in an editor 400 wide gives 200. The
// index which picks the point, 0, or one of its controls, 1 and 2; y grows downwards.
juce::Point<double> SplineOscillatorEditor::toPixels (const SplineOscillatorPoint& point, int which) const noexcept
{
    return { point.coordinateX (which) * getWidth(), point.coordinateY (which) * getHeight() };
}

// Every change of the list has to pass through here to reach the block. A hidden or disabled
// editor still updates the block but does not call the sound's callback.
void SplineOscillatorEditor::writeBack()
{
    if (! initialised)
        return;

    SplineEdits::writeBlock (points, block);

    if (block != nullptr && isVisible() && isEnabled() && onSplineChanged)
        onSplineChanged (block);

    repaint();
}

//==================================================================================================
juce::String SplineOscillatorEditor::filterLabel (double a, double baseCutoff)
{
    return ValueText::frequency (ValueText::cutoffHertz (a, baseCutoff));
}

juce::String SplineOscillatorEditor::panLabel (double a)
{
    return ValueText::pan (a);
}

juce::String SplineOscillatorEditor::quickLoadName (const juce::String& path)
{
    // Keeps what follows the last slash, or the whole text if there is none, then cuts at the last
    // extension: "shapes/soft.bell" plus the extension becomes "soft.bell".
    auto name = path.fromLastOccurrenceOf ("/", false, false);

    if (name.contains (ShapeStorage::fileExtension))
        name = name.upToLastOccurrenceOf (ShapeStorage::fileExtension, false, false);

    return name;
}

bool SplineOscillatorEditor::isShapeName (const juce::String& name)
{
    // The extension counts anywhere in the name, not just at its end. This only decides whether a
    // drag is of interest; itemDropped checks that the file exists.
    return name.contains (ShapeStorage::fileExtension) || hasInitShape (name);
}

//==================================================================================================
SplineOscillatorEditor::PointPixels SplineOscillatorEditor::pixelsOf (int index) const
{
    // Gathers the pixel positions used by both the curve and the handles. For the end point, y is
    // its own stored height and endY the start's; a list with a single point keeps its own height
    // for both.
    const auto& point = points[index];
    const auto at = toPixels (point);
    const float y = (float) at.y;

    // The end point is drawn at the start's height: the cycle closes there.
    return { (float) at.x, y, points.isEnd (index) && index > 0 ? (float) toPixels (points[0]).y : y,
             toPixels (point, 1).toFloat(), toPixels (point, 2).toFloat() };
}

// A segment is stored with the point that ends it, so this continues the path from wherever it
// stands. Callers either add the points in order from the first or start a sub-path at the
// previous point.
void SplineOscillatorEditor::appendSegment (juce::Path& path, int index) const
{
    const auto& point = points[index];
    const auto [x, y, endY, c1, c2] = pixelsOf (index);

    switch (point.type)
    {
        case SplinePointType::Start:
            path.startNewSubPath (x, y);
            break;

        case SplinePointType::Linear:
            path.lineTo (x, endY);
            break;

        case SplinePointType::Quadratic:
            // The first point has no predecessor from which a curve could be drawn.
            if (index > 0)
                path.quadraticTo (c1, { x, endY });
            break;

        case SplinePointType::Cubic:
            if (index > 0)
                path.cubicTo (c1, c2, { x, endY });
            break;

        case SplinePointType::NoPoint:
        default:
            break;
    }
}

// Draws from back to front: control lines, control handles, then the point's square, so the point
// stays visible where a control lies on it.
void SplineOscillatorEditor::drawHandles (juce::Graphics& g, int index, juce::Colour colour) const
{
    const auto& point = points[index];
    const auto [x, y, endY, c1, c2] = pixelsOf (index);
    // Compares both the id and the part, so hovering over a control does not light up its point.
    const auto lit = [this, &point] (int which) { return hovered == Coordinate { point.id, which }; };

    const auto drawControlHandle = [&g, colour] (juce::Point<float> c, bool highlighted)
    {
        g.setColour (highlighted ? hoverColour : colour);
        g.fillRect (juce::Rectangle<float> (8.0f, 8.0f).withCentre (c));
        g.setColour (juce::Colours::black);
        g.drawRect (juce::Rectangle<float> (8.5f, 8.5f).withCentre (c), 0.5f);
    };

    if (index > 0 && (point.type == SplinePointType::Quadratic || point.type == SplinePointType::Cubic))
    {
        // The control lines: from the previous point to control 1 (and on to the point for a
        // quadratic), and from control 2 to the point for a cubic.
        juce::Path lines;
        // A quadratic gives one line through previous point, control 1 and point. A cubic breaks
        // it after control 1 and starts again at control 2, which leaves two separate lines.
        lines.startNewSubPath (toPixels (points[index - 1]).toFloat());
        lines.lineTo (c1);

        if (point.type == SplinePointType::Cubic)
            lines.startNewSubPath (c2);

        lines.lineTo (x, endY);
        g.setColour (controlLineColour);
        g.strokePath (lines, juce::PathStrokeType (0.5f));
        drawControlHandle (c1, lit (1));

        if (point.type == SplinePointType::Cubic)
            drawControlHandle (c2, lit (2));
    }

    g.setColour (lit (0) ? hoverColour : colour);
    g.fillRect (juce::Rectangle<float> (10.0f, 10.0f).withCentre ({ x, y }));
    g.setColour (juce::Colours::black);
    g.drawRect (juce::Rectangle<float> (11.0f, 11.0f).withCentre ({ x, y }), 1.0f);
}

// Shows the modulation range of a coordinate as a bar centred on it. The amount is the bar's full
// length as a fraction of the editor: 0.25 in an editor 200 high gives 50 pixels, 25 to each side.
// grabModulationBar repeats this geometry, so the two must change together.
void SplineOscillatorEditor::drawModulationBars (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();

    for (int i = 0; i < points.size(); ++i)
    {
        const auto& p = points[i];

        for (int which = 0; which < 3; ++which)
        {
            const auto& group = p.modulation[(size_t) which];

            // Direction 1 is horizontal and 2 is vertical; other values mean there is no bar.
            if (group.direction != 1 && group.direction != 2)
                continue;

            const auto c = toPixels (p, which).toFloat();
            const bool grabbedNow = grabbed == Coordinate { p.id, which };
            juce::Rectangle<float> rectangle;

            if (group.direction == 2)
            {
                const float r = (float) group.amount * h;
                rectangle = { c.x - 5.0f, c.y - r / 2.0f, 10.0f, r };
            }
            else
            {
                const float r = (float) group.amount * w;
                rectangle = { c.x - r / 2.0f, c.y - 5.0f, r, 10.0f };
            }

            g.setColour (grabbedNow ? colours->accentColour : colours->knobColour);
            g.fillRoundedRectangle (rectangle, 3.0f);
            g.setColour (grabbedNow ? colours->highlightColour : colours->panelHighlightColour);
            g.drawRoundedRectangle (rectangle, 3.0f, 1.0f);
        }
    }
}

void SplineOscillatorEditor::paint (juce::Graphics& g)
{
    if (colours == nullptr || ! initialised || points.size() == 0)
        return;

    // The callback, and the value labels further down, are left out while the reflecting property
    // is set on the component.
    if (onPainted != nullptr && ! getProperties().contains (ComponentReflector::reflectingProperty))
        onPainted();

    const int w = getWidth(), h = getHeight();

    if (mouseInside)
        g.fillAll (juce::Colour (0x08ffffff));

    if (dragOver)
    {
        g.fillAll (juce::Colour (blinkPhase ? 0x08ffffffu : 0x08000000u));
        g.setColour (colours->accentColour);
        g.drawRect (juce::Rectangle<int> (2, 2, w - 2, h - 2).toFloat(), 4.0f);

        // The blink phase changes inside paint, at most once in 350 ms, so blinking depends on
        // repeated repaints while a shape hovers over the editor.
        const auto now = juce::Time::currentTimeMillis();

        if (now - lastBlinkTime > 350)
        {
            lastBlinkTime = now;
            blinkPhase = ! blinkPhase;
        }
    }

    drawModulationBars (g);
    // Holding its own pointer keeps the marking alive until painting ends, even if the member is
    // reset meanwhile.
    const auto currentSelection = getSelection();
    const int end = points.size() - 1;

    // The segments to highlight around the coordinate under the mouse: up to two, by their end points.
    std::vector<int> highlighted;
    const int hoveredIndex = hovered.isSet() ? points.indexOf (hovered.id) : -1;

    if (currentSelection == nullptr && hoveredIndex >= 0)
    {
        if (hovered.which == 0)
        {
            // The cycle is closed, so start and end are the same place and light up both the first
            // and the last segment. With four points, end is 3 and segments 1 and 3 are chosen;
            // with two points both are segment 1, which the second test keeps from being added
            // twice.
            if (hoveredIndex == 0 || hoveredIndex == end)
            {
                if (end >= 1)
                    highlighted.push_back (1);

                if (end != 1)
                    highlighted.push_back (end);
            }
            else
            {
                // An inner point touches two segments: the one it ends and the one ended by its
                // successor.
                highlighted.push_back (hoveredIndex);
                highlighted.push_back (hoveredIndex + 1);
            }
        }
        else
        {
            // A control belongs to the segment that its own point ends.
            highlighted.push_back (hoveredIndex);
        }
    }

    // The curve first, then the highlights, then the handles and labels over them.
    juce::Path curve;

    for (int i = 0; i < points.size(); ++i)
        appendSegment (curve, i);

    // A soft halo under the curve keeps it visible where a scheme puts it on a panel of its own
    // lightness.
    const bool lightCurve = colours->highlightColour.getPerceivedBrightness() > 0.5f;
    g.setColour ((lightCurve ? juce::Colours::black : juce::Colours::white).withAlpha (0.35f));
    g.strokePath (curve, juce::PathStrokeType (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (colours->highlightColour);
    g.strokePath (curve, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    for (const int segmentEnd : highlighted)
    {
        // A list with a single point yields index 0 above, which has no previous point to draw
        // from.
        if (segmentEnd <= 0)
            continue;

        // Stroking the same path 5 wide and then 3 wide leaves a rim of one pixel in the accent
        // colour on each side.
        juce::Path segment;
        segment.startNewSubPath (toPixels (points[segmentEnd - 1]).toFloat());
        appendSegment (segment, segmentEnd);
        g.setColour (colours->accentColour);
        g.strokePath (segment, juce::PathStrokeType (5.0f));
        g.setColour (colours->highlightColour);
        g.strokePath (segment, juce::PathStrokeType (3.0f));
    }

    for (int i = 0; i < points.size(); ++i)
    {
        drawHandles (g, i, colours->accentColour);

        if (valueLabel && ! getProperties().contains (ComponentReflector::reflectingProperty))
        {
            const auto at = toPixels (points[i]);
            const auto text = valueLabel (points[i].y);
            // Leaves room for about 60 pixels of text. In an editor 400 wide the label changes
            // sides once x passes 337.
            const bool nearRight = at.x + 63.0 > w;
            // The label sits 3 pixels below the point, or above it when its 20 pixels would not
            // fit. With a height of 200, a point at 177 has its label at 180, and one at 178 has
            // it at 161.
            const int top = (int) (at.y + 23.0 > h ? at.y - 20.0 + 3.0 : at.y + 3.0);
            // In the scheme's text colour: black is lost on the dark schemes' panels. Near the right
            // edge the label ends left of the point instead of running out of the editor.
            g.setColour (colours->textColour);
            g.setFont (14.0f);

            // The box is 300 wide but right-aligned, so the text ends 3 pixels left of the point
            // whatever its length.
            if (nearRight)
                g.drawText (text, (int) (at.x - 3.0) - 300, top, 300, 20, juce::Justification::topRight, false);
            else
                g.drawText (text, (int) (at.x + 3.0), top, 300, 20, juce::Justification::topLeft, false);
        }
    }

    if (currentSelection != nullptr)
    {
        // The pointer copied above only keeps the marking alive; its contents are read under the
        // lock.
        const std::lock_guard<std::recursive_mutex> lock (getSquareMarkingLock());
        const auto r = currentSelection->getRectangle().toFloat();
        g.setColour (colours->highlightColour.withAlpha ((juce::uint8) 0x40));
        g.fillRect (r);
        g.setColour (colours->accentColour.withAlpha ((juce::uint8) 0x80));
        g.drawRect (r, 1.0f);

        for (const auto& c : currentSelection->getContainedSubPoints())
        {
            const juce::Point<float> centre ((float) c.x, (float) c.y);

            for (const auto& [diameter, alpha] : { std::pair<float, int> { 14.0f, 0x60 }, { 18.0f, 0x80 }, { 22.0f, 0x40 } })
            {
                g.setColour (colours->accentColour.withAlpha ((juce::uint8) alpha));
                g.drawEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (centre), 1.0f);
            }
        }

        // The corner handles lie outside the rectangle, each touching one corner. They appear once
        // the band is finished, since resizing starts from them.
        if (! currentSelection->creating)
        {
            const float s = (float) SquareMarking::handleSize;

            for (const auto corner : { juce::Point<float> (r.getX() - s, r.getY() - s), juce::Point<float> (r.getRight(), r.getY() - s),
                                       juce::Point<float> (r.getX() - s, r.getBottom()), juce::Point<float> (r.getRight(), r.getBottom()) })
            {
                g.setColour (colours->knobColour.withAlpha ((juce::uint8) 0xc4));
                g.fillRect (juce::Rectangle<float> (corner.x, corner.y, s, s));
                g.setColour (colours->accentColour);
                g.drawRect (juce::Rectangle<float> (corner.x, corner.y, s, s), 1.0f);
            }

            const auto b = currentSelection->getBounds().toFloat();
            const float dashes[] = { 5.0f, 5.0f };
            g.setColour (colours->textColour);
            g.drawDashedLine ({ b.getX(), b.getY(), b.getRight(), b.getY() }, dashes, 2, 1.0f);
            g.drawDashedLine ({ b.getRight(), b.getY(), b.getRight(), b.getBottom() }, dashes, 2, 1.0f);
            g.drawDashedLine ({ b.getX(), b.getBottom(), b.getRight(), b.getBottom() }, dashes, 2, 1.0f);
            g.drawDashedLine ({ b.getX(), b.getY(), b.getX(), b.getBottom() }, dashes, 2, 1.0f);
        }
    }
}

//==================================================================================================
int SplineOscillatorEditor::updateStates (int mx, int my)
{
    // Finds the coordinate under the mouse, remembers it as hovered and returns its point's index,
    // or -1. The first hit in list order wins, and within one point the point comes before control
    // 1 and control 1 before control 2. Mouse presses and the point menu rely on hovered being set
    // here. Without a hit there is no repaint, so callers do it themselves.
    hovered = {};

    for (int i = 0; i < points.size(); ++i)
    {
        const auto& p = points[i];
        const auto at = toPixels (p), c1 = toPixels (p, 1), c2 = toPixels (p, 2);

        if (near (at.x, mx, pointHitDistance) && near (at.y, my, pointHitDistance))
            hovered = { p.id, 0 };
        else if (p.usesControl1() && near (c1.x, mx, controlHitDistance) && near (c1.y, my, controlHitDistance))
            hovered = { p.id, 1 };
        else if (p.usesControl2() && near (c2.x, mx, controlHitDistance) && near (c2.y, my, controlHitDistance))
            hovered = { p.id, 2 };

        if (hovered.isSet())
        {
            repaint();
            return i;
        }
    }

    return -1;
}

void SplineOscillatorEditor::discardSelection()
{
    const std::lock_guard<std::recursive_mutex> lock (getSquareMarkingLock());
    selection.reset();
}

void SplineOscillatorEditor::sendRepaintRequest()
{
    if (aggregator != nullptr)
        aggregator->sendEvent (colorsChanged, 1, false);
}

void SplineOscillatorEditor::mouseEnter (const juce::MouseEvent& e)
{
    mouseInside = true;
    updateStates (e.x, e.y);
    repaint();
}

void SplineOscillatorEditor::mouseMove (const juce::MouseEvent& e)
{
    mouseInside = true;
    updateStates (e.x, e.y);
    repaint();
}

void SplineOscillatorEditor::mouseExit (const juce::MouseEvent&)
{
    mouseInside = false;
    hovered = {};
    repaint();
}

// Only the bars of the coordinate grabbed by an earlier press can be caught: one press picks the
// coordinate, the next one takes its bar.
bool SplineOscillatorEditor::grabModulationBar (int mx, int my)
{
    for (const auto& p : points.points)
    {
        for (int which = 0; which < 3; ++which)
        {
            const auto& group = p.modulation[(size_t) which];

            if ((group.direction != 1 && group.direction != 2) || ! (grabbed == Coordinate { p.id, which }))
                continue;

            const auto c = toPixels (p, which);
            const double r = group.direction == 2 ? group.amount * getHeight() : group.amount * getWidth();
            // The mouse may be 5 pixels off the bar's axis and half its length along it. An amount
            // of 0.25 at a height of 200 is 50 pixels long, so up to 25 from the centre counts.
            const bool onBar = group.direction == 2 ? (std::abs (mx - c.x) <= 5 && std::abs (my - c.y) <= r / 2)
                                                    : (std::abs (my - c.y) <= 5 && std::abs (mx - c.x) <= r / 2);

            if (onBar)
            {
                bar = { p.id, which };
                return true;
            }
        }
    }

    return false;
}

// Changes the amount in the list only; the block follows in mouseUp when the drag ends.
void SplineOscillatorEditor::dragModulationBar (int mx, int my)
{
    const int index = bar.isSet() ? points.indexOf (bar.id) : -1;

    if (index < 0)
        return;

    auto& group = points[index].modulation[(size_t) bar.which];
    const auto c = toPixels (points[index], bar.which);

    if (group.direction == 2)
    {
        // The mouse marks one end of a bar centred on the coordinate, so its distance is doubled:
        // 30 pixels from the centre at a height of 200 gives 0.3. Vertical bars keep at least
        // 0.05.
        const double amount = juce::jmax (0.05, 2.0 * std::abs (my - c.y) / getHeight());
        const double r = amount * getHeight() / 2.0;

        // A length that would cross the top or bottom edge is ignored, not cut down, so the bar
        // keeps its last valid length.
        if (c.y - r >= 0.0 && c.y + r <= getHeight())
            group.amount = amount;
    }
    else
    {
        const double amount = 2.0 * std::abs (mx - c.x) / getWidth();
        const double r = amount * getWidth() / 2.0;
        double low = 0.0, high = 0.0;
        // The limits come back as fractions of the width and are scaled to pixels for the
        // comparison. As with vertical bars, a length outside them is ignored.
        SplineEdits::getHorizontalModulationLimits (points, index, bar.which, low, high);

        if (c.x - r >= low * getWidth() && c.x + r <= high * getWidth())
            group.amount = amount;
    }

    repaint();
}

// Tries the targets in a fixed order: modulation bar, inside of the marking, single coordinate,
// corner handle of the marking, and at last empty space, where a new marking starts.
void SplineOscillatorEditor::mouseDown (const juce::MouseEvent& e)
{
    if (points.size() == 0)
        return;

    mouseInside = true;
    const bool right = e.mods.isRightButtonDown();

    if (bar.isSet())
        return; // a modulation bar is being dragged

    if (grabModulationBar (e.x, e.y))
    {
        if (right)
        {
            bar = {};
            // updateStates has to run first, because createPointMenu reads from hovered which part
            // of the point was hit.
            showMenu (createPointMenu (updateStates (e.x, e.y)));
        }

        return;
    }

    // A unique_lock, so that it can be released before a point's menu is opened.
    std::unique_lock<std::recursive_mutex> lock (getSquareMarkingLock());

    if (selection != nullptr && selection->contains (e.x, e.y))
    {
        if (! right)
            selection->drag (e.x, e.y, grid);

        repaint();
        return;
    }

    const int hit = updateStates (e.x, e.y);

    if (hit >= 0)
    {
        // Pressing a coordinate outside the marking drops the marking. The grabbed coordinate
        // outlasts the release: nudge moves it and grabModulationBar looks for its bars.
        selection.reset();
        grabbed = hovered;

        if (right)
        {
            lock.unlock();
            showMenu (createPointMenu (hit));
            return;
        }

        repaint();
        return;
    }

    // A press that hits no coordinate lets go of the last one, so the arrow keys no longer move
    // it.
    grabbed = {};

    if (right)
        showMenu (createEditorMenu());

    if (selection != nullptr)
    {
        const int corner = selection->cornerAt (e.x, e.y);

        if (corner >= 0)
        {
            selection->resizing = true;
            selection->corner = corner;
            repaint();
            return;
        }
    }

    // Every press on empty space starts a band; mouseUp removes it again unless it holds at least
    // two coordinates.
    selection = std::make_shared<SquareMarking> (e.x, e.y, points, getWidth(), getHeight());
    repaint();
}

// Follows the order of mouseDown: a caught bar first, then a moving marking, then a single
// coordinate, then the band or a corner.
void SplineOscillatorEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (points.size() == 0)
        return;

    if (bar.isSet())
    {
        dragModulationBar (e.x, e.y);
        return;
    }

    {
        const std::lock_guard<std::recursive_mutex> lock (getSquareMarkingLock());

        if (selection != nullptr && selection->moving)
        {
            selection->drag (e.x, e.y, grid);
            writeBack();
            return;
        }
    }

    // The press left the coordinate in hovered; its index is looked up afresh by id.
    const int index = hovered.isSet() ? points.indexOf (hovered.id) : -1;

    if (index >= 0)
    {
        SplineEdits::dragCoordinate (points, index, hovered.which, toX (e.x), toY (e.y), grid);
        // Repairs the list before it is written, so the block receives the repaired shape.
        SplineEdits::sanityCheckAndFix (points);
        writeBack();
        scheduleDeferredWriteBack();
        return;
    }

    SplineEdits::sanityCheckAndFix (points);
    const std::lock_guard<std::recursive_mutex> lock (getSquareMarkingLock());

    if (selection == nullptr)
        return;

    // Stretching the band changes only what is marked, so nothing is written. Resizing moves the
    // points and has to reach the block.
    if (selection->creating)
        selection->spanTo (e.x, e.y);
    else if (selection->resizing)
    {
        selection->resizeTo (e.x, e.y, grid);
        writeBack();
    }

    repaint();
}

// Ends the gesture: names it, writes a bar's drag, settles or drops the marking, and records
// everything since the press as one undo step.
void SplineOscillatorEditor::mouseUp (const juce::MouseEvent& e)
{
    if (points.size() == 0)
        return;

    updateStates (e.x, e.y);
    mouseInside = true;

    // What the press has done, to name its step.
    juce::String name = grabbed.isSet() ? dragName (grabbed.which) : juce::String ("edit shape");

    if (bar.isSet())
    {
        writeBack(); // a bar's drag is written once it ends
        name = "change modulation";
    }

    bar = {};

    {
        const std::lock_guard<std::recursive_mutex> lock (getSquareMarkingLock());

        // The name must be chosen before the flags are cleared below, as they are the only trace
        // of what the drag did.
        if (selection != nullptr && selection->moving)
            name = "move selection";
        else if (selection != nullptr && selection->resizing)
            name = "scale selection";

        if (selection != nullptr)
        {
            if (selection->creating && selection->getNumSelectedCoordinates() >= 2)
                selection->finishCreation();

            selection->creating = selection->resizing = selection->moving = false;

            if (selection->getNumSelectedCoordinates() < 2)
                selection.reset();
        }
    }

    // Comes after the bar's writeBack, since commitEdit looks at the block and not at the list.
    commitEdit (name);
    repaint();
}

// Changes the coordinate that was hit, or inserts a point where none is.
void SplineOscillatorEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (points.size() == 0)
        return;

    const double mx = e.x, my = e.y;
    const int countBefore = points.size();
    // The edit may add, remove or convert a point, so the step is named after how the number of
    // points has changed.
    const auto finish = [this, countBefore]
    {
        commitEdit (points.size() > countBefore ? "add point" : (points.size() < countBefore ? "delete point" : "change curve"));
    };

    {
        const std::lock_guard<std::recursive_mutex> lock (getSquareMarkingLock());

        if (selection != nullptr && ! selection->contains (mx, my))
            selection.reset();
    }

    for (int i = 0; i < points.size(); ++i)
    {
        const auto& p = points[i];
        const auto at = toPixels (p), c1 = toPixels (p, 1), c2 = toPixels (p, 2);
        const bool pointHit = near (at.x, mx, pointHitDistance) && near (at.y, my, pointHitDistance);
        const bool c1Hit = near (c1.x, mx, controlHitDistance) && near (c1.y, my, controlHitDistance);
        const bool c2Hit = near (c2.x, mx, controlHitDistance) && near (c2.y, my, controlHitDistance);

        if (pointHit || (p.usesControl1() && c1Hit) || (p.usesControl2() && c2Hit))
        {
            int which = 0;

            // Here a control wins over a point lying at the same place, the reverse of
            // updateStates. For the remaining types the order is control 1, point, control 2.
            if (p.type == SplinePointType::Quadratic)
                which = c1Hit ? 1 : 0;
            else if (p.type == SplinePointType::Linear)
                which = 0;
            else
                which = c1Hit ? 1 : (pointHit ? 0 : 2);

            // The edits below may delete points a selection still lists.
            discardSelection();
            grabbed = {};
            SplineEdits::doubleClickCoordinate (points, i, which, toX (mx), toY (my), grid, random);
            writeBack();
            finish();
            return;
        }
    }

    // Written to the block at once, so the change reaches the sound and survives a switch of kind.
    if (SplineEdits::sanityCheckAndFix (points) && points.size() <= SplinePointList::maxPoints - 1)
        SplineEdits::insertAt (points, toX (mx), toY (my), grid);

    // Cleared because the insertion changes the list; the arrow keys then wait for a new press.
    grabbed = {};
    writeBack();
    finish();
    scheduleDeferredWriteBack();
}

// Returning true consumes the key, and false lets it travel on to the parent components.
bool SplineOscillatorEditor::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    const auto mods = key.getModifiers();
    // Special keys can have codes beyond 255, so only smaller ones are treated as letters. Upper
    // and lower case both match.
    const auto letter = [code] (char c) { return code < 256 && juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) code) == c; };

    if (mods.isCommandDown())
    {
        if (letter ('z') || letter ('y'))
        {
            // The argument is true for redo, which is the command key with Y or with Shift and Z.
            // The keys are consumed even when no callback is set.
            if (onUndoRedo)
                onUndoRedo (letter ('y') || mods.isShiftDown());

            return true;
        }

        if (letter ('c') || letter ('v'))
        {
            auto& action = letter ('c') ? onCopyShape : onPasteShape;

            if (action)
                action();

            return true;
        }

        if (letter ('a'))
        {
            selectAll();
            return true;
        }

        return false;
    }

    if (code == juce::KeyPress::escapeKey)
    {
        // Escape is consumed only if there was a marking to drop, so a second press can reach a
        // parent that also uses it.
        const bool had = getSelection() != nullptr;
        discardSelection();
        repaint();
        return had;
    }

    // Turns the arrow keys into -1, 0 or 1 per axis; down is positive because y grows downwards.
    const int right = code == juce::KeyPress::rightKey ? 1 : (code == juce::KeyPress::leftKey ? -1 : 0);
    const int down = code == juce::KeyPress::downKey ? 1 : (code == juce::KeyPress::upKey ? -1 : 0);

    if (right != 0 || down != 0)
    {
        nudge (right, down, mods.isShiftDown());
        return true;
    }

    if (code != juce::KeyPress::backspaceKey && code != juce::KeyPress::deleteKey && code != 127 && code != 63272)
        return false;

    const std::lock_guard<std::recursive_mutex> lock (getSquareMarkingLock());

    // Without a marking there is nothing to delete, and during a move or resize the drag still
    // works on these points. The key is consumed either way.
    if (selection == nullptr || selection->moving || selection->resizing)
        return true;

    // Controls 2 first, then controls 1, then points: each deletion may change the point's type.
    const auto items = selection->getItems();
    selection.reset();

    for (const int which : { 2, 1, 0 })
    {
        for (const auto& item : items)
        {
            const bool selected = which == 2 ? item.control2 : (which == 1 ? item.control1 : item.point);
            const int index = points.indexOf (item.id); // gone when an earlier deletion removed it

            // The first and the end point hold the cycle together and are never deleted here; the
            // test spares only the points themselves, not their controls.
            if (selected && index >= 0 && ! (which == 0 && (points.isFirst (index) || points.isEnd (index))))
                SplineEdits::deleteCoordinate (points, index, which);
        }
    }

    writeBack();
    commitEdit ("delete selection");
    return true;
}

//==================================================================================================
bool SplineOscillatorEditor::isInterestedInDragSource (const SourceDetails& details)
{
    // The name of the dragged component is the payload: a file path or the name of an initial
    // shape.
    return details.sourceComponent != nullptr && isShapeName (details.sourceComponent->getName());
}

void SplineOscillatorEditor::itemDragEnter (const SourceDetails&)
{
    dragOver = true;

    // Registers for the repaints that the blinking needs; leaving, dropping and destroying the
    // editor each take it out again.
    if (repaintTimer != nullptr)
        repaintTimer->addComponent (this);

    repaint();
}

void SplineOscillatorEditor::itemDragExit (const SourceDetails&)
{
    dragOver = false;

    if (repaintTimer != nullptr)
        repaintTimer->removeComponent (this);

    sendRepaintRequest();
    repaint();
}

void SplineOscillatorEditor::itemDropped (const SourceDetails& details)
{
    const auto name = details.sourceComponent != nullptr ? details.sourceComponent->getName() : juce::String();
    // juce::File expects an absolute path, so any other name, such as that of an initial shape,
    // gives an empty file instead.
    const juce::File file (juce::File::isAbsolutePath (name) ? name : juce::String());
    const bool loadable = onLoadShapeFromPath != nullptr
                       && (hasInitShape (name) || (juce::File::isAbsolutePath (name) && file.existsAsFile()));

    dragOver = false;

    // All cleaning up happens before the load, because this editor may no longer exist after it.
    if (repaintTimer != nullptr)
        repaintTimer->removeComponent (this);

    sendRepaintRequest();

    // Loading rebuilds the editor: nothing of this one is touched afterwards.
    if (loadable)
    {
        // A local copy of the callback: calling the member directly would destroy the running
        // function together with the editor.
        auto load = onLoadShapeFromPath;
        load (name);
    }
    else
    {
        repaint();
    }
}

//==================================================================================================
juce::PopupMenu SplineOscillatorEditor::createPointMenu (int index)
{
    // Builds the menu for one point and remembers its id in menuTarget for handleMenuResult. The
    // target is the part under the mouse if it belongs to this point, otherwise the point itself.
    // An invalid index gives an empty menu.
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    menuTarget = {};

    if (index < 0 || index >= points.size())
        return menu;

    const auto& target = points[index];
    menuTarget = { target.id, hovered.id == target.id ? hovered.which : 0 };

    // The start and end points cannot be deleted, but a control belonging to one of them can.
    if (! (menuTarget.which == 0 && (points.isFirst (index) || points.isEnd (index))))
        menu.addItem (deleteId, juce::translate ("Delete"));

    // Nothing can follow the end point, and a full list has no room for another.
    if (! points.isEnd (index) && points.size() <= SplinePointList::maxPoints - 1)
    {
        menu.addSeparator();
        menu.addItem (addLinearId, juce::translate ("Add Linear after"));
        menu.addItem (addQuadraticId, juce::translate ("Add Quadratic after"));
        menu.addItem (addCubicId, juce::translate ("Add Cubic after"));
    }

    return menu;
}

// Entries for saving, loading and quick loading appear only if their callbacks are set, while
// undo, redo, copy and paste stay visible and are greyed out.
juce::PopupMenu SplineOscillatorEditor::createEditorMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    menuTarget = {};

    if (onSaveShape)
        menu.addItem (saveShapeId, juce::translate ("Save shape"));

    if (onLoadShape)
        menu.addItem (loadShapeId, juce::translate ("Load shape"));

    // The choice arrives later and only as a number, so the paths are kept: the item
    // firstQuickLoadId + 2 stands for menuPaths[2].
    menuPaths.clear();

    if (quickLoadPaths && onLoadShapeFromPath)
    {
        menuPaths = quickLoadPaths();

        if (! menuPaths.isEmpty())
        {
            juce::PopupMenu quickLoad;

            for (int i = 0; i < menuPaths.size(); ++i)
                quickLoad.addItem (firstQuickLoadId + i, quickLoadName (menuPaths[i]));

            menu.addSubMenu (juce::translate ("Quick load"), quickLoad);
        }
    }

    menu.addItem (gridLockId, juce::translate ("Grid lock"), true, grid.locked);

    menu.addSeparator();
    const bool canUndo = history != nullptr && history->canUndo() && onUndoRedo != nullptr;
    const bool canRedo = history != nullptr && history->canRedo() && onUndoRedo != nullptr;

    // The keys that do the same, shown beside the entries: that is where users learn them.
    const auto addWithKeys = [&menu] (int id, const juce::String& text, bool enabled, const char* keys)
    {
        juce::PopupMenu::Item item (text);
        item.itemID = id;
        item.isEnabled = enabled;
        // This text is only displayed; the keys themselves are handled in keyPressed, and the two
        // must agree.
        item.shortcutKeyDescription = keys;
        menu.addItem (std::move (item));
    };

    addWithKeys (undoId, canUndo ? "Undo " + history->getUndoName() : juce::String ("Undo"), canUndo, "Ctrl+Z");
    addWithKeys (redoId, canRedo ? "Redo " + history->getRedoName() : juce::String ("Redo"), canRedo, "Ctrl+Shift+Z");
    addWithKeys (copyShapeId, "Copy shape", onCopyShape != nullptr, "Ctrl+C");
    addWithKeys (pasteShapeId, "Paste shape", onPasteShape != nullptr, "Ctrl+V");

    // handleMenuResult turns these ids into a Transform by subtracting invertId, so both sets of
    // values must keep the same order.
    juce::PopupMenu transforms;
    transforms.addItem (invertId, "Invert");
    transforms.addItem (reverseId, "Reverse");
    transforms.addItem (shiftRightId, "Shift right");
    transforms.addItem (doubleId, "Double");
    transforms.addItem (flattenId, "Flatten");
    menu.addSubMenu ("Transform", transforms);
    return menu;
}

// The menu opens asynchronously and this call returns at once. The safe pointer turns null if the
// editor is deleted before the user chooses.
void SplineOscillatorEditor::showMenu (juce::PopupMenu menu)
{
    juce::Component::SafePointer<SplineOscillatorEditor> editor (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(), [editor] (int result)
    {
        if (editor != nullptr)
            editor->handleMenuResult (result);
    });
}

// A result of 0 means the menu was closed without a choice. Branches that return early either
// record their own step or leave it to the owner; the others end in the shared writeBack.
void SplineOscillatorEditor::handleMenuResult (int result)
{
    if (result == 0 || points.size() == 0)
        return;

    // The save, load and grid callbacks below may delete this editor, so members are touched after
    // them only if this pointer is still set.
    juce::Component::SafePointer<SplineOscillatorEditor> self (this);

    // The target must still be in the list (a menu may outlive an edit).
    const int target = menuTarget.isSet() ? points.indexOf (menuTarget.id) : -1;

    juce::String name;

    if (result == deleteId && target >= 0)
    {
        SplineEdits::deleteCoordinate (points, target, menuTarget.which);
        name = menuTarget.which == 0 ? "delete point" : "delete control";
        menuTarget = {};
    }
    else if ((result == addLinearId || result == addQuadraticId || result == addCubicId) && target >= 0)
    {
        // Checked again, since the list may have changed while the menu was open. The type comes
        // from the distance to addLinearId plus one, so the ids for linear, quadratic and cubic
        // must be consecutive to give 1, 2 and 3.
        if (! points.isEnd (target) && points.size() <= SplinePointList::maxPoints - 1)
            SplineEdits::addPointAfter (points, target, static_cast<SplinePointType> (result - addLinearId + 1), grid, random);

        name = "add point";
    }
    else if ((result == undoId || result == redoId) && onUndoRedo)
    {
        // Called through a local copy, as in itemDropped, because the callback may replace the
        // editor that holds it.
        auto step = onUndoRedo;
        step (result == redoId);
        return; // the owner has reloaded this editor
    }
    else if ((result == copyShapeId && onCopyShape) || (result == pasteShapeId && onPasteShape))
    {
        auto action = result == copyShapeId ? onCopyShape : onPasteShape;
        action();
        return;
    }
    else if (result >= invertId && result <= flattenId)
    {
        applyTransform (static_cast<Transform> (result - invertId));
        return;
    }
    else if (result == saveShapeId && onSaveShape)
    {
        onSaveShape();
    }
    else if (result == loadShapeId && onLoadShape)
    {
        onLoadShape();
    }
    else if (result >= firstQuickLoadId && result - firstQuickLoadId < menuPaths.size() && onLoadShapeFromPath)
    {
        auto load = onLoadShapeFromPath;
        load (menuPaths[result - firstQuickLoadId]);
        return; // the owner has built a new editor, which wrote its spline back already
    }
    else if (result == gridLockId)
    {
        grid.locked = ! grid.locked;

        if (onGridLockChanged)
            onGridLockChanged (grid.locked);
    }

    if (self != nullptr)
    {
        writeBack();

        // Saving, loading and the grid lock leave the name empty, so they write the block without
        // recording a step.
        if (name.isNotEmpty())
            commitEdit (name);
    }
}

//==================================================================================================
void SplineOscillatorEditor::scheduleDeferredWriteBack()
{
    // An edit while the timer runs does not restart it, so a long drag cannot postpone the write.
    // Edits at 0, 300 and 900 ms lead to a write at about 1000 ms and, because the flag was set,
    // one more at about 1500 ms.
    if (isTimerRunning())
        writeBackAgain = true;
    else
        startTimer (1000);
}

void SplineOscillatorEditor::timerCallback()
{
    // A juce timer repeats until stopped, while each of these writes is meant to happen once.
    stopTimer();

    // Only writes and records no undo step; a hidden editor skips the write.
    if (isVisible())
        writeBack();

    if (writeBackAgain)
    {
        // Cleared before the shorter wait starts, so the chain ends there unless another edit sets
        // the flag again.
        writeBackAgain = false;
        startTimer (500);
    }
}
