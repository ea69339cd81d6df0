/*
 * Turns the tables of built-in shapes into shape file texts and looks them up by name. Each table
 * row is scaled to the unit square by makeBlock and written into a zeroed spline block, which
 * ShapeStorage::createShapeFileText turns into XML. The texts are built together on the first
 * lookup and kept in one constant map. The lookup functions reduce a name to its key before they
 * search that map, and ShapeStorage::loadShapeFromPath asks them before it tries a file.
 */
#include "InitShapes.h"

#include "spline/ShapeStorage.h"
#include "spline/SplineParameterBlock.h"

#include <vector>

namespace
{
    /** One point of a built-in shape, in the units of its table. Controls are used only where the
        point's type uses them. */
    struct TablePoint
    {
        SplinePointType type;
        double x, y;
        // The zero defaults let rows for start and linear points stop after y, and rows for
        // quadratic points stop after the first control.
        double c1x = 0.0, c1y = 0.0;
        double c2x = 0.0, c2y = 0.0;
    };

    /** A built-in shape: points from the start point to the end point, in units of width and height
        measured from the top left. */
    struct ShapeTable
    {
        // Must match an entry of initShapes in the header: that array lists what is offered, while
        // lookups search the map built from these keys.
        const char* key;
        double width, height;
        std::vector<TablePoint> points;
    };

    constexpr auto S = SplinePointType::Start;
    constexpr auto L = SplinePointType::Linear;
    constexpr auto Q = SplinePointType::Quadratic;
    constexpr auto C = SplinePointType::Cubic;

    std::vector<ShapeTable> makeShapeTables()
    {
        // A row reads type, x, y, control 1, control 2. In each table the first x is 0, the last x
        // equals the width and both ends have the same y, because SplineEdits::readBlock would
        // otherwise replace the end's height with the start's.
        return {
            { "initshape", 680.0, 350.0,
              { { S, 0, 0 }, { L, 680, 0 } } },
            { "sidechain_long", 680.0, 350.0,
              { { S, 0, 325 },
                { Q, 30, 350, 8, 350 },
                { Q, 242, 288, 153, 349 },
                { C, 364, 11, 298, 250, 308, 21 },
                { Q, 663, 0, 436, 0 },
                { Q, 680, 325, 679, 7 } } },
            { "sidechain_medium", 680.0, 350.0,
              { { S, 0, 239 },
                { Q, 30, 350, 8, 350 },
                { C, 217, 32, 126, 350, 127, 61 },
                { Q, 668, 1, 275, 11 },
                { Q, 680, 239, 679, 7 } } },
            { "sidechain_short", 680.0, 350.0,
              { { S, 0, 303 },
                { Q, 30, 350, 8, 350 },
                { C, 163, 20, 66, 350, 67, 32 },
                { Q, 668, 1, 266, 9 },
                { Q, 680, 303, 679, 7 } } },
            // In 32nds of the width: exact binary fractions.
            { "sine", 32.0, 1.0,
              { { S, 0, 0 },
                { C, 16, 1, 7, 0, 9, 1 },
                { C, 32, 0, 23, 1, 25, 0 } } },
            { "filtershape_1", 680.0, 350.0,
              { { S, 0, 338 },
                { L, 21, 281 },
                { Q, 166, 318, 49, 318 },
                { L, 680, 338 } } },
            { "filtershape_2", 680.0, 350.0,
              { { S, 0, 338 },
                { L, 1, 99 },
                { C, 375, 342, 14, 338, 141, 334 },
                { L, 680, 338 } } },
            { "filtershape_3", 680.0, 350.0,
              { { S, 0, 324 },
                { L, 69, 247 },
                { L, 404, 307 },
                { L, 680, 324 } } },
            { "filtershape_4", 680.0, 350.0,
              { { S, 0, 279 },
                { L, 14, 28 },
                { C, 374, 283, 15, 279, 140, 275 },
                { L, 680, 279 } } },
        };
    }

    /** Writes a shape into a block as the editor would: every used slot carries its type, its
        coordinates, the controls its type uses and the default control 1 rate; the slots after the
        end point are empty. */
    std::vector<double> makeBlock (const ShapeTable& shape)
    {
        // Fields that are not set below stay 0, and the sparse XML form leaves zeros out, so the
        // texts stay short.
        std::vector<double> block ((size_t) kSplineBlockSize, 0.0);
        const auto set = [&block] (int slot, int field, double value)
        {
            block[(size_t) splineFieldIndex (slot, field)] = value;
        };

        int slot = 0;

        for (const auto& p : shape.points)
        {
            // In "sidechain_long" the second point (30, 350) becomes x = 30 / 680 = 0.0441 and y =
            // 350 / 350 = 1.
            set (slot, kFieldX, p.x / shape.width);
            set (slot, kFieldY, p.y / shape.height);

            if (p.type == Q || p.type == C)
            {
                set (slot, kFieldControl1X, p.c1x / shape.width);
                set (slot, kFieldControl1Y, p.c1y / shape.height);
            }

            if (p.type == C)
            {
                set (slot, kFieldControl2X, p.c2x / shape.width);
                set (slot, kFieldControl2Y, p.c2y / shape.height);
            }

            set (slot, kFieldPointType, encodeSplineInteger (toInt (p.type)));
            // SplineEdits puts the same default in place of a zero rate when it writes a slot, so
            // blocks from both sources agree here.
            set (slot, kFieldControl1ModRate, kDefaultControl1ModRate);
            ++slot;
        }

        // Continues with the slot counter of the loop above, so the first slot after the end point
        // is the first one marked empty.
        for (; slot < kNumSplineSlots; ++slot)
            set (slot, kFieldPointType, encodeSplineInteger (toInt (SplinePointType::NoPoint)));

        return block;
    }

    std::map<juce::String, juce::String> buildInitShapesMap()
    {
        std::map<juce::String, juce::String> map;

        for (const auto& shape : makeShapeTables())
            map[shape.key] = ShapeStorage::createShapeFileText (makeBlock (shape).data());

        return map;
    }
}

const std::map<juce::String, juce::String>& initShapesMap()
{
    // A function-local static is initialised once even when several threads call at the same time,
    // and the reference handed out stays valid until the program ends.
    static const auto map = buildInitShapesMap();
    return map;
}

juce::String getInitShapeKey (const juce::String& name)
{
    static const juce::String marker ("init:");
    // "init:sine" and "preview init:sine" both give "sine"; a plain "sine" has no marker and is
    // returned whole.
    const auto at = name.indexOf (marker);
    return at < 0 ? name : name.substring (at + marker.length());
}

bool hasInitShape (const juce::String& name)
{
    const auto& map = initShapesMap();
    return map.find (getInitShapeKey (name)) != map.end();
}

juce::String getInitShape (const juce::String& name)
{
    const auto& map = initShapesMap();
    const auto it = map.find (getInitShapeKey (name));
    return it != map.end() ? it->second : juce::String();
}
