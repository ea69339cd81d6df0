/*
 * Folds streams of samples into a fixed number of columns, so a trace's size depends on the
 * picture's width and not on the render's length. EnvelopeRecorder lends a buffer to each band of
 * the units enabled at its construction, then after each block folds what was played into that
 * band's lane. NaN means "nothing here" throughout: it marks empty columns and unplayed samples,
 * and folding skips it. The recorder's sources and lanes run in parallel, matched by index.
 */
#include "RenderTrace.h"

#include "processor/ProcessorCore.h"
#include "processor/ValueText.h"

#include <algorithm>

void PeakColumn::add (float value) noexcept
{
    // The first value has to set all four, because std::min and std::max would keep returning the
    // NaN already held as their first argument.
    if (isEmpty())
    {
        low = high = first = last = value;
        return;
    }

    low = std::min (low, value);
    high = std::max (high, value);
    last = value;
}

void PeakColumn::add (const PeakColumn& later) noexcept
{
    if (later.isEmpty())
        return;

    if (isEmpty())
    {
        *this = later;
        return;
    }

    low = std::min (low, later.low);
    high = std::max (high, later.high);
    // first stays as it was, so columns must be merged in time order.
    last = later.last;
}

//==================================================================================================
ColumnPeaks::ColumnPeaks (int numColumns, juce::int64 samples)
    : columns ((size_t) std::max (1, numColumns)), numSamples (std::max<juce::int64> (1, samples))
{
}

void ColumnPeaks::add (juce::int64 start, const float* values, int n) noexcept
{
    const auto count = (juce::int64) columns.size();

    for (int i = 0; i < n; ++i)
    {
        // A NaN let through would become the column's last value and break the join to the next
        // column.
        if (std::isnan (values[i]))
            continue;

        // With 10 samples in 4 columns, sample 2 goes to column 0 (8 / 10), sample 3 to column 1
        // (12 / 10) and sample 9 to column 3. The clamp puts positions outside the range into the
        // nearest end column.
        const auto column = std::clamp<juce::int64> ((start + i) * count / numSamples, 0, count - 1);
        columns[(size_t) column].add (values[i]);
    }
}

ColumnPeaks ColumnPeaks::resampled (int numColumns) const
{
    ColumnPeaks result (numColumns, numSamples);
    const auto from = (juce::int64) columns.size();
    const auto to = (juce::int64) result.columns.size();

    // Each column goes to the new column that holds its first sample.
    for (juce::int64 c = 0; c < from; ++c)
    {
        // Division rounded up, the inverse of the mapping in add. For 10 samples in 4 columns,
        // column 1 starts at sample 3 (13 / 4) and column 2 at sample 5 (23 / 4); halved to 2
        // columns, they land in 0 and 1.
        const auto firstSample = (c * numSamples + from - 1) / from;
        const auto target = std::clamp<juce::int64> (firstSample * to / numSamples, 0, to - 1);
        result.columns[(size_t) target].add (columns[(size_t) c]);
    }

    return result;
}

std::vector<ColumnPeaks> RenderTrace::fold (const juce::AudioBuffer<float>& audio, int numChannels, int numColumns)
{
    std::vector<ColumnPeaks> channels;

    for (int ch = 0; ch < std::min (numChannels, audio.getNumChannels()); ++ch)
    {
        channels.emplace_back (numColumns, audio.getNumSamples());
        channels.back().add (0, audio.getReadPointer (ch), audio.getNumSamples());
    }

    return channels;
}

//==================================================================================================
namespace
{
    juce::String bandName (int kind, int band)
    {
        static const char* const bands[] = { "low", "mid", "high" };
        return juce::String (g_effect_types[(size_t) kind]) + (isMultibandKind (kind) ? juce::String (" ") + bands[band] : juce::String());
    }

    juce::String timingOf (const ProcessorCore& processor, int kind)
    {
        const auto& unit = processor.getUnit (kind);
        const int mode = unit.getCycleMode();
        const auto modeName = juce::String (g_cycle_modes[(size_t) juce::jlimit (0, kNumCycleModes - 1, mode)]).toLowerCase();

        if (mode == kFree)
            return modeName + ", " + ValueText::parameterValue (kParamFreeRate, processor.getParameterValue (kParamFreeRate));

        const int index = tempoIndexForBeats (unit.getBeatsPerCycle());
        return juce::String (g_tempo_divisions[(size_t) index].label) + " " + ValueText::tempoName (index) + ", " + modeName;
    }
}

EnvelopeRecorder::EnvelopeRecorder (ProcessorCore& processorToUse, int numColumns, juce::int64 numSamples)
    : processor (processorToUse)
{
    for (int k = 0; k < kNumEffectTypes; ++k)
    {
        if (! processor.isEffectEnabled (k))
            continue;

        for (int band = 0; band < processor.getUnit (k).getNumBands(); ++band)
        {
            sources.push_back ({ k, band, std::vector<float> ((size_t) kMaxBlockSize, std::numeric_limits<float>::quiet_NaN()) });
            lanes.push_back ({ bandName (k, band), timingOf (processor, k), ColumnPeaks (numColumns, numSamples) });
        }
    }

    // Raw pointers are handed out only once sources is complete; after this no block may be
    // resized or replaced.
    for (auto& source : sources)
        processor.getUnitForInspection (source.kind).setEnvelopeRecording (source.band, source.block.data());
}

// Detaches the buffers before they are freed, so the processor has to outlive the recorder.
EnvelopeRecorder::~EnvelopeRecorder()
{
    for (auto& source : sources)
        processor.getUnitForInspection (source.kind).setEnvelopeRecording (source.band, nullptr);
}

void EnvelopeRecorder::blockDone (juce::int64 start, int numSamples)
{
    const int n = std::min (numSamples, kMaxBlockSize);

    for (size_t i = 0; i < sources.size(); ++i)
    {
        auto& played = sources[i].block;
        lanes[i].envelope.add (start, played.data(), n);
        // Without this reset, a band that plays nothing in the next block would have its old
        // values folded in again.
        std::fill (played.begin(), played.begin() + n, std::numeric_limits<float>::quiet_NaN());
    }
}
