#pragma once

#include <juce_core/juce_core.h>

#include <memory>

class ProcessorCore;

/*
    The saved state of a plug-in instance: one XML document holding every spline, each unit's timing,
    switch and band splits, the filter model, the two "global" flags and the 100 parameter values.

    Document layout (root "Contorix"):
        <Contorix data_version="1" filterType=".." tempoIsGlobal=".." cycleModeIsGlobal="..">
          <EnvelopeSpline_0_Band_0> sparse block </EnvelopeSpline_0_Band_0>
          <effect_0 tempo=".." cycleMode=".." enabled=".." lowerBandSplitHz=".." upperBandSplitHz=".."/>
          ... units 1 to 5 (bands 0 to 2 for the multiband kinds) ...
          <params> sparse 100 values </params>
        </Contorix>

    The text is UTF-8 with the XML header, an empty line, two spaces of indentation per level,
    attributes continued on a new line (aligned under the first) once a line's attributes pass 60
    characters, and CR LF line ends; the state block holds exactly those bytes.

    Reading is lenient about what may be missing and strict about what is malformed: a block that is
    not accepted by the screening reader (ScreenedXml: well-formed UTF-8 XML, no DTD, bounded nesting
    and size) changes nothing.
    Values a state cannot sensibly mean are ignored or clamped (see applyPluginState).

    None of these functions takes a processor lock; they may run on whatever thread the host uses.
*/
namespace PluginState
{
    /** The tag of the sparse element holding one band's spline of a unit: "EnvelopeSpline_3_Band_0". */
    juce::String splineElementName (int unit, int band);

    /** The tag of a unit's settings element: "effect_3". */
    juce::String unitElementName (int unit);

    /** Appends a unit's settings element with its five attributes, in the stored order. The split
        frequencies are written with up to 20 significant digits ("400", "460.101470947265625"). */
    void appendUnitElement (juce::XmlElement& root, int unit, int tempoIndex, int cycleMode, bool enabled,
                            float lowerBandSplitHz, float upperBandSplitHz);

    /** Builds the state tree of a processor. */
    std::unique_ptr<juce::XmlElement> createStateXml (const ProcessorCore& processor);

    /** The document text of a tree: header, empty line, indented elements, wrapped attributes, CR LF. */
    juce::String createDocumentText (const juce::XmlElement& root);

    /** Replaces dest's contents with the bytes of the processor's state document (no terminating zero). */
    void write (const ProcessorCore& processor, juce::MemoryBlock& dest);

    /** Parses a state block: the first sizeInBytes bytes, up to the first zero byte, as UTF-8 XML.
        Returns null for no data and for text the screening reader refuses (ScreenedXml). The root's
        tag is not examined. */
    std::unique_ptr<juce::XmlElement> parseDocument (const void* data, int sizeInBytes);

    /** Applies a parsed state to a processor and re-renders every unit's envelopes. Elements are found
        by tag ignoring letter case; attribute names must match exactly. Missing elements leave their
        data alone and missing attributes read as 0.

        Values the state format has no meaning for leave the setting unchanged: a "tempo" outside
        0..13 (the tempo divisions), a "cycleMode" outside 0..3, a "filterType" outside 0..7, and split frequencies unless
        both are finite, positive and within single precision. Spline entries 0 to 479 are clamped to
        [0, 1] and parameter values to [0, 1], as everything that writes them keeps them; entries that
        are not finite numbers are skipped by the sparse reader. */
    void applyPluginState (ProcessorCore& processor, const juce::XmlElement& root);

    /** parseDocument, then applyPluginState when there is a document. Returns whether one was applied. */
    bool read (ProcessorCore& processor, const void* data, int sizeInBytes);
}
