#include "SplineOscillatorEditor.h"

#include "spline/InitShapes.h"
#include "spline/ShapeStorage.h"
#include "toolkit/SignalDisplays.h"

#include <cmath>

namespace
{
    const juce::Colour hoverColour (0xffc8ffc8);
    const juce::Colour controlLineColour (0x80c8c8c8);

    bool near (double a, double b, int distance) noexcept { return std::abs (a - b) <= distance; }
}

SplineOscillatorEditor::SplineOscillatorEditor (const juce::String& name, std::shared_ptr<EventAggregator> bus,
                                                const ColorSet* colourSet, double* blockToEdit,
                                                std::shared_ptr<ComponentRepaintTimer> timer)
    : juce::Component (name),
      aggregator (std::move (bus)),
      colours (colourSet),
      block (blockToEdit),
      repaintTimer (std::move (timer))
{
    setWantsKeyboardFocus (true);
    setBufferedToImage (true);
}

SplineOscillatorEditor::~SplineOscillatorEditor()
{
    stopTimer();

    if (repaintTimer != nullptr)
        repaintTimer->removeComponent (this);

    const std::lock_guard<std::recursive_mutex> lock (getSquareMarkingLock());
    selection.reset();
}

void SplineOscillatorEditor::init()
{
    if (firstPoint != nullptr)
        return;

    firstPoint = createPointList (block, getWidth(), getHeight(), this);
    initialised = true;
}

std::shared_ptr<SquareMarking> SplineOscillatorEditor::getSelection() const
{
    const std::lock_guard<std::recursive_mutex> lock (getSquareMarkingLock());
    return selection;
}

void SplineOscillatorEditor::notifySplineChanged (double* changedBlock)
{
    if (isVisible() && isEnabled() && onSplineChanged)
        onSplineChanged (changedBlock);
}

//==================================================================================================
juce::String SplineOscillatorEditor::filterLabel (double a, double baseCutoff)
{
    // The filter adds the base cutoff to the envelope and clips the sum to [0, 1].
    const double cutoff = juce::jlimit (0.0, 1.0, 1.0 - a + baseCutoff);
    return juce::String (std::to_string ((float) (cutoff * cutoff * 22050.0))) + "hz";
}

juce::String SplineOscillatorEditor::panLabel (double a)
{
    if (a == 0.5)
        return "mid";

    if (a > 0.5)
        return juce::String (std::to_string ((float) ((a - 0.5) * 200.0))) + "% Right";

    return juce::String (std::to_string ((float) (100.0 - 200.0 * a))) + "% Left";
}

juce::String SplineOscillatorEditor::quickLoadName (const juce::String& path)
{
    auto name = path.fromLastOccurrenceOf ("/", false, false);

    if (name.contains (ShapeStorage::fileExtension))
        name = name.upToLastOccurrenceOf (ShapeStorage::fileExtension, false, false);

    return name;
}

bool SplineOscillatorEditor::isShapeName (const juce::String& name)
{
    return name.contains (ShapeStorage::fileExtension) || hasInitShape (name);
}

//==================================================================================================
void SplineOscillatorEditor::appendSegment (juce::Path& path, const SplineOscillatorPoint& point)
{
    const float x = (float) point.x, y = (float) point.y;
    const float endY = point.isEnd() && point.first != nullptr ? (float) point.first->y : y;
    const juce::Point<float> c1 ((float) point.control1X, (float) point.control1Y);
    const juce::Point<float> c2 ((float) point.control2X, (float) point.control2Y);

    switch (point.type)
    {
        case SplinePointType::Start:
            path.startNewSubPath (x, y);
            break;

        case SplinePointType::Linear:
            path.lineTo (x, endY);
            break;

        case SplinePointType::Quadratic:
            if (point.previous != nullptr)
                path.quadraticTo (c1, { x, endY });
            break;

        case SplinePointType::Cubic:
            if (point.previous != nullptr)
                path.cubicTo (c1, c2, { x, endY });
            break;

        case SplinePointType::NoPoint:
        default:
            break;
    }
}

