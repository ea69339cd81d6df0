/*
 * Draws a two-channel waveform that sweeps across the component and wraps at the right edge. Each
 * paint asks positionSource for the current position, reads samples from the rings and strokes
 * them into a picture that persists between paints, then draws that picture. repaintChangedArea
 * compares the same source with the positions the last paint stored, to choose the area to
 * invalidate. Position, end column and height are kept per channel so that the next trace
 * continues from the last one.
 */
#include "BigWaveShower.h"

#include <new>

BigWaveShower::BigWaveShower (const juce::String& name, std::shared_ptr<EventAggregator> aggregatorToUse,
                              std::array<ScopeCapture, 2>* ringsToUse, std::function<float()> source)
    : Colorable (name, std::move (aggregatorToUse)),
      positionSource (std::move (source)),
      rings (ringsToUse),
      scratch ((size_t) maxSamplesPerPaint, 0.0f)
{
    setInterceptsMouseClicks (false, false);
}

void BigWaveShower::resized()
{
    // A new size starts a new picture at the next paint.
    picture = {};
    // The stored columns and heights belong to the old size, so the next paint must reset them
    // too.
    clearRequested = true;
}

void BigWaveShower::restartSweepAt (int sampleInBlock) noexcept
{
    if (rings != nullptr)
        for (auto& ring : *rings)
            ring.markRestart (sampleInBlock);
}

bool BigWaveShower::repaintChangedArea()
{
    const int W = getWidth();

    // The flag is only read here; paint consumes it when it does the reset.
    if (! picture.isValid() || clearRequested.load())
    {
        repaint();
        return true;
    }

    const bool silentOrOff = ! enabled.load() || rings == nullptr
                          || ((*rings)[0].isSilent.load() && (*rings)[1].isSilent.load());

    // During silence repaints go on while fadeAlpha is above 0, because the fade advances only in
    // paint.
    if ((silentOrOff && fadeAlpha == 0) || ! enabled.load() || positionSource == nullptr)
        return false; // nothing new would be drawn

    // Standing still, nothing new is drawn (a fade only changes the traces still to come).
    const float p = positionSource();

    if (p == lastPosition[0] && p == lastPosition[1])
        return false;

    // The swept columns, with a little room for the joins of the segments.
    const float q = juce::jmin (lastPosition[0], lastPosition[1]);
    // For W = 200, moving from 0.75 to 0.25 gives x0 = 148 and x1 = 52, so the areas right of 148
    // and left of 52 are repainted.
    const int x0 = (int) (q * (float) W) - 2, x1 = (int) (p * (float) W) + 2;

    if (x1 <= x0)
    {
        repaint (x0, 0, W - x0, getHeight());
        repaint (0, 0, x1, getHeight());
    }
    else
    {
        repaint (x0, 0, x1 - x0, getHeight());
    }

    return true;
}

void BigWaveShower::clearColumns (int x0, int x1)
{
    if (x1 > x0)
        picture.clear ({ x0, 0, x1 - x0, picture.getHeight() });
}

juce::Path BigWaveShower::makePath (int x0, int x1, const float* samples, int count, int channel)
{
    juce::Path path;

    if (x1 <= x0)
        return path;

    const auto c = (size_t) channel;
    const auto h = (float) getHeight();
    // After a wrap lastEndX is the full width; taking the smaller column starts the path at the
    // left edge instead of drawing a line back across the picture.
    path.startNewSubPath ((float) juce::jmin (lastEndX[c], x0), lastY[c]);

    // Samples per column: 600 samples over 200 columns give 3, so columns take samples 0, 3, 6 and
    // so on. With no samples the trace runs along the middle.
    const double step = (double) count / (double) (x1 - x0);
    double t = 0.0;
    float y = lastY[c];

    for (int x = x0; x < x1; ++x, t += step)
    {
        const int index = (int) t;
        const float sample = index < count ? samples[index] : 0.0f;
        y = (0.5f - sample * 0.5f) * h;
        path.lineTo ((float) x, y);
    }

    lastY[c] = y;
    lastEndX[c] = x1;
    return path;
}

