/*
 * Checks that a ProcessorCore's settings survive being written as an XML document and read back,
 * and that unusable input leaves them alone. The usual path is to change one processor, turn it
 * into text with saveState, feed that text to a second one with loadState, and compare texts or
 * getters. Cases that need to know whether a document was accepted call PluginState::read instead.
 * A new processor holds the built-in preset, so the "before" values expected here are the
 * preset's. A load made while a global flag is on spreads tempo or mode over the units, so tests
 * that compare with a fresh state turn the flags off first.
 */
#include "EffectTestHelpers.h"
#include "ProcessorTestHelpers.h"

#include "processor/InitPreset.h"
#include "processor/ParameterTable.h"
#include "processor/PluginState.h"
#include "spline/SparseXml.h"

#include <gtest/gtest.h>

#include <map>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace
{
    // Goes through a MemoryBlock as a host would, then turns the bytes into a string so that two
    // states can be compared with a plain ==.
    std::string saveState (ProcessorCore& processor)
    {
        juce::MemoryBlock block;
        processor.saveState (block);
        return block.toString().toStdString();
    }

    // Passes the length separately rather than relying on a terminator, so text with zero bytes
    // inside arrives whole. It gives no result back; tests that need one call PluginState::read.
    void loadState (ProcessorCore& processor, const std::string& text)
    {
        processor.loadState (text.data(), (int) text.size());
    }

    /** Waits (bounded) until no envelope of the processor renders on its thread any more. */
    void waitForEnvelopes (ProcessorCore& processor)
    {
        // The bound counts the time asked of sleep: steps of 2 ms up to 20000 ms, so at most 10000
        // sleeps, though real time may run longer. The check is made first, so an idle processor
        // costs no wait.
        for (int waited = 0; processor.isRenderingEnvelopes() && waited < 20000; waited += 2)
            juce::Thread::sleep (2);

        // ASSERT leaves only this helper. The calling test is marked as failed but carries on
        // after the call.
        ASSERT_FALSE (processor.isRenderingEnvelopes());
    }

    // The name is relative to the directory the build passes in as CONTORIX_TEST_DATA_DIR. A
    // missing file is not reported here, so the callers assert that it exists or can be read.
    juce::File dataFile (const char* name)
    {
        return juce::File (CONTORIX_TEST_DATA_DIR).getChildFile (name);
    }

    // The attributes are glued straight behind data_version, so the caller must begin them with a
    // space, as in " filterType=\"5\"". Nothing is escaped, which lets tests pass broken markup
    // through.
    std::string wrapInDocument (const std::string& children, const std::string& rootAttributes = {})
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Contorix data_version=\"1\"" + rootAttributes + ">"
             + children + "</Contorix>\r\n";
    }

    /** The first way in which the processor holds something no state should be able to give it, or
        an empty string. */
    std::string findInsaneValue (ProcessorCore& processor)
    {
        for (int k = 0; k < kNumEffectTypes; ++k)
        {
            auto& unit = processor.getUnit (k);
            const auto at = "unit " + std::to_string (k) + ": ";

            // Runs to kMaxBands rather than the unit's getNumBands, so blocks of bands the unit
            // may not use are checked as well.
            for (int band = 0; band < SplineEnvelopeBasedEffect::kMaxBands; ++band)
            {
                const auto block = unit.getSplineBlock (band);

                for (int i = 0; i < kSplineBlockSize; ++i)
                {
                    const double v = block[(size_t) i];

                    // Each entry has to be finite, but only the first kSplineNumClampedEntries
                    // have to lie in 0 to 1. So 1.5 in a clamped entry is reported, while -7 in
                    // entry 1000 is allowed.
                    if (! std::isfinite (v) || (i < kSplineNumClampedEntries && (v < 0.0 || v > 1.0)))
                        return at + "spline entry " + std::to_string (i) + " = " + std::to_string (v);
                }
            }

            // An exact float comparison is right here: a load picks a length out of the table, so
            // a value merely close to a division did not come from it.
            if (std::find (tempoDivisions.begin(), tempoDivisions.end(), unit.getBeatsPerCycle()) == tempoDivisions.end())
                return at + "beatsPerCycle " + std::to_string (unit.getBeatsPerCycle());

            if (unit.getCycleMode() < 0 || unit.getCycleMode() >= kNumCycleModes)
                return at + "cycleMode " + std::to_string (unit.getCycleMode());

            // Zero counts as wrong for a split. The order of the two is not checked, so a lower
            // split above the upper one passes.
            for (const float hz : { unit.getLowerBandSplitHz(), unit.getUpperBandSplitHz() })
                if (! (std::isfinite (hz) && hz > 0.0f))
                    return at + "split " + std::to_string (hz);

            if (unit.getFilterType() < 0 || unit.getFilterType() >= kNumFilterTypes)
                return at + "filterType " + std::to_string (unit.getFilterType());
        }

        // The condition is written as a negated "inside the range" because NaN fails both
        // comparisons and is then reported. Asking for "below 0 or above 1" would let NaN through.
        for (int i = 0; i < kNumParams; ++i)
            if (! (processor.getParameterValue (i) >= 0.0 && processor.getParameterValue (i) <= 1.0))
                return "param " + std::to_string (i) + " = " + std::to_string (processor.getParameterValue (i));

        return {};
    }

    /** A processor with every kind of stored setting moved away from the built-in preset. */
    void changeEverything (ProcessorCore& p)
    {
        // The seed is fixed, so each call in the same build writes the same values and a failure
        // can be repeated.
        std::mt19937 random (7);
        std::uniform_real_distribution<double> unitInterval (0.0, 1.0);

        for (int k = 0; k < kNumEffectTypes; ++k)
            for (int band = 0; band < SplineEnvelopeBasedEffect::kMaxBands; ++band)
            {
                // A copy of the current block is edited and written back whole, so entries not
                // touched below keep their preset values.
                auto block = p.getSplineBlock ((EffectType) k, band);

                // Touches entries 0, 3, 6 up to 198, which is 67 values per band. The draws lie in
                // 0 to 1, so the clamping on load cannot alter them and an exact comparison stays
                // possible.
                for (int i = 0; i < 200; i += 3)
                    block[(size_t) i] = unitInterval (random);

                if (k == kMultibandAmp && band == 2)
                    block[1000] = 0.125; // a reserved entry survives too

                p.setSplineBlock ((EffectType) k, band, block.data(), false);
            }

        p.setTempo (2, kAmp);
        p.setTempo (6, kLoFi);
        p.setCycleMode (kFree, kPan);
        p.setCycleMode (kNoteTriggeredLoop, kFilter);
        p.setEffectIsEnabled (kAmp, false);
        p.setEffectIsEnabled (kFilter, true);
        p.setEffectIsEnabled (kMultibandPan, true);
        // Fractional splits show whether a float survives the trip through text without losing
        // digits; 400 or 4000 would not.
        p.setBandSplits (kMultibandAmp, 123.456f, 7654.321f);
        p.setBandSplits (kMultibandPan, 1000.0f, 2000.0f);
        p.setFilterModel (6);
        p.setTempoIsGlobal (true);
        p.setCycleModeIsGlobal (true);
        p.setParameter (kParamResonance, 0.75f);
        p.setParameter (kParamFreeRate, 0.1f);
        p.setParameter (kParamBitCrush, 0.3f);
    }
}

