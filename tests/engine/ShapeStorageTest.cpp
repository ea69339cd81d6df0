/*
 * Tests how spline shapes are written to and read from XML files, how the quick load list is
 * gathered, and what the built-in shapes contain. A shape is a flat block of kSplineBlockSize
 * doubles, of which the file holds only the entries that are not zero. Loading therefore has to
 * replace the whole block on success and must not touch it on failure, and several tests start
 * from a filled block to see both. The built-in shapes go through the same loader by an "init:"
 * name and are then checked point by point.
 */
#include "spline/InitShapes.h"
#include "spline/ShapeStorage.h"
#include "spline/SparseXml.h"
#include "spline/SplineParameterBlock.h"
#include "services/PropertyProxy.h"
#include "services/ScreenedXml.h"

#include "TemporaryHome.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace
{
    using Block = std::vector<double>;

    // Builds a block from index and value pairs and leaves the rest zero. Indices are not checked,
    // so they must lie below kSplineBlockSize.
    Block makeBlock (std::initializer_list<std::pair<int, double>> entries)
    {
        // Parentheses ask for that many zeros; braces would select the list constructor and give a
        // vector of two elements.
        Block block ((size_t) kSplineBlockSize, 0.0);

        for (const auto& [index, value] : entries)
            block[(size_t) index] = value;

        return block;
    }

    // The members depend on their order: the temporary home comes first so that the settings are
    // looked up inside it, and the shapes folder is worked out from those settings. The folder
    // itself does not exist yet, so tests that save into it create it first.
    struct ShapeStorageTest : ::testing::Test
    {
        TemporaryHome home;
        PropertyProxy properties { "Contorix" };
        juce::File shapes = ShapeStorage::getShapesFolder (properties);
    };
}

TEST_F (ShapeStorageTest, ShapesFolderLivesBesideTheSettingsFile)
{
    EXPECT_EQ (shapes.getFullPathName(), home.folder.getChildFile (".config/Contorix/shapes").getFullPathName());
    EXPECT_EQ (ShapeStorage::getShapesFolder ("/some/settings").getFullPathName(), "/some/settings/shapes");
}

TEST_F (ShapeStorageTest, ShapeFileIsJuceXmlWithCrLfAndTwoSpaceIndent)
{
    // Only the two entries that are set appear, each with its index in the tag name. 0.1 has no
    // exact double, so the text shows twenty decimals of the nearest one, more than the 17
    // significant digits needed to read back the same bits, while 1.0 is written as plain 1.
    const auto block = makeBlock ({ { 7, 0.1 }, { 31, 1.0 } });
    const juce::String expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                  "\r\n"
                                  "<Spline>\r\n"
                                  "  <spline>\r\n"
                                  "    <data_7 value=\"0.10000000000000000555\"/>\r\n"
                                  "    <data_31 value=\"1\"/>\r\n"
                                  "  </spline>\r\n"
                                  "</Spline>\r\n";
    EXPECT_EQ (ShapeStorage::createShapeFileText (block.data()), expected);

    const auto path = shapes.getChildFile ("two points.contorixshape");
    ASSERT_TRUE (ShapeStorage::createFolderIfMissing (shapes));
    ASSERT_TRUE (ShapeStorage::saveShapeToFile (path, block.data()));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (path.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), expected); // written unchanged: no doubled line ends, no byte-order mark

    // With no entry to write, the spline element stays but closes itself; the reader takes that
    // form as a block of zeros.
    const auto empty = makeBlock ({});
    EXPECT_EQ (ShapeStorage::createShapeFileText (empty.data()),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Spline>\r\n  <spline/>\r\n</Spline>\r\n");
}

