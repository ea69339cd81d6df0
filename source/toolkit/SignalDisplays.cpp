/*
 * Paints three kinds of display: a moving position marker over a grid, a curve preview and a
 * mirrored edge strip. The marker repaints just its old and new columns, so its drawn position is
 * remembered between paints. The preview draws into a cached picture under the data lock and shows
 * the old picture when the lock is taken. The reflector paints a strip of its source into a
 * snapshot, and its repaint is put off until the source's own paint has ended.
 */
#include "SignalDisplays.h"

EnvelopePositionShower::EnvelopePositionShower (std::function<float()> source)
    : positionSource (std::move (source))
{
}

void EnvelopePositionShower::setOwnedChild (std::unique_ptr<juce::Component> child)
{
    // Assigning deletes the previous child, if there was one; passing null just removes it.
    ownedChild = std::move (child);

    if (ownedChild != nullptr)
        addAndMakeVisible (*ownedChild);
}

void EnvelopePositionShower::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();

    if (drawBackground)
    {
        g.fillAll (juce::Colour (0x64646464));
        g.setColour (juce::Colours::black);
        g.drawRect (getLocalBounds(), 1);
    }

    if (drawGrid)
    {
        for (int i = 1; i <= 7; ++i)
        {
            // Odd eighths are fainter than the even ones, which fall on the quarters: at a width
            // of 400 the line at 50 is faint and the one at 100 stronger.
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) (i % 2 == 1 ? 0x40 : 0x80)));
            g.fillRect (W * i / 8, 0, 1, H);
        }

        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x40));
        g.fillRect (0, H / 4, W, 1);
        g.fillRect (0, 3 * H / 4, W, 1);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
        g.fillRect (0, H / 2, W, 1);
    }

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xc4));
    g.drawRect (getLocalBounds(), 1);

    // The marker moves only where repaintChangedArea repaints its old and new place: a paint of
    // some other area (a read-out fading above the curve) draws it where it stands, or a strip of
    // it would be left behind at the new place and the old one never cleared.
    if (shownPosition < 0.0f)
        shownPosition = livePosition();

    const float x = (float) W * shownPosition;
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xfffafafa), x, 0.0f,
                                             juce::Colour (0x00646464), x - 3.0f, 0.0f, false));
    g.fillRect (x - 3.0f, 0.0f, 3.0f, (float) H);
}

int EnvelopePositionShower::markerX (float position) const noexcept
{
    return (int) ((float) getWidth() * juce::jlimit (0.0f, 1.0f, position));
}

float EnvelopePositionShower::livePosition() const
{
    return positionSource != nullptr ? juce::jlimit (0.0f, 1.0f, positionSource()) : 0.0f;
}

bool EnvelopePositionShower::repaintChangedArea()
{
    if (positionSource == nullptr || shownPosition < 0.0f)
        return false;

    const float position = livePosition();
    const int x = markerX (position), shownX = markerX (shownPosition);

    // Compares whole pixel columns with the last drawn place, so slow movement adds up until it
    // shows. At a width of 400, 0.500 and 0.502 both give column 200 and nothing is repainted.
    if (x == shownX)
        return false;

    // The marker with its trail is four pixels wide, left of its column.
    shownPosition = position;
    repaint (shownX - 5, 0, 7, getHeight());
    repaint (x - 5, 0, 7, getHeight());
    return true;
}

//==================================================================================================
SmallWaveShower::SmallWaveShower (const juce::String& name, std::shared_ptr<EventAggregator> aggregatorToUse,
                                  std::recursive_mutex* lock)
    : Colorable (name, std::move (aggregatorToUse)),
      dataLock (lock)
{
}

void SmallWaveShower::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();

    if (W <= 0 || H <= 0)
        return;

    if (needsNewPicture || ! picture.isValid())
    {
        picture = juce::Image (juce::Image::ARGB, W, H, true);
        needsNewPicture = false;
    }

    std::unique_lock<std::recursive_mutex> lock;

    if (dataLock != nullptr)
    {
        // try_to_lock keeps the message thread from waiting for a thread that is busy with the
        // samples.
        lock = std::unique_lock<std::recursive_mutex> (*dataLock, std::try_to_lock);

        if (! lock.owns_lock())
        {
            if (aggregator != nullptr)
                aggregator->sendEvent (colorsChanged, 0, false);

            repaint();
            g.drawImageAt (picture, 0, 0);
            return;
        }
    }

    const float* samples = getSoundPointer();
    // The panel and the wide stroke are translucent, so without clearing they would build up from
    // paint to paint.
    picture.clear (picture.getBounds());

    {
        juce::Graphics pg (picture);
        pg.setColour (juce::Colours::black);
        pg.drawRect (0, 0, W, H, 1);
        pg.fillAll (juce::Colour (0x64646464));

        if (samples == nullptr)
        {
            repaint();
        }
        else
        {
            // Kept a stroke's width inside the frame, so a shape lying on the top or bottom edge
            // still shows.
            const float top = 1.5f, span = (float) H - 3.0f;
            // Turns a sample into a y position, with 1 at the top. At a height of 63 the span is
            // 60, so 1 maps to 1.5, 0.5 to 31.5 and 0 to 61.5; samples outside 0 to 1 are held at
            // the edges.
            const auto yFor = [&] (float v) { return top + span * (1.0f - juce::jlimit (0.0f, 1.0f, v)); };

            juce::Path curve;
            curve.startNewSubPath (0.0f, yFor (samples[0]));

            for (int x = 1; x < W; ++x)
                curve.lineTo ((float) x, yFor (samples[x]));

            pg.setColour (juce::Colour (0x30dcf0ff));
            pg.strokePath (curve, juce::PathStrokeType (2.5f));
            pg.setColour (juce::Colour (0xffdcf0ff));
            pg.strokePath (curve, juce::PathStrokeType (1.0f));
        }
    }

    // The samples are no longer needed, so the lock is released before the final draw. Without a
    // dataLock this lock is empty, and unlocking it would throw.
    if (lock.owns_lock())
        lock.unlock();

    g.drawImageAt (picture, 0, 0);
}

//==================================================================================================
ComponentReflector::ComponentReflector (juce::Component* source, bool fromLeft)
    : fromLeftEdge (fromLeft),
      sourceComponent (source)
{
    setInterceptsMouseClicks (false, false);
}

ComponentReflector::~ComponentReflector()
{
    cancelPendingUpdate();
}

void ComponentReflector::paint (juce::Graphics& g)
{
    if (sourceComponent == nullptr || sourceComponent->getWidth() <= 0 || sourceComponent->getHeight() <= 0)
        return;

    // The source may leave out what makes no sense in a reflection (the spline editor's labels).
    // Only the strip that is shown is painted.
    const int sourceX = fromLeftEdge ? 0 : sourceComponent->getWidth() - getWidth();
    // The property must be set only around the snapshot, or normal paints would look like
    // reflections. A source that calls sourcePainted while it is set would keep this component
    // repainting endlessly, since each repaint takes a new snapshot.
    sourceComponent->getProperties().set (reflectingProperty, true);
    snapshot = sourceComponent->createComponentSnapshot ({ sourceX, 0, getWidth(), sourceComponent->getHeight() }, true, 1.0f);
    sourceComponent->getProperties().remove (reflectingProperty);
    g.drawImage (snapshot, 0, 0, getWidth(), getHeight(), 0, 0, snapshot.getWidth(), snapshot.getHeight());
}