//==================================================================================================
TEST (PluginState, DocumentTextIsLaidOutAsSaved)
{
    // The element tree is built by hand, without a processor, so the expected text below depends
    // only on the writing functions and not on the preset.
    juce::XmlElement root ("Contorix");
    root.setAttribute ("data_version", 1);
    std::array<double, 40> values {};
    // 0.1 has no exact binary form, so it shows the number of digits written: twenty significant
    // ones, 0.10000000000000000555. The 1.0 in entry 31 shows that whole numbers get no decimals,
    // and the 38 zero entries get no element.
    values[7] = 0.1;
    values[31] = 1.0;
    sparseSaveFromDoubleArrayToXmlElement (&root, (int) values.size(), values.data(), "EnvelopeSpline_1_Band_2");
    // This unit's first four attributes take 75 characters, counting the space before each, so the
    // fifth moves to a new line. Those of the next unit take 59, and its fifth stays on the line.
    PluginState::appendUnitElement (root, 1, 6, kFree, true, 460.101470947265625f, 4782.05126953125f);
    PluginState::appendUnitElement (root, 2, 0, kHostSynced, false, 400.0f, 4000.0f);
    root.createNewChildElement ("params");
    // Set after the children were added, yet expected in the opening tag: attributes belong to the
    // element and appear in the order they were set.
    root.setAttribute ("filterType", 3);
    root.setAttribute ("tempoIsGlobal", 1);
    root.setAttribute ("cycleModeIsGlobal", 0);

    // Attributes move to a new line, under the first, once those on the line pass 60 characters.
    EXPECT_EQ (PluginState::createDocumentText (root).toStdString(),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
               "\r\n"
               "<Contorix data_version=\"1\" filterType=\"3\" tempoIsGlobal=\"1\" cycleModeIsGlobal=\"0\">\r\n"
               "  <EnvelopeSpline_1_Band_2>\r\n"
               "    <data_7 value=\"0.10000000000000000555\"/>\r\n"
               "    <data_31 value=\"1\"/>\r\n"
               "  </EnvelopeSpline_1_Band_2>\r\n"
               "  <effect_1 tempo=\"6\" cycleMode=\"3\" enabled=\"1\" lowerBandSplitHz=\"460.101470947265625\"\r\n"
               "            upperBandSplitHz=\"4782.05126953125\"/>\r\n"
               "  <effect_2 tempo=\"0\" cycleMode=\"0\" enabled=\"0\" lowerBandSplitHz=\"400\" upperBandSplitHz=\"4000\"/>\r\n"
               "  <params/>\r\n"
               "</Contorix>\r\n");
}

TEST (PluginState, StateBlockHoldsTheDocumentBytesOnly)
{
    ProcessorCore processor;
    juce::MemoryBlock block;
    // The block starts out filled with other bytes, so a save that appended to it, or overwrote
    // only its beginning, would show up in the size or the comparison.
    block.setSize (100000, false);
    block.fillWith (0xee);
    processor.saveState (block);

    const auto text = PluginState::createDocumentText (*PluginState::createStateXml (processor));
    // getNumBytesAsUTF8 leaves out the terminating zero, so a block that held one would be a byte
    // too long. This must be an ASSERT, since the memcmp below reads that many bytes from the
    // text.
    ASSERT_EQ (block.getSize(), text.getNumBytesAsUTF8());
    EXPECT_EQ (std::memcmp (block.getData(), text.toRawUTF8(), block.getSize()), 0);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Contorix data_version=\"1\" filterType=\"0\""));
    EXPECT_TRUE (text.endsWith ("</Contorix>\r\n"));
}

TEST (PluginState, FreshInstanceSavesTheBuiltInPreset)
{
    const auto& preset = initPreset();
    EXPECT_EQ (preset.length(), kInitPresetLength);
    // The preset has its line breaks removed but keeps the indentation, which is why two spaces
    // follow the root tag below. Stripping just CR and LF from a saved document therefore gives
    // the same text.
    EXPECT_FALSE (preset.containsAnyOf ("\r\n"));
    EXPECT_TRUE (preset.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Contorix data_version=\"1\" "
                                    "tempoIsGlobal=\"0\" cycleModeIsGlobal=\"0\">  <EnvelopeSpline_0_Band_0>    <data_2 "));

    // A new instance holds exactly the preset: saved, it gives the preset's text back, apart from
    // the line breaks and the filter model the preset leaves out.
    ProcessorCore processor;
    // Kept as a juce::String because the next steps use its replace and removeCharacters.
    auto saved = juce::String (saveState (processor));
    EXPECT_TRUE (saved.contains (" filterType=\"0\""));
    saved = saved.replace (" filterType=\"0\"", "").removeCharacters ("\r\n");
    EXPECT_EQ (saved.toStdString(), preset.toStdString());
}

