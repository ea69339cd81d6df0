// Runs the built LV2 bundle in a small host of our own, written against lilv and the LV2 C API
// rather than JUCE, the way a DAW such as Ardour does: it sends the transport position as a
// time:Position object only when the position changes (transport start, locate, tempo change), with
// the keys Ardour sends (frame, speed, bar, barBeat, beatUnit, beatsPerBar, beatsPerMinute; no
// time:beat), and expects the plug-in to advance the position itself in between.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/presets/presets.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace
{
    constexpr double rate = 44100.0;
    constexpr int block = 512;

    /** Points HOME at an empty folder for the test run: the plug-in reads its settings there. */
    struct TemporaryHome
    {
        TemporaryHome()
        {
            char pattern[] = "/tmp/contorix-lv2-home-XXXXXX";
            folder = mkdtemp (pattern);
            setenv ("HOME", folder.c_str(), 1);
        }

        ~TemporaryHome() { std::filesystem::remove_all (folder); }

        std::string folder;
    };

    class UridMap
    {
    public:
        LV2_URID map (const char* uri)
        {
            const auto it = std::find (uris.begin(), uris.end(), uri);

            if (it != uris.end())
                return (LV2_URID) (it - uris.begin()) + 1;

            uris.emplace_back (uri);
            return (LV2_URID) uris.size();
        }

        static LV2_URID mapCallback (LV2_URID_Map_Handle handle, const char* uri)
        {
            return static_cast<UridMap*> (handle)->map (uri);
        }

        LV2_URID_Map feature { this, &UridMap::mapCallback };

    private:
        std::vector<std::string> uris;
    };

    /** What the host's transport says at the start of a block. */
    struct Transport
    {
        double bpm = 120.0;
        double quarterNotes = 0.0; ///< position in quarter notes
        bool rolling = true;
        int beatsPerBar = 4, beatUnit = 4;
        /** How time:barBeat gives the part of a beat: in beats, as its definition says, or in
            quarter notes, as Ardour does (its ticks count 1920 to the quarter note). */
        bool fractionInQuarterNotes = false;
        /** Reports as Qtractor sends them: whole beats, rounded down, on the first block of each
            beat; time:beat the beat within the bar counted from one, time:barBeat the bar's first
            beat counted from the start. */
        bool qtractor = false;
    };

    /** Where the host writes the transport position. */
    enum class PositionPort
    {
        control, ///< the atom input that also takes MIDI and patch messages ("in")
        time     ///< the atom input for the position only ("time"), as a host without MIDI on the track
    };

    /** One plug-in instance in the host, with stereo audio and the three event ports. */
    class HostedLv2
    {
    public:
        explicit HostedLv2 (PositionPort positionPortToUse = PositionPort::control)
            : positionPort (positionPortToUse)
        {
            world = lilv_world_new();
            const std::string bundlePath = std::string (CONTORIX_LV2_BUNDLE) + "/";
            LilvNode* bundle = lilv_new_file_uri (world, nullptr, bundlePath.c_str());
            lilv_world_load_bundle (world, bundle);
            lilv_node_free (bundle);

            LilvNode* uri = lilv_new_uri (world, CONTORIX_LV2_URI);
            plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
            lilv_node_free (uri);

            if (plugin == nullptr)
                return;

            maxBlock = block;
            options[0] = { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t),
                           urids.map (LV2_ATOM__Int), &maxBlock };
            options[1] = { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t),
                           urids.map (LV2_ATOM__Int), &maxBlock };
            options[2] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };

            mapFeature = { LV2_URID__map, &urids.feature };
            optionsFeature = { LV2_OPTIONS__options, options };
            boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
            const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

            instance = lilv_plugin_instantiate (plugin, rate, features);

            if (instance == nullptr)
                return;

            for (auto& channel : inputs)
                channel.assign (block, 0.0f);

            for (auto& channel : outputs)
                channel.assign (block, 0.0f);

            connect ("audio_in_1", inputs[0].data());
            connect ("audio_in_2", inputs[1].data());
            connect ("audio_out_1", outputs[0].data());
            connect ("audio_out_2", outputs[1].data());
            connect ("in", eventsIn.data());
            connect ("time", timeIn.data());
            connect ("out", eventsOut.data());
            connect ("latency", &latency);
            connect ("freeWheeling", &freeWheeling);
            connect ("enabled", &enabled);

            lv2_atom_forge_init (&forge, &urids.feature);
            lilv_instance_activate (instance);
        }

        ~HostedLv2()
        {
            if (instance != nullptr)
            {
                lilv_instance_deactivate (instance);
                lilv_instance_free (instance);
            }

            lilv_world_free (world);
        }

        bool isReady() const { return instance != nullptr; }

        /** The labels of the presets the bundle lists for the plug-in. */
        std::vector<std::string> presetLabels()
        {
            std::vector<std::string> labels;
            LilvNode* presetClass = lilv_new_uri (world, LV2_PRESETS__Preset);
            LilvNode* label = lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#label");
            LilvNodes* presets = lilv_plugin_get_related (plugin, presetClass);

            LILV_FOREACH (nodes, i, presets)
            {
                const LilvNode* preset = lilv_nodes_get (presets, i);
                lilv_world_load_resource (world, preset);

                if (LilvNodes* found = lilv_world_find_nodes (world, preset, label, nullptr))
                {
                    LILV_FOREACH (nodes, j, found)
                        labels.emplace_back (lilv_node_as_string (lilv_nodes_get (found, j)));

                    lilv_nodes_free (found);
                }
            }

            lilv_nodes_free (presets);
            lilv_node_free (label);
            lilv_node_free (presetClass);
            return labels;
        }

        /** Runs one block of constant input, telling the plug-in the transport first when report is
            set, and appends the left output to out. */
        void run (const Transport& transport, bool report, long frame, std::vector<float>& out)
        {
            std::fill (inputs[0].begin(), inputs[0].end(), 0.5f);
            std::fill (inputs[1].begin(), inputs[1].end(), 0.5f);

            // The port not carrying the position gets an empty sequence, as a host sends.
            auto& other = positionPort == PositionPort::control ? timeIn : eventsIn;
            lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (other.data()), other.size() * sizeof (uint64_t));
            LV2_Atom_Forge_Frame empty;
            lv2_atom_forge_sequence_head (&forge, &empty, 0);
            lv2_atom_forge_pop (&forge, &empty);

            auto& target = positionPort == PositionPort::control ? eventsIn : timeIn;
            lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (target.data()), target.size() * sizeof (uint64_t));
            LV2_Atom_Forge_Frame sequence;
            lv2_atom_forge_sequence_head (&forge, &sequence, 0);

            if (report)
            {
                LV2_Atom_Forge_Frame object;
                lv2_atom_forge_frame_time (&forge, 0);
                lv2_atom_forge_object (&forge, &object, 0, urids.map (LV2_TIME__Position));
                lv2_atom_forge_key (&forge, urids.map (LV2_TIME__frame));
                lv2_atom_forge_long (&forge, frame);
                lv2_atom_forge_key (&forge, urids.map (LV2_TIME__speed));
                lv2_atom_forge_float (&forge, transport.rolling ? 1.0f : 0.0f);

                if (transport.qtractor)
                {
                    const double beats = std::floor (transport.quarterNotes * transport.beatUnit / 4.0);
                    const double bar = std::floor (beats / transport.beatsPerBar);
                    lv2_atom_forge_key (&forge, urids.map (LV2_TIME__bar));
                    lv2_atom_forge_long (&forge, (int64_t) bar);
                    lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beat));
                    lv2_atom_forge_float (&forge, (float) (beats - bar * transport.beatsPerBar + 1.0));
                    lv2_atom_forge_key (&forge, urids.map (LV2_TIME__barBeat));
                    lv2_atom_forge_float (&forge, (float) (bar * transport.beatsPerBar));
                }
                else
                {
                    // Ardour's keys: no time:beat, the bar and the beat within it instead.
                    const double beats = transport.quarterNotes * transport.beatUnit / 4.0;
                    const double bar = std::floor (beats / transport.beatsPerBar);
                    const double beatInBar = beats - bar * transport.beatsPerBar;
                    const double wholeBeats = std::floor (beatInBar);
                    const double barBeat = wholeBeats + (beatInBar - wholeBeats) * (transport.fractionInQuarterNotes ? 4.0 / transport.beatUnit : 1.0);
                    lv2_atom_forge_key (&forge, urids.map (LV2_TIME__barBeat));
                    lv2_atom_forge_float (&forge, (float) barBeat);
                    lv2_atom_forge_key (&forge, urids.map (LV2_TIME__bar));
                    lv2_atom_forge_long (&forge, (int64_t) bar);
                }

                lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beatUnit));
                lv2_atom_forge_int (&forge, transport.beatUnit);
                lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beatsPerBar));
                lv2_atom_forge_float (&forge, (float) transport.beatsPerBar);
                lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beatsPerMinute));
                lv2_atom_forge_float (&forge, (float) transport.bpm);
                lv2_atom_forge_pop (&forge, &object);
            }

            lv2_atom_forge_pop (&forge, &sequence);

            auto* outSequence = reinterpret_cast<LV2_Atom_Sequence*> (eventsOut.data());
            outSequence->atom.type = urids.map (LV2_ATOM__Chunk);
            outSequence->atom.size = (uint32_t) (eventsOut.size() * sizeof (uint64_t) - sizeof (LV2_Atom));

            lilv_instance_run (instance, block);
            out.insert (out.end(), outputs[0].begin(), outputs[0].end());
        }

        /** The index of the port with the given symbol, or -1 when the plug-in has no such port. */
        int portIndex (const char* symbol) const
        {
            LilvNode* name = lilv_new_string (world, symbol);
            const LilvPort* port = lilv_plugin_get_port_by_symbol (plugin, name);
            lilv_node_free (name);
            return port != nullptr ? (int) lilv_port_get_index (plugin, port) : -1;
        }

        /** Whether the port with the given symbol declares that it takes events of the given kind. */
        bool portSupports (const char* symbol, const char* eventUri) const
        {
            LilvNode* name = lilv_new_string (world, symbol);
            LilvNode* event = lilv_new_uri (world, eventUri);
            const LilvPort* port = lilv_plugin_get_port_by_symbol (plugin, name);
            const bool supports = port != nullptr && lilv_port_supports_event (plugin, port, event);
            lilv_node_free (event);
            lilv_node_free (name);
            return supports;
        }

        int numPorts() const { return (int) lilv_plugin_get_num_ports (plugin); }

    private:
        void connect (const char* symbol, void* data)
        {
            LilvNode* name = lilv_new_string (world, symbol);
            const LilvPort* port = lilv_plugin_get_port_by_symbol (plugin, name);
            lilv_node_free (name);
            ASSERT_NE (port, nullptr) << symbol;
            lilv_instance_connect_port (instance, lilv_port_get_index (plugin, port), data);
        }

        UridMap urids;
        LilvWorld* world = nullptr;
        const LilvPlugin* plugin = nullptr;
        LilvInstance* instance = nullptr;
        int32_t maxBlock = block;
        LV2_Options_Option options[3] {};
        LV2_Feature mapFeature {}, optionsFeature {}, boundedFeature {};
        LV2_Atom_Forge forge {};

        std::vector<float> inputs[2], outputs[2];
        PositionPort positionPort;
        std::vector<uint64_t> eventsIn = std::vector<uint64_t> (4096), eventsOut = std::vector<uint64_t> (4096),
                              timeIn = std::vector<uint64_t> (4096);
        float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
    };

    /** A tempo change the host's song has: from frame on, bpm. */
    struct TempoChange
    {
        long frame;
        double bpm;
    };

    /**
        Plays the built-in preset (its "Amp" unit, synced to the host, one cycle per quarter note) over
        a constant input for the given number of seconds with a song of tempo changes, and returns
        the left output. reportEveryBlock: the transport is sent with every block; otherwise only at
        the start and at each tempo change (and, for a transport reporting as Qtractor does, on the
        first block of each beat).
    */
    std::vector<float> play (double seconds, const std::vector<TempoChange>& song, bool reportEveryBlock,
                             PositionPort positionPort = PositionPort::control, Transport transport = {})
    {
        HostedLv2 host (positionPort);
        EXPECT_TRUE (host.isReady());
        std::vector<float> out;

        if (! host.isReady())
            return out;

        size_t next = 0;
        const long frames = (long) (seconds * rate);
        double lastWholeBeats = 0.0;

        for (long frame = 0; frame < frames; frame += block)
        {
            bool changed = frame == 0;

            if (next < song.size() && frame >= song[next].frame)
            {
                transport.bpm = song[next++].bpm;
                changed = true;
            }

            const double wholeBeats = std::floor (transport.quarterNotes * transport.beatUnit / 4.0);
            const bool newBeat = transport.qtractor && wholeBeats != lastWholeBeats;
            lastWholeBeats = wholeBeats;

            host.run (transport, changed || newBeat || reportEveryBlock, frame, out);
            transport.quarterNotes += block * transport.bpm / (60.0 * rate);

            // A real host runs in real time: give the plug-in's background threads the time they
            // would have to render the envelope for a new tempo.
            if (changed)
                std::this_thread::sleep_for (std::chrono::milliseconds (300));
        }

        return out;
    }

    /** Frames at which the output falls through a quarter of full scale: once per envelope cycle,
        just before its end, for the built-in "Amp" shape. */
    std::vector<long> downwardCrossings (const std::vector<float>& out, long from, long to)
    {
        std::vector<long> crossings;

        for (long i = std::max (from, 1L); i < std::min (to, (long) out.size()); ++i)
            if (out[(size_t) i - 1] >= 0.25f && out[(size_t) i] < 0.25f)
                crossings.push_back (i);

        return crossings;
    }
}

