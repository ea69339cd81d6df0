/*
 * Turns a finished render trace into a picture and stores it as a PNG. Colours come from one
 * scheme through a palette that checks contrast, and a painter object derives margins, gutter and
 * scales once, then draws from back to front: page, panels, beat grid, waveforms, unit lanes,
 * notes and axis. Two mappings tie the picture together: sample positions become x through one
 * shared function, while a panel supplies its own function from value to y. Drawing and writing
 * are separate steps, and the file is written under a temporary name first, so the target changes
 * only once the PNG is complete.
 */
#include "RenderPlot.h"

#include "PlotFont.h"

#include "definitions/ColourSchemes.h"

#include <cmath>
#include <functional>

namespace
{
    // The function-local static is built on the first call and kept until the program ends, so the
    // embedded font data is parsed once, however many labels ask for it.
    const juce::Typeface::Ptr& plotTypeface()
    {
        static const juce::Typeface::Ptr typeface
            = juce::Typeface::createSystemTypefaceFor (PlotFont::ComfortaaRegular_ttf, (size_t) PlotFont::ComfortaaRegular_ttfSize);
        return typeface;
    }

    juce::Font plotFont (float height)
    {
        return juce::Font (plotTypeface()).withHeight (height);
    }

    float contrastRatio (juce::Colour a, juce::Colour b)
    {
        return getContrastRatio (a.getARGB(), b.getARGB());
    }

    /** The first candidate that reads on the fill with at least the given contrast, else the one
        that reads best. */
    juce::Colour readableOn (juce::Colour fill, std::initializer_list<juce::Colour> candidates, float minimum)
    {
        // Dereferences the first element before looking at the rest, so the candidate list must
        // not be empty.
        juce::Colour best = *candidates.begin();

        // The order of the list is the order of preference: an early candidate that reaches the
        // minimum wins even when a later one would contrast more.
        for (const auto c : candidates)
        {
            if (contrastRatio (c, fill) >= minimum)
                return c;

            // Strictly greater, so that on a tie the earlier candidate stays.
            if (contrastRatio (c, fill) > contrastRatio (best, fill))
                best = c;
        }

        return best;
    }

    /** The scheme's colours in their roles on the picture: a dark page and darker panels in every
        scheme, with the scheme's light colours drawn on them where they read well. */
    struct Palette
    {
        // Page and panel are set first because the colours below are picked by their contrast with
        // one of them. The code indexes up to 11, so a scheme must supply at least twelve colours.
        explicit Palette (int scheme)
        {
            const auto colours = getSchemeColours (scheme);
            // Forces the colour opaque, so a scheme entry's own alpha has no influence on the
            // contrast choice or on the drawing.
            const auto at = [&colours] (int i) { return juce::Colour (colours[(size_t) i]).withAlpha (1.0f); };
            // A near-white that ends the candidate lists, for schemes whose own colours are too
            // dark to read on the page or panel.
            const juce::Colour light (0xfff4f4f4);

            page = at (4);   // face
            panel = at (5);  // track
            frame = at (1).withAlpha (0.35f);
            text = readableOn (page, { at (11), at (0), light }, 4.5f);
            dimText = text.withAlpha (0.7f);
            wave = readableOn (panel, { at (0), at (1), light }, 4.5f);
            envelope = readableOn (panel, { at (2), at (0), at (1), light }, 3.0f);
            // The lowest minimum of the group, so the brightened scheme colour gives way to the
            // other candidates less readily.
            notes = readableOn (panel, { at (9).brighter (0.6f), at (2), light }, 2.0f);
            grid = readableOn (panel, { at (0), light }, 3.0f);
        }

        juce::Colour page, panel, frame, text, dimText, wave, envelope, notes, grid;
    };