TEST (PluginState, BuiltInPresetHoldsTheListedSettings)
{
    ProcessorCore p;

    struct UnitRow { float beats; int mode; bool enabled; float lower, upper; };
    // Rows are in the order of the unit index, and the loop below reads one for each kind, so a
    // new effect kind needs a row here too.
    const UnitRow units[] = {
        { 1.0f, kHostSynced, true, 400.0f, 4000.0f },
        { 1.0f, kHostSynced, false, 460.101470947265625f, 4782.05126953125f },
        { 1.0f, kNoteTriggeredOneShot, false, 400.0f, 4000.0f },
        { 2.0f, kHostSynced, false, 400.0f, 4000.0f },
        { 3.0f, kHostSynced, false, 386.920806884765625f, 5814.97705078125f },
        { 1.0f, kNoteTriggeredOneShot, false, 400.0f, 4000.0f },
    };

    for (int k = 0; k < kNumEffectTypes; ++k)
    {
        const auto& row = units[k];
        auto& unit = p.getUnit (k);
        EXPECT_EQ (unit.getBeatsPerCycle(), row.beats) << k;
        EXPECT_EQ (unit.getCycleMode(), row.mode) << k;
        EXPECT_EQ (p.isEffectEnabled (k), row.enabled) << k;
        EXPECT_EQ (unit.getLowerBandSplitHz(), row.lower) << k;
        EXPECT_EQ (unit.getUpperBandSplitHz(), row.upper) << k;
    }

    EXPECT_EQ (p.getUnit (kFilter).getFilterType(), 0);
    EXPECT_FALSE (p.isTempoGlobal());
    EXPECT_FALSE (p.isCycleModeGlobal());

    // Parameters not assigned below are expected to be exactly 0.
    std::array<double, kNumParams> params {};
    // The value is 0.04 as a float, widened to double. A plain 0.04 would differ in the later
    // digits and fail the exact comparison below.
    params[0] = std::stod ("0.039999999105930328369");
    params[1] = 1.0;
    params[3] = std::stod ("0.0099999997764825820923");
    params[4] = std::stod ("0.36199998855590814761");
    params[6] = std::stod ("0.096000000834465026855");
    params[9] = 0.5;
    EXPECT_EQ (p.getParameterSnapshot(), params);

    // The shapes, to the four decimals they are listed with: type, point, control 1, control 2.
    struct Pt { int type; double x, y, c1x = 0, c1y = 0, c2x = 0, c2y = 0; };
    using Shape = std::vector<Pt>;
    // A point's type decides which of its numbers are compared: types 0 and 1 use x and y only,
    // type 2 adds the first control point, and type 3 adds both. Controls left out stay 0 and are
    // not looked at.
    const Shape earlyPeak { { 0, 0, 0.375 }, { 2, 0.1875, 0.125, 0.0625, 0.125 },
                            { 3, 0.6875, 0.8125, 0.375, 0.125, 0.5, 0.8125 }, { 2, 1, 0.375, 0.875, 0.8125 } };
    const Shape midPeak { { 0, 0, 0.875 }, { 3, 0.5, 0.125, 0.1875, 0.875, 0.3125, 0.125 },
                          { 3, 1, 0.875, 0.6875, 0.125, 0.8125, 0.875 } };
    // Shared by units 2 and 5, as earlyPeak and midPeak are shared by the two multiband units.
    const Shape filter { { 0, 0, 0.9135 }, { 1, 0.0412, 0.7371 }, { 2, 0.4706, 0.8771, 0.0794, 0.8394 }, { 1, 1, 0.9135 } };
    const std::vector<std::pair<std::pair<int, int>, Shape>> shapes {
        { { 0, 0 }, { { 0, 0, 0.6657 }, { 2, 0.0441, 1, 0.0118, 1 }, { 3, 0.5412, 0.04, 0.2956, 1, 0.3382, 0.0657 },
                      { 2, 0.9824, 0.0029, 0.825, 0.0057 }, { 2, 1, 0.6657, 0.9985, 0.02 } } },
        { { 1, 0 }, { { 0, 0, 0.375 }, { 2, 0.3125, 0.875, 0.1875, 0.875 }, { 3, 0.8103, 0.1184, 0.5, 0.875, 0.625, 0.125 },
                      { 2, 1, 0.375, 0.9062, 0.125 } } },
        { { 1, 1 }, earlyPeak },
        { { 1, 2 }, midPeak },
        { { 2, 0 }, filter },
        { { 3, 0 }, { { 0, 0, 0.125 }, { 3, 0.5, 0.875, 0.1875, 0.125, 0.3125, 0.875 },
                      { 3, 1, 0.125, 0.6875, 0.875, 0.8125, 0.125 } } },
        { { 4, 0 }, earlyPeak },
        { { 4, 1 }, midPeak },
        { { 4, 2 }, { { 0, 0, 0.375 }, { 2, 0.3125, 0.875, 0.1875, 0.875 }, { 3, 0.8125, 0.125, 0.5, 0.875, 0.625, 0.125 },
                      { 2, 1, 0.375, 0.9062, 0.125 } } },
        { { 5, 0 }, filter },
    };

    // A value rounded to four decimals is off by at most half a unit in the fourth, 0.00005. The
    // tiny extra keeps a value lying right on that edge from failing through floating-point error.
    constexpr double rounding = 0.00005 + 1.0e-12;

    for (const auto& [where, shape] : shapes)
    {
        const auto& block = p.getUnit (where.first).getSplineBlock ((size_t) where.second);
        // Turns a slot and a field into an index into the flat block, so the checks below need not
        // know the layout.
        const auto field = [&block] (int slot, int f) { return block[(size_t) splineFieldIndex (slot, f)]; };
        const auto context = "unit " + std::to_string (where.first) + " band " + std::to_string (where.second);

        for (int slot = 0; slot < kNumSplineSlots; ++slot)
        {
            // Slots behind the shape's last point must decode to type 10, and their other fields
            // are not checked. midPeak has three points, so this applies from slot 3 on.
            if (slot >= (int) shape.size())
            {
                EXPECT_EQ (decodeSplineInteger (field (slot, kFieldPointType)), 10) << context << " slot " << slot;
                continue;
            }

            const auto& pt = shape[(size_t) slot];
            EXPECT_EQ (decodeSplineInteger (field (slot, kFieldPointType)), pt.type) << context << " slot " << slot;
            EXPECT_NEAR (field (slot, kFieldX), pt.x, rounding) << context << " slot " << slot;
            EXPECT_NEAR (field (slot, kFieldY), pt.y, rounding) << context << " slot " << slot;
            EXPECT_EQ (field (slot, kFieldControl1ModRate), kDefaultControl1ModRate) << context << " slot " << slot;

            // The first control point is compared for types 2 and 3, the second only for type 3.
            if (pt.type >= 2)
            {
                EXPECT_NEAR (field (slot, kFieldControl1X), pt.c1x, rounding) << context << " slot " << slot;
                EXPECT_NEAR (field (slot, kFieldControl1Y), pt.c1y, rounding) << context << " slot " << slot;
            }

            if (pt.type == 3)
            {
                EXPECT_NEAR (field (slot, kFieldControl2X), pt.c2x, rounding) << context << " slot " << slot;
                EXPECT_NEAR (field (slot, kFieldControl2Y), pt.c2y, rounding) << context << " slot " << slot;
            }

            for (const int direction : { kFieldPointModDirection, kFieldControl1ModDirection, kFieldControl2ModDirection })
                EXPECT_EQ (field (slot, direction), 0.0) << context << " slot " << slot;
        }

        // The end point closes the cycle exactly.
        EXPECT_EQ (field ((int) shape.size() - 1, kFieldX), 1.0) << context;
    }
}

//==================================================================================================
TEST (PluginState, SavedStateLoadsBackIdenticallyIntoAFreshInstance)
{
    ProcessorCore original;
    changeEverything (original);
    const auto saved = saveState (original);
    // Guards the test itself: if changeEverything left the preset as it was, the comparisons below
    // would pass without a load doing anything.
    EXPECT_NE (saved, saveState (*std::make_unique<ProcessorCore>()));

    ProcessorCore restored;
    loadState (restored, saved);
    // Comparing the texts covers what is saved, but a setting missing from the document would go
    // unnoticed, so blocks, parameters and two more settings are compared directly as well.
    EXPECT_EQ (saveState (restored), saved);

    for (int k = 0; k < kNumEffectTypes; ++k)
        for (int band = 0; band < original.getUnit (k).getNumBands(); ++band)
            EXPECT_EQ (restored.getUnit (k).getSplineBlock (band), original.getUnit (k).getSplineBlock (band)) << k;

    EXPECT_EQ (restored.getParameterSnapshot(), original.getParameterSnapshot());
    EXPECT_EQ (restored.getUnit (kFilter).getFilterType(), 6);
    EXPECT_EQ (restored.getUnit (kMultibandAmp).getLowerBandSplitHz(), 123.456f);
}

namespace
{
    /** Counts what the engine would tell a host that the state changed beyond the parameters. */
    struct NoticeCountingProcessor : ProcessorCore
    {
        // Only counts. Comparing the count before and after a step tells whether that step raised
        // a notice.
        void nonParameterStateChanged() override { ++notices; }
        int notices = 0;
    };
}