TEST (Lv2Host, ListsItsOneProgramAsANamedPreset)
{
    HostedLv2 host;
    ASSERT_TRUE (host.isReady());
    EXPECT_EQ (host.presetLabels(), std::vector<std::string> { "Default" });
}

// Guards JUCE patch 02-lv2-position-from-bar-and-beat.
TEST (Lv2Host, SyncedEnvelopeFollowsAPositionReportedOnlyWhenItChanges)
{
    // 140 BPM: one cycle per quarter note is 18900 samples.
    const auto sparse = play (6.0, { { 0, 140.0 } }, false);
    const auto everyBlock = play (6.0, { { 0, 140.0 } }, true);
    ASSERT_FALSE (sparse.empty());

    const long cycle = 18900;
    const auto crossings = downwardCrossings (sparse, (long) rate, (long) sparse.size());
    const auto reference = downwardCrossings (everyBlock, (long) rate, (long) everyBlock.size());
    ASSERT_GE (crossings.size(), 10u);
    ASSERT_EQ (crossings.size(), reference.size());

    for (size_t i = 0; i < crossings.size(); ++i)
    {
        // On the beat grid, one cycle apart, and where a host reporting every block puts them.
        EXPECT_NEAR ((double) (crossings[i] % cycle), (double) (crossings[0] % cycle), 2.0) << i;
        EXPECT_NEAR ((double) crossings[i], (double) reference[i], 2.0) << i;

        if (i > 0)
            EXPECT_NEAR ((double) (crossings[i] - crossings[i - 1]), (double) cycle, 2.0) << i;
    }
}