    /** The step among 1, 2 and 5 times a power of ten (times base) whose spacing in pixels is at
        least minimumPixels. */
    double niceStep (double pixelsPerUnit, double minimumPixels, double base = 1.0)
    {
        // Written as a negated comparison so that NaN takes this exit as well as zero and negative
        // values; the division below would otherwise give a meaningless step.
        if (! (pixelsPerUnit > 0.0))
            return 1.0;

        // The smallest acceptable step in units of base. With 342 pixels per second and 80 pixels
        // wanted this is about 0.234, the decade is 0.1, and 0.1 and 0.2 are too small, so the
        // result is 0.5, or 171 pixels.
        const double wanted = minimumPixels / pixelsPerUnit / base;
        const double decade = std::pow (10.0, std::floor (std::log10 (wanted)));

        for (const double m : { 1.0, 2.0, 5.0, 10.0 })
            if (m * decade >= wanted)
                return m * decade * base;

        // The factor 10 in the loop already covers the whole decade; this return only catches
        // rounding in the logarithm or the power.
        return 10.0 * decade * base;
    }

    /** The beat step: a power of two quarter notes, so that grid lines fall on beats and bars. */
    double beatStep (double pixelsPerBeat, double minimumPixels)
    {
        // Starts at a sixteenth of a quarter note and doubles. At 171 pixels per beat a minimum of
        // 12 gives 1/8 (21.4 pixels) and a minimum of 60 gives 1/2 (85.5 pixels).
        double step = 1.0 / 16.0;

        // The upper bound ends the loop when pixelsPerBeat is zero, where the spacing would never
        // grow.
        while (step * pixelsPerBeat < minimumPixels && step < 1.0e6)
            step *= 2.0;

        return step;
    }

    /** A value on an axis of the given step, with as many decimals as the step has (0.25: two). */
    juce::String numberText (double value, double step)
    {
        int decimals = 0;

        // Raises the count until the step times that power of ten is a whole number within a small
        // tolerance, which absorbs binary rounding in steps such as 0.1. Six decimals is the
        // limit.
        while (decimals < 6 && std::abs (step * std::pow (10.0, decimals) - std::round (step * std::pow (10.0, decimals))) > 1.0e-6)
            ++decimals;

        if (decimals == 0)
            return juce::String (juce::roundToInt (value));

        // A value that is tiny beside the step is rounding residue around zero; replacing it with
        // 0.0 avoids a label such as "-0.00".
        return juce::String (std::abs (value) < step * 1.0e-6 ? 0.0 : value, decimals);
    }

    // Draws one picture. It keeps a reference to the trace, not a copy, so the trace has to
    // outlive the painter. The constructor fixes the horizontal layout, and paint() works out the
    // vertical one from the number of lanes.
    class Painter
    {
    public:
        // The tighter of the two dimensions sets the scale, so a very wide or very tall picture
        // doesn't get oversized parts. At 400 x 300 the ratio 0.25 is raised to 0.6 and text to
        // 0.8; at 7680 x 4320 the ratio 4.8 is cut to 4.
        Painter (const RenderTrace& traceToDraw, int widthToUse, int heightToUse, int scheme)
            : trace (traceToDraw), width (widthToUse), height (heightToUse), palette (scheme),
              scale (juce::jlimit (0.6f, 4.0f, juce::jmin ((float) width / 1600.0f, (float) height / 900.0f))),
              textScale (juce::jmax (0.8f, scale))
        {
            margin = 16.0f * scale;
            // The cap at 30 percent leaves room for the plot in narrow pictures: at a width of 400
            // the text would ask for 160 pixels, but the gutter gets 120.
            gutter = juce::jmin (200.0f * textScale, (float) width * 0.3f);
            // Whole pixels at both ends, because drawColumns() places one peak column on one pixel
            // column starting at plotLeft.
            plotLeft = juce::roundToInt (margin + gutter);
            plotRight = juce::roundToInt ((float) width - margin);
        }