TEST (PluginState, AChangeTheStateSavesBesideTheParametersTellsTheHostButALoadDoesNot)
{
    // A host keeps a project unmodified until told otherwise: an edited curve left untold is lost
    // when the producer quits without being asked to save.
    NoticeCountingProcessor processor;
    // Kept for later: this text is loaded again once the edits are done, and half of it serves as
    // the broken document.
    const auto fresh = saveState (processor);

    // Builds a change that sets the y of slot 1 in the Pan shape. The inner lambda captures y by
    // value because it runs after this call has returned.
    const auto withShapePoint = [] (double y)
    {
        return [y] (ProcessorCore& p)
        {
            auto block = p.getSplineBlock (kPan, 0);
            block[(size_t) splineFieldIndex (1, kFieldY)] = y;
            p.setSplineBlock (kPan, 0, block.data());
        };
    };

    // The rows run one after another on the same processor, so each starts from what the earlier
    // ones left. The row that sets a tempo after "the tempo made global" depends on that order.
    const std::vector<std::pair<const char*, std::function<void (ProcessorCore&)>>> changes {
        { "a point of a shape", withShapePoint (0.123) },
        { "a tempo", [] (ProcessorCore& p) { p.setTempo (4, kFilter); } },
        { "a trigger mode", [] (ProcessorCore& p) { p.setCycleMode (kFree, kLoFi); } },
        { "a unit switched on", [] (ProcessorCore& p) { p.setEffectIsEnabled (kMultibandPan, true); } },
        { "band splits", [] (ProcessorCore& p) { p.setBandSplits (kMultibandAmp, 150.0f, 3000.0f); } },
        { "band splits refused", [] (ProcessorCore& p) { p.setBandSplits (kMultibandAmp, 0.0f, 4000.0f); } },
        { "a filter model", [] (ProcessorCore& p) { p.setFilterModel (5); } },
        { "a filter model outside the table", [] (ProcessorCore& p) { p.setFilterModel (99); } },
        { "the tempo made global", [] (ProcessorCore& p) { p.setTempoIsGlobal (true); } },
        { "the trigger mode made global", [] (ProcessorCore& p) { p.setCycleModeIsGlobal (true); } },
        { "every unit's tempo at once", [] (ProcessorCore& p) { p.setTempo (1, kAmp); } },
        { "a choice's stored value", [] (ProcessorCore& p) { p.storeChoiceValue (50, 0.03); } },
    };

    // Each change is made twice: the first time it changes the saved state, the second it does not.
    for (const auto& [what, change] : changes)
    {
        for (int round = 0; round < 2; ++round)
        {
            // The saved text is the measure of whether something changed, so no row has to say
            // what it expects.
            const auto before = saveState (processor);
            const int noticesBefore = processor.notices;
            change (processor);
            const bool stateChanged = saveState (processor) != before;
            // Ties the two together in both directions: a notice without a change in the saved
            // text fails, and so does a change without a notice. Refused values, such as filter
            // model 99, fit the same rule.
            EXPECT_EQ (processor.notices > noticesBefore, stateChanged) << what << ", round " << round;
            // One call may tell the host once at most, even where it touches several units.
            EXPECT_LE (processor.notices, noticesBefore + 1) << what;
        }
    }

    EXPECT_TRUE (saveState (processor) != fresh);

    // The host knows of its own loads and of parameter changes.
    const int notices = processor.notices;
    // Remembered so the next check can show that the load really replaced the edited state.
    // Without that, a count that stands still would prove nothing.
    const auto edited = saveState (processor);
    loadState (processor, fresh);
    EXPECT_NE (saveState (processor), edited) << "the load changed the state";
    processor.setParameter (1, 0.5f);
    EXPECT_EQ (processor.notices, notices);

    // A load that fails half way is still a load.
    auto broken = fresh;
    // Half a document leaves its root element open, so the reader refuses it.
    broken.resize (broken.size() / 2);
    loadState (processor, broken);
    EXPECT_EQ (processor.notices, notices);

    // After a load edits are told again.
    withShapePoint (0.5) (processor);
    // Exactly one more notice shows that neither the good load nor the failed one leaves the
    // notices switched off.
    EXPECT_EQ (processor.notices, notices + 1);
    // Edited shapes may still be rendering on a thread, so the test lets that end before the
    // processor goes out of scope.
    waitForEnvelopes (processor);
}

TEST (PluginState, BuiltInPresetRoundTrips)
{
    ProcessorCore first;
    const auto saved = saveState (first);

    ProcessorCore second;
    changeEverything (second);
    // changeEverything turned both global flags on. Left on, each unit read would pass its tempo
    // and mode to the others, and all would end with the last unit's, so the text would not match.
    second.setTempoIsGlobal (false);
    second.setCycleModeIsGlobal (false);
    loadState (second, saved);
    EXPECT_EQ (saveState (second), saved);

    // The one-line preset itself loads to the same state.
    ProcessorCore third;
    // Changed first, so a load that did nothing cannot pass for a correct one.
    changeEverything (third);
    third.setTempoIsGlobal (false);
    third.setCycleModeIsGlobal (false);
    loadState (third, initPreset().toStdString());
    EXPECT_EQ (saveState (third), saved);
}

TEST (PluginState, RoundTripRestoresTheSound)
{
    ProcessorCore original;
    original.setTempo (3, kAmp);
    original.setEffectIsEnabled (kFilter, true);
    original.setEffectIsEnabled (kPan, true);
    original.setEffectIsEnabled (kMultibandPan, true);
    // The preset has this unit at kNoteTriggeredOneShot, so the mode too has to come from the
    // state for the two to sound alike.
    original.setCycleMode (kHostSynced, kFilter);
    original.setFilterModel (3);
    original.setBandSplits (kMultibandPan, 300.0f, 3000.0f);
    original.setParameter (kParamResonance, 0.6f);
    original.setParameter (kParamBaseCutoff, 0.2f);
    original.setParameter (kParamMakeUp, 0.6f);
    original.updateSplineEnvelope (kFilter, -1);
    // Both processors have to finish rendering their envelopes before audio is compared. Otherwise
    // a difference could come from thread timing and not from the state.
    waitForEnvelopes (original);

    juce::MemoryBlock state;
    original.saveState (state);

    ProcessorCore restored;
    restored.loadState (state.getData(), (int) state.getSize());
    waitForEnvelopes (restored);

    const auto input = makeTestBuffer (2, 44100);
    // Both renders work in place on their own copy of one input, so the input stays available for
    // measuring how much the units change it.
    auto before = input;
    auto after = input;
    OfflineRenderer::process (original, before, {}, 44100.0, 512, 120.0, 0.0);
    OfflineRenderer::process (restored, after, {}, 44100.0, 512, 120.0, 0.0);

    // Two peaks over both channels: difference is the largest gap between the two renders, effect
    // the largest gap between the original's render and the dry input.
    float difference = 0.0f, effect = 0.0f;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            difference = std::max (difference, std::abs (after.getSample (ch, i) - before.getSample (ch, i)));
            effect = std::max (effect, std::abs (before.getSample (ch, i) - input.getSample (ch, i)));
        }

    // No tolerance is given: the restored processor must produce the same samples. The check below
    // it keeps two untouched signals from passing as equal.
    EXPECT_EQ (difference, 0.0f);
    EXPECT_GT (effect, 0.1f) << "the units should audibly change the signal";
    EXPECT_EQ (countNonFinite (before), 0);
}

