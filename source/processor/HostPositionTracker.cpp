#include "HostPositionTracker.h"

#include <cmath>

bool HostPositionTracker::nextBlock (const juce::Optional<juce::AudioPlayHead::PositionInfo>& report, int numSamples,
                                     double sampleRate, Values& values) noexcept
{
    if (report.hasValue())
    {
        const bool wasPlaying = hasReport && current.isPlaying;

        if (const auto bpm = report->getBpm(); bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0)
        {
            current.bpm = *bpm;
            current.hasTempo = true;
        }

        current.isPlaying = report->getIsPlaying();
        current.paceBpm = current.bpm;

        if (const auto ppq = report->getPpqPosition(); ppq.hasValue() && std::isfinite (*ppq)
                                                        && ! (wasPlaying && current.isPlaying && isRoundedDown (*report, *ppq)))
        {
            current.paceBpm = measurePace (*report, *ppq, sampleRate);
            current.ppqPosition = *ppq;
            hasReportedPpq = true;
            reportedPpq = *ppq;
            reportedBpm = current.bpm;
            reportedTime = report->getTimeInSamples();
            reportedPlaying = current.isPlaying;
            samplesSinceReportedPpq = 0;
        }
        else if (hasReport)
        {
            current.ppqPosition = nextPpqPosition;
        }

        hasReport = true;
    }
    else if (hasReport)
    {
        current.ppqPosition = nextPpqPosition;
    }
    else
    {
        return false;
    }

    nextPpqPosition = current.ppqPosition;

    if (current.isPlaying && current.hasTempo && sampleRate > 0.0 && numSamples > 0)
        nextPpqPosition += (double) numSamples * current.paceBpm / (60.0 * sampleRate);

    samplesSinceReportedPpq += juce::jmax (0, numSamples);
    values = current;
    return true;
}

double HostPositionTracker::beatLength (const juce::AudioPlayHead::PositionInfo& report) noexcept
{
    if (const auto signature = report.getTimeSignature(); signature.hasValue() && signature->denominator > 0)
        return 4.0 / (double) signature->denominator;

    return 1.0;
}

bool HostPositionTracker::isWholeBeat (double ppq, double beat) noexcept
{
    const double beats = ppq / beat;
    return beats == std::floor (beats);
}

bool HostPositionTracker::isRoundedDown (const juce::AudioPlayHead::PositionInfo& report, double ppq) const noexcept
{
    // Only where the host's own sample count shows the transport ran on without a jump.
    const auto time = report.getTimeInSamples();

    if (! (hasReportedPpq && time.hasValue() && reportedTime.hasValue() && *time - *reportedTime == samplesSinceReportedPpq))
        return false;

    const double beat = beatLength (report);
    return isWholeBeat (ppq, beat) && nextPpqPosition >= ppq && nextPpqPosition < ppq + beat;
}

double HostPositionTracker::measurePace (const juce::AudioPlayHead::PositionInfo& report, double ppq, double sampleRate) const noexcept
{
    const double bpm = current.bpm;

    if (! (hasReportedPpq && reportedPlaying && current.isPlaying && current.hasTempo && sampleRate > 0.0
           && samplesSinceReportedPpq > 0 && bpm == reportedBpm))
        return bpm;

    // A locate or a loop's jump back is no pace: the samples must run on from the last report
    // where the host says which they are, and the position must have moved at a pace near the
    // reported one.
    if (const auto time = report.getTimeInSamples(); time.hasValue() && reportedTime.hasValue()
                                                         && *time - *reportedTime != samplesSinceReportedPpq)
        return bpm;

    // Two whole beats may each be rounded down from a different part of its beat.
    if (const double beat = beatLength (report); isWholeBeat (ppq, beat) && isWholeBeat (reportedPpq, beat))
        return bpm;

    const double pace = (ppq - reportedPpq) * 60.0 * sampleRate / (double) samplesSinceReportedPpq;

    if (! (pace > 0.5 * bpm && pace < 2.0 * bpm))
        return bpm;

    // Within a thousandth the reported tempo stands: positions carry rounding, and a pace that
    // differs from the tables' tempo by a hair would have them read out of step for nothing.
    return std::abs (pace - bpm) > 1.0e-3 * bpm ? pace : bpm;
}
