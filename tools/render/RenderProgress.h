#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

/**
    The progress line of a long render: how much is done and how fast, as a multiple of real time,
    rewritten in place on a terminal. A render that looks like lasting less than about two seconds
    shows none. Told the wall-clock time with each report, so what it writes follows from what it is
    told alone.
*/
class RenderProgress
{
public:
    /** name: what is rendered; shown false: nothing is ever written (not a terminal, or quiet). */
    RenderProgress (std::ostream& out, juce::String name, bool shown);

    /** A report: the share done (0 to 1), the seconds of audio done and the wall-clock seconds since
        processing began. Writes the line, at most ten times a second, once the render has run for
        two seconds or half a second's work says it will. */
    void update (double fractionDone, double audioSeconds, double wallSeconds);

    /** Clears the line if one was written. */
    void finish();

    /** The line's text: "a.wav  42 %  12.5x real time". */
    static juce::String describe (const juce::String& name, double fractionDone, double speed);

private:
    std::ostream& out;
    juce::String name;
    bool shown;
    double lastWritten = -1.0;
    int written = 0; ///< characters of the line on screen
};