//==================================================================================================
TEST (PluginState, ElementsAreFoundInAnyCaseButAttributeNamesAreExact)
{
    ProcessorCore p;
    // Copied before the load, as no element for this unit's shape is in the document and its block
    // must come out unchanged.
    const auto filterBlock = p.getUnit (kFilter).getSplineBlock (0);

    // Any root tag; child tags in other letter cases.
    loadState (p, "<Saved><EFFECT_3 tempo=\"1\" cycleMode=\"1\" enabled=\"1\"/>"
                  "<envelopespline_0_band_0><data_31 value=\"1\"/></envelopespline_0_band_0>"
                  "<PARAMS><data_1 value=\"0.25\"/></PARAMS></Saved>");
    // Tempo is an index, not a length: index 1 stands for 0.5 beats.
    EXPECT_EQ (p.getUnit (kPan).getBeatsPerCycle(), 0.5f);
    EXPECT_EQ (p.getUnit (kPan).getCycleMode(), kNoteTriggeredLoop);
    EXPECT_TRUE (p.isEffectEnabled (kPan));
    // A shape element that is present replaces the whole block, so entries it does not list become
    // 0 and do not keep the preset's values. Here only entry 31 is listed.
    std::array<double, kSplineBlockSize> expected {};
    expected[31] = 1.0;
    EXPECT_EQ (p.getUnit (kAmp).getSplineBlock (0), expected);
    EXPECT_EQ (p.getParameterValue (kParamMix), 0.25);
    // The preset has 0.5 here. The params element lists only entry 1, so this one falls to 0, by
    // the same rule as for shapes.
    EXPECT_EQ (p.getParameterValue (kParamMakeUp), 0.0);
    EXPECT_EQ (p.getUnit (kFilter).getSplineBlock (0), filterBlock) << "elements that are missing change nothing";
    EXPECT_TRUE (p.isEffectEnabled (kAmp));

    // Attribute names in another case count as missing, so as 0.
    loadState (p, wrapInDocument ("<effect_3 TEMPO=\"4\" CycleMode=\"2\" Enabled=\"1\"/>"));
    // An element that is present but lacks its attributes resets the unit: index 0 gives 1 beat,
    // mode 0 is kHostSynced, and the unit is off. Only leaving out the whole element keeps the
    // settings.
    EXPECT_EQ (p.getUnit (kPan).getBeatsPerCycle(), 1.0f);
    EXPECT_EQ (p.getUnit (kPan).getCycleMode(), kHostSynced);
    EXPECT_FALSE (p.isEffectEnabled (kPan));
}

TEST (PluginState, TempoIsStoredAsTheIndexOfItsDivision)
{
    ProcessorCore p;
    // Set on the unit directly, because setTempo takes an index and could not produce a length
    // outside the table. Such a length is saved as index 0 and so comes back as 1 beat.
    p.getUnitForInspection (kPan).setBeatsPerCycle (0.7f); // not one of the divisions
    p.setTempo (1, kLoFi);
    const auto saved = saveState (p);
    EXPECT_NE (saved.find ("<effect_3 tempo=\"0\""), std::string::npos);
    EXPECT_NE (saved.find ("<effect_5 tempo=\"1\""), std::string::npos);

    ProcessorCore restored;
    loadState (restored, saved);
    EXPECT_EQ (restored.getUnit (kLoFi).getBeatsPerCycle(), 0.5f);
    EXPECT_EQ (restored.getUnit (kPan).getBeatsPerCycle(), 1.0f);
}

TEST (PluginState, EveryTempoIndexRoundTripsByteForByte)
{
    for (int index = 0; index < kNumTempoDivisions; ++index)
    {
        ProcessorCore p;
        p.setTempo (index, kMultibandPan);
        const auto saved = saveState (p);
        // The search text includes the closing quote, so index 1 cannot be satisfied by a tempo of
        // 10 or more.
        EXPECT_NE (saved.find ("<effect_4 tempo=\"" + std::to_string (index) + "\""), std::string::npos) << index;

        ProcessorCore restored;
        loadState (restored, saved);
        EXPECT_EQ (restored.getUnit (kMultibandPan).getBeatsPerCycle(), tempoDivisions[(size_t) index]) << index;
        EXPECT_EQ (saveState (restored), saved) << index;
    }
}

TEST (PluginState, GlobalFlagsSetBeforeLoadingMakeTheLastUnitWin)
{
    std::string units;

    // Gives each unit its own values: unit k gets tempo index k + 1 and mode k % 3. The last one,
    // unit 5, has index 6 and mode 2, which is what the processor with global flags must end up
    // with everywhere.
    for (int k = 0; k < kNumEffectTypes; ++k)
        units += "<effect_" + std::to_string (k) + " tempo=\"" + std::to_string (k + 1) + "\" cycleMode=\""
               + std::to_string (k % 3) + "\" enabled=\"1\"/>";

    const auto document = wrapInDocument (units, " tempoIsGlobal=\"0\" cycleModeIsGlobal=\"0\"");

    ProcessorCore global;
    global.setTempoIsGlobal (true);
    global.setCycleModeIsGlobal (true);
    // The document turns both flags off, yet the units are read while the flags set above still
    // hold. That order, units first and flags after, is what separates the two results below.
    loadState (global, document);

    ProcessorCore separate;
    loadState (separate, document);

    for (int k = 0; k < kNumEffectTypes; ++k)
    {
        EXPECT_EQ (global.getUnit (k).getBeatsPerCycle(), tempoDivisions[6]) << k;
        EXPECT_EQ (global.getUnit (k).getCycleMode(), 5 % 3) << k;
        EXPECT_EQ (separate.getUnit (k).getBeatsPerCycle(), tempoDivisions[(size_t) k + 1]) << k;
        EXPECT_EQ (separate.getUnit (k).getCycleMode(), k % 3) << k;
    }

    // The flags themselves come from the state.
    EXPECT_FALSE (global.isTempoGlobal());
    EXPECT_FALSE (global.isCycleModeGlobal());
}

TEST (PluginState, MissingParamsKeepTheValuesAndEmptyParamsClearThem)
{
    ProcessorCore p;
    p.setParameter (kParamResonance, 0.8f);
    // The preset's values with resonance changed, so keeping the current values can be told apart
    // from falling back to the preset.
    const auto before = p.getParameterSnapshot();

    loadState (p, wrapInDocument ("<effect_0 tempo=\"0\" cycleMode=\"0\" enabled=\"1\"/>"));
    EXPECT_EQ (p.getParameterSnapshot(), before);

    // An empty element still counts as present and lists nothing, so all parameters become 0.
    loadState (p, wrapInDocument ("<params/>"));
    EXPECT_EQ (p.getParameterSnapshot(), (std::array<double, kNumParams> {}));

    loadState (p, wrapInDocument ("<params><data_9 value=\"0.75\"/></params>"));
    EXPECT_EQ (p.getParameterValue (kParamMakeUp), 0.75);
    EXPECT_EQ (p.getParameterValue (kParamResonance), 0.0);
}