// Guards JUCE patch 02-lv2-position-from-bar-and-beat.
TEST (Lv2Host, SyncedEnvelopeFollowsATempoChange)
{
    // 140 BPM for two seconds, then 100 BPM (26460 samples per cycle), each reported once.
    const long change = 172 * block;
    const auto out = play (6.0, { { 0, 140.0 }, { change, 100.0 } }, false);
    ASSERT_FALSE (out.empty());

    const auto before = downwardCrossings (out, (long) rate / 2, change);
    const auto after = downwardCrossings (out, change + (long) rate, (long) out.size());
    ASSERT_GE (before.size(), 3u);
    ASSERT_GE (after.size(), 3u);

    for (size_t i = 1; i < before.size(); ++i)
        EXPECT_NEAR ((double) (before[i] - before[i - 1]), 18900.0, 2.0) << i;

    for (size_t i = 1; i < after.size(); ++i)
        EXPECT_NEAR ((double) (after[i] - after[i - 1]), 26460.0, 2.0) << i;
}

// Guards JUCE patch 13-lv2-bar-beat-as-ardour-sends-it.
TEST (Lv2Host, SyncedEnvelopeFollowsThePositionInAnEighthNoteMeter)
{
    // 6/8 at 100 BPM, reported every block: one cycle per quarter note is 26460 samples. Ardour
    // gives barBeat's fraction in quarter notes, which read as eighths put the envelope at half
    // speed in the first half of every eighth and made it jump at each; a host that follows the
    // definition must come out the same after its first half beat.
    for (const bool ardour : { true, false })
    {
        SCOPED_TRACE (ardour ? "fraction in quarter notes (Ardour)" : "fraction in beats");
        Transport sixEight;
        sixEight.beatsPerBar = 6;
        sixEight.beatUnit = 8;
        sixEight.fractionInQuarterNotes = ardour;
        const auto out = play (5.0, { { 0, 100.0 } }, true, PositionPort::control, sixEight);
        ASSERT_FALSE (out.empty());

        const long cycle = 26460;
        const auto crossings = downwardCrossings (out, (long) rate, (long) out.size());
        ASSERT_GE (crossings.size(), 5u);

        for (size_t i = 0; i < crossings.size(); ++i)
        {
            // On the quarter-note grid and one cycle apart.
            EXPECT_NEAR ((double) (crossings[i] % cycle), (double) (crossings[0] % cycle), 2.0) << i;

            if (i > 0)
                EXPECT_NEAR ((double) (crossings[i] - crossings[i - 1]), (double) cycle, 2.0) << i;
        }
    }
}