        juce::Image paint()
        {
            // A software image keeps its pixels in ordinary memory rather than in a platform's
            // native image type.
            juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
            juce::Graphics g (image);
            g.fillAll (palette.page);

            const float titleHeight = 46.0f * textScale, axisHeight = 50.0f * textScale, gap = 8.0f * scale;
            const float top = margin + titleHeight, bottom = (float) height - margin - axisHeight;
            // At least one lane is reserved even when the trace has none, so there is a panel for
            // the message below and laneAreas is never empty.
            const int numLanes = juce::jmax (1, (int) trace.lanes.size());
            // Counts the gaps between panels: one after the input, two after the output and one
            // between neighbouring lanes, which makes numLanes + 2. The last lane therefore ends
            // exactly at bottom.
            const float available = bottom - top - gap * (float) (numLanes + 2);

            // Waveforms weigh three, lanes one and a half, lanes no taller than 150 (scaled).
            const float unit = available / (6.0f + 1.5f * (float) numLanes);
            // At 1600 x 900 with three lanes, 732 pixels are available, the unit is 69.7, a lane
            // gets 104.6 and a waveform 209.1.
            const float laneHeight = juce::jmin (1.5f * unit, 150.0f * scale);
            // Takes whatever the lanes leave, so height cut off by the lane limit goes to the two
            // waveforms.
            const float waveHeight = (available - laneHeight * (float) numLanes) / 2.0f;

            drawTitle (g, top);

            float y = top;
            const auto inputArea = juce::Rectangle<float> ((float) plotLeft, y, (float) (plotRight - plotLeft), waveHeight);
            y += waveHeight + gap;
            const auto outputArea = inputArea.withY (y);
            y += waveHeight + 2.0f * gap;

            std::vector<juce::Rectangle<float>> laneAreas;
            for (int i = 0; i < numLanes; ++i)
            {
                laneAreas.push_back (juce::Rectangle<float> ((float) plotLeft, y, (float) (plotRight - plotLeft), laneHeight));
                y += laneHeight + gap;
            }

            // Panels are opaque, so they have to be filled before the grid, which runs through
            // them from the input's top to the last lane's bottom.
            for (const auto& area : { inputArea, outputArea })
                fillPanel (g, area);
            for (const auto& area : laneAreas)
                fillPanel (g, area);

            drawGrid (g, inputArea.getY(), laneAreas.back().getBottom());

            drawWaveform (g, inputArea, trace.input, "Input");
            drawWaveform (g, outputArea, trace.output, "Output");

            if (trace.lanes.empty())
            {
                g.setColour (palette.dimText);
                g.setFont (plotFont (14.0f * textScale));
                g.drawText ("No unit enabled: the output is the input through mix and make-up", laneAreas[0].reduced (10.0f * scale),
                            juce::Justification::centred, true);
            }

            for (size_t i = 0; i < trace.lanes.size(); ++i)
                drawLane (g, laneAreas[i], trace.lanes[i]);

            // Comes after the curves so that the note lines stay visible across waveforms and
            // lanes.
            drawNotes (g, inputArea.getY(), laneAreas.back().getBottom());
            drawAxis (g, laneAreas.back().getBottom() + 2.0f * scale);
            return image;
        }

    private:
        // Maps sample 0 to plotLeft and numSamples to plotRight. The fraction is computed in
        // double because a float can't hold large sample positions exactly, and the lower limit of
        // 1 prevents a division by zero for an empty trace.
        float xOf (double sample) const
        {
            return (float) plotLeft + (float) (plotRight - plotLeft) * (float) (sample / (double) juce::jmax<juce::int64> (1, trace.numSamples));
        }

        double seconds() const { return (double) trace.numSamples / trace.sampleRate; }

        void fillPanel (juce::Graphics& g, juce::Rectangle<float> area) const
        {
            g.setColour (palette.panel);
            g.fillRect (area);
            g.setColour (palette.frame);
            g.drawRect (area, 1.0f);
        }