//==================================================================================================
TEST (PluginState, OldSavedStatesStillLoad)
{
    {
        // Only the Filter unit and the filter model, written by hand with LF line ends, a comment
        // and single quotes.
        ProcessorCore p;
        const auto before = p.getUnit (kAmp).getSplineBlock (0);
        const auto paramsBefore = p.getParameterSnapshot();
        const auto file = dataFile ("state-filter-unit-only.xml");
        ASSERT_TRUE (file.existsAsFile());
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        // Calls read directly because a refused file would otherwise look like one that changes
        // little.
        ASSERT_TRUE (PluginState::read (p, bytes.getData(), (int) bytes.getSize()));

        auto& filter = p.getUnit (kFilter);
        EXPECT_EQ (filter.getBeatsPerCycle(), 0.25f);
        EXPECT_EQ (filter.getCycleMode(), kNoteTriggeredLoop);
        EXPECT_TRUE (p.isEffectEnabled (kFilter));
        EXPECT_EQ (filter.getFilterType(), 5);
        // Slot 1 is the end of the cycle, at x = 1. Slot 2 holds the raw stored value 0.1,
        // compared without decoding.
        EXPECT_EQ (filter.getSplineBlock (0)[(size_t) splineFieldIndex (1, kFieldX)], 1.0);
        EXPECT_EQ (filter.getSplineBlock (0)[(size_t) splineFieldIndex (1, kFieldY)], 0.25);
        EXPECT_EQ (filter.getSplineBlock (0)[(size_t) splineFieldIndex (2, kFieldPointType)], 0.1);
        EXPECT_EQ (filter.getLowerBandSplitHz(), 400.0f) << "only the multiband kinds read their splits";
        EXPECT_EQ (p.getUnit (kAmp).getSplineBlock (0), before);
        EXPECT_TRUE (p.isEffectEnabled (kAmp));
        EXPECT_EQ (p.getParameterSnapshot(), paramsBefore);
        EXPECT_EQ (findInsaneValue (p), "");
    }

    {
        // The multiband units with their splits, lower-case tags, both global flags and a few
        // parameters; unit 4 has only one usable split and keeps its splits.
        ProcessorCore p;
        const auto file = dataFile ("state-multiband-global.xml");
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        ASSERT_TRUE (PluginState::read (p, bytes.getData(), (int) bytes.getSize()));

        auto& amp = p.getUnit (kMultibandAmp);
        EXPECT_EQ (amp.getLowerBandSplitHz(), 250.0f);
        EXPECT_EQ (amp.getUpperBandSplitHz(), 3500.5f);
        EXPECT_EQ (p.getUnit (kMultibandPan).getLowerBandSplitHz(), 386.920806884765625f);
        EXPECT_EQ (amp.getSplineBlock (2)[(size_t) splineFieldIndex (0, kFieldY)], 0.5);
        EXPECT_TRUE (p.isEffectEnabled (kMultibandAmp));
        EXPECT_TRUE (p.isEffectEnabled (kMultibandPan));
        EXPECT_FALSE (p.isEffectEnabled (kAmp));
        EXPECT_TRUE (p.isTempoGlobal());
        EXPECT_TRUE (p.isCycleModeGlobal());
        // The two units keep different tempos although the state makes tempo global. The flags of
        // this new processor are still off while the units are read, and are turned on only
        // afterwards.
        EXPECT_EQ (amp.getBeatsPerCycle(), 2.0f);
        EXPECT_EQ (p.getUnit (kMultibandPan).getBeatsPerCycle(), 4.0f);
        EXPECT_EQ (p.getParameterValue (kParamMix), 0.5);
        EXPECT_EQ (p.getParameterValue (kParamResonance), 0.0);
        EXPECT_EQ (findInsaneValue (p), "");

        // Saved again, it loads back to the same state.
        const auto saved = saveState (p);
        // Has to be a new processor: p now has its global flags on, and loading into it would give
        // the units one common tempo and mode.
        ProcessorCore again;
        loadState (again, saved);
        EXPECT_EQ (saveState (again), saved);
    }

    {
        // Tempo indices 1 to 6 on units 0 to 5, saved by the renderer before the table grew: they
        // load to the same lengths and save to the same bytes.
        ProcessorCore p;
        const auto file = dataFile ("state-tempo-indices-1-to-6.xml");
        ASSERT_TRUE (file.existsAsFile());
        const auto document = file.loadFileAsString().toStdString();
        loadState (p, document);

        for (int k = 0; k < kNumEffectTypes; ++k)
            EXPECT_EQ (p.getUnit (k).getBeatsPerCycle(), tempoDivisions[(size_t) k + 1]) << k;

        // The whole text is compared, line ends included. Saved states use CR LF, so the data file
        // must keep them; a tool that converts its line ends makes this fail.
        EXPECT_EQ (saveState (p), document);
    }
}

//==================================================================================================
namespace
{
    // One case: the name becomes part of the test's name, so it must be unique and hold only
    // letters, digits or underscores. The document holds just the children of the root, and check
    // runs after they were loaded into a new processor.
    struct ReadingRow
    {
        const char* name;
        std::string document;
        std::function<void (ProcessorCore&)> check;
    };

    class ValuesWithoutMeaning : public ::testing::TestWithParam<ReadingRow> {};

    // The attributes must arrive complete with their quotes. Attributes left out are read as 0, so
    // a case that names only a tempo also switches the unit off.
    std::string unit (int k, const std::string& attributes)
    {
        return "<effect_" + std::to_string (k) + " " + attributes + "/>";
    }

    // Switches the unit on as well, because the preset has it off. expectSplits can then tell that
    // refused splits did not stop the rest of the element from being read.
    std::string splits (const char* lower, const char* upper)
    {
        return unit (kMultibandAmp, "enabled=\"1\" lowerBandSplitHz=\"" + std::string (lower) + "\" upperBandSplitHz=\""
                                        + std::string (upper) + "\"");
    }

    std::string spline (const std::string& entries)
    {
        return "<EnvelopeSpline_0_Band_0>" + entries + "</EnvelopeSpline_0_Band_0>";
    }

    // The value goes in as text rather than as a number, so "nan" or "1e999" can be written just
    // as they would stand in a document.
    std::string entry (int index, const char* value)
    {
        return "<data_" + std::to_string (index) + " value=\"" + value + "\"/>";
    }

    void expectSplits (ProcessorCore& p, float lower, float upper)
    {
        EXPECT_EQ (p.getUnit (kMultibandAmp).getLowerBandSplitHz(), lower);
        EXPECT_EQ (p.getUnit (kMultibandAmp).getUpperBandSplitHz(), upper);
        EXPECT_TRUE (p.isEffectEnabled (kMultibandAmp)) << "the rest of the element is still read";
    }

    // The splits the preset gives unit 1. They are expected back whenever either split is
    // unusable, since one good value is not taken without the other.
    const float presetLower = 460.101470947265625f, presetUpper = 4782.05126953125f;
}

// Values no state written by the plug-in holds: each leaves its setting as it was, or is clamped
// into the range every writer keeps.
TEST_P (ValuesWithoutMeaning, AreIgnoredOrClamped)
{
    // A new processor for each row, so "left as it was" means the preset's value: 2 beats for Pan,
    // kNoteTriggeredOneShot for the Filter unit.
    ProcessorCore p;
    loadState (p, wrapInDocument (GetParam().document));
    GetParam().check (p);
    EXPECT_EQ (findInsaneValue (p), "");
}

