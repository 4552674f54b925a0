// The split planner: entry sizes as the copy writes them, the sequential and the smart plan.
#include "tools/cut/split_planner.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <set>
#include <string>
#include <utility>

#include "core/format/entry_copy.h"
#include "core/format/zip_format.h"
#include "core/model/archive_state.h"
#include "core/run/diagnostics.h"
#include "core/run/memory_context.h"
#include "core/run/status.h"
#include "core/text/numbers.h"

namespace {

// An index line: five columns of archive number, a blank, the name, CR LF.
constexpr std::uint64_t index_line_overhead = 8;

// Above this many entries an output archive may need the Zip64 end records as well.
constexpr std::uint64_t max_plain_entry_count = 0xFFFF;

[[noreturn]] void refuse_entry(const zip_entry& entry, std::uint64_t split_limit)
{
    const std::string text =
        std::string("Entry is larger than max split size of: ") + format_int64(split_limit, "u");
    warn(text.c_str(), "");
    warn("use -n to set split size", "");
    fatal_error(ZE_BIG, entry.listed_name().c_str());
}

}  // namespace

int compare_space_descending(std::uint64_t first, std::uint64_t second)
{
    if (first > second) {
        return -1;
    }
    return first < second ? 1 : 0;
}

std::uint64_t first_archive_room(std::uint64_t split_limit, std::uint64_t first_archive_reserve)
{
    return first_archive_reserve >= split_limit ? 0 : split_limit - first_archive_reserve;
}

split_plan plan_sequential(const std::vector<std::uint64_t>& entry_space, std::uint64_t split_limit,
                           std::uint64_t first_archive_reserve)
{
    split_plan plan;
    {
        memory_context guard("was computing split");
        plan.archive_of.resize(entry_space.size());
    }
    std::uint64_t current = 0;
    std::uint64_t used = 0;
    for (std::size_t k = 0; k < entry_space.size(); ++k) {
        const std::uint64_t limit =
            current == 0 ? first_archive_room(split_limit, first_archive_reserve) : split_limit;
        // A new archive takes the entry without a second check: no entry exceeds the limit.
        if (used + entry_space[k] > limit) {
            ++current;
            used = entry_space[k];
        } else {
            used += entry_space[k];
        }
        plan.archive_of[k] = current;
    }
    plan.archive_count = current + 1;
    return plan;
}

// An attempt with c rooms makes the same choices as best fit over an unbounded row of rooms
// (room 0 the first archive's room, every later room the full limit, ties to the lowest
// number) for as long as that row uses rooms below c: a fresh room has the largest
// remainder there is, so it is chosen only when no lower room fits, and then the attempt
// with c rooms fails. The first count that succeeds is therefore the larger of the lower
// bound and the rooms the unbounded run uses, with that run's assignment, found in one
// pass; and as those rooms hold every size, their number is never below the lower bound.
// Of the fresh rooms only the lowest can ever win, so only it is kept in the set.
split_plan plan_smart(const std::vector<std::uint64_t>& entry_space, std::uint64_t split_limit,
                      std::uint64_t first_archive_reserve)
{
    memory_context guard("was trying a smart split");
    const std::size_t n = entry_space.size();
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Stable, so that entries of equal size keep archive order and every run plans alike.
    std::stable_sort(order.begin(), order.end(), [&entry_space](std::size_t a, std::size_t b) {
        return compare_space_descending(entry_space[a], entry_space[b]) < 0;
    });

    split_plan plan;
    plan.archive_of.resize(n);
    // (remaining room, room number): the smallest remainder that fits, then the lowest number.
    std::set<std::pair<std::uint64_t, std::uint64_t>> rooms;
    rooms.emplace(first_archive_room(split_limit, first_archive_reserve), 0);
    std::uint64_t fresh_room = 1;
    rooms.emplace(split_limit, fresh_room);
    std::uint64_t rooms_used = 0;
    for (const std::size_t k : order) {
        const std::uint64_t size = entry_space[k];
        const auto found = rooms.lower_bound({size, 0});
        if (found == rooms.end()) {
            fatal_error(ZE_LOGIC, "entry larger than the split size");
        }
        const auto [remaining, number] = *found;
        rooms.erase(found);
        rooms.emplace(remaining - size, number);
        if (number == fresh_room) {
            ++fresh_room;
            rooms.emplace(split_limit, fresh_room);
        }
        rooms_used = std::max(rooms_used, number + 1);
        plan.archive_of[k] = number;
    }
    plan.archive_count = rooms_used;
    return plan;
}

std::uint64_t fewest_archives(std::uint64_t total_space, std::uint64_t split_limit,
                              std::uint64_t first_archive_reserve)
{
    const std::uint64_t first_room = first_archive_room(split_limit, first_archive_reserve);
    if (total_space <= first_room) {
        return 1;
    }
    const std::uint64_t rest = total_space - first_room;
    return 1 + rest / split_limit + (rest % split_limit != 0 ? 1 : 0);
}

std::uint64_t split_efficiency(std::uint64_t total_space, std::uint64_t split_limit,
                               std::uint64_t archive_count)
{
    const std::uint64_t minimum = (total_space + split_limit - 1) / split_limit;
    return ((minimum * 200) / archive_count + 1) / 2;
}

split_plan plan_split(const split_request& request)
{
    // Every output archive ends with its end record, and, once the input has more entries
    // than that record can count, possibly with the Zip64 end records as well.
    std::uint64_t split_limit = request.size_limit - end_record_fixed_size;
    if (archive.entry_count() > max_plain_entry_count) {
        split_limit -= zip64_end_record_size + zip64_locator_size;
    }
    std::uint64_t reserve = request.first_reserve;

    std::vector<std::uint64_t> entry_space;
    {
        memory_context guard("was computing split");
        entry_space.reserve(archive.entries.size());
    }
    std::uint64_t total_space = 0;
    local_header_window window;
    for (const zip_entry& entry : archive.entries) {
        std::uint64_t space = 0;
        if (const status_code status = copied_entry_space(entry, window, space)) {
            fatal_error(status, archive.in_path.c_str());
        }
        if (request.make_index) {
            reserve += entry.listed_name().size() + index_line_overhead;
        }
        if (space > split_limit) {
            refuse_entry(entry, split_limit);
        }
        total_space += space;
        entry_space.push_back(space);
    }

    split_plan plan = plan_sequential(entry_space, split_limit, reserve);
    // No plan makes fewer archives than the sizes need: a sequential plan that makes no more
    // is kept without the sort and the search of the smart one, which could only tie.
    const bool sequential_fewest =
        !entry_space.empty() && plan.archive_count == fewest_archives(total_space, split_limit, reserve);
    if (!request.sequential_only && !sequential_fewest) {
        split_plan smart = plan_smart(entry_space, split_limit, reserve);
        if (smart.archive_count < plan.archive_count) {
            plan = std::move(smart);
        }
    }
    std::printf("%s zip files w%s be made (%s%% efficiency)\n", format_int64(plan.archive_count, "u"),
                request.report_only ? "ould" : "ill",
                format_int64(split_efficiency(total_space, split_limit, plan.archive_count), "u"));
    flush_line(stdout);
    return plan;
}
