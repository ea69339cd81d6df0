/*
 * Checks how the processor's parameters appear to a host and how changes to them travel: display
 * texts and their parsing, names, limits of stored values and the announcing of changes. A change
 * enters by index, through the parameter object or from the editor, is stored in params, and
 * reaches listeners as a parameterChanged event once the pending changes are dispatched. The later
 * tests cover work that hangs on settings: envelope rendering, the tempo of each unit and the
 * clearing of buffers. Each test builds its own processor or queue.
 */
#include "ProcessorTestHelpers.h"

#include "EffectTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>

namespace
{
    // One expected text. The value may lie outside 0 to 1, to try the formatter with input the
    // processor would not store.
    struct TextRow
    {
        int index;
        float value;
        const char* text;
    };

    class ParameterText : public ::testing::TestWithParam<TextRow> {};

    // Records the index carried by each parameterChanged event, in order of arrival.
    struct ParameterEvents : EventListener
    {
        using EventListener::EventListener;
        void receiveEvent (EventType type, int value) override
        {
            EXPECT_EQ (type, parameterChanged);
            indices.push_back (value);
        }
        std::vector<int> indices;
    };
}

TEST_P (ParameterText, MatchesTheHostText)
{
    const auto row = GetParam();
    EXPECT_EQ (paramToString (row.index, row.value), row.text);

    // For filter type -0.01 the formatter gives an empty text, but the processor would store 0 and
    // answer "Transistor ladder", so such rows stop here.
    if (row.value < 0.0f || row.value > 1.0f)
        return; // the processor holds stored values within [0, 1]

    ContorixAudioProcessor p;
    p.setParameter (row.index, row.value);
    EXPECT_EQ (p.getParameterText (row.index), row.text);
    // The length argument cuts the text: "SVF Peak" becomes "SVF", while "0%" is shorter than
    // three characters and comes back whole.
    EXPECT_EQ (p.getParameterText (row.index, 3), juce::String (row.text).substring (0, 3));
}

// The wet share is cut to a whole percent, not rounded: 0.999 gives 99 and leaves 1 for dry, and
// 0.004 falls below one percent and reads "off". Make up spreads 0 to 1 over -100% to 100%, so
// 0.25 gives 2 * 0.25 - 1 = -50%. Filter type values without a model give an empty text.
INSTANTIATE_TEST_SUITE_P (Table, ParameterText, ::testing::Values (
    TextRow { 1, 0.3f, "30/70  wet/dry " },
    TextRow { 1, 0.999f, "99/1  wet/dry " },
    TextRow { 1, 1.0f, "wet" },
    TextRow { 1, 0.004f, "off" },
    TextRow { 9, 0.25f, "-50%" },
    TextRow { 9, 0.5f, "0%" },
    TextRow { 9, 1.0f, "100%" },
    TextRow { 9, 0.0f, "-100%" },
    TextRow { 5, 0.07f, "SVF Peak" },
    TextRow { 5, 0.0f, "Transistor ladder" },
    TextRow { 5, 0.08f, "" },
    TextRow { 5, -0.01f, "" },
    TextRow { 13, 0.5f, "0.500" },
    TextRow { 4, 0.362f, "0.362" }));

TEST (ParameterTable, NamesAndIndexRange)
{
    ContorixAudioProcessor p;
    EXPECT_EQ (p.getNumParameters(), 100);

    // The slots in use. Every other index must still exist for the host, under the name "not used"
    // and closed to automation.
    const std::map<int, juce::String> named { { 1, "mix" }, { 4, "resonance" }, { 5, "filter type" }, { 6, "drive" },
                                              { 9, "make up" }, { 10, "base cutoff" }, { 11, "bit crush" },
                                              { 12, "rate reduction" }, { 13, "free tempo" } };

    for (int i = 0; i < kNumParams; ++i)
    {
        const auto it = named.find (i);
        const auto expected = it != named.end() ? it->second : juce::String ("not used");
        EXPECT_EQ (p.getParameterName (i), expected) << i;
        EXPECT_EQ (p.getParameters()[i]->getName (100), expected) << i;
        // Only what a user hears is offered for automation.
        EXPECT_EQ (p.getParameters()[i]->isAutomatable(), it != named.end()) << i;
    }

    EXPECT_EQ (p.getParameterName (9, 4), "make");

    // An index just past either end must change nothing when written and give 0 when read.
    const auto before = p.params.snapshot();
    p.setParameter (100, 0.7f);
    p.setParameter (-1, 0.7f);
    EXPECT_EQ (p.params.snapshot(), before);
    EXPECT_EQ (p.getParameter (100), 0.0f);
    EXPECT_EQ (p.getParameter (-1), 0.0f);
}

