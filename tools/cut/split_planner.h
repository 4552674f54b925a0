// The split planner: the room each entry takes and the output archive that gets it.
#pragma once

#include <cstdint>
#include <vector>

// Which output archive (from 0) gets each entry, in archive order, and how many there are.
struct split_plan {
    std::uint64_t archive_count = 0;
    std::vector<std::uint64_t> archive_of;
};

// What the command line asks of the planner.
struct split_request {
    std::uint32_t size_limit = 36000;  // -n: largest output archive, end records included
    std::uint32_t first_reserve = 0;   // -r: bytes kept free in the first output archive
    bool make_index = false;           // -i: the index file shares the first disk
    bool sequential_only = false;      // -s
    bool report_only = false;          // -t
};

// Negative when `first` is the larger size, positive when it is the smaller, else 0.
int compare_space_descending(std::uint64_t first, std::uint64_t second);

// The room of the first output archive: none at all when the reserve takes the whole limit.
std::uint64_t first_archive_room(std::uint64_t split_limit, std::uint64_t first_archive_reserve);

// Entries in archive order, each archive filled until the next entry does not fit.
split_plan plan_sequential(const std::vector<std::uint64_t>& entry_space, std::uint64_t split_limit,
                           std::uint64_t first_archive_reserve);

// Best-fit decreasing with the fewest rooms it succeeds with, counting up from the least
// number that could hold the sizes. No size may exceed `split_limit`: one that does ends
// the run (ZE_LOGIC).
split_plan plan_smart(const std::vector<std::uint64_t>& entry_space, std::uint64_t split_limit,
                      std::uint64_t first_archive_reserve);

// The fewest archives that could hold sizes of `total_space` bytes in all (at least one):
// no plan makes fewer.
std::uint64_t fewest_archives(std::uint64_t total_space, std::uint64_t split_limit,
                              std::uint64_t first_archive_reserve);

// The least conceivable archive count against the count made, in percent, rounded half up.
std::uint64_t split_efficiency(std::uint64_t total_space, std::uint64_t split_limit,
                               std::uint64_t archive_count);

// Measures every entry of the archive (reading its local header through archive.in_file,
// which the caller has opened), plans with the better method and prints the report line
// on standard output. An entry that fits no output archive (ZE_BIG) and a local header
// that cannot be read end the run.
split_plan plan_split(const split_request& request);
