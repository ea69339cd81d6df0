/*
 * Keeps one terminal line up to date: a carriage return returns to its start, and the stored
 * length lets update pad over a longer predecessor and finish blank it out.
 */
#include "RenderProgress.h"

RenderProgress::RenderProgress (std::ostream& stream, juce::String nameToShow, bool isShown)
    : out (stream), name (std::move (nameToShow)), shown (isShown)
{
}

juce::String RenderProgress::describe (const juce::String& renderName, double fractionDone, double speed)
{
    const int percent = juce::jlimit (0, 100, (int) std::floor (fractionDone * 100.0));
    const auto times = speed < 10.0 ? juce::String (speed, 1) : juce::String (juce::roundToInt (speed));
    return renderName + "  " + juce::String (percent) + " %  " + times + "x real time";
}

void RenderProgress::update (double fractionDone, double audioSeconds, double wallSeconds)
{
    // Written as negations so that NaN is turned away too; both values are divisors below.
    if (! shown || ! (fractionDone > 0.0) || ! (wallSeconds > 0.0))
        return;

    // At 0.5 s, 20 % done projects to 2.5 s and shows the line, while 30 % projects to about 1.7 s
    // and does not.
    const bool longRender = wallSeconds >= 2.0 || (wallSeconds >= 0.5 && wallSeconds / fractionDone > 2.0);

    if (! longRender || (lastWritten >= 0.0 && wallSeconds - lastWritten < 0.1))
        return;

    const auto line = describe (name, fractionDone, audioSeconds / wallSeconds);
    out << "\r" << line.toStdString() << std::string ((size_t) juce::jmax (0, written - line.length()), ' ') << std::flush;
    written = line.length();
    lastWritten = wallSeconds;
}

void RenderProgress::finish()
{
    if (written > 0)
        out << "\r" << std::string ((size_t) written, ' ') << "\r" << std::flush;

    written = 0;
}
