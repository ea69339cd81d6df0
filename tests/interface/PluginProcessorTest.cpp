// The plug-in's processor as a host sees it: buses and layouts, parameter objects and their texts,
// and what a state load tells the host. The engine's own behaviour is tested with the engine.

#include "gui/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace
{
    // The children go in unescaped, so a caller must pass well-formed XML. The processor gets a
    // whole document, with declaration, root element and data version, as it would from a host.
    std::string wrapInDocument (const std::string& children)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Contorix data_version=\"1\">" + children + "</Contorix>\r\n";
    }

    // size() leaves out the string's terminating null, so the processor gets exactly the
    // characters of the document and has to go by the size.
    void loadState (ContorixAudioProcessor& processor, const std::string& text)
    {
        processor.setStateInformation (text.data(), (int) text.size());
    }

    // The text is compared in full, trailing spaces included. The value may lie outside 0 to 1,
    // which shows what the bare text function does there.
    struct TextRow
    {
        int index;
        float value;
        const char* text;
    };

    class ParameterText : public ::testing::TestWithParam<TextRow> {};

    // Keeps the indices in the order they arrive, repeats included: for a parameter change the
    // event's value is the index of the parameter.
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

// Built with the plug-in's services because the editor depends on them: the processor constructed
// without arguments further down reports that it has none.
TEST (PluginProcessor, HostFacingConstants)
{
    ContorixAudioProcessor p (makeContorixServices());
    EXPECT_EQ (p.getName(), "Contorix");
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default"); // hosts that list programs as presets show a name
    EXPECT_TRUE (p.hasEditor());
    EXPECT_FALSE (ContorixAudioProcessor().hasEditor()) << "only the plug-in's services make windows";
    EXPECT_EQ (p.getParameters().size(), 100);
    // Asserted, not just expected, because the lines below dereference bus 0 on both sides.
    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
}

TEST (PluginProcessor, AcceptsExactlyTheThreeLayouts)
{
    struct Row { int in, out; bool accepted; };
    // Mono to mono, stereo to stereo and mono to stereo pass. Folding stereo down to mono, leaving
    // either side without channels, and surround are refused.
    const Row rows[] = { { 1, 1, true }, { 2, 2, true }, { 1, 2, true },
                         { 2, 1, false }, { 0, 2, false }, { 2, 0, false }, { 6, 6, false }, { 2, 6, false } };
    ContorixAudioProcessor p;

    for (const auto& row : rows)
    {
        juce::AudioProcessor::BusesLayout layout;
        // A count of 0 gives an empty set, which means a disabled bus, and 6 gives a 5.1 set.
        layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (row.in));
        layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (row.out));
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), row.accepted) << row.in << " -> " << row.out;
    }
}

// Each row goes first through the free function, which takes any number, and then through a stored
// parameter if its value is in range, so the two ways to a text cannot drift apart.
TEST_P (ParameterText, MatchesTheHostText)
{
    const auto row = GetParam();
    EXPECT_EQ (paramToString (row.index, row.value), row.text);

    if (row.value < 0.0f || row.value > 1.0f)
        return; // the processor holds stored values within [0, 1]

    ContorixAudioProcessor p;
    p.setParameter (row.index, row.value);
    EXPECT_EQ (p.getParameterText (row.index), row.text);
    // The second argument is a maximum length: "30/70  wet/dry " is cut to "30/", and an empty
    // text stays empty.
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

    // Indices missing from this map must report "not used" and must not be automatable, so a new
    // parameter needs an entry here.
    const std::map<int, juce::String> named { { 1, "mix" }, { 4, "resonance" }, { 5, "filter type" }, { 6, "drive" },
                                              { 9, "make up" }, { 10, "base cutoff" }, { 11, "bit crush" },
                                              { 12, "rate reduction" }, { 13, "free tempo" } };

    for (int i = 0; i < kNumParams; ++i)
    {
        const auto it = named.find (i);
        const auto expected = it != named.end() ? it->second : juce::String ("not used");
        EXPECT_EQ (p.getParameterName (i), expected) << i;
        // The 100 is a length limit for the name, not an index.
        EXPECT_EQ (p.getParameters()[i]->getName (100), expected) << i;
        // Only what a user hears is offered for automation.
        EXPECT_EQ (p.getParameters()[i]->isAutomatable(), it != named.end()) << i;
    }

    EXPECT_EQ (p.getParameterName (9, 4), "make");

    // 100 is one past the last index. Writes outside the range must leave the whole snapshot as it
    // was, and reads there give 0.
    const auto before = p.getParameterSnapshot();
    p.setParameter (100, 0.7f);
    p.setParameter (-1, 0.7f);
    EXPECT_EQ (p.getParameterSnapshot(), before);
    EXPECT_EQ (p.getParameter (100), 0.0f);
    EXPECT_EQ (p.getParameter (-1), 0.0f);
}

