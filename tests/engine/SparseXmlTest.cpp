/*
 * Checks how an array of doubles is stored as XML with one child per non-zero number, and how it
 * is read back. The index travels in the child's tag name after the last underscore, and the
 * number in its value attribute. Writing is tested by its exact text and by bit-exact round trips;
 * reading is tested with hand-written children, many of them malformed. Target arrays start with
 * non-zero values where a test has to show that a successful read replaces the whole block.
 */
#include "spline/SparseXml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace
{
    constexpr int blockSize = 1024;

    std::unique_ptr<juce::XmlElement> writeSparse (const std::vector<double>& values)
    {
        // The written element hangs below a parent that owns it, so the returned pointer keeps
        // both alive.
        auto parent = std::make_unique<juce::XmlElement> ("parent");
        sparseSaveFromDoubleArrayToXmlElement (parent.get(), (int) values.size(), values.data(), "spline");
        return parent;
    }

    /** Bit-exact comparison, so that -0.0 and 0.0 or two NaNs are told apart. */
    bool sameBits (double a, double b)
    {
        return std::memcmp (&a, &b, sizeof (double)) == 0;
    }
}

TEST (SparseXml, WritesOnlyNonZeroNumbersInIndexOrderWithTwentyDigits)
{
    std::vector<double> values (blockSize, 0.0);
    // Filled out of index order, so the order of the children has to come from the index. The NaN
    // at 500 must leave no child at all.
    values[7] = 0.1;
    values[0] = 1.0;
    values[31] = 0.375;
    values[16] = 1.0 / 2.01;
    values[500] = std::numeric_limits<double>::quiet_NaN();
    values[1023] = 1.0e-5;

    const auto parent = writeSparse (values);
    ASSERT_EQ (parent->getNumChildElements(), 1);
    const auto* element = parent->getFirstChildElement();
    EXPECT_EQ (element->getTagName(), "spline");

    // Twenty significant digits show the stored double and not the decimal that was typed, so 0.1
    // appears with its error of about 5.55e-18. Trailing zeros are dropped, as in 1 and 0.375, and
    // 1.0e-5 takes the exponent form.
    const std::vector<std::pair<juce::String, juce::String>> expected {
        { "data_0", "1" },
        { "data_7", "0.10000000000000000555" },
        { "data_16", "0.49751243781094534047" },
        { "data_31", "0.375" },
        { "data_1023", "1.0000000000000000818e-05" },
    };

    ASSERT_EQ (element->getNumChildElements(), (int) expected.size());

    for (int i = 0; i < (int) expected.size(); ++i)
    {
        const auto* child = element->getChildElement (i);
        EXPECT_EQ (child->getTagName(), expected[(size_t) i].first);
        EXPECT_EQ (child->getNumAttributes(), 1);
        EXPECT_EQ (child->getStringAttribute ("value"), expected[(size_t) i].second);
    }

    // Starts at 0.5, so a zero at index 500 proves that the reader cleared the entry.
    std::vector<double> readBack (blockSize, 0.5);
    ASSERT_TRUE (sparseSaveToDoubleArrayFromXmlElement (element, readBack.data(), blockSize));
    EXPECT_EQ (readBack[7], 0.1);
    EXPECT_EQ (readBack[16], 1.0 / 2.01);
    EXPECT_EQ (readBack[500], 0.0); // the NaN was left out
}

TEST (SparseXml, RoundTripIsBitExact)
{
    std::vector<double> values (blockSize, 0.0);
    juce::Random random (42);

    // Random values fill the multiples of 3. The extreme values set next use indices 1, 2, 4, 5
    // and 8, so neither group overwrites the other.
    for (int i = 0; i < blockSize; i += 3)
        values[(size_t) i] = random.nextDouble();

    values[1] = std::numeric_limits<double>::denorm_min();
    values[2] = std::numeric_limits<double>::max();
    values[4] = -std::numeric_limits<double>::min();
    values[5] = 1.0e20;
    values[8] = 0.0001;

    const auto parent = writeSparse (values);
    std::vector<double> readBack (blockSize, 0.0);
    ASSERT_TRUE (sparseSaveToDoubleArrayFromXmlElement (parent->getFirstChildElement(), readBack.data(), blockSize));

    for (int i = 0; i < blockSize; ++i)
        EXPECT_TRUE (sameBits (readBack[(size_t) i], values[(size_t) i])) << "index " << i;

    // Also through the document text, as a shape file or a saved state carries it.
    const auto reparsed = juce::parseXML (parent->toString());
    ASSERT_NE (reparsed, nullptr);
    std::vector<double> fromText (blockSize, 0.0);
    ASSERT_TRUE (sparseSaveToDoubleArrayFromXmlElement (reparsed->getFirstChildElement(), fromText.data(), blockSize));
    EXPECT_EQ (fromText, values);
}

TEST (SparseXml, AllZerosGiveNoChildrenAndReadBackAsZeros)
{
    const std::vector<double> zeros (blockSize, 0.0);
    const auto parent = writeSparse (zeros);
    // An all-zero array still writes its element, only without children, and reading that element
    // succeeds and clears the 0.7 everywhere.
    ASSERT_NE (parent->getFirstChildElement(), nullptr);
    EXPECT_EQ (parent->getFirstChildElement()->getNumChildElements(), 0);

    std::vector<double> readBack (blockSize, 0.7);
    ASSERT_TRUE (sparseSaveToDoubleArrayFromXmlElement (parent->getFirstChildElement(), readBack.data(), blockSize));
    EXPECT_EQ (readBack, zeros);
}

