#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/**
    The host's tempo, position and transport state for each block of one processor.

    Some hosts report the position in every block; LV2 hosts report it only when it changes (a
    locate, a tempo change, the transport starting or stopping) and expect the plug-in to advance it
    itself in between. The tracker keeps the last reported values and, while the transport runs,
    advances the position by each block's length at the last tempo; a block with a report always
    takes the reported values. Tempi that are missing, zero, negative or not a number are never
    taken, and neither are positions that are not finite.

    Some hosts (Qtractor) report the position only in whole beats, rounded down, once a beat
    on the first block that starts in it. Such a report is taken as it stands when the transport
    has just started or jumped; while it runs on, a whole beat that the advanced position already
    lies in is only the host's rounding, and the advanced position stands.

    The pace is the tempo the beat position actually moves at. It is the reported tempo, unless
    the reported positions of a running transport, one after the other without a jump, moved at
    another while the reported tempo stayed the same: Ardour reports a tempo ramp's starting tempo
    all through the ramp while its positions follow the ramp. The pace then is what the positions
    moved at over the last blocks.

    Audio thread; plain values, never blocks or allocates.
*/
class HostPositionTracker
{
public:
    /** What a block gets. */
    struct Values
    {
        double bpm = 120.0;        ///< beats per minute; only meaningful when hasTempo
        double paceBpm = 120.0;    ///< the pace, in beats per minute; only meaningful when hasTempo
        bool hasTempo = false;     ///< a usable tempo was ever reported
        double ppqPosition = 0.0;  ///< quarter notes at the block's first sample
        bool isPlaying = false;    ///< transport running
    };

    /** Takes the report for the coming block (an empty Optional when the host reported nothing for
        it) and its length; returns false while no report was ever seen (values are then unchanged),
        else true with the block's values. sampleRate in Hz. */
    bool nextBlock (const juce::Optional<juce::AudioPlayHead::PositionInfo>& report, int numSamples,
                    double sampleRate, Values& values) noexcept;

    /** Forgets everything, as before the first report. */
    void reset() noexcept { *this = {}; }

private:
    /** The length of the report's beat in quarter notes (a quarter note when it gives no meter). */
    static double beatLength (const juce::AudioPlayHead::PositionInfo& report) noexcept;

    static bool isWholeBeat (double ppq, double beat) noexcept;

    /** Whether a running transport's report gives a whole beat that the advanced position lies in,
        with the host's sample count running on from the last report. */
    bool isRoundedDown (const juce::AudioPlayHead::PositionInfo& report, double ppq) const noexcept;

    /** The pace the new report's position shows since the last reported position, or the
        reported tempo when it shows none. */
    double measurePace (const juce::AudioPlayHead::PositionInfo& report, double ppq, double sampleRate) const noexcept;

    Values current;
    double nextPpqPosition = 0.0;
    bool hasReport = false;

    // The last report that held a position, for measuring the pace.
    bool hasReportedPpq = false;
    double reportedPpq = 0.0, reportedBpm = 0.0;
    juce::Optional<juce::int64> reportedTime;
    bool reportedPlaying = false;
    juce::int64 samplesSinceReportedPpq = 0;
};