TEST_F (ShapeStorageTest, SavedShapeLoadsBackAndSavingReplacesTheFile)
{
    ASSERT_TRUE (ShapeStorage::createFolderIfMissing (shapes));
    const auto path = shapes.getChildFile ("mine"); // saved exactly as named: no extension added

    const auto first = makeBlock ({ { 1, 0.25 }, { 7, 0.01 }, { 1023, 0.5 } });
    const auto second = makeBlock ({ { 2, 0.75 } });
    ASSERT_TRUE (ShapeStorage::saveShapeToFile (path, first.data()));
    ASSERT_TRUE (ShapeStorage::saveShapeToFile (path, second.data()));
    EXPECT_FALSE (shapes.getChildFile ("mine.contorixshape").exists());

    // Starts as the first shape on purpose: the file now names only entry 2, so the load has to
    // clear entries 1, 7 and 1023 for the blocks to match.
    Block loaded (first);
    ASSERT_TRUE (ShapeStorage::loadShapeFromPath (path.getFullPathName(), loaded.data()));
    EXPECT_EQ (loaded, second);

    // A path that cannot be written fails and leaves nothing behind.
    const auto unwritable = shapes.getChildFile ("missing folder/x.contorixshape");
    // Saving does not create the parent folder, which is why callers run createFolderIfMissing
    // beforehand.
    EXPECT_FALSE (ShapeStorage::saveShapeToFile (unwritable, first.data()));
    EXPECT_FALSE (unwritable.exists());
}

TEST_F (ShapeStorageTest, ReaderAcceptsAnyRootAndASplineChildInAnyCase)
{
    // Entry 3 is filled in to show that it gets cleared. Of the root's children, "other" is passed
    // over for its name, SPLINE matches despite its case, and the later spline element is ignored,
    // so only entry 2 remains.
    Block block = makeBlock ({ { 3, 0.3 } });
    ASSERT_TRUE (ShapeStorage::loadShapeFromText ("<Whatever><other><data_1 value=\"1\"/></other>"
                                                  "<SPLINE><data_2 value=\"0.5\"/></SPLINE>"
                                                  "<spline><data_4 value=\"0.5\"/></spline></Whatever>",
                                                  block.data()));
    EXPECT_EQ (block, makeBlock ({ { 2, 0.5 } }));

    // An empty spline element is a shape too: the whole block becomes zeros.
    ASSERT_TRUE (ShapeStorage::loadShapeFromText ("<Spline><spline/></Spline>", block.data()));
    EXPECT_EQ (block, makeBlock ({}));
}

TEST_F (ShapeStorageTest, FailedLoadsLeaveTheBlockUntouched)
{
    ASSERT_TRUE (ShapeStorage::createFolderIfMissing (shapes));
    // Writes a file into the shapes folder and returns its full path, as the loader turns down
    // relative ones.
    const auto write = [this] (const char* name, const juce::String& text)
    {
        const auto file = shapes.getChildFile (name);
        EXPECT_TRUE (file.replaceWithText (text));
        return file.getFullPathName();
    };

    const auto huge = shapes.getChildFile ("huge.contorixshape");
    ASSERT_TRUE (huge.create().wasOk());
    // One byte above the limit. Resizing reaches that length without building the content in
    // memory.
    std::filesystem::resize_file (huge.getFullPathName().toStdString(),
                                  (std::uintmax_t) ScreenedXml::maxShapeBytes + 1);

    // Pairs a label for the failure message with the name to load. The write calls run while the
    // list is built, so those files exist before the loop starts. The reader searches the children
    // of the root, so a root that is itself called spline does not count, and 1e999 is refused
    // because it overflows a double. In the expansion case &b; stands for ten times ten
    // characters, just 100, so the refusal cannot depend on a large result.
    std::vector<std::pair<const char*, juce::String>> names {
        { "missing file", shapes.getChildFile ("absent.contorixshape").getFullPathName() },
        { "relative path", "relative.contorixshape" },
        { "folder", shapes.getFullPathName() },
        { "not XML", write ("garbage.contorixshape", "this is not a shape") },
        { "truncated XML", write ("truncated.contorixshape", "<Spline><spline><data_1 value=\"1\"/>") },
        { "no spline child", write ("nochild.contorixshape", "<Spline><curve><data_1 value=\"1\"/></curve></Spline>") },
        { "spline as the root only", write ("root.contorixshape", "<spline><data_1 value=\"1\"/></spline>") },
        { "a value that is not a number", write ("nan.contorixshape", "<Spline><spline><data_1 value=\"nan\"/></spline></Spline>") },
        { "a value beyond the double range", write ("infinite.contorixshape", "<Spline><spline><data_1 value=\"1e999\"/></spline></Spline>") },
        { "unknown built-in", "init:nothing" },
        { "oversized file", huge.getFullPathName() },
        // What a stranger's file may hold to bring the host down when it is parsed.
        { "self-referencing entity", write ("entity.contorixshape",
              "<?xml version=\"1.0\"?>\n<!DOCTYPE Spline [<!ENTITY a \"&a;&a;\">]>\n"
              "<Spline><spline><data_1 value=\"&a;\"/></spline></Spline>") },
        { "entity expansion", write ("laughs.contorixshape",
              "<!DOCTYPE Spline [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
              "<Spline><spline><data_1 value=\"1\"/>&b;</spline></Spline>") },
        { "external entity", write ("external.contorixshape",
              "<!DOCTYPE Spline [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><Spline><spline>&x;</spline></Spline>") },
        { "processing instruction before text", write ("pi.contorixshape",
              "<Spline><spline><data_1 value=\"1\"/><?pi?>x</spline></Spline>") },
        { "200 000 nested tags", write ("deep.contorixshape",
              "<Spline><spline>" + juce::String::repeatedString ("<a>", 200000)
                  + juce::String::repeatedString ("</a>", 200000) + "</spline></Spline>") },
    };

    const auto latin1 = shapes.getChildFile ("latin1.contorixshape");
    // The byte 0xe9 is é in Latin-1, but in UTF-8 it opens a three-byte sequence that the quote
    // after it cannot continue.
    const char latin1Text[] = "<Spline><spline><data_1 value=\"1\" note=\"caf\xe9\"/></spline></Spline>";
    // Written as raw data because replaceWithText would encode the text as UTF-8. The 1 taken off
    // leaves out the terminating zero.
    ASSERT_TRUE (latin1.replaceWithData (latin1Text, sizeof (latin1Text) - 1));
    names.push_back ({ "not UTF-8", latin1.getFullPathName() });

    for (const auto& [label, name] : names)
    {
        SCOPED_TRACE (label);
        // Made anew for each name, with one entry set, so that both a cleared block and a partly
        // loaded one would show up.
        Block block = makeBlock ({ { 5, 0.5 } });
        EXPECT_FALSE (ShapeStorage::loadShapeFromPath (name, block.data()));
        EXPECT_EQ (block, makeBlock ({ { 5, 0.5 } }));
    }
}

