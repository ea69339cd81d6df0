#include "ProcessorTestHelpers.h"

#include "EffectTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    struct TextRow
    {
        int index;
        float value;
        const char* text;
    };

    class ParameterText : public ::testing::TestWithParam<TextRow> {};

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

    ContorixAudioProcessor p;
    p.setParameter (row.index, row.value);
    EXPECT_EQ (p.getParameterText (row.index), row.text);
    EXPECT_EQ (p.getParameterText (row.index, 3), juce::String (row.text).substring (0, 3));
}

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
    EXPECT_EQ (p.getParameterName (1), "mix");
    EXPECT_EQ (p.getParameterName (4), "resonance");
    EXPECT_EQ (p.getParameterName (5), "filter type");
    EXPECT_EQ (p.getParameterName (9), "make up");
    EXPECT_EQ (p.getParameterName (0), "not used");
    EXPECT_EQ (p.getParameterName (99), "not used");
    EXPECT_EQ (p.getParameterName (9, 4), "make");

    const auto before = p.params;
    p.setParameter (100, 0.7f);
    p.setParameter (-1, 0.7f);
    EXPECT_EQ (p.params, before);
    EXPECT_EQ (p.getParameter (100), 0.0f);
    EXPECT_EQ (p.getParameter (-1), 0.0f);
}

TEST (ParameterTable, HostAndEditorChangesTakeOnePathAndAreAnnounced)
{
    ContorixAudioProcessor p;
    ParameterEvents events (p.eventAggregator);
    p.eventAggregator->registerForEvent (parameterChanged, &events);

    p.setParameter (4, 0.25f);                       // host automation through the index call
    p.getParameters()[6]->setValue (0.5f);           // a wrapper through the parameter object
    p.setParameterNotifyingHost (9, 0.75f);          // the editor's knob

    EXPECT_EQ (p.params[4], 0.25);
    EXPECT_EQ (p.params[6], 0.5);
    EXPECT_EQ (p.params[9], 0.75);
    EXPECT_EQ (p.getParameters()[9]->getValue(), 0.75f);
    EXPECT_EQ (events.indices, (std::vector<int> { 4, 6, 9 }));
}

TEST (ParameterTable, EnvelopeRefreshParameterRendersOnlyWhatChanged)
{
    resetHostGlobals();
    ContorixAudioProcessor p;
    p.setParameter (kParamEnvelopeRefresh, 0.1f); // the first refresh renders whatever is new
    while (p.isRenderingEnvelopes())
        juce::Thread::sleep (5);

    auto& unit = p.getUnit (kAmp);
    const int rendersBefore = unit.envelopes[0].getBackgroundRenderCount();

    p.setParameter (kParamEnvelopeRefresh, 0.3f); // nothing changed since: no render
    EXPECT_FALSE (p.isRenderingEnvelopes());
    EXPECT_EQ (unit.envelopes[0].getBackgroundRenderCount(), rendersBefore);
}

TEST (ParameterTable, GlobalTempoSetsEveryUnit)
{
    resetHostGlobals();
    ContorixAudioProcessor p;

    p.tempoIsGlobal = false;
    p.setTempo (4, kPan);
    EXPECT_EQ (p.getUnit (kPan).beatsPerCycle.load(), 2.0f);
    EXPECT_EQ (p.getUnit (kAmp).beatsPerCycle.load(), 1.0f);

    p.tempoIsGlobal = true;
    p.setTempo (2, kLoFi);
    for (int k = 0; k < kNumEffectTypes; ++k)
        EXPECT_EQ (p.getUnit (k).beatsPerCycle.load(), 1.0f / 3.0f) << k;

    p.setTempo (7, kAmp); // outside the table: ignored
    EXPECT_EQ (p.getUnit (kAmp).beatsPerCycle.load(), 1.0f / 3.0f);
    EXPECT_EQ (tempoIndexForBeats (1.0f / 3.0f), 2);
    EXPECT_EQ (tempoIndexForBeats (0.3f), 0);
}

TEST (ParameterTable, SwitchingAUnitOnClearsNonNumbersFromItsBuffers)
{
    ContorixAudioProcessor p;
    p.wetBuffer->setSample (1, 8000, std::numeric_limits<float>::quiet_NaN());
    p.getUnit (kMultibandPan).bandBuffers[2].setSample (0, 17, std::numeric_limits<float>::quiet_NaN());

    p.setEffectIsEnabled (kMultibandPan, true);
    EXPECT_TRUE (p.effectIsEnabled[kMultibandPan]);
    EXPECT_EQ (p.wetBuffer->getSample (1, 8000), 0.0f);
    EXPECT_EQ (p.getUnit (kMultibandPan).bandBuffers[2].getSample (0, 17), 0.0f);
}
