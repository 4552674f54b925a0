// The split planner on plain sizes: both methods, the efficiency figure, and the one-pass
// smart plan against the attempt-by-attempt loop it replaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "tools/cut/split_planner.h"

namespace {

using sizes = std::vector<std::uint64_t>;

// Best-fit decreasing tried with one room more at a time, from the least count that could
// hold the sizes: every room searched for every entry, ties to the lowest room, equal
// sizes in archive order.
split_plan smart_by_attempts(const sizes& entry_space, std::uint64_t split_limit, std::uint64_t reserve)
{
    // Indices are sorted, not sizes, because archive_of is filled by the entry's place in the
    // input.
    std::vector<std::size_t> order(entry_space.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return entry_space[a] > entry_space[b]; });
    const std::uint64_t total = std::accumulate(entry_space.begin(), entry_space.end(), std::uint64_t{0});
    // Starts at the total divided by the limit, rounded up: 1300 in 500 gives (1300 + 499) / 500 =
    // 3. The loop has no upper bound and relies on no entry being larger than split_limit; then
    // one room per entry besides room 0 is enough at the latest.
    for (std::uint64_t count = (total + split_limit - 1) / split_limit;; ++count) {
        std::vector<std::uint64_t> rooms(count, split_limit);
        // With no entries the count starts at 0 and there is no first room to shrink.
        if (count > 0) {
            // The sizes are unsigned, so a reserve above the limit would wrap to a huge room if it
            // were subtracted.
            rooms[0] = reserve >= split_limit ? 0 : split_limit - reserve;
        }
        split_plan plan;
        plan.archive_count = count;
        plan.archive_of.assign(entry_space.size(), 0);
        bool placed_all = true;
        for (const std::size_t k : order) {
            // One more than any room can have, so that an untouched room of the full limit is
            // still accepted.
            std::uint64_t best = split_limit + 1;
            // count is no valid room index and stands for "none found".
            std::uint64_t best_room = count;
            for (std::uint64_t r = 0; r < count; ++r) {
                // The strict comparison keeps the lowest of several equally tight rooms.
                if (rooms[r] >= entry_space[k] && rooms[r] < best) {
                    best = rooms[r];
                    best_room = r;
                }
            }
            if (best_room == count) {
                // One entry without a room spoils the whole attempt; the next one starts over with
                // fresh rooms.
                placed_all = false;
                break;
            }
            rooms[best_room] -= entry_space[k];
            plan.archive_of[k] = best_room;
        }
        if (placed_all) {
            return plan;
        }
    }
}

TEST(SplitPlanner, WorkedExampleSequentialFiveSmartFour)
{
    const sizes entry_space = {200, 350, 200, 350, 200};

    // Each neighbouring pair adds up to 200 + 350 = 550, over 500, so every entry opens an archive
    // of its own.
    const split_plan sequential = plan_sequential(entry_space, 500, 0);
    EXPECT_EQ(sequential.archive_count, 5u);
    EXPECT_EQ(sequential.archive_of, (std::vector<std::uint64_t>{0, 1, 2, 3, 4}));

    // 350, 350, then two 200s together, and the last 200 alone; none beside a 350.
    const split_plan smart = plan_smart(entry_space, 500, 0);
    // Three archives would hold the total of 1300 but not these sizes: the two 350s leave 150
    // each, two 200s leave 100 in the third, and the last 200 fits nowhere.
    EXPECT_EQ(smart.archive_count, 4u);
    EXPECT_EQ(smart.archive_of, (std::vector<std::uint64_t>{2, 0, 2, 1, 3}));

    // 1300 needs at least 3 archives of 500, so 4 give 3 / 4 = 75 percent and 5 give 60.
    EXPECT_EQ(split_efficiency(1300, 500, 4), 75u);
    EXPECT_EQ(split_efficiency(1300, 500, 5), 60u);
}

TEST(SplitPlanner, EfficiencyIsTheLeastCountAgainstTheCountRoundedHalfUp)
{
    struct efficiency_case {
        std::uint64_t total_space, split_limit, archive_count, expected;
    };
    // The rounding shows in the last two rows: 2 of 3 is 66.7 and gives 67, 1 of 8 is 12.5 and
    // gives 13.
    const efficiency_case cases[] = {
        {900, 400, 3, 100}, {900, 400, 4, 75}, {1, 400, 1, 100},
        {400, 400, 1, 100}, {401, 400, 3, 67}, {100, 400, 8, 13},
    };
    for (const efficiency_case& c : cases) {
        EXPECT_EQ(split_efficiency(c.total_space, c.split_limit, c.archive_count), c.expected)
            << c.total_space << " in " << c.archive_count << " of " << c.split_limit;
    }
}