TEST_F (ShapeStorageTest, QuickLoadListsOnlyShapeFilesDirectlyInTheFolder)
{
    // Has to be checked before the first listing, because that call creates the folder.
    ASSERT_FALSE (shapes.exists());
    EXPECT_TRUE (ShapeStorage::getQuickLoadPaths (shapes).isEmpty());
    EXPECT_TRUE (shapes.isDirectory()) << "the folder is created when missing";

    const auto block = makeBlock ({ { 1, 0.5 } });

    // Only the first two names belong in the list. The others are a hidden file, two with a
    // different ending, and one in a subfolder, which is not searched.
    for (const auto* name : { "a.contorixshape", "b.contorixshape", ".hidden.contorixshape", "notes.txt",
                              "a.contorixshape.bak", "sub/c.contorixshape" })
    {
        const auto file = shapes.getChildFile (name);
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (ShapeStorage::saveShapeToFile (file, block.data()));
    }

    // A folder may carry the shape extension too, and must not be offered as a file.
    ASSERT_TRUE (shapes.getChildFile ("folder.contorixshape").createDirectory().wasOk());

    auto paths = ShapeStorage::getQuickLoadPaths (shapes);
    // Sorted because the order in which a folder's files are found is not something to rely on.
    paths.sort (false);
    const juce::StringArray expected { shapes.getChildFile ("a.contorixshape").getFullPathName(),
                                       shapes.getChildFile ("b.contorixshape").getFullPathName() };
    EXPECT_EQ (paths, expected);
}

TEST (InitShapes, NamesDenoteBuiltInShapesByTheTextAfterTheFirstInitMarker)
{
    // The key is whatever follows the first "init:", or the whole name if there is no marker. So
    // "init:init:initshape" leaves "init:initshape", which is no key, and "INIT:initshape" fails
    // because the marker is case-sensitive and the full name is not a key either.
    const std::vector<std::pair<const char*, bool>> cases {
        { "init:initshape", true },
        { "initshape", true },
        { "/home/someone/preview init:initshape", true },
        { "init:sine", true },
        { "init:", false },
        { "init:nothing", false },
        { "nothing", false },
        { "init:init:initshape", false },
        { "INIT:initshape", false },
        { "", false },
    };

    for (const auto& [name, builtIn] : cases)
    {
        EXPECT_EQ (hasInitShape (name), builtIn) << name;
        // An unknown name gives an empty text, so the two functions must agree on every case.
        EXPECT_EQ (getInitShape (name).isNotEmpty(), builtIn) << name;
    }

    EXPECT_EQ (getInitShape ("x init:sine"), initShapesMap().at ("sine"));
}