TEST (ParameterTable, HostTextsReadAndParseBack)
{
    ContorixAudioProcessor p;
    const auto& parameters = p.getParameters();

    struct Row { int index; float value; const char* text; };

    // The rate scale is not linear: half way gives 25 Hz, a quarter of the 100 Hz at the top.
    for (const auto& row : { Row { kParamFreeRate, 0.5f, "25.00 Hz" }, Row { kParamFreeRate, 1.0f, "100.00 Hz" },
                              Row { kParamMix, 0.3f, "30/70  wet/dry " }, Row { kParamMakeUp, 0.25f, "-50%" },
                              Row { kParamFilterType, 0.03f, "SVF 2p low pass" }, Row { kParamDrive, 0.5f, "0.500" } })
    {
        auto* parameter = parameters[row.index];
        EXPECT_EQ (parameter->getText (row.value, 100), row.text) << row.index;
        // Reading the text back must lead to the value it came from. The text holds only a few
        // digits, so a small tolerance is allowed.
        EXPECT_NEAR (parameter->getValueForText (row.text), row.value, 1.0e-6) << row.index;
    }

    // The words at the two ends of the mix have to parse as well, though they hold no number.
    EXPECT_EQ (parameters[kParamMix]->getValueForText ("wet"), 1.0f);
    EXPECT_EQ (parameters[kParamMix]->getValueForText ("off"), 0.0f);
    // A number beyond the range is held at 1, while text that is no number, or names no known
    // filter, falls back to 0.
    EXPECT_EQ (parameters[kParamResonance]->getValueForText ("7"), 1.0f);
    EXPECT_EQ (parameters[kParamResonance]->getValueForText ("nonsense"), 0.0f);
    EXPECT_EQ (parameters[kParamFilterType]->getValueForText ("no such model"), 0.0f);
}

TEST (ParameterTable, ValuesAreHeldWithinTheUnitRange)
{
    ContorixAudioProcessor p;

    struct Row { float in; double stored; };

    // Infinities are held at the nearer end, just like large finite values.
    for (const auto& row : { Row { 0.25f, 0.25 }, Row { 1.5f, 1.0 }, Row { -3.0f, 0.0 }, Row { 1.0e30f, 1.0 },
                             Row { std::numeric_limits<float>::infinity(), 1.0 },
                             Row { -std::numeric_limits<float>::infinity(), 0.0 } })
    {
        p.setParameter (kParamResonance, row.in);
        EXPECT_EQ (p.params[kParamResonance], row.stored) << row.in;
    }

    p.setParameter (kParamResonance, 0.4f);
    // NaN compares false with both limits, so clamping alone need not stop it. The 0.4 stored
    // before must survive.
    p.setParameter (kParamResonance, std::numeric_limits<float>::quiet_NaN()); // ignored
    // params holds doubles, and 0.4f widened to double differs from the literal 0.4, hence the
    // cast.
    EXPECT_EQ (p.params[kParamResonance], (double) 0.4f);
}

TEST (ParameterTable, HostAndEditorChangesTakeOnePathAndAreAnnouncedInOrder)
{
    ContorixAudioProcessor p;
    ParameterEvents events (p.eventAggregator);
    p.eventAggregator->registerForEvent (parameterChanged, &events);

    p.setParameter (4, 0.25f);                       // host automation through the index call
    p.getParameters()[6]->setValue (0.5f);           // a wrapper through the parameter object
    p.setParameterNotifyingHost (9, 0.75f);          // the editor's knob
    p.setParameter (4, 0.3f);                        // changed again before it was announced

    EXPECT_EQ (p.params[4], (double) 0.3f);
    EXPECT_EQ (p.params[6], 0.5);
    EXPECT_EQ (p.params[9], 0.75);
    EXPECT_EQ (p.getParameters()[9]->getValue(), 0.75f);

    // Announced by the housekeeping thread or by an explicit dispatch, in the order of the changes
    // (the thread may have announced some of them already, and index 4 again after its second
    // change).
    p.dispatchPendingChanges();
    // Keeps the first appearance of each index, so that the result is the same whether the thread
    // stepped in or not: 4, 6, 9, 4 is reduced to 4, 6, 9.
    std::vector<int> firstSeen;

    for (const int index : events.indices)
        if (std::find (firstSeen.begin(), firstSeen.end(), index) == firstSeen.end())
            firstSeen.push_back (index);

    EXPECT_EQ (firstSeen, (std::vector<int> { 4, 6, 9 }));
    // Four changes were made, so there can be no more than four events, and three if both changes
    // of index 4 were announced together.
    EXPECT_LE (events.indices.size(), 4u);
}