TEST(SplitPlanner, SequentialFillsEachArchiveUpToTheLimit)
{
    struct sequential_case {
        const char* name;
        sizes entry_space;
        std::uint64_t split_limit, reserve;
        std::vector<std::uint64_t> archive_of;
    };
    // Sequential planning never goes back. In the row with reserve 250, the first 300 skips
    // archive 0 and leaves 200 in archive 1, the second opens archive 2, and the 200 joins it
    // there although archive 1 could hold it too.
    const sequential_case cases[] = {
        {"one entry", {77}, 500, 0, {0}},
        {"exact fit, one more byte opens the next", {250, 250, 1}, 500, 0, {0, 0, 1}},
        {"an entry of the full limit in a later archive", {100, 500, 500}, 500, 0, {0, 1, 2}},
        {"the reserve shrinks only the first archive", {300, 300, 200}, 500, 250, {1, 2, 2}},
        {"an entry just fits what the reserve leaves", {250, 250}, 500, 250, {0, 1}},
        {"a reserve as large as the limit leaves no room", {1, 1}, 500, 500, {1, 1}},
        {"a reserve beyond the limit does not wrap", {1, 1}, 500, 900, {1, 1}},
    };
    for (const sequential_case& c : cases) {
        const split_plan plan = plan_sequential(c.entry_space, c.split_limit, c.reserve);
        EXPECT_EQ(plan.archive_of, c.archive_of) << c.name;
        // Archive numbers never fall along the entries, so the last entry is in the last archive.
        // An archive 0 left empty by the reserve counts as well.
        EXPECT_EQ(plan.archive_count, c.archive_of.back() + 1) << c.name;
    }
}

TEST(SplitPlanner, SmartKeepsTheFirstArchiveEmptyWhenTheReserveTakesIt)
{
    // Archive 0 has no room, 300 and 200 fill archive 1 exactly, and the 100 needs a third.
    const split_plan plan = plan_smart({300, 200, 100}, 500, 500);
    EXPECT_EQ(plan.archive_count, 3u);  // the least count, 2, has no room in archive 0
    EXPECT_EQ(plan.archive_of, (std::vector<std::uint64_t>{1, 1, 2}));
    // A reserve beyond the limit gives 0, not a wrapped difference.
    EXPECT_EQ(first_archive_room(500, 800), 0u);
    EXPECT_EQ(first_archive_room(500, 499), 1u);
}

TEST(SplitPlanner, SmartTakesEqualSizesInArchiveOrder)
{
    // The first 300 goes to archive 0 as the lower of two equal rooms. That leaves 300 there, a
    // tighter fit than the untouched 600, so the second 300 follows it.
    const split_plan plan = plan_smart({300, 300, 300, 300}, 600, 0);
    EXPECT_EQ(plan.archive_count, 2u);
    EXPECT_EQ(plan.archive_of, (std::vector<std::uint64_t>{0, 0, 1, 1}));
    // Negative means that the first argument is sorted earlier, here the larger size.
    EXPECT_LT(compare_space_descending(2, 1), 0);
    EXPECT_GT(compare_space_descending(1, 2), 0);
    EXPECT_EQ(compare_space_descending(5, 5), 0);
}

TEST(SplitPlanner, OnePassSmartPlanEqualsTheAttemptLoop)
{
    std::mt19937_64 random(20080705);
    for (int round = 0; round < 3000; ++round) {
        const std::uint64_t split_limit = 1 + random() % (round % 3 == 0 ? 20 : 2000);
        const std::size_t n = 1 + random() % 60;
        sizes entry_space(n);
        for (std::uint64_t& size : entry_space) {
            // Few distinct values now and then, so that ties between sizes and rooms occur.
            size = round % 4 == 0 ? 1 + (random() % 4) * (split_limit / 4) : 1 + random() % split_limit;
            size = std::min(size, split_limit);
        }
        // No reserve, a random one, one just below the limit, and ones that take it all.
        const std::uint64_t reserves[] = {0, random() % split_limit, split_limit - 1, split_limit,
                                          split_limit + 1 + random() % 3};
        // The choices by round % 3, % 4 and % 5 share no factor, so every combination of limit
        // range, size pattern and reserve kind comes up within 60 rounds.
        const std::uint64_t reserve = reserves[round % 5];
        const split_plan expected = smart_by_attempts(entry_space, split_limit, reserve);
        const split_plan got = plan_smart(entry_space, split_limit, reserve);
        ASSERT_EQ(got.archive_count, expected.archive_count) << "round " << round;
        // The same count is not enough: every entry must be in the same archive, which also pins
        // how ties are broken.
        ASSERT_EQ(got.archive_of, expected.archive_of) << "round " << round;
    }
}