void SplineOscillatorEditor::drawHandles (juce::Graphics& g, const SplineOscillatorPoint& point, juce::Colour colour)
{
    const float x = (float) point.x, y = (float) point.y;
    const float endY = point.isEnd() && point.first != nullptr ? (float) point.first->y : y;
    const juce::Point<float> c1 ((float) point.control1X, (float) point.control1Y);
    const juce::Point<float> c2 ((float) point.control2X, (float) point.control2Y);
    const auto* previous = point.previous;

    const auto drawControlHandle = [&g, colour] (juce::Point<float> c, bool lit)
    {
        g.setColour (lit ? hoverColour : colour);
        g.fillRect (juce::Rectangle<float> (8.0f, 8.0f).withCentre (c));
        g.setColour (juce::Colours::black);
        g.drawRect (juce::Rectangle<float> (8.5f, 8.5f).withCentre (c), 0.5f);
    };

    if (previous != nullptr && (point.type == SplinePointType::Quadratic || point.type == SplinePointType::Cubic))
    {
        // The control lines: from the previous point to control 1 (and on to the point for a
        // quadratic), and from control 2 to the point for a cubic.
        juce::Path lines;
        lines.startNewSubPath ((float) previous->x, (float) previous->y);
        lines.lineTo (c1);

        if (point.type == SplinePointType::Cubic)
            lines.startNewSubPath (c2);

        lines.lineTo (x, endY);
        g.setColour (controlLineColour);
        g.strokePath (lines, juce::PathStrokeType (0.5f));
        drawControlHandle (c1, point.control1Hovered);

        if (point.type == SplinePointType::Cubic)
            drawControlHandle (c2, point.control2Hovered);
    }

    g.setColour (point.hovered ? hoverColour : colour);
    g.fillRect (juce::Rectangle<float> (10.0f, 10.0f).withCentre ({ x, y }));
    g.setColour (juce::Colours::black);
    g.drawRect (juce::Rectangle<float> (11.0f, 11.0f).withCentre ({ x, y }), 1.0f);
}

void SplineOscillatorEditor::drawModulationBars (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();

    for (auto* p = firstPoint.get(); p != nullptr; p = p->getNext())
    {
        for (int which = 0; which < 3; ++which)
        {
            const auto& group = p->modulation[(size_t) which];

            if (group.direction != 1 && group.direction != 2)
                continue;

            const float cx = (float) p->coordinateX (which), cy = (float) p->coordinateY (which);
            const bool grabbedNow = which == 0 ? p->grabbed : (which == 1 ? p->control1Grabbed : p->control2Grabbed);
            juce::Rectangle<float> bar;

            if (group.direction == 2)
            {
                const float r = (float) group.amount * h;
                bar = { cx - 5.0f, cy - r / 2.0f, 10.0f, r };
            }
            else
            {
                const float r = (float) group.amount * w;
                bar = { cx - r / 2.0f, cy - 5.0f, r, 10.0f };
            }

            g.setColour (grabbedNow ? colours->accentColour : colours->knobColour);
            g.fillRoundedRectangle (bar, 3.0f);
            g.setColour (grabbedNow ? colours->highlightColour : colours->panelHighlightColour);
            g.drawRoundedRectangle (bar, 3.0f, 1.0f);
        }

        if (p->isEnd())
            break;
    }
}