TEST (SparseXml, NullArgumentsChangeNothing)
{
    juce::XmlElement parent ("parent");
    sparseSaveFromDoubleArrayToXmlElement (&parent, blockSize, nullptr, "spline");
    EXPECT_EQ (parent.getNumChildElements(), 0);

    std::vector<double> block (blockSize, 0.25);
    // A missing element is reported as false and, unlike an empty one, leaves the block as it was.
    EXPECT_FALSE (sparseSaveToDoubleArrayFromXmlElement (nullptr, block.data(), blockSize));
    EXPECT_EQ (block, std::vector<double> (blockSize, 0.25));
}

namespace
{
    struct ReaderCase
    {
        const char* label;
        const char* children;                          // the inside of the <spline> element
        std::vector<std::pair<int, double>> expected; // non-zero entries after reading
    };

    std::ostream& operator<< (std::ostream& out, const ReaderCase& c) { return out << c.label; }

    struct SparseXmlReader : ::testing::TestWithParam<ReaderCase> {};
}

TEST_P (SparseXmlReader, ReadsWholeBlocksAndIgnoresChildrenItCannotPlace)
{
    const auto& c = GetParam();
    const auto element = juce::parseXML (juce::String ("<spline>") + c.children + "</spline>");
    ASSERT_NE (element, nullptr) << "test input does not parse";

    // Whatever the block held before is replaced as a whole.
    std::vector<double> block (blockSize, 0.9);
    ASSERT_TRUE (sparseSaveToDoubleArrayFromXmlElement (element.get(), block.data(), blockSize));

    // Entries the case does not name must come out as zero, not as the 0.9 the block held before.
    std::vector<double> expected (blockSize, 0.0);

    for (const auto& [index, value] : c.expected)
        expected[(size_t) index] = value;

    EXPECT_EQ (block, expected);
}

// 4294967301 is 2^32 + 5, so an index cut to 32 bits would land on entry 5. An absent value
// attribute writes zero, while an empty or unreadable one is skipped and keeps the earlier 0.5.
// Test names use the row number because GoogleTest names cannot hold the spaces in the labels.
INSTANTIATE_TEST_SUITE_P (
    Cases,
    SparseXmlReader,
    ::testing::Values (
        ReaderCase { "any word before the underscore", "<anything_5 value=\"0.25\"/>", { { 5, 0.25 } } },
        ReaderCase { "only the part after the last underscore counts", "<a_b_9 value=\"0.5\"/>", { { 9, 0.5 } } },
        ReaderCase { "leading zeros", "<data_0009 value=\"0.5\"/>", { { 9, 0.5 } } },
        ReaderCase { "digits at the start of the suffix", "<data_12abc value=\"0.5\"/>", { { 12, 0.5 } } },
        ReaderCase { "last index", "<data_1023 value=\"1\"/>", { { 1023, 1.0 } } },
        ReaderCase { "index past the end", "<data_1024 value=\"1\"/><data_2000 value=\"1\"/>", {} },
        ReaderCase { "no number after the underscore", "<data_ value=\"1\"/><data_x7 value=\"1\"/>", {} },
        ReaderCase { "no underscore", "<data value=\"1\"/>", {} },
        ReaderCase { "negative index", "<data_-3 value=\"1\"/>", {} },
        ReaderCase { "index beyond the integer range", "<data_99999999999999999999999 value=\"1\"/>", {} },
        ReaderCase { "index that wraps to a small one in 32 bits", "<data_4294967301 value=\"1\"/>", {} },
        ReaderCase { "later child wins", "<data_7 value=\"0.5\"/><data_7 value=\"0.75\"/>", { { 7, 0.75 } } },
        ReaderCase { "missing value sets the entry to zero", "<data_7 value=\"0.5\"/><data_7/>", {} },
        ReaderCase { "values that are not finite numbers are ignored",
                     "<data_3 value=\"0.5\"/><data_3 value=\"abc\"/><data_3 value=\"\"/><data_3 value=\"nan\"/>"
                     "<data_3 value=\"inf\"/><data_3 value=\"1e999\"/><data_3 value=\"0.5x\"/>",
                     { { 3, 0.5 } } },
        ReaderCase { "numbers outside [0, 1] are kept as read", "<data_2 value=\"-2.5e3\"/>", { { 2, -2500.0 } } },
        ReaderCase { "text and grandchildren are ignored", "some text<data_4 value=\"0.125\"><data_5 value=\"1\"/></data_4>",
                     { { 4, 0.125 } } }),
    [] (const ::testing::TestParamInfo<ReaderCase>& row) { return "Case" + std::to_string (row.index); });

TEST (SparseXml, HugeDocumentReadsWithLaterChildrenWinning)
{
    constexpr int numChildren = 200000;
    juce::XmlElement element ("spline");

    // Prepending from the last child backwards leaves the children in ascending order. Appending
    // would walk JUCE's singly linked list each time, which is slow for 200000 children. The
    // element takes ownership of each new child.
    for (int i = numChildren - 1; i >= 0; --i)
    {
        auto* child = new juce::XmlElement ("data_" + juce::String (i % 1500)); // a third out of range
        child->setAttribute ("value", juce::String (i));
        element.prependChildElement (child);
    }

    std::vector<double> block (blockSize, 0.0);
    ASSERT_TRUE (sparseSaveToDoubleArrayFromXmlElement (&element, block.data(), blockSize));

    // Integer division finds the largest i below 200000 with the given remainder by 1500. For
    // index 0 that is 133 * 1500 = 199500, for 1023 it is 132 * 1500 + 1023 = 199023.
    const auto lastWith = [] (int index) { return (double) ((numChildren - 1 - index) / 1500 * 1500 + index); };
    EXPECT_EQ (block[0], lastWith (0));
    EXPECT_EQ (block[1023], lastWith (1023));
}