// Guards JUCE patch 15-lv2-position-as-qtractor-sends-it and the tracker's reading of whole beats.
TEST (Lv2Host, SyncedEnvelopeFollowsQtractorsWholeBeatReports)
{
    // 140 BPM (18900 samples a cycle), then 100 BPM (26460) from a block in the middle of a beat.
    // Qtractor reports the beat it is in on the first block that starts in it; the cycles must start
    // where a host reporting the exact position with every block puts them.
    const long change = 180 * block;
    Transport qtractor;
    qtractor.qtractor = true;
    const auto out = play (6.0, { { 0, 140.0 }, { change, 100.0 } }, false, PositionPort::time, qtractor);
    const auto reference = play (6.0, { { 0, 140.0 }, { change, 100.0 } }, true, PositionPort::time);
    ASSERT_FALSE (out.empty());

    const auto crossings = downwardCrossings (out, (long) rate / 2, (long) out.size());
    const auto expected = downwardCrossings (reference, (long) rate / 2, (long) reference.size());
    ASSERT_GE (expected.size(), 10u);
    ASSERT_EQ (crossings.size(), expected.size());

    for (size_t i = 0; i < crossings.size(); ++i)
        EXPECT_NEAR ((double) crossings[i], (double) expected[i], 2.0) << i;
}