void SplineOscillatorEditor::paint (juce::Graphics& g)
{
    if (colours == nullptr || ! initialised || firstPoint == nullptr)
        return;

    const int w = getWidth(), h = getHeight();

    if (mouseInside)
        g.fillAll (juce::Colour (0x08ffffff));

    if (dragOver)
    {
        g.fillAll (juce::Colour (blinkPhase ? 0x08ffffffu : 0x08000000u));
        g.setColour (colours->accentColour);
        g.drawRect (juce::Rectangle<int> (2, 2, w - 2, h - 2).toFloat(), 4.0f);

        const auto now = juce::Time::currentTimeMillis();

        if (now - lastBlinkTime > 350)
        {
            lastBlinkTime = now;
            blinkPhase = ! blinkPhase;
        }
    }

    drawModulationBars (g);
    firstPoint->ensureNextAndPreviousPoints();

    const auto currentSelection = getSelection();
    auto* first = firstPoint.get();
    auto* end = first->end;

    // The segments to highlight around the point under the mouse: up to two, by their end points.
    std::vector<SplineOscillatorPoint*> highlighted;

    if (currentSelection == nullptr)
    {
        for (auto* p = first; p != nullptr && highlighted.empty(); p = p->getNext())
        {
            if (p->hovered)
            {
                if (p->isFirst() || p->isEnd())
                {
                    if (first->getNext() != nullptr)
                        highlighted.push_back (first->getNext());

                    if (end != nullptr && end != first->getNext())
                        highlighted.push_back (end);
                }
                else
                {
                    highlighted.push_back (p);

                    if (p->getNext() != nullptr)
                        highlighted.push_back (p->getNext());
                }
            }
            else if (p->control1Hovered || p->control2Hovered)
            {
                highlighted.push_back (p);
            }

            if (p->isEnd())
                break;
        }
    }

    // The curve first, then the highlights, then the handles and labels over them.
    juce::Path curve;

    for (auto* p = first; p != nullptr; p = p->getNext())
    {
        appendSegment (curve, *p);

        if (p->isEnd())
            break;
    }

    // A soft halo under the curve keeps it visible where a scheme puts it on a panel of its own
    // lightness.
    const bool lightCurve = colours->highlightColour.getPerceivedBrightness() > 0.5f;
    g.setColour ((lightCurve ? juce::Colours::black : juce::Colours::white).withAlpha (0.35f));
    g.strokePath (curve, juce::PathStrokeType (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (colours->highlightColour);
    g.strokePath (curve, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    for (auto* segmentEnd : highlighted)
    {
        if (segmentEnd->previous == nullptr)
            continue;

        juce::Path segment;
        segment.startNewSubPath ((float) segmentEnd->previous->x, (float) segmentEnd->previous->y);
        appendSegment (segment, *segmentEnd);
        g.setColour (colours->accentColour);
        g.strokePath (segment, juce::PathStrokeType (5.0f));
        g.setColour (colours->highlightColour);
        g.strokePath (segment, juce::PathStrokeType (3.0f));
    }

    for (auto* p = first; p != nullptr; p = p->getNext())
    {
        drawHandles (g, *p, colours->accentColour);

        if (valueLabel && ! getProperties().contains (ComponentReflector::reflectingProperty))
        {
            const auto text = valueLabel (p->y / (double) h);
            const bool nearRight = p->x + 63.0 > p->width;
            const int top = (int) (p->y + 23.0 > p->height ? p->y - 20.0 + 3.0 : p->y + 3.0);
            // In the scheme's text colour: black is lost on the dark schemes' panels. Near the right
            // edge the label ends left of the point instead of running out of the editor.
            g.setColour (colours->textColour);
            g.setFont (14.0f);

            if (nearRight)
                g.drawText (text, (int) (p->x - 3.0) - 300, top, 300, 20, juce::Justification::topRight, false);
            else
                g.drawText (text, (int) (p->x + 3.0), top, 300, 20, juce::Justification::topLeft, false);
        }

        if (p->isEnd())
            break;
    }

    if (currentSelection != nullptr)
    {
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
SplineOscillatorPoint* SplineOscillatorEditor::updateStates (int mx, int my)
{
    for (auto* p = firstPoint.get(); p != nullptr; p = p->getNext())
    {
        p->hovered = near (p->x, mx, pointHitDistance) && near (p->y, my, pointHitDistance);
        p->control1Hovered = p->usesControl1() && near (p->control1X, mx, controlHitDistance)
                          && near (p->control1Y, my, controlHitDistance);
        p->control2Hovered = p->usesControl2() && near (p->control2X, mx, controlHitDistance)
                          && near (p->control2Y, my, controlHitDistance);

        if (p->hovered || p->control1Hovered || p->control2Hovered)
        {
            repaint();
            return p;
        }

        if (p->isEnd())
            break;
    }

    return nullptr;
}

void SplineOscillatorEditor::clearGrabbedFlags()
{
    for (auto* p = firstPoint.get(); p != nullptr; p = p->getNext())
        p->grabbed = p->control1Grabbed = p->control2Grabbed = false;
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

    for (auto* p = firstPoint.get(); p != nullptr; p = p->getNext())
        p->hovered = p->control1Hovered = p->control2Hovered = false;

    repaint();
}

bool SplineOscillatorEditor::grabModulationBar (int mx, int my)
{
    for (auto* p = firstPoint.get(); p != nullptr; p = p->getNext())
    {
        for (int which = 0; which < 3; ++which)
        {
            const auto& group = p->modulation[(size_t) which];
            const bool grabbedBefore = which == 0 ? p->grabbed : (which == 1 ? p->control1Grabbed : p->control2Grabbed);

            if ((group.direction != 1 && group.direction != 2) || ! grabbedBefore)
                continue;

            const double cx = p->coordinateX (which), cy = p->coordinateY (which);
            const double r = group.direction == 2 ? group.amount * getHeight() : group.amount * getWidth();
            const bool onBar = group.direction == 2 ? (std::abs (mx - cx) <= 5 && std::abs (my - cy) <= r / 2)
                                                    : (std::abs (my - cy) <= 5 && std::abs (mx - cx) <= r / 2);

            if (onBar)
            {
                barPoint = p;
                barGroup = which;
                return true;
            }
        }

        if (p->isEnd())
            break;
    }

    return false;
}

void SplineOscillatorEditor::dragModulationBar (int mx, int my)
{
    if (barPoint == nullptr || barGroup < 0)
        return;

    auto& group = barPoint->modulation[(size_t) barGroup];
    const double cx = barPoint->coordinateX (barGroup), cy = barPoint->coordinateY (barGroup);

    if (group.direction == 2)
    {
        const double amount = juce::jmax (0.05, 2.0 * std::abs (my - cy) / getHeight());
        const double r = amount * getHeight() / 2.0;

        if (cy - r >= 0.0 && cy + r <= getHeight())
            group.amount = amount;
    }
    else
    {
        const double amount = 2.0 * std::abs (mx - cx) / getWidth();
        const double r = amount * getWidth() / 2.0;
        double low = 0.0, high = 0.0;
        barPoint->getHorizontalModulationLimits (barGroup, low, high);

        if (cx - r >= low && cx + r <= high)
            group.amount = amount;
    }

    repaint();
}

void SplineOscillatorEditor::mouseDown (const juce::MouseEvent& e)
{
    if (firstPoint == nullptr)
        return;

    mouseInside = true;
    const bool right = e.mods.isRightButtonDown();

    if (barGroup >= 0)
        return; // a modulation bar is being dragged

    if (grabModulationBar (e.x, e.y))
    {
        if (right)
        {
            barPoint = nullptr;
            barGroup = -1;
            showMenu (createPointMenu (updateStates (e.x, e.y)));
        }

        return;
    }

    std::unique_lock<std::recursive_mutex> lock (getSquareMarkingLock());

    if (selection != nullptr && selection->contains (e.x, e.y))
    {
        if (! right)
            selection->drag (e.x, e.y);

        repaint();
        return;
    }

    if (auto* hit = updateStates (e.x, e.y))
    {
        selection.reset();
        clearGrabbedFlags();

        if (hit->hovered)
            hit->grabbed = true;
        else if (hit->control1Hovered)
            hit->control1Grabbed = true;
        else if (hit->control2Hovered)
            hit->control2Grabbed = true;

        if (right)
        {
            lock.unlock();
            showMenu (createPointMenu (hit));
            return;
        }

        repaint();
        return;
    }

    clearGrabbedFlags();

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

    selection = std::make_shared<SquareMarking> (e.x, e.y, firstPoint.get());
    repaint();
}

void SplineOscillatorEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (firstPoint == nullptr)
        return;

    if (barGroup >= 0)
    {
        dragModulationBar (e.x, e.y);
        return;
    }

    {
        const std::lock_guard<std::recursive_mutex> lock (getSquareMarkingLock());

        if (selection != nullptr && selection->moving)
        {
            selection->drag (e.x, e.y);
            repaint();
            return;
        }
    }

    const double mx = e.x, my = e.y;
    bool dragged = false;

    for (auto* p = firstPoint.get(); p != nullptr; p = p->getNext())
    {
        if (p->hovered)
        {
            p->setY (my, 0);
            p->setX (mx, 0);
            dragged = true;
        }
        else if (p->control1Hovered)
        {
            p->setControlX (mx);

            if (my >= 0.0 && my <= p->height)
            {
                p->control1Y = p->snapY (my);
                p->sanityCheckAndFixPoints();
            }

            dragged = true;
        }
        else if (p->control2Hovered)
        {
            const double cx = p->snapX (mx);

            if (cx >= 0.0 && cx <= p->width && cx < p->x && cx > p->control1X)
            {
                p->control2X = cx;
                p->sanityCheckAndFixPoints();
            }

            if (my >= 0.0 && my <= p->height)
            {
                p->control2Y = p->snapY (my);
                p->sanityCheckAndFixPoints();
            }

            dragged = true;
        }

        if (dragged)
        {
            repaint();
            break;
        }

        if (p->isEnd())
            break;
    }

    firstPoint->sanityCheckAndFixPoints();

    if (dragged)
    {
        firstPoint->updateParamsValues();
        scheduleDeferredWriteBack();
        return;
    }

    const std::lock_guard<std::recursive_mutex> lock (getSquareMarkingLock());

    if (selection == nullptr)
        return;

    if (selection->creating)
        selection->spanTo (mx, my);
    else if (selection->resizing)
        selection->resizeTo (mx, my);

    repaint();
}

void SplineOscillatorEditor::mouseUp (const juce::MouseEvent& e)
{
    if (firstPoint == nullptr)
        return;

    updateStates (e.x, e.y);
    barPoint = nullptr;
    barGroup = -1;
    mouseInside = true;

    {
        const std::lock_guard<std::recursive_mutex> lock (getSquareMarkingLock());

        if (selection != nullptr)
        {
            if (selection->creating && selection->getNumSelectedCoordinates() >= 2)
                selection->finishCreation();

            selection->creating = selection->resizing = selection->moving = false;

            if (selection->getNumSelectedCoordinates() < 2)
                selection.reset();
        }
    }

    repaint();
}

void SplineOscillatorEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (firstPoint == nullptr)
        return;

    const double mx = e.x, my = e.y;

    {
        const std::lock_guard<std::recursive_mutex> lock (getSquareMarkingLock());

        if (selection != nullptr && ! selection->contains (mx, my))
            selection.reset();
    }

    for (auto* p = firstPoint.get(); p != nullptr; p = p->getNext())
    {
        const bool pointHit = near (p->x, mx, pointHitDistance) && near (p->y, my, pointHitDistance);
        const bool c1Hit = near (p->control1X, mx, controlHitDistance) && near (p->control1Y, my, controlHitDistance);
        const bool c2Hit = near (p->control2X, mx, controlHitDistance) && near (p->control2Y, my, controlHitDistance);

        if (pointHit || (p->usesControl1() && c1Hit) || (p->usesControl2() && c2Hit))
        {
            int which = 0;

            if (p->type == SplinePointType::Quadratic)
                which = c1Hit ? 1 : 0;
            else if (p->type == SplinePointType::Linear)
                which = 0;
            else
                which = c1Hit ? 1 : (pointHit ? 0 : 2);

            // The edits below may delete points a selection still lists.
            discardSelection();
            clearGrabbedFlags();
            auto* previous = p->previous;

            if (which == 2 && p->type == SplinePointType::Cubic && previous != nullptr)
            {
                // Split the cubic at its second control: a quadratic up to it, then a line.
                const double oldC1X = p->control1X, oldC1Y = p->control1Y, oldC2X = p->control2X, oldC2Y = p->control2Y;
                p->type = SplinePointType::Linear;
                auto* inserted = AddSplinePointAfterPoint (previous, SplinePointType::Quadratic);
                inserted->control1X = inserted->control1Y = 0.0;
                inserted->setX (oldC2X, 0);
                inserted->setY (oldC2Y, 0);

                // The new point's control takes the old first control's place (on the grid when it
                // is locked). Where snapping moved the new point onto or left of that place, the
                // control goes halfway between the two points, so the list stays in order.
                if (! inserted->setX (oldC1X, 1) && ! inserted->setControlX (oldC1X))
                    inserted->setControlX (0.5 * (previous->x + inserted->x));

                inserted->setY (oldC1Y, 1);
                firstPoint->updateParamsValues();
            }
            else if (which == 1 && previous != nullptr)
            {
                SplineOscillatorPoint::deletePoint (p, 1);
                auto* inserted = AddSplinePointAfterPoint (previous, SplinePointType::Linear);
                inserted->setX (mx, 0);
                inserted->setY (my, 0);
                firstPoint->updateParamsValues();
            }
            else if (which == 0 || p->isFirst())
            {
                SplineOscillatorPoint::deletePoint (p, which);
            }

            firstPoint->sanityCheckAndFixPoints();
            repaint();
            return;
        }

        if (p->isEnd())
            break;
    }

    if (firstPoint->sanityCheckAndFixPoints() && firstPoint->countPoints() <= SplineOscillatorPoint::maxPoints - 1)
        insertPointByDoubleClick (mx, my);

    clearGrabbedFlags();
    scheduleDeferredWriteBack();
}

void SplineOscillatorEditor::insertPointByDoubleClick (double mx, double my)
{
    SplineOscillatorPoint* target = nullptr;

    for (auto* p = firstPoint.get(); p != nullptr; p = p->getNext())
    {
        if (p->x >= mx)
        {
            target = p;
            break;
        }

        if (p->isEnd())
            break;
    }

    if (target == nullptr || target->isFirst() || ! target->sanityCheckAndFixPoints())
        return;

    auto* previous = target->previous;

    switch (target->type)
    {
        case SplinePointType::Linear:
            target->type = SplinePointType::Quadratic;
            target->control1X = mx;
            target->control1Y = my;
            break;

        case SplinePointType::Quadratic:
            if (mx > target->control1X)
            {
                const double cx = target->snapX (mx);

                if (cx > target->control1X && cx < target->x && cx >= 0.0 && cx <= target->width)
                    target->control2X = cx;

                if (my >= 0.0 && my <= target->height)
                    target->control2Y = target->snapY (my);
            }
            else
            {
                target->control2X = target->control1X;
                target->control2Y = target->control1Y;
                target->control1X = mx;
                target->control1Y = my;
            }

            target->type = SplinePointType::Cubic;
            break;

        case SplinePointType::Cubic:
            if (previous == nullptr)
                break;

            if (mx > target->control2X)
            {
                auto* inserted = SplineOscillatorPoint::insertAfter (previous, SplinePointType::Cubic);
                inserted->x = mx;
                inserted->y = my;
                inserted->control1X = target->control1X;
                inserted->control1Y = target->control1Y;
                inserted->control2X = target->control2X;
                inserted->control2Y = target->control2Y;
                target->type = SplinePointType::Linear;
            }
            else if (mx > target->control1X)
            {
                auto* inserted = SplineOscillatorPoint::insertAfter (previous, SplinePointType::Quadratic);
                inserted->x = mx;
                inserted->y = my;
                inserted->control1X = target->control1X;
                inserted->control1Y = target->control1Y;
                target->control1X = target->control2X;
                target->control1Y = target->control2Y;
                target->type = SplinePointType::Quadratic;
            }
            else if (mx < target->control1X)
            {
                auto* inserted = SplineOscillatorPoint::insertAfter (previous, SplinePointType::Linear);
                inserted->x = mx;
                inserted->y = my;
            }
            break;

        case SplinePointType::Start:
        case SplinePointType::NoPoint:
        default:
            return;
    }

    // Written to the block at once, so the change reaches the sound and survives a switch of kind.
    firstPoint->updateParamsValues();
    repaint();
}

bool SplineOscillatorEditor::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();

    if (code != juce::KeyPress::backspaceKey && code != juce::KeyPress::deleteKey && code != 127 && code != 63272)
        return false;

    const std::lock_guard<std::recursive_mutex> lock (getSquareMarkingLock());

    if (selection == nullptr || selection->moving || selection->resizing)
        return true;

    // Controls 2 first, then controls 1, then points: each deletion may change the point's type.
    const auto items = selection->getItems();
    selection.reset();

    for (const int which : { 2, 1, 0 })
    {
        for (const auto& item : items)
        {
            const bool selected = which == 2 ? item.control2Selected : (which == 1 ? item.control1Selected : item.pointSelected);

            if (! selected)
                continue;

            // A point destroyed by an earlier deletion is no longer in the list.
            bool stillListed = false;

            for (auto* p = firstPoint.get(); p != nullptr; p = p->getNext())
                stillListed = stillListed || p == item.point;

            if (stillListed && ! (which == 0 && (item.point->isFirst() || item.point->isEnd())))
                SplineOscillatorPoint::deletePoint (item.point, which);
        }
    }

    repaint();
    return true;
}

//==================================================================================================
bool SplineOscillatorEditor::isInterestedInDragSource (const SourceDetails& details)
{
    return details.sourceComponent != nullptr && isShapeName (details.sourceComponent->getName());
}

void SplineOscillatorEditor::itemDragEnter (const SourceDetails&)
{
    dragOver = true;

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
    const juce::File file (juce::File::isAbsolutePath (name) ? name : juce::String());
    const bool loadable = onLoadShapeFromPath != nullptr
                       && (hasInitShape (name) || (juce::File::isAbsolutePath (name) && file.existsAsFile()));

    dragOver = false;

    if (repaintTimer != nullptr)
        repaintTimer->removeComponent (this);

    sendRepaintRequest();

    // Loading rebuilds the editor: nothing of this one is touched afterwards.
    if (loadable)
    {
        auto load = onLoadShapeFromPath;
        load (name);
    }
    else
    {
        repaint();
    }
}

//==================================================================================================
juce::PopupMenu SplineOscillatorEditor::createPointMenu (SplineOscillatorPoint* target)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    menuTarget = target;

    if (target == nullptr)
        return menu;

    menuWhich = target->control1Hovered ? 1 : (target->control2Hovered ? 2 : 0);

    if (! (menuWhich == 0 && (target->isFirst() || target->isEnd())))
        menu.addItem (deleteId, juce::translate ("Delete"));

    if (! target->isEnd() && firstPoint->countPoints() <= SplineOscillatorPoint::maxPoints - 1)
    {
        menu.addSeparator();
        menu.addItem (addLinearId, juce::translate ("Add Linear after"));
        menu.addItem (addQuadraticId, juce::translate ("Add Quadratic after"));
        menu.addItem (addCubicId, juce::translate ("Add Cubic after"));
    }

    return menu;
}

juce::PopupMenu SplineOscillatorEditor::createEditorMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    menuTarget = nullptr;

    if (onSaveShape)
        menu.addItem (saveShapeId, juce::translate ("Save shape"));

    if (onLoadShape)
        menu.addItem (loadShapeId, juce::translate ("Load shape"));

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

    menu.addItem (gridLockId, juce::translate ("Grid lock"), true, splineEditorGridLocked.load());
    return menu;
}