// Each text is produced from a value and then parsed back, as a host does when a user types into
// its value field.
TEST (ParameterTable, HostTextsReadAndParseBack)
{
    ContorixAudioProcessor p;
    const auto& parameters = p.getParameters();

    struct Row { int index; float value; const char* text; };

    // The two rate rows fit a square law, 100 Hz times the value squared: 0.5 gives 25 Hz and 1.0
    // gives 100 Hz. Parsing must therefore take the square root to return to 0.5.
    for (const auto& row : { Row { kParamFreeRate, 0.5f, "25.00 Hz" }, Row { kParamFreeRate, 1.0f, "100.00 Hz" },
                              Row { kParamMix, 0.3f, "30/70  wet/dry " }, Row { kParamMakeUp, 0.25f, "-50%" },
                              Row { kParamFilterType, 0.03f, "SVF 2p low pass" }, Row { kParamDrive, 0.5f, "0.500" } })
    {
        auto* parameter = parameters[row.index];
        EXPECT_EQ (parameter->getText (row.value, 100), row.text) << row.index;
        // A tolerance is needed because the text holds only a few digits and the result is a
        // float.
        EXPECT_NEAR (parameter->getValueForText (row.text), row.value, 1.0e-6) << row.index;
    }

    EXPECT_EQ (parameters[kParamMix]->getValueForText ("wet"), 1.0f);
    EXPECT_EQ (parameters[kParamMix]->getValueForText ("off"), 0.0f);
    // A number above the range is held at 1. Text without a number, or with an unknown name, gives
    // 0 instead of an error.
    EXPECT_EQ (parameters[kParamResonance]->getValueForText ("7"), 1.0f);
    EXPECT_EQ (parameters[kParamResonance]->getValueForText ("nonsense"), 0.0f);
    EXPECT_EQ (parameters[kParamFilterType]->getValueForText ("no such model"), 0.0f);
}

TEST (ParameterTable, HostAndEditorChangesTakeOnePathAndAreAnnouncedInOrder)
{
    ContorixAudioProcessor p;
    ParameterEvents events (p.getEventBus());
    p.getEventBus()->registerForEvent (parameterChanged, &events);

    p.setParameter (4, 0.25f);                       // host automation through the index call
    p.getParameters()[6]->setValue (0.5f);           // a wrapper through the parameter object
    p.setParameterNotifyingHost (9, 0.75f);          // the editor's knob
    p.setParameter (4, 0.3f);                        // changed again before it was announced

    // The cast matters: the value was stored from a float, and 0.3f widened to double is not equal
    // to the literal 0.3. The values 0.5 and 0.75 are exact in both types.
    EXPECT_EQ (p.getParameterValue (4), (double) 0.3f);
    EXPECT_EQ (p.getParameterValue (6), 0.5);
    EXPECT_EQ (p.getParameterValue (9), 0.75);
    EXPECT_EQ (p.getParameters()[9]->getValue(), 0.75f);

    // Announced by the housekeeping thread or by an explicit dispatch, in the order of the changes
    // (the thread may have announced some of them already, and index 4 again after its second
    // change).
    p.dispatchPendingChanges();
    // Only the first appearance of an index counts for the order, since a second announcement of 4
    // may come anywhere after its first.
    std::vector<int> firstSeen;

    for (const int index : events.indices)
        if (std::find (firstSeen.begin(), firstSeen.end(), index) == firstSeen.end())
            firstSeen.push_back (index);

    EXPECT_EQ (firstSeen, (std::vector<int> { 4, 6, 9 }));
    // Four changes were made, so four announcements are the most there can be. If none went out
    // before the dispatch, the two changes of index 4 become one and there are three.
    EXPECT_LE (events.indices.size(), 4u);
}

