/*
 * Tests TemporalRangingPool, which pairs the two one-way results of a measurement into one two-way
 * distance. It also tests TemporalDiversityRangingFlow, which passes such pairs on to a diversity
 * pool that averages a set number of two-way distances. A first one-way result waits in the
 * temporal slots and returns NoOutput. Only the reverse direction of the same measurement, with an
 * equal interval and lower bound, completes it, and the completion empties the slot. The flow's
 * selector decides whether a RangingResult runs through the pools or comes straight back.
 */
#include "vesk/ranging/flows/temporal_diversity_ranging.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "test_support/meta_builders.hpp"
#include "vesk/ranging/blocks/diversity.hpp"
#include "vesk/ranging/blocks/temporal_ranging.hpp"

namespace vesk {
namespace {

using test_support::meta;
using test_support::transceiver;

const Transceiver a = transceiver(10, 1);
const Transceiver b = transceiver(20, 2);

// The UnwrappedDistance takes value, lower bound and interval in that order. The defaults of 50
// and 0 give both halves of a pair equal parameters, which pairing requires.
OneWayRangingResult one_way(const Meta& m, float value, float interval = 50.0f, float lower_bound = 0.0f) {
    return OneWayRangingResult{m, UnwrappedDistance{Length(value), Length(lower_bound), Length(interval)}};
}

TEST(TemporalRanging, SumOfBothDirectionsIsWrappedIntoTheInterval) {
    struct Case {
        float first, second, expected;
    };
    // With an interval of 50, a sum from -50 to 50, both ends included, is halved as it is. A sum
    // beyond that range is first moved by 100, twice the interval: 70 becomes -30 and -70 becomes
    // 30.
    const Case cases[] = {
        {10.0f, 12.0f, 11.0f},    {40.0f, 30.0f, -15.0f},  // (70 - 100) / 2
        {-40.0f, -30.0f, 15.0f},                           // (-70 + 100) / 2
        {20.0f, 30.0f, 25.0f},                             // exactly the interval: not wrapped
        {-20.0f, -30.0f, -25.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " + " << c.second);
        TemporalRangingPool pool;
        EXPECT_TRUE(pool.consume(one_way(meta(a, b), c.first)).error().is<kind::NoOutput>());
        Result<TwoWayRangingResult> out = pool.consume(one_way(meta(b, a), c.second));
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(out->distance.value, c.expected);
        EXPECT_TRUE(pool.slots.empty());
    }
}

TEST(TemporalRanging, OnlyTheReverseDirectionOfTheSameMeasurementPairs) {
    // The same direction, another measurement id (8 against the 7 that meta gives by default), and
    // another antenna of the partner.
    const Meta others[] = {meta(a, b), meta(b, a, 8), meta(transceiver(20, 3), a)};
    for (const Meta& other : others) {
        TemporalRangingPool pool;
        ASSERT_TRUE(pool.consume(one_way(meta(a, b), 1.0f)).error().is<kind::NoOutput>());
        const auto before = pool.slots;
        EXPECT_TRUE(pool.consume(one_way(other, 2.0f)).error().is<kind::NoUsableProcessor>());
        EXPECT_EQ(pool.slots, before);
    }
}

TEST(TemporalRanging, PartnerWithOtherIntervalOrLowerBoundIsRefusedAndTheWaitingResultStays) {
    TemporalRangingPool pool;
    ASSERT_TRUE(pool.consume(one_way(meta(a, b), 10.0f)).error().is<kind::NoOutput>());
    const auto before = pool.slots;
    // An interval of 60 or a lower bound of -1, against the waiting 50 and 0, gives Mismatch
    // rather than NoUsableProcessor: the directions match but the parameters differ.
    EXPECT_TRUE(pool.consume(one_way(meta(b, a), 12.0f, 60.0f)).error().is<kind::Mismatch>());
    EXPECT_TRUE(pool.consume(one_way(meta(b, a), 12.0f, 50.0f, -1.0f)).error().is<kind::Mismatch>());
    EXPECT_EQ(pool.slots, before);
    // The waiting half survived both refusals, so the proper partner still gives (10 + 12) / 2 =
    // 11.
    Result<TwoWayRangingResult> out = pool.consume(one_way(meta(b, a), 12.0f));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->distance.value, 11.0f);
}

TEST(TemporalRanging, TransceiversComeOutOrderedByIdWhicheverDirectionArrivesFirst) {
    Transceiver high = transceiver(20, 2);
    high.group_id = 5;
    high.antenna.position = Position{Length(1.0f), Length(2.0f), Length(3.0f)};
    const Transceiver low = transceiver(10, 1);
    for (bool high_first : {true, false}) {
        SCOPED_TRACE(high_first ? "high id first" : "low id first");
        TemporalRangingPool pool;
        // The high-id transceiver also gets its own group and position, so the output can be
        // checked for the whole object and not just the id.
        const Meta first = high_first ? meta(high, low) : meta(low, high);
        const Meta second = high_first ? meta(low, high) : meta(high, low);
        ASSERT_FALSE(pool.consume(one_way(first, 1.0f)).has_value());
        Result<TwoWayRangingResult> out = pool.consume(one_way(second, 1.0f));
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(out->meta.transceivers[0], low);
        EXPECT_EQ(out->meta.transceivers[1], high);  // copied whole
        EXPECT_EQ(out->meta.measurement_id, 7u);
    }
    // Equal ids (two antennas of one transceiver): the newer result's comes first.
    TemporalRangingPool pool;
    const Transceiver x1 = transceiver(5, 1);
    const Transceiver x2 = transceiver(5, 2);
    ASSERT_FALSE(pool.consume(one_way(meta(x1, x2), 1.0f)).has_value());
    Result<TwoWayRangingResult> out = pool.consume(one_way(meta(x2, x1), 1.0f));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->meta.transceivers[0], x2);
    EXPECT_EQ(out->meta.transceivers[1], x1);
}