        void drawTitle (juce::Graphics& g, float top) const
        {
            // The title and the details share this rectangle, one aligned left and the other
            // right, so a long title can run into the details.
            const auto area = juce::Rectangle<float> (margin, margin, (float) width - 2.0f * margin, top - margin - 6.0f * scale);
            g.setColour (palette.text);
            g.setFont (plotFont (20.0f * textScale));
            g.drawText (trace.title, area, juce::Justification::centredLeft, true);

            const int notes = (int) trace.noteOns.size();
            // The tempo is trimmed in two passes: "120.00" loses its zeros to become "120.", then
            // the point. One pass over both characters would go on to eat the zero of 120 and
            // leave "12".
            const auto details = juce::String (trace.sampleRate, 0) + " Hz   " + juce::String (trace.bpm, 2).trimCharactersAtEnd ("0").trimCharactersAtEnd (".")
                               + " BPM from beat " + numberText (trace.startPpq, 0.01) + "   " + juce::String (seconds(), 2) + " s   "
                               + juce::String (notes) + (notes == 1 ? " note" : " notes");
            g.setColour (palette.dimText);
            g.setFont (plotFont (14.0f * textScale));
            g.drawText (details, area, juce::Justification::centredRight, true);
        }

        /** A name and a detail line in the gutter beside a panel. */
        void drawLabel (juce::Graphics& g, juce::Rectangle<float> panel, const juce::String& name, const juce::String& detail) const
        {
            auto area = juce::Rectangle<float> (margin, panel.getY(), gutter - 12.0f * scale, panel.getHeight());
            const float nameHeight = juce::jmin (16.0f * textScale, panel.getHeight() * 0.5f);
            const float detailHeight = juce::jmin (12.5f * textScale, panel.getHeight() * 0.4f);
            // The detail line is dropped when the panel is too low for both, and the name then
            // sits centred on the full height.
            const bool twoLines = detail.isNotEmpty() && panel.getHeight() >= nameHeight + detailHeight * 1.2f;

            g.setColour (palette.text);
            g.setFont (plotFont (nameHeight));
            // removeFromTop() also shrinks area itself, so after this line area is the lower half,
            // where the detail is drawn.
            const auto nameArea = twoLines ? area.removeFromTop (area.getHeight() * 0.5f) : area;
            g.drawFittedText (name, nameArea.toNearestInt(), twoLines ? juce::Justification::bottomRight : juce::Justification::centredRight, 1, 0.8f);

            if (twoLines)
            {
                g.setColour (palette.dimText);
                g.setFont (plotFont (detailHeight));
                g.drawFittedText (detail, area.withTrimmedTop (2.0f * scale).toNearestInt(), juce::Justification::topRight, 2, 0.8f);
            }
        }

        /** Columns of peaks as bars, joined by lines where the samples are few. */
        void drawColumns (juce::Graphics& g, const ColumnPeaks& peaks, juce::Rectangle<float> area,
                          const std::function<float (float)>& yOf, juce::Colour colour, bool fillUnder) const
        {
            const int pixels = plotRight - plotLeft;
            // Brings the stored peaks to the plot's pixel width, so that index c below can serve
            // as an offset in pixels.
            const auto columns = peaks.resampled (pixels);
            bool havePrevious = false;
            float previousX = 0.0f, previousY = 0.0f;

            // Restores the graphics state on leaving the function; without it the clip region set
            // next would cut off whatever is drawn afterwards.
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (area.toNearestInt());

            for (int c = 0; c < columns.getNumColumns(); ++c)
            {
                const auto& column = columns[c];

                // Skipping leaves previousX where it was, which is how the next filled column
                // notices the gap.
                if (column.isEmpty())
                    continue;

                const float x = (float) (plotLeft + c);
                // y grows downwards, so the high value gives the smaller y and yLow - yHigh is the
                // height of the bar.
                const float yHigh = yOf (column.high), yLow = yOf (column.low);

                const bool gap = havePrevious && x - previousX > 1.0f;

                if (fillUnder)
                {
                    // Across columns no sample fell into, the area under the line joining them.
                    g.setColour (colour.withAlpha (0.22f));
                    g.fillRect (x, yHigh, 1.0f, area.getBottom() - yHigh);

                    if (gap)
                    {
                        juce::Path under;
                        // Starts one pixel after the previous column and ends at this one, so the
                        // translucent fills meet without overlapping; an overlap would show as a
                        // darker stripe.
                        under.startNewSubPath (previousX + 1.0f, previousY);
                        under.lineTo (x, yOf (column.first));
                        under.lineTo (x, area.getBottom());
                        under.lineTo (previousX + 1.0f, area.getBottom());
                        under.closeSubPath();
                        g.fillPath (under);
                    }
                }

                g.setColour (colour);
                // At least one pixel high, since a constant signal or silence has equal high and
                // low values and would otherwise vanish.
                g.fillRect (x, yHigh, 1.0f, juce::jmax (1.0f, yLow - yHigh));

                // The half pixel moves the line's ends to the middle of their columns.
                if (gap)
                    g.drawLine (previousX + 0.5f, previousY, x + 0.5f, yOf (column.first), 1.0f);

                havePrevious = true;
                previousX = x;
                // The last value rather than the high or low one, so a joining line runs between
                // samples that are neighbours in time.
                previousY = yOf (column.last);
            }
        }