// The numbers sit at edges. 4294967297 is 2^32 + 1 and would turn into index 1, or 0.5 beats, if
// it were cut to 32 bits. 1e39 fits a double but not a float, and 1e400 fits neither. Text after a
// number is ignored, so " 6 beats" is index 6, which is 4 beats.
INSTANTIATE_TEST_SUITE_P (PluginState, ValuesWithoutMeaning, ::testing::Values (
    ReadingRow { "TempoAboveTheTable", unit (kPan, "tempo=\"14\""),
                 [] (auto& p) { EXPECT_EQ (p.getUnit (kPan).getBeatsPerCycle(), 2.0f); } },
    ReadingRow { "NegativeTempo", unit (kPan, "tempo=\"-1\""),
                 [] (auto& p) { EXPECT_EQ (p.getUnit (kPan).getBeatsPerCycle(), 2.0f); } },
    ReadingRow { "TempoThatWrapsAnInt", unit (kPan, "tempo=\"4294967297\""),
                 [] (auto& p) { EXPECT_EQ (p.getUnit (kPan).getBeatsPerCycle(), 2.0f); } },
    ReadingRow { "TempoWithTextAfterTheNumber", unit (kPan, "tempo=\" 6 beats\""),
                 [] (auto& p) { EXPECT_EQ (p.getUnit (kPan).getBeatsPerCycle(), 4.0f); } },
    ReadingRow { "CycleModeAboveTheTable", unit (kFilter, "cycleMode=\"4\""),
                 [] (auto& p) { EXPECT_EQ (p.getUnit (kFilter).getCycleMode(), kNoteTriggeredOneShot); } },
    ReadingRow { "SmallestInt", unit (kFilter, "cycleMode=\"-2147483648\""),
                 [] (auto& p) { EXPECT_EQ (p.getUnit (kFilter).getCycleMode(), kNoteTriggeredOneShot); } },
    ReadingRow { "EnabledAnyNonZero", unit (kLoFi, "enabled=\"-12\""),
                 [] (auto& p) { EXPECT_TRUE (p.isEffectEnabled (kLoFi)); } },
    ReadingRow { "EnabledNotANumber", unit (kAmp, "enabled=\"yes\""),
                 [] (auto& p) { EXPECT_FALSE (p.isEffectEnabled (kAmp)); } },
    ReadingRow { "PlainSplits", splits ("250.5", "5000"), [] (auto& p) { expectSplits (p, 250.5f, 5000.0f); } },
    ReadingRow { "SplitsWithText", splits ("1e3Hz", " +2000"), [] (auto& p) { expectSplits (p, 1000.0f, 2000.0f); } },
    ReadingRow { "InfiniteSplit", splits ("inf", "5000"), [] (auto& p) { expectSplits (p, presetLower, presetUpper); } },
    ReadingRow { "SplitNotANumber", splits ("100", "nan"), [] (auto& p) { expectSplits (p, presetLower, presetUpper); } },
    ReadingRow { "SplitBeyondSinglePrecision", splits ("100", "1e39"), [] (auto& p) { expectSplits (p, presetLower, presetUpper); } },
    ReadingRow { "SplitBeyondDoublePrecision", splits ("100", "1e400"), [] (auto& p) { expectSplits (p, presetLower, presetUpper); } },
    ReadingRow { "NegativeSplit", splits ("-100", "5000"), [] (auto& p) { expectSplits (p, presetLower, presetUpper); } },
    ReadingRow { "ParamsOutsideTheUnitRange", "<params>" + entry (1, "1.5") + entry (4, "-0.25") + entry (9, "nan")
                                                  + entry (6, "1e999") + entry (7, "0.3") + "</params>",
                 [] (auto& p)
                 {
                     // Finite values are pulled to the nearer end, so 1.5 becomes 1 and -0.25
                     // becomes 0. NaN becomes 0, and so does 1e999, which is too large for a
                     // double and is not taken as 1.
                     EXPECT_EQ (p.getParameterValue (1), 1.0);
                     EXPECT_EQ (p.getParameterValue (4), 0.0);
                     EXPECT_EQ (p.getParameterValue (9), 0.0);
                     EXPECT_EQ (p.getParameterValue (6), 0.0);
                     EXPECT_EQ (p.getParameterValue (7), 0.3);
                 } },
    ReadingRow { "SplineEntriesOutsideTheUnitRange", spline (entry (31, "2") + entry (32, "-1") + entry (33, "1e300")
                                                             + entry (479, "1.5") + entry (480, "1.5") + entry (1000, "-7")),
                 [] (auto& p)
                 {
                     const auto& block = p.getUnit (kAmp).getSplineBlock (0);
                     // 2 becomes 1, -1 becomes 0, and 1e300 becomes 1 because it is huge but still
                     // finite.
                     EXPECT_EQ (block[31], 1.0);
                     EXPECT_EQ (block[32], 0.0);
                     EXPECT_EQ (block[33], 1.0);
                     // Entry 479 is the last one clamped and 480 the first that is not: the same
                     // 1.5 becomes 1 in one and stays 1.5 in the other.
                     EXPECT_EQ (block[479], 1.0);
                     EXPECT_EQ (block[480], 1.5) << "entries no renderer reads are kept as they are";
                     EXPECT_EQ (block[1000], -7.0);
                 } }),
    [] (const ::testing::TestParamInfo<ReadingRow>& row) { return std::string (row.param.name); });

TEST (PluginState, FilterModelOutsideTheTableIsIgnored)
{
    ProcessorCore p;

    // The processor is shared by the rows, so the order matters: "5" comes first to set the model,
    // the next three must leave it at 5, and "x" comes last because it resets it to 0.
    for (const char* value : { "5", "8", "-1", "99999999999", "x" })
    {
        loadState (p, wrapInDocument ({}, " filterType=\"" + std::string (value) + "\""));
        const int expected = std::string (value) == "x" ? 0 : 5; // missing or not a number reads as 0
        EXPECT_EQ (p.getUnit (kFilter).getFilterType(), expected) << value;
    }
}