// One two-way distance of measurement `id` through the flow: both directions.
Result<TemporalDiversityRangingOutput> two_way_through(TemporalDiversityRangingFlow& flow, float distance,
                                                       std::uint32_t id = 7) {
    // Both directions carry the same distance, so each two-way result equals that distance as long
    // as the doubled value stays within the interval of 50.
    const auto select = TdrSelect::TdrDiversityResult;
    Result<TemporalDiversityRangingOutput> first =
        flow.consume(RangingResult(one_way(meta(a, b, id), distance)), select);
    EXPECT_TRUE(first.error().is<kind::NoOutput>());
    return flow.consume(RangingResult(one_way(meta(b, a, id), distance)), select);
}

TEST(TemporalDiversityRangingFlow, DistanceCountSetsHowManyTwoWayDistancesAreAveraged) {
    struct Case {
        std::uint64_t distance_count;
        std::size_t emits_at;  // 1-based
    };
    // A count of 0 acts like 1. A count of 10 still emits at the fourth two-way distance, so
    // counts above four act as four.
    const Case cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {10, 4}};
    const float distances[] = {1.0f, 2.0f, 4.0f, 8.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "distance_count " << c.distance_count);
        TemporalDiversityRangingFlow flow(1.0e6f, 0.0f, c.distance_count);
        float sum = -0.0f;
        for (std::size_t n = 1; n <= c.emits_at; ++n) {
            sum = sum + distances[n - 1];
            Result<TemporalDiversityRangingOutput> out = two_way_through(flow, distances[n - 1]);
            if (n < c.emits_at) {
                EXPECT_TRUE(out.error().is<kind::NoOutput>());
                continue;
            }
            ASSERT_TRUE(out.has_value());
            const DiversityResult& mean = std::get<DiversityResult>(*out);
            // With a count of 4 the mean is (1 + 2 + 4 + 8) / 4 = 3.75; with a count of 2 it is (1
            // + 2) / 2 = 1.5.
            EXPECT_EQ(mean.distance, Length(sum / static_cast<float>(n)));
            EXPECT_EQ(mean.meta, meta(a, b));  // ordered by id, of the first two-way result
        }
        EXPECT_TRUE(flow.diversity.slots.empty());
        EXPECT_TRUE(flow.temporal_ranging.slots.empty());
    }
}