namespace
{
    /** Decodes a built-in shape through the shape file reader and the render records. */
    struct DecodedShape
    {
        // Uses EXPECT because ASSERT returns from the function, which does not compile in a
        // constructor. After a failed load the block stays zero and the test runs on with it.
        explicit DecodedShape (const char* key)
        {
            EXPECT_TRUE (ShapeStorage::loadShapeFromPath (juce::String ("init:") + key, block.data())) << key;
            updateOsc4DataFromParams (records, block.data());
        }

        // Reads the stored value from the block, whereas point types are read from the records
        // decoded out of it.
        double at (int slot, int field) const { return block[(size_t) splineFieldIndex (slot, field)]; }

        Block block = Block ((size_t) kSplineBlockSize, 0.0);
        Osc4Data records[kNumSplineSlots];
    };
}

TEST (InitShapes, NineShapesInOrderEachAWellFormedSpline)
{
    ASSERT_EQ (initShapes.size(), 9u);
    EXPECT_STREQ (initShapes.front(), "initshape");
    EXPECT_STREQ (initShapes.back(), "filtershape_4");
    EXPECT_EQ (initShapesMap().size(), initShapes.size());

    for (const auto* key : initShapes)
    {
        SCOPED_TRACE (key);
        const auto& text = initShapesMap().at (key);
        // Goes through the public loader, so the stored text has to pass the same parsing as a
        // file from disk.
        DecodedShape shape (key);

        // Stored exactly as the shape file writer writes the same block.
        EXPECT_EQ (text, ShapeStorage::createShapeFileText (shape.block.data()));

        EXPECT_EQ (shape.records[0].type, toInt (SplinePointType::Start));
        EXPECT_EQ (shape.at (0, kFieldX), 0.0);

        // Looks for the last point, the first slot whose x reaches 1. For "initshape" that is slot
        // 1 already, and the loop body never runs.
        int end = 1;

        while (end < kNumSplineSlots && shape.at (end, kFieldX) < 1.0)
        {
            // Equal x values are allowed, as two points above each other form a vertical jump.
            EXPECT_GE (shape.at (end, kFieldX), shape.at (end - 1, kFieldX));
            ++end;
        }

        // Stops the test if no slot reached 1, since end would then lie one past the last slot and
        // the next read would be out of range.
        ASSERT_LT (end, kNumSplineSlots);
        EXPECT_EQ (shape.at (end, kFieldX), 1.0);

        for (int slot = 0; slot < kNumSplineSlots; ++slot)
        {
            const auto type = shape.records[slot].type;

            // The start slot has a type of its own, checked above, and its mod rate is checked
            // after the loop.
            if (slot == 0)
                continue;

            if (slot <= end)
                EXPECT_TRUE (type >= 1 && type <= 3) << "slot " << slot;
            else
                EXPECT_EQ (type, toInt (SplinePointType::NoPoint)) << "slot " << slot;

            // Slots up to the last point store the default rate, and the unused ones stay zero so
            // that the writer leaves them out.
            EXPECT_EQ (shape.at (slot, kFieldControl1ModRate), slot <= end ? kDefaultControl1ModRate : 0.0);
        }

        EXPECT_EQ (shape.at (0, kFieldControl1ModRate), kDefaultControl1ModRate);

        // Covers the whole block, including fields not looked at above. A NaN would fail too, as
        // both comparisons are false for it.
        for (int i = 0; i < kSplineBlockSize; ++i)
            EXPECT_TRUE (shape.block[(size_t) i] >= 0.0 && shape.block[(size_t) i] <= 1.0) << "index " << i;
    }

    EXPECT_TRUE (initShapesMap().at ("initshape").contains ("<data_16 value=\"0.49751243781094534047\"/>"));
}

