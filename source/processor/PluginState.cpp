#include "PluginState.h"

#include "ProcessorCore.h"
#include "spline/SparseXml.h"
#include "spline/SplineParameterBlock.h"
#include "services/ScreenedXml.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

namespace
{
    //==============================================================================================
    // Reading values

    /** The decimal integer at the start of text, after any white space, with an optional '-'; 0 when
        there is none. Values beyond the int range saturate, so they can never wrap into range. */
    int readLeadingInteger (const juce::String& text) noexcept
    {
        auto p = text.getCharPointer().findEndOfWhitespace();
        const bool negative = *p == '-';

        if (negative)
            ++p;

        constexpr int64_t limit = (int64_t) std::numeric_limits<int>::max() + 1;
        int64_t value = 0;

        for (auto c = *p; c >= '0' && c <= '9'; c = *++p)
            value = std::min (value * 10 + (c - '0'), limit);

        return (int) std::clamp<int64_t> (negative ? -value : value,
                                          std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    }

    /** The decimal number at the start of text, after any white space and an optional '+'; 0 when
        there is none or when it does not fit a double. May be infinite or NaN when the text says so. */
    double readLeadingNumber (const juce::String& text)
    {
        const auto utf8 = text.trimStart().toStdString();
        const auto* begin = utf8.data() + (! utf8.empty() && utf8.front() == '+' ? 1 : 0);
        double value = 0.0;

        if (std::from_chars (begin, utf8.data() + utf8.size(), value).ec != std::errc())
            return 0.0;

        return value;
    }

    int readIntegerAttribute (const juce::XmlElement& element, const char* name)
    {
        return readLeadingInteger (element.getStringAttribute (name));
    }

    /** The first child whose tag equals name, ignoring letter case. */
    const juce::XmlElement* findChildIgnoringCase (const juce::XmlElement& parent, const juce::String& name)
    {
        for (auto* child = parent.getFirstChildElement(); child != nullptr; child = child->getNextElement())
            if (child->getTagName().equalsIgnoreCase (name))
                return child;

        return nullptr;
    }

    /** A split frequency a state may set: finite, above 0 and representable in single precision. */
    bool isUsableSplitFrequency (double hz) noexcept
    {
        return hz > 0.0 && hz <= (double) std::numeric_limits<float>::max();
    }

    /** Reads a sparse element into values[0 .. n-1] and clamps entries 0 .. clampedCount-1 to [0, 1].
        The target is written in one go, after the element has been read completely. */
    template <size_t n, typename Target>
    void readSparseArray (const juce::XmlElement& element, Target* target, int clampedCount)
    {
        std::array<double, n> values {};
        sparseSaveToDoubleArrayFromXmlElement (&element, values.data(), (int) n);

        for (int i = 0; i < clampedCount; ++i)
            values[(size_t) i] = std::clamp (values[(size_t) i], 0.0, 1.0);

        std::copy (values.begin(), values.end(), target);
    }
}

//==================================================================================================
juce::String PluginState::splineElementName (int unit, int band)
{
    return "EnvelopeSpline_" + juce::String (unit) + "_Band_" + juce::String (band);
}

juce::String PluginState::unitElementName (int unit)
{
    return "effect_" + juce::String (unit);
}

void PluginState::appendUnitElement (juce::XmlElement& root, int unit, int tempoIndex, int cycleMode, bool enabled,
                                     float lowerBandSplitHz, float upperBandSplitHz)
{
    auto* element = root.createNewChildElement (unitElementName (unit));
    element->setAttribute ("tempo", tempoIndex);
    element->setAttribute ("cycleMode", cycleMode);
    element->setAttribute ("enabled", enabled ? 1 : 0);
    // Written as the float's exact value (up to 20 significant digits), not JUCE's shortest form.
    element->setAttribute ("lowerBandSplitHz", sparseFormatNumber ((double) lowerBandSplitHz));
    element->setAttribute ("upperBandSplitHz", sparseFormatNumber ((double) upperBandSplitHz));
}

std::unique_ptr<juce::XmlElement> PluginState::createStateXml (const ProcessorCore& processor)
{
    auto root = std::make_unique<juce::XmlElement> ("Contorix");
    root->setAttribute ("data_version", 1);

    for (int k = 0; k < kNumEffectTypes; ++k)
    {
        const auto& unit = processor.getUnit (k);

        for (int band = 0; band < unit.getNumBands(); ++band)
        {
            const auto block = unit.getSplineBlock (band);
            sparseSaveFromDoubleArrayToXmlElement (root.get(), kSplineBlockSize, block.data(), splineElementName (k, band));
        }

        appendUnitElement (*root, k, tempoIndexForBeats (unit.getBeatsPerCycle()), unit.getCycleMode(),
                           processor.isEffectEnabled (k), unit.getLowerBandSplitHz(), unit.getUpperBandSplitHz());
    }

    const auto values = processor.getParameterSnapshot();
    sparseSaveFromDoubleArrayToXmlElement (root.get(), kNumParams, values.data(), "params");

    root->setAttribute ("filterType", processor.getUnit (kFilter).getFilterType());
    root->setAttribute ("tempoIsGlobal", processor.isTempoGlobal() ? 1 : 0);
    root->setAttribute ("cycleModeIsGlobal", processor.isCycleModeGlobal() ? 1 : 0);
    return root;
}

juce::String PluginState::createDocumentText (const juce::XmlElement& root)
{
    juce::XmlElement::TextFormat format;
    format.dtd = {};
    format.addDefaultHeader = true;
    format.customEncoding = "UTF-8";
    format.lineWrapLength = 60;
    format.newLineChars = "\r\n";
    return root.toString (format);
}

void PluginState::write (const ProcessorCore& processor, juce::MemoryBlock& dest)
{
    const auto text = createDocumentText (*createStateXml (processor));
    dest.replaceAll (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

std::unique_ptr<juce::XmlElement> PluginState::parseDocument (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return {};

    return ScreenedXml::parse (std::string_view (static_cast<const char*> (data), (size_t) sizeInBytes),
                               ScreenedXml::maxStateBytes);
}

void PluginState::applyPluginState (ProcessorCore& processor, const juce::XmlElement& root)
{
    for (int k = 0; k < kNumEffectTypes; ++k)
    {
        const auto kind = (EffectType) k;

        for (int band = 0; band < processor.getUnit (k).getNumBands(); ++band)
        {
            if (const auto* spline = findChildIgnoringCase (root, splineElementName (k, band)))
            {
                std::array<double, kSplineBlockSize> block {};
                readSparseArray<kSplineBlockSize> (*spline, block.data(), kSplineNumClampedEntries);
                processor.setSplineBlock (kind, band, block.data(), false);
            }
        }

        const auto* settings = findChildIgnoringCase (root, unitElementName (k));

        if (settings == nullptr)
            continue;

        // Both global flags act with the values they had before this load: they are read last.
        const int tempo = readIntegerAttribute (*settings, "tempo");

        if (tempo >= 0 && tempo < (int) tempoDivisions.size())
            processor.setTempo (tempo, kind);

        const int cycleMode = readIntegerAttribute (*settings, "cycleMode");

        if (cycleMode >= 0 && cycleMode < kNumCycleModes)
            processor.setCycleMode (cycleMode, kind);

        processor.setEffectIsEnabled (k, readIntegerAttribute (*settings, "enabled") != 0);

        if (isMultibandKind (k))
        {
            const double lower = readLeadingNumber (settings->getStringAttribute ("lowerBandSplitHz"));
            const double upper = readLeadingNumber (settings->getStringAttribute ("upperBandSplitHz"));

            if (isUsableSplitFrequency (lower) && isUsableSplitFrequency (upper))
                processor.setBandSplits (kind, (float) lower, (float) upper);
        }
    }

    const int filterType = readIntegerAttribute (root, "filterType");

    if (filterType >= 0 && filterType < kNumFilterTypes)
        processor.setFilterModel (filterType);

    processor.setTempoIsGlobal (readIntegerAttribute (root, "tempoIsGlobal") != 0);
    processor.setCycleModeIsGlobal (readIntegerAttribute (root, "cycleModeIsGlobal") != 0);

    // Loaded silently: neither the host nor the event bus hears about these values here.
    if (const auto* element = findChildIgnoringCase (root, "params"))
    {
        std::array<double, kNumParams> values {};
        readSparseArray<kNumParams> (*element, values.data(), kNumParams);
        processor.loadParameterValues (values);
    }

    for (int k = 0; k < kNumEffectTypes; ++k)
        processor.updateSplineEnvelope ((EffectType) k, -1);
}

bool PluginState::read (ProcessorCore& processor, const void* data, int sizeInBytes)
{
    const auto root = parseDocument (data, sizeInBytes);

    if (root == nullptr)
        return false;

    applyPluginState (processor, *root);
    return true;
}
