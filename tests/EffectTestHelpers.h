#pragma once

#include "effects/SplineEnvelopeBasedEffect.h"
#include "spline/SplineParameterBlock.h"

#include <array>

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

/** Resets the process-wide host values to 44.1 kHz, 120 BPM, stopped at 0. */
inline void resetHostGlobals (float rate = 44100.0f, double bpm = 120.0)
{
    g_samplerate = rate;
    g_samplerateFactor = rate * kInv44100;
    g_bpm = bpm;
    g_ppqPosition = 0.0;
    g_isPlaying = false;
}

/** A unit of one kind whose used bands play the given block, with its tables rendered. */
struct UnitFixture
{
    UnitFixture (EffectType kind, int mode, const std::array<double, kSplineBlockSize>& block)
        : unit (params.data(), [this] (int band, int) { ++retriggers[(size_t) band]; })
    {
        unit.setEffectType (kind);
        unit.cycleMode = mode;

        for (auto& p : unit.splineParams)
            p = block;

        unit.updateSplineEnvelope (-1);
    }

    std::array<ParameterValue, 100> params {};
    std::array<int, 3> retriggers {};
    SplineEnvelopeBasedEffect unit;
};