TEST (ParameterChangeQueue, AnnouncesEachChangeOnceInTheOrderOfItsFirstChange)
{
    ParameterChangeQueue queue;
    EXPECT_FALSE (queue.hasChanges());

    // The second 9 and the second 4 add nothing and do not move the first ones, which leaves 9, 4,
    // 6, 99, 0. Indices 0 and 99 are the two ends of the table.
    for (const int index : { 9, 4, 6, 9, 4, 99, 0 })
        queue.markChanged (index);

    EXPECT_TRUE (queue.hasChanges());
    std::vector<int> announced;
    queue.drain ([&] (int index) { announced.push_back (index); });
    EXPECT_EQ (announced, (std::vector<int> { 9, 4, 6, 99, 0 }));
    EXPECT_FALSE (queue.hasChanges());

    // Draining must also clear the mark of each index, or a later change of 4 would be taken for a
    // repeat and lost.
    queue.markChanged (4);
    announced.clear();
    queue.drain ([&] (int index) { announced.push_back (index); });
    EXPECT_EQ (announced, (std::vector<int> { 4 }));
}

TEST (ParameterTable, EnvelopeRefreshParameterRendersOnlyWhatChanged)
{
    ContorixAudioProcessor p;
    p.setParameter (kParamEnvelopeRefresh, 0.1f); // the first refresh renders whatever is new
    p.dispatchPendingChanges();
    // Rendering runs in the background, so the count below is steady only after it has finished.
    while (p.isRenderingEnvelopes())
        juce::Thread::sleep (5);

    auto& unit = p.getUnit (kAmp);
    const int rendersBefore = unit.envelopes[0].getBackgroundRenderCount();

    p.setParameter (kParamEnvelopeRefresh, 0.3f); // nothing changed since: no render
    p.dispatchPendingChanges();
    EXPECT_FALSE (p.isRenderingEnvelopes());
    // The count is compared too, because a short render could have started and ended before the
    // check above.
    EXPECT_EQ (unit.envelopes[0].getBackgroundRenderCount(), rendersBefore);
}

TEST (ParameterTable, GlobalTempoSetsEveryUnit)
{
    ContorixAudioProcessor p;

    // With the global tempo off only the addressed unit changes: entry 4 gives the pan unit 2
    // beats and the amp unit stays at 1.
    p.tempoIsGlobal = false;
    p.setTempo (4, kPan);
    EXPECT_EQ (p.getUnit (kPan).beatsPerCycle.load(), 2.0f);
    EXPECT_EQ (p.getUnit (kAmp).beatsPerCycle.load(), 1.0f);

    p.tempoIsGlobal = true;
    // With it on, the unit passed in no longer matters: entry 2, a third of a beat, goes to all of
    // them.
    p.setTempo (2, kLoFi);
    for (int k = 0; k < kNumEffectTypes; ++k)
        EXPECT_EQ (p.getUnit (k).beatsPerCycle.load(), 1.0f / 3.0f) << k;

    p.setTempo (7, kAmp); // outside the table: ignored
    EXPECT_EQ (p.getUnit (kAmp).beatsPerCycle.load(), 1.0f / 3.0f);
    EXPECT_EQ (tempoIndexForBeats (1.0f / 3.0f), 2);
    // 0.3 is close to a third but matches no entry, and the lookup then answers 0 instead of the
    // nearest index.
    EXPECT_EQ (tempoIndexForBeats (0.3f), 0);
}

TEST (ParameterTable, SwitchingAUnitOnClearsNonNumbersFromItsBuffersAtTheNextBlock)
{
    PreparedProcessor prepared;
    auto& p = prepared.processor;
    // Sample 8000 lies well past the 256 samples processed below, so overwriting the start of the
    // buffers is not enough to pass.
    p.wetBuffer->setSample (1, 8000, std::numeric_limits<float>::quiet_NaN());
    p.getUnit (kMultibandPan).bandBuffers[2].setSample (0, 8000, std::numeric_limits<float>::quiet_NaN());

    p.setEffectIsEnabled (kMultibandPan, true);
    EXPECT_TRUE (p.effectIsEnabled[kMultibandPan]);

    // The buffers belong to the audio thread: nothing is touched until it processes.
    EXPECT_TRUE (std::isnan (p.wetBuffer->getSample (1, 8000)));

    auto buffer = makeTestBuffer (2, 256);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);

    EXPECT_EQ (p.wetBuffer->getSample (1, 8000), 0.0f);
    EXPECT_EQ (p.getUnit (kMultibandPan).bandBuffers[2].getSample (0, 8000), 0.0f);
    // The NaN must not have reached the output in the very block that clears it.
    EXPECT_EQ (countNonFinite (buffer), 0);
}