TEST(TemporalDiversityRangingFlow, FifthMeasurementWhileFourAreCollectingIsDropped) {
    TemporalDiversityRangingFlow flow(1.0e6f, 0.0f, 2);
    for (std::uint32_t id = 1; id <= 4; ++id)
        EXPECT_TRUE(two_way_through(flow, 1.0f, id).error().is<kind::NoOutput>());
    // Four measurements each hold a diversity slot with one distance collected. The fifth finds no
    // free slot and is refused, although its one-way pair was already combined.
    EXPECT_TRUE(two_way_through(flow, 1.0f, 5).error().is<kind::NoUsableProcessor>());
    EXPECT_EQ(flow.diversity.slots.size(), 4u);
    EXPECT_TRUE(flow.temporal_ranging.slots.empty());  // the pair was used up
    // The waiting measurements still complete.
    Result<TemporalDiversityRangingOutput> out = two_way_through(flow, 3.0f, 2);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(std::get<DiversityResult>(*out).distance, Length(2.0f));
}

TEST(TemporalDiversityRangingFlow, OneWaySelectorReturnsTheResultAndLeavesThePoolsUntouched) {
    TemporalDiversityRangingFlow flow(1.0e6f, 0.0f, 2);
    ASSERT_TRUE(two_way_through(flow, 1.0f).error().is<kind::NoOutput>());  // a diversity slot collecting
    ASSERT_TRUE(flow.consume(RangingResult(one_way(meta(a, b, 9), 1.0f)), TdrSelect::TdrDiversityResult)
                    .error()
                    .is<kind::NoOutput>());  // a waiting half
    const auto temporal = flow.temporal_ranging.slots;
    const auto diversity = flow.diversity.slots;
    // This is the reverse of the waiting half of measurement 9, so the diversity selector would
    // have paired it. The one-way selector hands it back inside a RangingResult instead.
    const OneWayRangingResult given = one_way(meta(b, a, 9), 3.0f);
    Result<TemporalDiversityRangingOutput> out =
        flow.consume(RangingResult(given), TdrSelect::TdrOneWayRangingResult);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(std::get<OneWayRangingResult>(std::get<RangingResult>(*out)), given);
    EXPECT_EQ(flow.temporal_ranging.slots, temporal);
    EXPECT_EQ(flow.diversity.slots, diversity);
}

TEST(TemporalDiversityRangingFlow, ResetEmptiesThePoolsAndKeepsTheConfiguration) {
    // Frequency step 2 MHz, -0.5 for the result finder config and a distance count of 3, so one
    // two-way result stays collecting.
    TemporalDiversityRangingFlow flow(2.0e6f, -0.5f, 3);
    ASSERT_TRUE(two_way_through(flow, 1.0f).error().is<kind::NoOutput>());
    ASSERT_FALSE(flow.consume(RangingResult(one_way(meta(a, b, 9), 1.0f)), TdrSelect::TdrDiversityResult));
    // A Step feeds the preprocessors, so all three pools hold something before the reset.
    Step step;
    step.meta = meta(a, b, 11);
    step.mode = 3;
    ASSERT_FALSE(flow.consume(step, TdrSelect::TdrDiversityResult));
    ASSERT_FALSE(flow.preprocessors.slots.empty());
    flow.reset();
    EXPECT_TRUE(flow.preprocessors.slots.empty());
    EXPECT_TRUE(flow.temporal_ranging.slots.empty());
    EXPECT_TRUE(flow.diversity.slots.empty());
    EXPECT_EQ(flow.diversity_config.distance_count, 3u);
    EXPECT_EQ(flow.preprocessors.config.frequency_step, 2.0e6f);
    EXPECT_EQ(flow.result_finder, make_result_finder_config(-0.5f, 0.0f));
}

}  // namespace
}  // namespace vesk
