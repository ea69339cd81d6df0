#pragma once

#include "effects/SplineEnvelopeBasedEffect.h"
#include "spline/ShapeStorage.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <vector>

/**
    Fixed renders of the filtering effect units, stored in tests/data/filter-reference.bin.gz so
    that a change to how the filters compute (not to what they compute) can be checked against the
    output of the code before it. tests/tools/MakeFilterReference.cpp writes the file with
    renderFilterReference(); the engine tests render the same cases and compare.

    Each case runs one unit (the "Filter" kind with one model, or a multiband kind) over a
    deterministic signal of up to full scale in blocks of changing sizes: host synced or one-shot
    (note-ons at frames 0 and 1300, so the held value's path runs in between), a base
    cutoff and band splits that move during the run, and a burst of non-numbers in the left channel.
*/
namespace FilterReference
{
    constexpr int kFrames = 2000;

    struct Case
    {
        std::string name;
        EffectType kind;
        int model;          ///< filter model, "Filter" kind only
        float sampleRate;
        int channels;       ///< 1 or 2
        int cycleMode;      ///< kHostSynced or kNoteTriggeredOneShot
        float resonance;
    };

    inline void PrintTo (const Case& c, std::ostream* os) { *os << c.name; }

    inline std::vector<Case> cases()
    {
        std::vector<Case> list;

        for (const float rate : { 44100.0f, 96000.0f })
        {
            const auto hz = std::to_string ((int) rate);

            for (int model = 0; model < 8; ++model)
            {
                const auto m = std::to_string (model);
                list.push_back ({ "filter" + m + "-" + hz, kFilter, model, rate, 2, kHostSynced, 0.7f });
                list.push_back ({ "filter" + m + "-oneshot-" + hz, kFilter, model, rate, 2, kNoteTriggeredOneShot, 0.95f });
            }

            list.push_back ({ "mbamp-" + hz, kMultibandAmp, 0, rate, 2, kHostSynced, 0.0f });
            list.push_back ({ "mbpan-" + hz, kMultibandPan, 0, rate, 2, kNoteTriggeredOneShot, 0.0f });
        }

        for (const int model : { 0, 2, 3 })
            list.push_back ({ "filter" + std::to_string (model) + "-mono-44100", kFilter, model, 44100.0f, 1, kHostSynced, 0.7f });

        list.push_back ({ "mbamp-mono-44100", kMultibandAmp, 0, 44100.0f, 1, kHostSynced, 0.0f });
        return list;
    }

    /** The case's input: a noisy chord near full scale, different in the two channels, with
        non-numbers in 20 samples of the left channel from frame 700. */
    inline float input (int channel, int frame, float sampleRate)
    {
        if (channel == 0 && frame >= 700 && frame < 720)
            return frame % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();

        const double t = frame / (double) sampleRate;
        const unsigned hash = (unsigned) frame * 2654435761u + (unsigned) channel * 40503u;
        const double noise = (double) (hash >> 8) / (double) (1u << 24) - 0.5;
        const double tone = channel == 0 ? 0.45 * std::sin (2.0 * 3.141592653589793 * 110.0 * t) + 0.3 * std::sin (2.0 * 3.141592653589793 * 1375.0 * t)
                                         : 0.5 * std::sin (2.0 * 3.141592653589793 * 220.0 * t + 0.3) + 0.25 * std::sin (2.0 * 3.141592653589793 * 5000.0 * t);
        return (float) (tone + 0.4 * noise);
    }

    /** Renders a case: kFrames frames, channel after channel. */
    inline std::vector<float> render (const Case& c)
    {
        HostValues host;
        host.setSampleRate (c.sampleRate);
        host.bpm = 960.0 * c.sampleRate / 44100.0;   // a cycle of about 689 frames at any rate
        host.ppqPosition = 0.0;
        host.isPlaying = true;

        std::array<ParameterValue, 100> params {};
        params[kParamResonance] = c.resonance;
        params[kParamDrive] = 0.3;

        SplineEnvelopeBasedEffect unit (params.data(), host, [] (int, int) {});
        unit.setEffectType (c.kind);
        unit.setCycleMode (c.cycleMode);
        unit.setBeatsPerCycle (0.25f);
        unit.setFilterType (c.model);

        const char* shapes[] = { "filtershape_2", "sine", "sidechain_medium" };

        for (int band = 0; band < SplineEnvelopeBasedEffect::kMaxBands; ++band)
        {
            std::array<double, kSplineBlockSize> shape {};
            ShapeStorage::loadShapeFromPath (shapes[band], shape.data());
            unit.setSplineBlock (band, shape.data());
        }

        unit.updateSplineEnvelope (-1);

        std::vector<float> out ((size_t) (kFrames * c.channels));
        const int blockSizes[] = { 512, 333, 1, 64, 129, 700, 17, 256 };
        juce::AudioBuffer<float> buffer (2, 1024);
        int frame = 0;

        for (int b = 0; frame < kFrames; ++b)
        {
            const int n = std::min (blockSizes[b % 8], kFrames - frame);

            // The base cutoff and the band splits move at set frames, so their smoothing and glides run.
            params[kParamBaseCutoff] = frame < 500 ? 0.0 : (frame < 1100 ? 0.3 : 0.05);

            if (frame >= 1000)
                unit.setBandSplitFrequencies (900.0f, 2500.0f);

            juce::MidiBuffer midi;

            for (const int note : { 0, 1300 })
                if (note >= frame && note < frame + n)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), note - frame);

            buffer.clear();

            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (ch, i, input (ch, frame + i, c.sampleRate));

            host.ppqPosition = frame / (double) c.sampleRate * host.bpm.load() / 60.0;
            unit.processBlock (buffer, midi, n, c.channels);

            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < n; ++i)
                    out[(size_t) (ch * kFrames + frame + i)] = buffer.getSample (ch, i);

            frame += n;
        }

        return out;
    }

    /** Every case's render, in the order of cases(), gzipped: per case its name, channel count and
        samples (float, little-endian). */
    inline juce::MemoryBlock renderAll()
    {
        juce::MemoryOutputStream data;

        {
            juce::GZIPCompressorOutputStream zipped (data, 9);

            for (const auto& c : cases())
            {
                zipped.writeString (c.name);
                zipped.writeInt (c.channels);

                for (const float x : render (c))
                    zipped.writeFloat (x);
            }
        }

        return data.getMemoryBlock();
    }

    /** The stored render of every case, by name, read from the gzipped file. */
    inline std::map<std::string, std::vector<float>> read (const juce::File& file)
    {
        std::map<std::string, std::vector<float>> renders;
        juce::FileInputStream raw (file);

        if (! raw.openedOk())
            return renders;

        juce::GZIPDecompressorInputStream in (raw);

        while (! in.isExhausted())
        {
            const auto name = in.readString().toStdString();
            const int channels = in.readInt();

            if (name.empty() || channels < 1 || channels > 2)
                break;

            std::vector<float> samples ((size_t) (channels * kFrames));

            for (auto& x : samples)
                x = in.readFloat();

            renders[name] = std::move (samples);
        }

        return renders;
    }
}
