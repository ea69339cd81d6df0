#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <limits>
#include <vector>

class ProcessorCore;

/** The samples that fall into one column of a picture: their lowest and highest value, and the
    first and last, so that a column can be drawn as a bar (many samples) and joined to the next by
    a line (few samples). Not-a-number in all four while no sample fell into it. */
struct PeakColumn
{
    float low = std::numeric_limits<float>::quiet_NaN();
    float high = low, first = low, last = low;

    bool isEmpty() const noexcept { return std::isnan (first); }

    /** Takes in one more sample, later than those it holds. */
    void add (float value) noexcept;

    /** Takes in the samples of a later column. */
    void add (const PeakColumn& later) noexcept;
};

/** A signal of numSamples samples folded into columns that each cover an equal share of them. */
class ColumnPeaks
{
public:
    ColumnPeaks() = default;
    ColumnPeaks (int numColumns, juce::int64 numSamples);

    /** Takes in n values of the samples from start on; not-a-number values are skipped. */
    void add (juce::int64 start, const float* values, int n) noexcept;

    int getNumColumns() const noexcept { return (int) columns.size(); }
    const PeakColumn& operator[] (int column) const noexcept { return columns[(size_t) column]; }

    /** The same samples in fewer (or as many) columns. */
    ColumnPeaks resampled (int numColumns) const;

private:
    std::vector<PeakColumn> columns;
    juce::int64 numSamples = 0;
};

/** What one render did, in the columns of its picture. */
struct RenderTrace
{
    /** The envelope one band of one unit played, with its name and what set its timing. */
    struct Lane
    {
        juce::String name;   ///< "Amp", "M.Band amp low"...
        juce::String detail; ///< "2/3 quarter-note triplet, host synced", "free, 25.0 Hz"
        ColumnPeaks envelope;
    };

    juce::String title;                ///< what was rendered, with which settings
    double sampleRate = 44100.0;
    double bpm = 120.0;
    double startPpq = 0.0;             ///< quarter note at the first sample
    juce::int64 numSamples = 0;
    std::vector<ColumnPeaks> input;    ///< one per channel, as the processor was given it
    std::vector<ColumnPeaks> output;   ///< one per output channel
    std::vector<Lane> lanes;           ///< one per enabled unit and band, in kind and band order
    std::vector<juce::int64> noteOns;  ///< samples at which notes started

    /** The channels of a buffer, each in numColumns columns. */
    static std::vector<ColumnPeaks> fold (const juce::AudioBuffer<float>& audio, int numChannels, int numColumns);
};

/**
    Records, block by block, the envelopes a processor's enabled units play, as lanes of columns.
    Made after the units are set up and before the first block; it points the units' recordings at
    buffers of its own, and takes them back when destroyed. Not while a block is processed.
*/
class EnvelopeRecorder
{
public:
    EnvelopeRecorder (ProcessorCore& processor, int numColumns, juce::int64 numSamples);
    ~EnvelopeRecorder();

    EnvelopeRecorder (const EnvelopeRecorder&) = delete;
    EnvelopeRecorder& operator= (const EnvelopeRecorder&) = delete;

    /** Takes in the block just processed: its first sample and its length. */
    void blockDone (juce::int64 start, int numSamples);

    /** The lanes recorded so far. */
    const std::vector<RenderTrace::Lane>& getLanes() const noexcept { return lanes; }

private:
    struct Source
    {
        int kind, band;
        std::vector<float> block; ///< what the band played in the last block; NaN where it played nothing
    };

    ProcessorCore& processor;
    std::vector<Source> sources;
    std::vector<RenderTrace::Lane> lanes;
};