        /** The channels stacked in the panel, left above right, each around its own centre line. */
        void drawWaveform (juce::Graphics& g, juce::Rectangle<float> area, const std::vector<ColumnPeaks>& channels,
                           const juce::String& name) const
        {
            // Keeps the division below valid when there are no channels; the loop then draws
            // nothing.
            const int count = juce::jmax (1, (int) channels.size());
            const float channelHeight = area.getHeight() / (float) count;
            float peak = 0.0f;

            for (int ch = 0; ch < (int) channels.size(); ++ch)
            {
                const auto lane = area.withY (area.getY() + channelHeight * (float) ch).withHeight (channelHeight);
                // Leaves two pixels above and below, so a full-scale wave doesn't touch the
                // panel's edge or the neighbouring channel.
                const float mid = lane.getCentreY(), half = lane.getHeight() * 0.5f - 2.0f;
                // Only the drawing is limited to -1..1. The peak below uses the unlimited values,
                // so a sample at 1.5 is drawn at the edge but labelled 3.5 dB.
                const auto yOf = [mid, half] (float v) { return mid - juce::jlimit (-1.0f, 1.0f, v) * half; };

                g.setColour (palette.grid.withAlpha (0.25f));
                g.drawHorizontalLine (juce::roundToInt (mid), lane.getX(), lane.getRight());

                if (ch > 0)
                {
                    g.setColour (palette.frame);
                    g.drawHorizontalLine (juce::roundToInt (lane.getY()), lane.getX(), lane.getRight());
                }

                const auto& peaks = channels[(size_t) ch];

                // Gathers the largest magnitude over the channels from the stored columns, not the
                // resampled ones, so the label doesn't depend on the picture's width.
                for (int c = 0; c < peaks.getNumColumns(); ++c)
                    if (! peaks[c].isEmpty())
                        peak = juce::jmax (peak, std::abs (peaks[c].low), std::abs (peaks[c].high));

                drawColumns (g, peaks, lane, yOf, palette.wave, false);

                if (count > 1)
                {
                    g.setColour (palette.dimText);
                    g.setFont (plotFont (juce::jmin (12.0f * textScale, channelHeight * 0.4f)));
                    g.drawText (ch == 0 ? "L" : "R", lane.withWidth (18.0f * scale).withTrimmedLeft (5.0f * scale).withHeight (16.0f * scale),
                                juce::Justification::centredLeft, false);
                }
            }

            // Zero is handled apart because its logarithm is minus infinity. A peak of 0.5 reads
            // -6.0 dB.
            const auto decibels = peak > 0.0f ? juce::String (20.0 * std::log10 (peak), 1) + " dB" : juce::String ("silent");
            const auto layout = channels.size() == 1 ? juce::String ("mono") : juce::String ("stereo");
            drawLabel (g, area, name, layout + ", peak " + decibels);
        }

