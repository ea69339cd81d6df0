#pragma once

#include "definitions/SharedDefinitions.h"

#include <string>

/** The name the host shows for a parameter: "mix", "resonance", "filter type", "drive", "make up",
    "base cutoff", "bit crush", "rate reduction", "free tempo", or "not used" for the indices that
    have no effect a user can hear (the page's bookkeeping and the free slots). */
const char* getParameterNameFor (int index) noexcept;

/** True for the parameters a user hears or sees in the filter model's case: those with a name other
    than "not used". Only these are offered to a host's automation. */
bool isParameterInUse (int index) noexcept;

/** The value a parameter has in the built-in preset, which hosts offer as its default. */
float getParameterDefault (int index) noexcept;

/** The text form of a parameter value, as the editor shows it. */
std::string paramToString (int index, float value);

/** The text a host shows for a parameter value: paramToString, except that the free tempo shows its
    rate in Hz ("25.00 Hz" for 0.5). */
std::string hostParameterText (int index, float value);

/** The value (0 to 1) a host's typed text stands for, the reverse of hostParameterText: "wet", "off"
    or "30/70" for the mix, "-50%" for make up, a model name for the filter type, "25 Hz" for the free
    tempo, a plain number otherwise. Text that means nothing gives 0; results are held within [0, 1]. */
float parameterValueForText (int index, const std::string& text);
