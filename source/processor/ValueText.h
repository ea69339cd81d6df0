#pragma once

#include <juce_core/juce_core.h>

/**
    The numbers a user reads on the page and types into it: parameter values in the units they
    stand for (hertz, percent, decibels), pan positions, and the tempo divisions' musical names.

    Formatting and parsing are each other's inverse in the shown precision: a text this formats
    parses back to a value that formats the same. Parsing takes a number with or without its unit
    ("1.52 kHz", "1520", "1.5k", "45 %", "-6 dB") and refuses anything else; values beyond a
    parameter's range are held at its ends.

    Plain functions; any thread but the audio thread (they allocate strings).
*/
namespace ValueText
{
    /** A frequency with three significant digits: "9.50 Hz", "95.0 Hz", "950 Hz", "1.52 kHz", "15.2 kHz". */
    juce::String frequency (double hertz);

    /** A share as a whole percentage: "45 %". */
    juce::String percent (double share);

    /** A gain factor in decibels with one decimal and its sign: "+3.5 dB", "0.0 dB", "-inf dB". */
    juce::String decibels (double gain);

    /** A pan position from the point labels' height a (0 the top, fully left; 0.5 the middle; 1 the
        bottom, fully right): "25 % L", "mid", "40 % R". */
    juce::String pan (double a);

    /** What the Filter page's points play: the envelope's height a (0 the top) plus the base cutoff
        (0 to 1), held within [0, 1] and squared into 0 to 22 050 Hz. */
    double cutoffHertz (double a, double baseCutoff);

    /** The musical name of a tempo division (0 to 13): "quarter note", "eighth-note triplet",
        "dotted quarter note", "four bars"...; empty for other indices. */
    juce::String tempoName (int tempoIndex);

    /** A parameter's value (0 to 1) in its units, without its name: "1.52 kHz" for the base cutoff,
        "70 % wet" for the mix. Parameters without units show the value with three decimals. */
    juce::String parameterValue (int index, double value);

    /** The read-out's line for a parameter: its name and its value ("Base cutoff 1.52 kHz"). */
    juce::String describeParameter (int index, double value);

    /** The parameter value (0 to 1) a typed text stands for, in the units parameterValue shows;
        false, and value untouched, when the text is not such a number. */
    bool parseParameter (int index, const juce::String& text, double& value);
}
