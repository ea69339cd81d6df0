#include "FilterReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
    const std::map<std::string, std::vector<float>>& storedRenders()
    {
        static const auto renders = FilterReference::read (juce::File (CONTORIX_TEST_DATA_DIR "/filter-reference.bin.gz"));
        return renders;
    }

    class FilterReferenceRender : public ::testing::TestWithParam<FilterReference::Case> {};

    std::string caseName (const ::testing::TestParamInfo<FilterReference::Case>& info)
    {
        auto name = info.param.name;
        std::replace (name.begin(), name.end(), '-', '_');
        return name;
    }
}

TEST_P (FilterReferenceRender, MatchesTheStoredRenderWithinOneMillionth)
{
    // The stored renders come from the filters as they were before the channels were processed
    // together; the same case must give the same samples to within 1e-6, non-numbers where they
    // had them (the burst in the left channel) and nowhere else.
    const auto& c = GetParam();
    const auto stored = storedRenders().find (c.name);
    ASSERT_NE (stored, storedRenders().end()) << "no stored render; make it with contorix_make_filter_reference";

    const auto& expected = stored->second;
    const auto actual = FilterReference::render (c);
    ASSERT_EQ (actual.size(), expected.size());

    // The stored render is sound, not silence or non-numbers throughout.
    double energy = 0.0;
    int finite = 0;

    for (const float x : expected)
        if (std::isfinite (x))
        {
            energy += (double) x * (double) x;
            ++finite;
        }

    ASSERT_GT (finite, (int) expected.size() * 9 / 10);
    ASSERT_GT (std::sqrt (energy / finite), 0.01);

    for (size_t i = 0; i < actual.size(); ++i)
    {
        const auto channel = i / FilterReference::kFrames;
        const auto frame = i % FilterReference::kFrames;

        if (std::isnan (expected[i]))
            ASSERT_TRUE (std::isnan (actual[i])) << "channel " << channel << ", frame " << frame;
        else if (std::isinf (expected[i]))
            ASSERT_EQ (actual[i], expected[i]) << "channel " << channel << ", frame " << frame;
        else
            ASSERT_NEAR (actual[i], expected[i], 1.0e-6) << "channel " << channel << ", frame " << frame;
    }
}

INSTANTIATE_TEST_SUITE_P (Filters, FilterReferenceRender, ::testing::ValuesIn (FilterReference::cases()), caseName);