        void drawLane (juce::Graphics& g, juce::Rectangle<float> area, const RenderTrace::Lane& lane) const
        {
            // The envelope runs from 0 at the bottom to 1 at the top, with two pixels spare at
            // both ends; values outside that range are drawn at the limit.
            const float bottom = area.getBottom() - 2.0f, span = area.getHeight() - 4.0f;
            const auto yOf = [bottom, span] (float v) { return bottom - juce::jlimit (0.0f, 1.0f, v) * span; };

            g.setColour (palette.grid.withAlpha (0.12f));
            g.drawHorizontalLine (juce::roundToInt (yOf (0.5f)), area.getX(), area.getRight());

            drawColumns (g, lane.envelope, area, yOf, palette.envelope, true);
            drawLabel (g, area, lane.name, lane.detail);
        }

        void drawGrid (juce::Graphics& g, float top, float bottom) const
        {
            const double beatsLong = seconds() * trace.bpm / 60.0;
            const double pixelsPerBeat = beatsLong > 0.0 ? (double) (plotRight - plotLeft) / beatsLong : 0.0;

            // An empty trace or a tempo of zero ends here, before the division by the tempo in the
            // loop.
            if (pixelsPerBeat <= 0.0)
                return;

            const double step = beatStep (pixelsPerBeat, 12.0);

            // Begins at the first multiple of the step at or after the start: from beat 0.3 with a
            // step of 0.125 that is 0.375. Lines thus follow the play head's beats, not the
            // picture's left edge.
            for (double beat = std::ceil (trace.startPpq / step) * step; beat <= trace.startPpq + beatsLong; beat += step)
            {
                // From beats to seconds to samples: one beat after the start at 120 BPM and 44100
                // Hz is sample 22050.
                const double sample = (beat - trace.startPpq) * 60.0 / trace.bpm * trace.sampleRate;
                // The exact comparison works because steps are powers of two, so adding them up
                // gives no rounding error at ordinary positions. A bar is taken as four quarter
                // notes.
                const bool bar = std::fmod (beat, 4.0) == 0.0;
                g.setColour (palette.grid.withAlpha (bar ? 0.22f : 0.09f));
                g.drawVerticalLine (juce::roundToInt (xOf (sample)), top, bottom);
            }
        }

        void drawNotes (juce::Graphics& g, float top, float bottom) const
        {
            const float size = 5.0f * scale;

            for (const auto sample : trace.noteOns)
            {
                const float x = xOf ((double) sample);
                g.setColour (palette.notes.withAlpha (0.45f));
                g.drawVerticalLine (juce::roundToInt (x), top, bottom);

                juce::Path marker;
                // A triangle standing on its tip, which touches the top edge of the input panel at
                // the note's position.
                marker.addTriangle (x - size, top - size * 1.4f, x + size, top - size * 1.4f, x, top);
                g.setColour (palette.notes);
                g.fillPath (marker);
            }
        }

        void drawAxis (juce::Graphics& g, float top) const
        {
            const float rowHeight = 20.0f * textScale, tick = 5.0f * scale;
            const auto secondsRow = juce::Rectangle<float> ((float) plotLeft, top + tick, (float) (plotRight - plotLeft), rowHeight);
            const auto beatsRow = secondsRow.translated (0.0f, rowHeight);

            g.setFont (plotFont (13.0f * textScale));
            g.setColour (palette.dimText);
            g.drawText ("seconds", juce::Rectangle<float> (margin, secondsRow.getY(), gutter - 12.0f * scale, rowHeight),
                        juce::Justification::centredRight, false);
            g.drawText ("beats", juce::Rectangle<float> (margin, beatsRow.getY(), gutter - 12.0f * scale, rowHeight),
                        juce::Justification::centredRight, false);

            // Seconds: steps of 1, 2 or 5 times a power of ten, labels at least 80 pixels apart.
            const double total = seconds();
            const double pixelsPerSecond = total > 0.0 ? (double) (plotRight - plotLeft) / total : 0.0;
            const double secondStep = niceStep (pixelsPerSecond, 80.0 * textScale);

            // Multiplies instead of adding the step up, so errors don't accumulate along the axis.
            // The small allowance keeps a tick that falls on the very end, and an empty trace
            // gives no ticks.
            for (int i = 0; pixelsPerSecond > 0.0 && (double) i * secondStep <= total + 1.0e-9; ++i)
            {
                const double t = (double) i * secondStep;
                drawTick (g, xOf (t * trace.sampleRate), top, tick, secondsRow, numberText (t, secondStep) + " s");
            }

            // Beats: the play head's quarter notes, labels at least 60 pixels apart.
            const double beatsLong = total * trace.bpm / 60.0;
            const double pixelsPerBeat = beatsLong > 0.0 ? (double) (plotRight - plotLeft) / beatsLong : 0.0;
            const double step = beatStep (pixelsPerBeat, 60.0 * textScale);

            // The labels show the play head's position, so a render that starts at beat 8 begins
            // its row at 8 rather than 0.
            for (double beat = std::ceil (trace.startPpq / step) * step; pixelsPerBeat > 0.0 && beat <= trace.startPpq + beatsLong + 1.0e-9; beat += step)
                drawTick (g, xOf ((beat - trace.startPpq) * 60.0 / trace.bpm * trace.sampleRate), top, tick, beatsRow, numberText (beat, step));
        }

