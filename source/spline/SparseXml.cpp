#include "SparseXml.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
    /** The index a child's tag names: the decimal digits at the start of the part after the last
        '_'. Returns -1 when there are none or when the number is not below n. */
    int indexFromTag (const juce::String& tag, int n)
    {
        auto text = tag.getCharPointer();
        const auto underscore = tag.lastIndexOfChar ('_');

        if (underscore >= 0)
            text += underscore + 1;

        if (! text.isDigit())
            return -1;

        long long index = 0;

        for (; text.isDigit(); ++text)
        {
            index = index * 10 + (*text - '0');

            if (index >= n)
                return -1; // also stops before any overflow
        }

        return (int) index;
    }

    /** Parses the whole of text as a finite double, independently of the C locale. */
    bool parseNumber (const juce::String& text, double& result)
    {
        const auto utf8 = text.trim().toStdString();
        const auto* begin = utf8.data();
        const auto* end = begin + utf8.size();

        double value = 0.0;
        const auto parsed = std::from_chars (begin, end, value, std::chars_format::general);

        if (parsed.ec != std::errc() || parsed.ptr != end || ! std::isfinite (value))
            return false;

        result = value;
        return true;
    }
}

juce::String sparseFormatNumber (double value)
{
    char buffer[64];
    const auto written = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::general, 20);
    return juce::String (buffer, (size_t) (written.ptr - buffer));
}

void sparseSaveFromDoubleArrayToXmlElement (juce::XmlElement* parent, int n, const double* values,
                                            const juce::String& tag)
{
    if (parent == nullptr || values == nullptr)
        return;

    auto element = std::make_unique<juce::XmlElement> (tag);

    // Children are prepended from the last index down: appending would walk the whole child list
    // each time.
    for (int i = n - 1; i >= 0; --i)
    {
        const auto value = values[i];

        if (value == 0.0 || std::isnan (value))
            continue;

        auto child = std::make_unique<juce::XmlElement> ("data_" + juce::String (i));
        child->setAttribute ("value", sparseFormatNumber (value));
        element->prependChildElement (child.release());
    }

    parent->addChildElement (element.release());
}

bool sparseSaveToDoubleArrayFromXmlElement (const juce::XmlElement* element, double* values, int n, int* unreadableValues)
{
    if (unreadableValues != nullptr)
        *unreadableValues = 0;

    if (element == nullptr || values == nullptr)
        return false;

    if (n <= 0)
        return true;

    std::vector<double> result ((size_t) n, 0.0);

    for (auto* child = element->getFirstChildElement(); child != nullptr; child = child->getNextElement())
    {
        const auto index = indexFromTag (child->getTagName(), n);

        if (index < 0)
            continue;

        double value = 0.0;

        if (child->hasAttribute ("value") && ! parseNumber (child->getStringAttribute ("value"), value))
        {
            if (unreadableValues != nullptr)
                ++*unreadableValues;

            continue;
        }

        result[(size_t) index] = value;
    }

    std::copy (result.begin(), result.end(), values);
    return true;
}