void BigWaveShower::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();

    try
    {
        if (! picture.isValid())
        {
            // Leaves before the clear flag is consumed, so the request survives until the size is
            // usable.
            if (W < 2 || H < 2)
                return;

            picture = juce::Image (juce::Image::ARGB, W, H, true);
        }

        // Testing and resetting in one step keeps a request that arrives later in this paint for
        // the next one.
        if (clearRequested.exchange (false))
        {
            pictureNeedsClearing = true;
            lastPosition = {};
            lastEndX = {};
            lastY = { H * 0.5f, H * 0.5f };
            // This paint may be clipped to a few columns; another one over the whole area shows
            // the cleared picture everywhere.
            repaint();
        }

        if (pictureNeedsClearing)
        {
            picture.clear (picture.getBounds());
            pictureNeedsClearing = false;
        }

        const bool silent = rings == nullptr || ((*rings)[0].isSilent.load() && (*rings)[1].isSilent.load());

        if (! enabled.load() || silent)
        {
            // Counted in paints, not time: 64 steps of 3 take 255 to 63, then 63 steps of 1 reach
            // 0.
            if (fadeAlpha > 64)
                fadeAlpha = (juce::uint8) (fadeAlpha - 3);
            else if (fadeAlpha > 0)
                fadeAlpha = (juce::uint8) (fadeAlpha - 1);
        }
        else
        {
            fadeAlpha = 255;
        }

        std::array<juce::Path, 2> traces;

        if (enabled.load() && fadeAlpha > 0 && rings != nullptr && positionSource != nullptr)
        {
            // Read once, so both channels end at the same position.
            const float p = positionSource();

            for (int c = 0; c < 2; ++c)
            {
                const float q = lastPosition[(size_t) c];

                if (p == q)
                    continue;

                const int x0 = (int) (q * (float) W);
                const int x1 = (int) (p * (float) W);

                if (x1 <= x0)
                {
                    clearColumns (x0, W);
                    clearColumns (0, x1);
                }
                else
                {
                    clearColumns (x0, x1);
                }

                // The limit is the size the constructor gave scratch; the two must change
                // together.
                const int m = (*rings)[(size_t) c].read (scratch.data(), maxSamplesPerPaint);

                if (q <= p)
                {
                    traces[(size_t) c].addPath (makePath (x0, x1, scratch.data(), m, c));
                }
                else if (x1 == 0)
                {
                    // The sweep has wrapped only into column 0, where no column is complete yet,
                    // so all samples go to the right-hand stretch.
                    traces[(size_t) c].addPath (makePath (x0, W, scratch.data(), m, c));
                }
                else
                {
                    // Splits the samples in proportion to the distances before and after the wrap:
                    // q = 0.75, p = 0.5 and m = 300 give k = 100, leaving 200 for the left part.
                    const int k = (int) ((float) m * (1.0f - q) / ((1.0f - q) + p));
                    traces[(size_t) c].addPath (makePath (x0, W, scratch.data(), k, c));
                    traces[(size_t) c].addPath (makePath (0, x1, scratch.data() + k, m - k, c));
                }

                lastPosition[(size_t) c] = p;
            }
        }

        if (fadeAlpha > 0)
        {
            juce::Graphics pg (picture);

            for (int c = 0; c < 2; ++c)
            {
                if (traces[(size_t) c].isEmpty())
                    continue;

                pg.setColour (juce::Colour (channelColours[c]).withAlpha (fadeAlpha));
                pg.strokePath (traces[(size_t) c], juce::PathStrokeType (1.0f));
            }
        }

        g.drawImageAt (picture, 0, 0);
    }
    catch (const std::bad_alloc&)
    {
        // No room for the picture: nothing is drawn this time.
    }
}