TEST (PluginState, LoadingTellsTheHostOnTheMessageThreadButNotTheEventBus)
{
    struct Listener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            // Once false it stays false, so a single call from another thread is still seen at the
            // end.
            onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
            // Keyed by index, so a repeated report overwrites the earlier one: the map shows what
            // was reported last, not how often.
            changes[index] = value;
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::map<int, float> changes;
        bool onMessageThread = true;
    };

    struct BusListener : EventListener
    {
        using EventListener::EventListener;
        void receiveEvent (EventType, int) override { ++events; }
        int events = 0;
    };

    ContorixAudioProcessor p;
    Listener listener;
    p.addListener (&listener);
    BusListener bus (p.getEventBus());
    p.getEventBus()->registerForEvent (parameterChanged, &bus);
    // Mix gets a new value, while make up is given the one it already has.
    loadState (p, wrapInDocument ("<params><data_1 value=\"0.5\"/><data_9 value=\"0.5\"/></params>"));
    p.dispatchPendingChanges();

    EXPECT_EQ (p.getParameterValue (kParamMix), 0.5);
    EXPECT_TRUE (listener.changes.empty()) << "the host hears of a load only after it";
    EXPECT_EQ (bus.events, 0);

    // On the message thread the host learns every value the load changed (make up kept its 0.5).
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    // Parameters that the document leaves out are reset, and those whose value changed by it are
    // reported with 0. Make up is missing because 0.5 was its value before the load.
    const std::map<int, float> expected { { kParamChoiceCache, 0.0f }, { kParamMix, 0.5f }, { kParamKindShown, 0.0f },
                                          { kParamResonance, 0.0f }, { kParamDrive, 0.0f } };
    EXPECT_EQ (listener.changes, expected);
    EXPECT_TRUE (listener.onMessageThread);
    EXPECT_EQ (bus.events, 0);
    // The listener is declared after the processor and so destroyed before it; it has to be
    // removed while it still exists.
    p.removeListener (&listener);

    // A change through the parameter interface is heard by both.
    p.addListener (&listener);
    // Cleared so that the count below covers the one parameter change and not the load.
    listener.changes.clear();
    p.setParameterNotifyingHost (kParamMix, 0.25f);
    p.dispatchPendingChanges();
    p.removeListener (&listener);
    EXPECT_EQ (listener.changes.size(), 1u);
    EXPECT_EQ (bus.events, 1);
}

TEST (PluginProcessor, AsAnLv2PlugInAValueSetInTheWindowAlsoSaysTheStateChanged)
{
    // Ardour shows a value an LV2 plug-in reports in its output, but does not count it as a change
    // to the project; a VST3 host counts the parameter change itself.
    struct HostListener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++values; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            // Other kinds of change notice are ignored; only the flag for state outside the
            // parameters is counted.
            notices += details.nonParameterStateChanged ? 1 : 0;
        }
        int values = 0, notices = 0;
    };

    // The wrapper type is a static setting that outlives the processors made here. Without the
    // reset, processors built by later tests would take themselves for the last type set.
    const juce::ScopeGuard restore { [] { juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined); } };

    for (const auto wrapper : { juce::AudioProcessor::wrapperType_LV2, juce::AudioProcessor::wrapperType_VST3 })
    {
        // Has to come before the construction, because a processor takes its wrapper type when it
        // is constructed.
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
        ContorixAudioProcessor processor { makeContorixServices() };
        HostListener host;
        processor.addListener (&host);

        // Both calls reach the host as values, hence 2, but the second changes nothing, so under
        // LV2 there is one notice and not two.
        processor.setParameterNotifyingHost (1, 0.25f);
        processor.setParameterNotifyingHost (1, 0.25f); // the value it has
        EXPECT_EQ (host.values, 2) << wrapper;
        EXPECT_EQ (host.notices, wrapper == juce::AudioProcessor::wrapperType_LV2 ? 1 : 0) << wrapper;
        processor.removeListener (&host);
    }
}