        void drawTick (juce::Graphics& g, float x, float top, float tick, juce::Rectangle<float> row, const juce::String& text) const
        {
            g.setColour (palette.dimText);
            g.drawVerticalLine (juce::roundToInt (x), top, top + tick);

            // Centred on the tick, kept inside the picture.
            const float labelWidth = 80.0f * textScale;
            // At scale 1 and a width of 1600, the tick at 216 would put its label at 176, but the
            // limit moves it to 196; the tick at the right end, 1584, has its label moved from
            // 1544 to 1512. Labels at the ends are therefore not centred on their ticks.
            const float left = juce::jlimit ((float) plotLeft - labelWidth * 0.25f, (float) width - margin * 0.5f - labelWidth, x - labelWidth * 0.5f);
            g.setColour (palette.text);
            g.drawText (text, juce::Rectangle<float> (left, row.getY(), labelWidth, row.getHeight()), juce::Justification::centred, false);
        }

        const RenderTrace& trace;
        const int width, height;
        const Palette palette;
        // Members are initialised in the order they are declared, so scale has to stay above
        // textScale, which is computed from it, and below width and height.
        const float scale;     ///< of the layout: 1 at 1600 x 900
        const float textScale; ///< of the text, which stays readable in small pictures
        float margin = 0.0f, gutter = 0.0f;
        int plotLeft = 0, plotRight = 0;
    };
}

juce::Image RenderPlot::draw (const RenderTrace& trace, int width, int height, int scheme)
{
    return Painter (trace, width, height, scheme).paint();
}

juce::Result RenderPlot::writePng (const juce::Image& image, const juce::File& file)
{
    // Checked first so that a missing folder gets its own message instead of the general write
    // failure.
    if (! file.getParentDirectory().isDirectory())
        return juce::Result::fail ("plot folder does not exist: " + file.getParentDirectory().getFullPathName());

    // The temporary file is created beside the target and is deleted by its destructor on the
    // early returns, so a failed write leaves an existing picture as it was.
    juce::TemporaryFile temp (file);
    {
        // The inner block closes the stream before the file is moved; Windows in particular can
        // refuse to replace or move a file that is still open.
        juce::FileOutputStream stream (temp.getFile());
        juce::PNGImageFormat png;

        if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
            return juce::Result::fail ("cannot write the plot to " + file.getFullPathName());

        // The stream buffers its output, so an error such as a full disk may appear only now; the
        // status is read after the flush for that reason.
        stream.flush();

        if (stream.getStatus().failed())
            return juce::Result::fail ("cannot write the plot to " + file.getFullPathName());
    }

    if (! temp.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot move the plot into place at " + file.getFullPathName());

    return juce::Result::ok();
}

// The picture is drawn in full before the path is looked at, so a missing folder is reported only
// after the drawing is done.
juce::Result RenderPlot::write (const RenderTrace& trace, const juce::File& file, int width, int height, int scheme)
{
    return writePng (draw (trace, width, height, scheme), file);
}
