#include "InitPreset.h"

#include "ParameterTable.h"
#include "PluginState.h"
#include "globalStuff.h"
#include "spline/SparseXml.h"
#include "spline/SplineParameterBlock.h"

#include <array>
#include <memory>
#include <vector>

namespace
{
    constexpr auto S = SplinePointType::Start;
    constexpr auto L = SplinePointType::Linear;
    constexpr auto Q = SplinePointType::Quadratic;
    constexpr auto C = SplinePointType::Cubic;

    /** Horizontal and vertical pixel positions in the 680 x 350 editing area the shapes were drawn in,
        as fractions of its width and height. */
    constexpr double px (double x) { return x / 680.0; }
    constexpr double py (double y) { return y / 350.0; }

    /** One point in the block's coordinates (x from the start of the cycle, y from the top). */
    struct Point
    {
        SplinePointType type;
        double x, y;
        double c1x = 0.0, c1y = 0.0;
        double c2x = 0.0, c2y = 0.0;
    };

    /** A shape: its points from the start point to the end point. */
    struct Shape
    {
        std::vector<Point> points;
    };

    const Shape& ampShape()
    {
        static const Shape shape {
            { { S, 0.0, py (233) },
              { Q, px (30), 1.0, px (8), 1.0 },
              { C, px (368), py (14), px (201), 1.0, px (230), py (23) },
              { Q, px (668), py (1), px (561), py (2) },
              { Q, 1.0, py (233), px (679), py (7) } } };
        return shape;
    }

    /** A dip from a high level in the middle of the cycle, ending slightly early. */
    Shape lateDipShape (double endX, double endY)
    {
        return { { { S, 0.0, 0.375 },
                   { Q, 0.3125, 0.875, 0.1875, 0.875 },
                   { C, endX, endY, 0.5, 0.875, 0.625, 0.125 },
                   { Q, 1.0, 0.375, 0.90625, 0.125 } } };
    }

    const Shape& earlyPeakShape()
    {
        static const Shape shape {
            { { S, 0.0, 0.375 },
              { Q, 0.1875, 0.125, 0.0625, 0.125 },
              { C, 0.6875, 0.8125, 0.375, 0.125, 0.5, 0.8125 },
              { Q, 1.0, 0.375, 0.875, 0.8125 } } };
        return shape;
    }

    const Shape& midPeakShape()
    {
        static const Shape shape {
            { { S, 0.0, 0.875 },
              { C, 0.5, 0.125, 0.1875, 0.875, 0.3125, 0.125 },
              { C, 1.0, 0.875, 0.6875, 0.125, 0.8125, 0.875 } } };
        return shape;
    }

    const Shape& filterShape()
    {
        static const Shape shape {
            { { S, 0.0, 0.9135 },
              { L, px (28), py (258) },
              { Q, px (320), py (307), px (54), 0.8394 },
              { L, 1.0, 0.9135 } } };
        return shape;
    }

    const Shape& midDipShape()
    {
        static const Shape shape {
            { { S, 0.0, 0.125 },
              { C, 0.5, 0.875, 0.1875, 0.125, 0.3125, 0.875 },
              { C, 1.0, 0.125, 0.6875, 0.875, 0.8125, 0.125 } } };
        return shape;
    }

    /** The block the editor leaves for a shape: each used slot holds its coordinates (controls only
        where the type uses them), its type and the default control 1 rate; the slots after the end
        point are empty. */
    std::array<double, kSplineBlockSize> makeBlock (const Shape& shape)
    {
        std::array<double, kSplineBlockSize> block {};
        const auto set = [&block] (int slot, int field, double value)
        {
            block[(size_t) splineFieldIndex (slot, field)] = value;
        };

        int slot = 0;

        for (const auto& p : shape.points)
        {
            set (slot, kFieldX, p.x);
            set (slot, kFieldY, p.y);

            if (p.type == Q || p.type == C)
            {
                set (slot, kFieldControl1X, p.c1x);
                set (slot, kFieldControl1Y, p.c1y);
            }

            if (p.type == C)
            {
                set (slot, kFieldControl2X, p.c2x);
                set (slot, kFieldControl2Y, p.c2y);
            }

            set (slot, kFieldPointType, encodeSplineInteger (toInt (p.type)));
            set (slot, kFieldControl1ModRate, kDefaultControl1ModRate);
            ++slot;
        }

        for (int empty = slot; empty < kNumSplineSlots; ++empty)
            set (empty, kFieldPointType, encodeSplineInteger (toInt (SplinePointType::NoPoint)));

        return block;
    }

    struct UnitSettings
    {
        int tempoIndex;
        int cycleMode;
        bool enabled;
        float lowerBandSplitHz, upperBandSplitHz;
    };

    juce::String buildInitPreset()
    {
        const std::array<UnitSettings, kNumEffectTypes> units { {
            { 0, kHostSynced, true, 400.0f, 4000.0f },
            { 0, kHostSynced, false, 460.101470947265625f, 4782.05126953125f },
            { 0, kNoteTriggeredOneShot, false, 400.0f, 4000.0f },
            { 4, kHostSynced, false, 400.0f, 4000.0f },
            { 5, kHostSynced, false, 386.920806884765625f, 5814.97705078125f },
            { 0, kNoteTriggeredOneShot, false, 400.0f, 4000.0f },
        } };

        // Shapes per unit and band.
        const std::array<std::vector<Shape>, kNumEffectTypes> shapes { {
            { ampShape() },
            { lateDipShape (px (551), 0.1184), earlyPeakShape(), midPeakShape() },
            { filterShape() },
            { midDipShape() },
            { earlyPeakShape(), midPeakShape(), lateDipShape (0.8125, 0.125) },
            { filterShape() },
        } };

        // The start values as the single-precision numbers the knobs store.
        std::array<double, kNumParams> params {};
        params[kParamChoiceCache] = 0.039999999105930328369;
        params[kParamMix] = 1.0;
        params[kParamKindShown] = 0.0099999997764825820923;
        params[kParamResonance] = 0.36199998855590814761;
        params[kParamDrive] = 0.096000000834465026855;
        params[kParamMakeUp] = 0.5;

        juce::XmlElement root ("Contorix");
        root.setAttribute ("data_version", 1);
        root.setAttribute ("tempoIsGlobal", 0);
        root.setAttribute ("cycleModeIsGlobal", 0);

        for (int k = 0; k < kNumEffectTypes; ++k)
        {
            const auto& unitShapes = shapes[(size_t) k];

            for (int band = 0; band < (int) unitShapes.size(); ++band)
                sparseSaveFromDoubleArrayToXmlElement (&root, kSplineBlockSize, makeBlock (unitShapes[(size_t) band]).data(),
                                                       PluginState::splineElementName (k, band));

            const auto& u = units[(size_t) k];
            PluginState::appendUnitElement (root, k, u.tempoIndex, u.cycleMode, u.enabled,
                                            u.lowerBandSplitHz, u.upperBandSplitHz);
        }

        sparseSaveFromDoubleArrayToXmlElement (&root, kNumParams, params.data(), "params");

        // One line: the line breaks go, the indentation stays.
        return PluginState::createDocumentText (root).removeCharacters ("\r\n");
    }
}

const juce::String& initPreset()
{
    static const juce::String text = buildInitPreset();
    return text;
}
