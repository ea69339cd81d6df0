#pragma once

#include "effects/SplineEnvelopeBasedEffect.h"
#include "spline/SplineParameterBlock.h"

#include <array>
#include <memory>

/** A block with a straight line from envelope value v0 at the start to v1 at the end. */
inline std::array<double, kSplineBlockSize> makeLinearBlock (double v0, double v1)
{
    std::array<double, kSplineBlockSize> block {};

    for (int slot = 0; slot < kNumSplineSlots; ++slot)
        block[(size_t) splineFieldIndex (slot, kFieldPointType)] = encodeSplineInteger (toInt (SplinePointType::NoPoint));

    // y is measured from the top: y = 1 - value.
    block[(size_t) splineFieldIndex (0, kFieldX)] = 0.0;
    block[(size_t) splineFieldIndex (0, kFieldY)] = 1.0 - v0;
    block[(size_t) splineFieldIndex (0, kFieldPointType)] = encodeSplineInteger (toInt (SplinePointType::Start));
    block[(size_t) splineFieldIndex (0, kFieldControl1ModRate)] = kDefaultControl1ModRate;
    block[(size_t) splineFieldIndex (1, kFieldX)] = 1.0;
    block[(size_t) splineFieldIndex (1, kFieldY)] = 1.0 - v1;
    block[(size_t) splineFieldIndex (1, kFieldPointType)] = encodeSplineInteger (toInt (SplinePointType::Linear));
    block[(size_t) splineFieldIndex (1, kFieldControl1ModRate)] = kDefaultControl1ModRate;
    return block;
}

/** Sets host values to a rate and tempo, stopped at 0. */
inline void resetHost (HostValues& host, float rate = 44100.0f, double bpm = 120.0)
{
    host.setSampleRate (rate);
    host.bpm = bpm;
    host.ppqPosition = 0.0;
    host.isPlaying = false;
}

/** A unit of one kind whose used bands play the given block, with its tables rendered for host
    values of its own (by default 44.1 kHz, 120 BPM, stopped at 0). */
struct UnitFixture
{
    UnitFixture (EffectType kind, int mode, const std::array<double, kSplineBlockSize>& block,
                 float rate = 44100.0f, double bpm = 120.0)
        : host (makeHost (rate, bpm)),
          unit (params.data(), *host, [this] (int band, int) { ++retriggers[(size_t) band]; })
    {
        unit.setEffectType (kind);
        unit.setCycleMode (mode);

        for (int band = 0; band < SplineEnvelopeBasedEffect::kMaxBands; ++band)
            unit.setSplineBlock (band, block.data());

        unit.updateSplineEnvelope (-1);
    }

    static std::unique_ptr<HostValues> makeHost (float rate, double bpm)
    {
        auto values = std::make_unique<HostValues>();
        resetHost (*values, rate, bpm);
        return values;
    }

    std::unique_ptr<HostValues> host;
    std::array<ParameterValue, 100> params {};
    std::array<int, 3> retriggers {};
    SplineEnvelopeBasedEffect unit;
};