//==================================================================================================
TEST (PluginState, GarbageChangesNothing)
{
    ProcessorCore p;
    // Moved away from the preset first. Several rows below contain preset text, so even a partly
    // applied one would show up as a change.
    changeEverything (p);
    const auto original = saveState (p);
    const auto preset = initPreset().toStdString();

    // 200000 elements opened inside each other and never closed. The reader has to give up at some
    // depth, as a parser that recursed without a limit would run out of stack.
    std::string deep;
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";

    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"ha\">";
    // Each entity from b to z is ten references to the letter before it. With a being two
    // characters, z would expand to 10^25 copies of it, so the reader has to refuse without
    // trying.
    for (char c = 'b'; c <= 'z'; ++c)
    {
        laughs += std::string ("<!ENTITY ") + c + " \"";
        for (int i = 0; i < 10; ++i)
            laughs += std::string ("&") + (char) (c - 1) + ";";
        laughs += "\">";
    }
    laughs += "]><Contorix><effect_0 tempo=\"&z;\"/></Contorix>";

    // Each text must be refused as a whole. The overlong bytes c0 b1 spell the digit 1 in a form
    // UTF-8 forbids, and f0 9f begins a four-byte character that never ends. Text is read only up
    // to a zero byte, so the last row amounts to a preset cut after 5000 bytes.
    const std::vector<std::pair<const char*, std::string>> rows {
        { "empty", "" },
        { "not XML", "hello, host" },
        { "only a header", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n" },
        { "a lone tag", "<" },
        { "unclosed root", "<Contorix><params/>" },
        { "mismatched close tag", "<Contorix><params></effect_0></Contorix>" },
        { "unterminated comment", "<Contorix><!-- <params/></Contorix>" },
        { "unknown entity", "<Contorix tempoIsGlobal=\"&one;\"/>" },
        { "reference to NUL", "<Contorix><effect_0 enabled=\"&#0;\"/></Contorix>" },
        { "deep nesting", deep },
        { "entity bomb", laughs },
        { "recursive entity", "<!DOCTYPE r [<!ENTITY e \"&e;&e;\">]><r>&e;</r>" },
        { "processing instruction before text in an element", "<Contorix filterType=\"3\"><?pi?>x</Contorix>" },
        { "invalid UTF-8 in a value", wrapInDocument ("<effect_0 tempo=\"\xc3\"/>") },
        { "cut multi-byte character at the end", preset + "\xf0\x9f" },
        { "overlong encoding", wrapInDocument ("<effect_0 tempo=\"\xc0\xb1\"/>") },
        { "cut at a zero byte", preset.substr (0, 5000) + '\0' + preset.substr (5000) },
    };

    for (const auto& [name, bytes] : rows)
    {
        EXPECT_FALSE (PluginState::read (p, bytes.data(), (int) bytes.size())) << name;
        // Compared after each row, so the row that changed something is the one named.
        EXPECT_EQ (saveState (p), original) << name;
    }

    // A missing pointer and sizes of zero or less have to be ignored. The comparison after the
    // truncation loop covers these three calls too.
    p.loadState (nullptr, 100);
    p.loadState (preset.data(), -5);
    p.loadState (preset.data(), 0);

    // Every truncation of a state is refused; only the whole text loads.
    const auto fresh = saveState (*std::make_unique<ProcessorCore>());

    // The text ends in ">" and CR LF, so size() - 2 is already a complete document. The longest
    // cut tried is one shorter and lacks only the final ">".
    for (size_t length = 0; length < fresh.size() - 2; ++length)
        ASSERT_FALSE (PluginState::read (p, fresh.data(), (int) length)) << length;

    EXPECT_EQ (saveState (p), original);

    // Bytes after a zero byte are not looked at.
    p.setTempoIsGlobal (false);
    // Both flags are still on from changeEverything and have to be off for the preset's tempos and
    // modes to land in their own units.
    p.setCycleModeIsGlobal (false);
    // The zero byte is added as a string of length 1, because the literal "\0" would be taken as
    // an empty string.
    const auto withTail = preset + std::string (1, '\0') + "\xff\xfe garbage";
    EXPECT_TRUE (PluginState::read (p, withTail.data(), (int) withTail.size()));
    EXPECT_EQ (saveState (p), saveState (*std::make_unique<ProcessorCore>()));
}

TEST (PluginState, MutatedStatesNeverBreakTheInstance)
{
    // A prepared processor is needed here because the loop also runs audio through it, not just
    // loads.
    PreparedProcessor prepared;
    auto& p = prepared.processor;

    ProcessorCore changed;
    changeEverything (changed);
    // One seed is the preset on a single line, the other a full document with line breaks and
    // unusual settings.
    const std::vector<std::string> seeds { initPreset().toStdString(), saveState (changed) };

    // The last token, "\0", turns into an empty string when read as a C string. The insertion step
    // below recognises that and puts in a real zero byte.
    const char* tokens[] = { "<", ">", "/>", "</", "<!--", "-->", "<![CDATA[", "]]>", "<?", "?>", "&", "&#", "&#x",
                             "&amp;", "&lt;", "\"", "'", "=", " ", "data_", "_Band_", "value=\"", "tempo=\"", "<a>",
                             "</a>", "<!DOCTYPE a [<!ENTITY e \"&e;\">]>", "\xff", "\xc3\xa9", "\xf0\x9f\x98", "\0" };
    // Chosen around the limits: values just outside the tables and ranges, a double too small for
    // full precision, the largest float and one beyond it, integers past 32 bits, and text that is
    // no number.
    const char* numbers[] = { "-1", "0", "1", "2", "3", "4", "6", "7", "8", "0.5", "1.5", "-0.5", "1e999", "-1e999",
                              "1e-320", "nan", "inf", "-inf", "99999999999999999999", "-2147483648", "2147483648",
                              "0x10", "", " ", "1e39", "3.4028234663852886e38", "abc" };

    // With a fixed seed the mutants are the same in each run of a build, so the iteration number
    // in a failure message is enough to find the mutant again.
    std::mt19937 random (20240611);
    // Gives a number from 0 to n - 1. The text can become empty after a cut, and then n - 1 would
    // wrap to the largest size_t, so 0 is returned instead.
    const auto below = [&random] (size_t n) { return n == 0 ? size_t (0) : std::uniform_int_distribution<size_t> (0, n - 1) (random); };

    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;
    int applied = 0;
    constexpr int iterations = 15000;

    // The processor is not reset between rounds, so values taken from one mutant stay and meet the
    // next.
    for (int iteration = 0; iteration < iterations; ++iteration)
    {
        auto text = seeds[below (seeds.size())];

        for (size_t edits = 1 + below (4); edits > 0; --edits)
        {
            // May equal the size, which lets insertions happen at the very end. The erase and
            // resize calls accept that position too; the bit flip has to check for it.
            const size_t at = below (text.size() + 1);

            // Numbers 5 and 6 both fall to the default case, so two edits in seven replace a
            // value. Those keep the text well-formed, while the other kinds often get it refused.
            switch (below (7))
            {
                case 0: // flip a bit
                    if (at < text.size())
                        text[at] = (char) (text[at] ^ (1 << below (8)));
                    break;

                case 1: // cut a stretch out
                    text.erase (at, 1 + below (64));
                    break;

                case 2: // repeat a stretch elsewhere
                {
                    const auto from = below (text.size());
                    text.insert (at, text.substr (from, 1 + below (300)));
                    break;
                }

                case 3: // a token that means something to XML
                {
                    const std::string token = tokens[below (std::size (tokens))];
                    // An empty token stands for the zero byte.
                    text.insert (at, token.empty() ? std::string (1, '\0') : token);
                    break;
                }

                case 4: // truncate
                    text.resize (at);
                    break;

                default: // replace a number with one no writer produces, keeping the text well-formed
                {
                    // Finds the next attribute value at or after the chosen place. Behind the last
                    // one there is nothing to find, and the edit does nothing.
                    const auto quote = text.find ("=\"", at);

                    if (quote != std::string::npos)
                    {
                        const auto end = text.find ('"', quote + 2);

                        // Replaces only what stands between the quotes, so tempo="6" can become
                        // tempo="nan". Skipping two characters steps over the equals sign and the
                        // opening quote.
                        if (end != std::string::npos)
                            text.replace (quote + 2, end - quote - 2, numbers[below (std::size (numbers))]);
                    }
                    break;
                }
            }
        }

        if (PluginState::read (p, text.data(), (int) text.size()))
            ++applied;

        // Checked after refused documents as well, since those must not leave anything odd behind
        // either.
        const auto problem = findInsaneValue (p);
        ASSERT_EQ (problem, "") << "iteration " << iteration << "\n" << text.substr (0, 2000);

        // Audio is run in every hundredth round, 150 times in all, because doing so each time
        // would make the test slow.
        if (iteration % 100 == 0)
        {
            // Units that a mutant switched off are switched on, so the values just loaded really
            // take part in the processing.
            setAllUnitsEnabled (p, true);
            // processBlock works in place, so the buffer still holds the last result and is filled
            // anew: a sine of peak 0.5 on the first channel, silence on the second.
            audio.clear();

            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (0, i, 0.5f * std::sin (0.03f * (float) i));

            p.processBlock (audio, midi);
            ASSERT_EQ (countNonFinite (audio), 0) << "iteration " << iteration;
        }
    }

    // A fair share of the mutants were well-formed and so exercised the reading of odd values.
    EXPECT_GT (applied, iterations / 10);

    // The instance still works normally: the preset loads to exactly a new instance's state.
    p.setTempoIsGlobal (false);
    // A mutant may have left either flag on, which would keep the preset from loading with
    // separate tempos and modes.
    p.setCycleModeIsGlobal (false);
    loadState (p, initPreset().toStdString());
    EXPECT_EQ (saveState (p), saveState (*std::make_unique<ProcessorCore>()));
}