// A sequential plan that makes the fewest archives is kept without a smart one: the count
// must be a true floor, or a smart plan with fewer archives would be lost.
TEST(SplitPlanner, FewestArchivesIsAFloorThatPlansReach)
{
    struct fewest_case {
        std::uint64_t total_space, split_limit, reserve, expected;
    };
    // The first archive offers the limit less the reserve, and the rest is divided by the full
    // limit, rounded up. 251 with 250 reserved leaves 1 over and makes 2; 1000 with 900 reserved
    // finds no room in the first and makes 1 + 2 = 3. A total of 0 still counts one archive.
    const fewest_case cases[] = {
        {0, 500, 0, 1},   {500, 500, 0, 1},   {501, 500, 0, 2},  {1500, 500, 0, 3},
        {250, 500, 250, 1}, {251, 500, 250, 2}, {1, 500, 500, 2}, {1000, 500, 900, 3},
    };
    for (const fewest_case& c : cases) {
        EXPECT_EQ(fewest_archives(c.total_space, c.split_limit, c.reserve), c.expected)
            << c.total_space << " in " << c.split_limit << " with " << c.reserve << " reserved";
    }
    std::mt19937_64 random(1700);
    std::size_t reached = 0;
    for (int round = 0; round < 2000; ++round) {
        const std::uint64_t split_limit = 1 + random() % 1000;
        sizes entry_space(1 + random() % 40);
        for (std::uint64_t& size : entry_space) {
            size = 1 + random() % split_limit;
        }
        // The remainder runs from 0 to split_limit + 1, so reserves equal to the limit and just
        // beyond it occur too.
        const std::uint64_t reserve = round % 3 == 0 ? 0 : random() % (split_limit + 2);
        const std::uint64_t total = std::accumulate(entry_space.begin(), entry_space.end(), std::uint64_t{0});
        const std::uint64_t fewest = fewest_archives(total, split_limit, reserve);
        const std::uint64_t smart = plan_smart(entry_space, split_limit, reserve).archive_count;
        ASSERT_GE(smart, fewest) << "round " << round;
        ASSERT_GE(plan_sequential(entry_space, split_limit, reserve).archive_count, fewest) << "round " << round;
        // Counted because a floor that is far too low, such as a constant 1, would pass both
        // comparisons above.
        reached += smart == fewest ? 1 : 0;
    }
    EXPECT_GT(reached, 100u) << "the floor is reached, not only never passed";
}

TEST(SplitPlanner, ManyEntriesArePlannedQuickly)
{
    // 200,000 entries in thousands of archives: the one pass does not repeat per attempt.
    std::mt19937_64 random(36000);
    sizes entry_space(200000);
    for (std::uint64_t& size : entry_space) {
        size = 76 + random() % 5000;
    }
    // There is no expected plan to compare with at this size, so the checks below only ask whether
    // the plan is valid: each entry in an existing archive and no archive overfilled.
    const split_plan plan = plan_smart(entry_space, 35978, 1000);
    ASSERT_EQ(plan.archive_of.size(), entry_space.size());
    std::vector<std::uint64_t> used(plan.archive_count, 0);
    for (std::size_t k = 0; k < entry_space.size(); ++k) {
        // Has to stop the test before the next line, which uses the number as an index into used.
        ASSERT_LT(plan.archive_of[k], plan.archive_count);
        used[plan.archive_of[k]] += entry_space[k];
    }
    // Archive 0 has the reserve of 1000 taken off, so its bound is 34978 while the others may
    // reach 35978.
    EXPECT_LE(used[0], 35978u - 1000u);
    for (const std::uint64_t room : used) {
        EXPECT_LE(room, 35978u);
    }
}

}  // namespace
