#include "HostPositionTracker.h"

#include <cmath>

bool HostPositionTracker::nextBlock (const juce::Optional<juce::AudioPlayHead::PositionInfo>& report, int numSamples,
                                     double sampleRate, Values& values) noexcept
{
    if (report.hasValue())
    {
        if (const auto bpm = report->getBpm(); bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0)
        {
            current.bpm = *bpm;
            current.hasTempo = true;
        }

        if (const auto ppq = report->getPpqPosition(); ppq.hasValue() && std::isfinite (*ppq))
            current.ppqPosition = *ppq;
        else if (hasReport)
            current.ppqPosition = nextPpqPosition;

        current.isPlaying = report->getIsPlaying();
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
        nextPpqPosition += (double) numSamples * current.bpm / (60.0 * sampleRate);

    values = current;
    return true;
}