TEST (InitShapes, PointsMatchTheirTables)
{
    {
        // A single straight line: slot 1 is the end point and slot 2 is already empty.
        const DecodedShape s ("initshape");
        EXPECT_EQ (s.records[1].type, toInt (SplinePointType::Linear));
        EXPECT_EQ (s.at (1, kFieldX), 1.0);
        EXPECT_EQ (s.at (1, kFieldY), 0.0);
        EXPECT_EQ (s.records[2].type, toInt (SplinePointType::NoPoint));
    }
    {
        // Coordinates are given as fractions, x over 680 and y over 350. Exact comparison works
        // because the division here yields the same double that the stored digits read back to;
        // 364 / 680, for instance, is about 0.535.
        const DecodedShape s ("sidechain_long");
        EXPECT_EQ (s.at (0, kFieldY), 325.0 / 350.0);
        EXPECT_EQ (s.records[3].type, toInt (SplinePointType::Cubic));
        EXPECT_EQ (s.at (3, kFieldX), 364.0 / 680.0);
        EXPECT_EQ (s.at (3, kFieldY), 11.0 / 350.0);
        EXPECT_EQ (s.at (3, kFieldControl1X), 298.0 / 680.0);
        EXPECT_EQ (s.at (3, kFieldControl1Y), 250.0 / 350.0);
        EXPECT_EQ (s.at (3, kFieldControl2X), 308.0 / 680.0);
        EXPECT_EQ (s.at (3, kFieldControl2Y), 21.0 / 350.0);
        EXPECT_EQ (s.records[5].type, toInt (SplinePointType::Quadratic));
        EXPECT_EQ (s.at (5, kFieldControl1X), 679.0 / 680.0);
        EXPECT_EQ (s.at (5, kFieldControl2X), 0.0); // a quadratic point has no second control
        EXPECT_EQ (s.records[6].type, toInt (SplinePointType::NoPoint));
    }
    {
        // One cycle from two cubic pieces that meet at the peak (0.5, 1). The control x values
        // mirror each other around the middle: 1 - 7/32 is 25/32 and 1 - 9/32 is 23/32.
        const DecodedShape s ("sine");
        EXPECT_EQ (s.records[1].type, toInt (SplinePointType::Cubic));
        EXPECT_EQ (s.at (1, kFieldX), 0.5);
        EXPECT_EQ (s.at (1, kFieldY), 1.0);
        EXPECT_EQ (s.at (1, kFieldControl1X), 7.0 / 32.0);
        EXPECT_EQ (s.at (1, kFieldControl2X), 9.0 / 32.0);
        EXPECT_EQ (s.at (1, kFieldControl2Y), 1.0);
        EXPECT_EQ (s.at (2, kFieldControl1X), 23.0 / 32.0);
        EXPECT_EQ (s.at (2, kFieldControl1Y), 1.0);
        EXPECT_EQ (s.at (2, kFieldControl2X), 25.0 / 32.0);
        EXPECT_EQ (s.at (2, kFieldY), 0.0);
    }
    {
        // Linear pieces at slots 1 and 3 enclose a curved one, so this also shows that control
        // fields are filled for the slots that use them and zero for a linear point.
        const DecodedShape s ("filtershape_2");
        EXPECT_EQ (s.records[1].type, toInt (SplinePointType::Linear));
        EXPECT_EQ (s.at (1, kFieldX), 1.0 / 680.0);
        EXPECT_EQ (s.at (1, kFieldY), 99.0 / 350.0);
        EXPECT_EQ (s.at (1, kFieldControl1X), 0.0); // a linear point has no controls
        EXPECT_EQ (s.at (2, kFieldControl1X), 14.0 / 680.0);
        EXPECT_EQ (s.at (2, kFieldControl2Y), 334.0 / 350.0);
        EXPECT_EQ (s.records[3].type, toInt (SplinePointType::Linear));
        EXPECT_EQ (s.at (3, kFieldY), 338.0 / 350.0);
    }
    {
        const DecodedShape s ("filtershape_3");
        EXPECT_EQ (s.at (2, kFieldX), 404.0 / 680.0);
        EXPECT_EQ (s.at (2, kFieldY), 307.0 / 350.0);
        // The first empty slot, so the shape ends with the point in slot 3.
        EXPECT_EQ (s.records[4].type, toInt (SplinePointType::NoPoint));
    }
}
