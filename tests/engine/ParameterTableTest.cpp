/*
 * Checks how the processor core stores parameter values and passes changes on. Values go in
 * through setters and are read back directly, while follow-up work such as envelope rendering
 * waits for dispatchPendingChanges, and buffer clearing waits for the next processBlock. The
 * change queue is tested on its own, without a processor.
 */
#include "ProcessorTestHelpers.h"

#include "EffectTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>


TEST (ParameterTable, ValuesAreHeldWithinTheUnitRange)
{
    ProcessorCore p;

    struct Row { float in; double stored; };

    // Finite overshoots and both infinities land on the nearer end of 0 to 1, so -3 is stored as 0
    // and 1.0e30 as 1.
    for (const auto& row : { Row { 0.25f, 0.25 }, Row { 1.5f, 1.0 }, Row { -3.0f, 0.0 }, Row { 1.0e30f, 1.0 },
                             Row { std::numeric_limits<float>::infinity(), 1.0 },
                             Row { -std::numeric_limits<float>::infinity(), 0.0 } })
    {
        p.setParameter (kParamResonance, row.in);
        EXPECT_EQ (p.getParameterValue (kParamResonance), row.stored) << row.in;
    }

    p.setParameter (kParamResonance, 0.4f);
    p.setParameter (kParamResonance, std::numeric_limits<float>::quiet_NaN()); // ignored
    // The stored double is the widened float, which differs from the double literal 0.4, hence the
    // cast.
    EXPECT_EQ (p.getParameterValue (kParamResonance), (double) 0.4f);
}

TEST (ParameterChangeQueue, AnnouncesEachChangeOnceInTheOrderOfItsFirstChange)
{
    ParameterChangeQueue queue;
    EXPECT_FALSE (queue.hasChanges());

    // 9 and 4 come twice but keep their first places, so the drain yields 9, 4, 6, 99, 0.
    for (const int index : { 9, 4, 6, 9, 4, 99, 0 })
        queue.markChanged (index);

    EXPECT_TRUE (queue.hasChanges());
    std::vector<int> announced;
    queue.drain ([&] (int index) { announced.push_back (index); });
    EXPECT_EQ (announced, (std::vector<int> { 9, 4, 6, 99, 0 }));
    EXPECT_FALSE (queue.hasChanges());

    // Draining also forgets which indices were marked, so 4 can be announced again.
    queue.markChanged (4);
    announced.clear();
    queue.drain ([&] (int index) { announced.push_back (index); });
    EXPECT_EQ (announced, (std::vector<int> { 4 }));
}

TEST (ParameterTable, EnvelopeRefreshParameterRendersOnlyWhatChanged)
{
    ProcessorCore p;
    p.setParameter (kParamEnvelopeRefresh, 0.1f); // the first refresh renders whatever is new
    p.dispatchPendingChanges();
    // The count read below is a steady baseline only once background rendering has finished.
    while (p.isRenderingEnvelopes())
        juce::Thread::sleep (5);

    auto& unit = p.getUnit (kAmp);
    const int rendersBefore = unit.getEnvelope (0).getBackgroundRenderCount();

    p.setParameter (kParamEnvelopeRefresh, 0.3f); // nothing changed since: no render
    p.dispatchPendingChanges();
    EXPECT_FALSE (p.isRenderingEnvelopes());
    // The count also catches a render that started and ended before the check above.
    EXPECT_EQ (unit.getEnvelope (0).getBackgroundRenderCount(), rendersBefore);
}

TEST (ParameterTable, GlobalTempoSetsEveryUnit)
{
    ProcessorCore p;

    // With the global setting on, this tempo would reach every unit; off, kAmp keeps its 1 beat
    // per cycle.
    p.setTempoIsGlobal (false);
    p.setTempo (4, kPan);
    EXPECT_EQ (p.getUnit (kPan).getBeatsPerCycle(), 2.0f);
    EXPECT_EQ (p.getUnit (kAmp).getBeatsPerCycle(), 1.0f);

    p.setTempoIsGlobal (true);
    p.setTempo (2, kLoFi);
    for (int k = 0; k < kNumEffectTypes; ++k)
        EXPECT_EQ (p.getUnit (k).getBeatsPerCycle(), 1.0f / 3.0f) << k;

    p.setTempo (kNumTempoDivisions, kAmp); // outside the table: ignored
    EXPECT_EQ (p.getUnit (kAmp).getBeatsPerCycle(), 1.0f / 3.0f);
    EXPECT_EQ (tempoIndexForBeats (1.0f / 3.0f), 2);
    // 0.3 matches no division, so the lookup falls back to index 0.
    EXPECT_EQ (tempoIndexForBeats (0.3f), 0);
}

TEST (ParameterTable, SwitchingAUnitOnClearsNonNumbersFromItsBuffersAtTheNextBlock)
{
    PreparedProcessor prepared;
    auto& p = prepared.processor;
    // Sample 8000 lies far past the 256 samples processed below, so ordinary block output cannot
    // overwrite it; only the clearing can turn it to zero.
    p.getWetBufferForInspection().setSample (1, 8000, std::numeric_limits<float>::quiet_NaN());
    p.getUnitForInspection (kMultibandPan).getBandBuffer (2).setSample (0, 8000, std::numeric_limits<float>::quiet_NaN());

    p.setEffectIsEnabled (kMultibandPan, true);
    EXPECT_TRUE (p.isEffectEnabled (kMultibandPan));

    // The buffers belong to the audio thread: nothing is touched until it processes.
    EXPECT_TRUE (std::isnan (p.getWetBufferForInspection().getSample (1, 8000)));

    auto buffer = makeTestBuffer (2, 256);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);

    EXPECT_EQ (p.getWetBufferForInspection().getSample (1, 8000), 0.0f);
    EXPECT_EQ (p.getUnitForInspection (kMultibandPan).getBandBuffer (2).getSample (0, 8000), 0.0f);
    EXPECT_EQ (countNonFinite (buffer), 0);
}