// Guards JUCE patch 07-lv2-time-input-port.
TEST (Lv2Host, EveryPortKeepsItsIndexAndTheTimeInputComesLast)
{
    // Sessions and presets saved with earlier builds address the ports by index and symbol.
    HostedLv2 host;
    ASSERT_TRUE (host.isReady());

    const std::vector<std::pair<const char*, int>> ports { { "audio_in_1", 0 }, { "audio_in_2", 1 },
                                                           { "audio_out_1", 2 }, { "audio_out_2", 3 },
                                                           { "in", 4 }, { "out", 5 }, { "latency", 6 },
                                                           { "freeWheeling", 7 }, { "enabled", 8 },
                                                           { "time", 9 } };
    EXPECT_EQ (host.numPorts(), (int) ports.size());

    for (const auto& [symbol, index] : ports)
        EXPECT_EQ (host.portIndex (symbol), index) << symbol;

    // A host that gives a MIDI port a buffer only on a MIDI track still sends the position to a port
    // that takes nothing but the position.
    EXPECT_TRUE (host.portSupports ("in", LV2_MIDI__MidiEvent));
    EXPECT_TRUE (host.portSupports ("time", LV2_TIME__Position));
    EXPECT_FALSE (host.portSupports ("time", LV2_MIDI__MidiEvent));
}

// Guards JUCE patch 07-lv2-time-input-port.
TEST (Lv2Host, SyncedEnvelopeFollowsAPositionSentOnlyToTheTimeInput)
{
    // 100 BPM: one cycle per quarter note is 26460 samples; with no position the plug-in would
    // play 120 BPM (22050 samples).
    const auto out = play (6.0, { { 0, 100.0 } }, false, PositionPort::time);
    ASSERT_FALSE (out.empty());

    const auto crossings = downwardCrossings (out, (long) rate, (long) out.size());
    ASSERT_GE (crossings.size(), 4u);

    for (size_t i = 1; i < crossings.size(); ++i)
        EXPECT_NEAR ((double) (crossings[i] - crossings[i - 1]), 26460.0, 2.0) << i;
}

int main (int argc, char** argv)
{
    const TemporaryHome home;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