void SplineOscillatorEditor::showMenu (juce::PopupMenu menu)
{
    juce::Component::SafePointer<SplineOscillatorEditor> editor (this);
    menu.showMenuAsync (juce::PopupMenu::Options(), [editor] (int result)
    {
        if (editor != nullptr)
            editor->handleMenuResult (result);
    });
}

void SplineOscillatorEditor::handleMenuResult (int result)
{
    if (result == 0 || firstPoint == nullptr)
        return;

    juce::Component::SafePointer<SplineOscillatorEditor> self (this);

    // The target must still be in the list (a menu may outlive an edit).
    bool targetListed = false;

    for (auto* p = firstPoint.get(); p != nullptr; p = p->getNext())
        targetListed = targetListed || p == menuTarget;

    if (result == deleteId && targetListed)
    {
        SplineOscillatorPoint::deletePoint (menuTarget, menuWhich);
        menuTarget = nullptr;
    }
    else if ((result == addLinearId || result == addQuadraticId || result == addCubicId) && targetListed)
    {
        if (! menuTarget->isEnd() && firstPoint->countPoints() <= SplineOscillatorPoint::maxPoints - 1)
            AddSplinePointAfterPoint (menuTarget, static_cast<SplinePointType> (result - addLinearId + 1));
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
        splineEditorGridLocked = ! splineEditorGridLocked.load();

        if (onGridLockChanged)
            onGridLockChanged (splineEditorGridLocked.load());
    }

    if (self != nullptr && firstPoint != nullptr)
        firstPoint->updateParamsValues();
}

//==================================================================================================
void SplineOscillatorEditor::scheduleDeferredWriteBack()
{
    if (isTimerRunning())
        writeBackAgain = true;
    else
        startTimer (1000);
}

void SplineOscillatorEditor::timerCallback()
{
    stopTimer();

    if (isVisible() && firstPoint != nullptr)
        firstPoint->updateParamsValues();

    if (writeBackAgain)
    {
        writeBackAgain = false;
        startTimer (500);
    }
}
