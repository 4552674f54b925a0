// Entry layout: every entry's record must lie in bytes of its own, before the directory.
#include "core/format/entry_layout.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/format/zip_format.h"
#include "core/run/diagnostics.h"
#include "core/run/memory_context.h"
#include "core/text/numbers.h"

namespace {

// A data descriptor without its optional signature: CRC-32 and two 32-bit sizes.
constexpr std::uint64_t smallest_descriptor = 12;

std::uint64_t add_saturated(std::uint64_t a, std::uint64_t b)
{
    return a > room_unbounded - b ? room_unbounded : a + b;
}

void report_no_room(const entry_room& room)
{
    const zip_entry& entry = archive.entries[room.entry];
    if (room.next == room_ends_at_directory) {
        warn("entry's record does not end before the central directory: ", entry.listed_name().c_str());
        return;
    }
    const std::string both = std::string(entry.listed_name().c_str()) + " and " +
                             archive.entries[room.next].listed_name().c_str();
    warn("entries overlap (one's record runs into the other's): ", both.c_str());
}

// The smallest record an entry can have, whatever its local header says: the fixed part of
// the header and the data. Names, extra fields and descriptors may differ from what the
// central header suggests, so they are left to the copy, which reads the local header.
std::uint64_t smallest_record_end(const zip_entry& entry)
{
    return add_saturated(entry.local_offset, add_saturated(local_header_fixed_size, entry.compressed_size));
}

bool before(const entry_room& a, const entry_room& b)
{
    return a.disk != b.disk ? a.disk < b.disk : a.offset != b.offset ? a.offset < b.offset : a.entry < b.entry;
}

// The rooms in entry order, one for each entry.
std::vector<entry_room> rooms_of_entries()
{
    memory_context guard("checking the entries' layout");
    std::vector<entry_room> rooms(archive.entries.size());
    for (std::size_t i = 0; i < rooms.size(); ++i) {
        rooms[i].disk = archive.entries[i].disk_start;
        rooms[i].offset = archive.entries[i].local_offset;
        rooms[i].entry = i;
    }
    return rooms;
}

// The indexes of the rooms by position: none when the entries already come in the order of
// their records, as almost every writer puts them.
std::vector<std::size_t> order_by_position(const std::vector<entry_room>& rooms)
{
    if (std::is_sorted(rooms.begin(), rooms.end(), before)) {
        return {};
    }
    memory_context guard("checking the entries' layout");
    std::vector<std::size_t> order(rooms.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::sort(order.begin(), order.end(), [&rooms](std::size_t a, std::size_t b) { return before(rooms[a], rooms[b]); });
    return order;
}

// The room of the entry at position `at`: up to the next entry on its disk or the central
// directory on the directory's disk, whichever comes first. The last entry of an earlier disk
// may go on into the next file, so it has no limit there.
void set_limit(entry_room& room, const entry_room* next)
{
    room.limit = room_unbounded;
    room.next = room_ends_at_directory;
    if (next != nullptr && next->disk == room.disk) {
        room.limit = next->offset;
        room.next = next->entry;
    }
    if (room.disk == archive.directory_read_disk && archive.directory_first_header <= room.limit) {
        room.limit = archive.directory_first_header;
        room.next = room_ends_at_directory;
    }
}

bool room_is_at(const entry_room& room, const zip_entry& central)
{
    return room.disk == central.disk_start && room.offset == central.local_offset;
}

// The room noted for the entry whose central header (or a copy of it) is `central`, or none.
// The entries are looked at in their order as a rule, so the room after the last one found
// is tried before a search by position.
const entry_room* room_of(const zip_entry& central)
{
    const auto& rooms = archive.entry_rooms;
    thread_local std::size_t last_found = 0;
    for (const std::size_t k : {last_found + 1, last_found}) {
        if (k < rooms.size() && room_is_at(rooms[k], central)) {
            last_found = k;
            return &rooms[k];
        }
    }
    const auto& order = archive.entry_room_order;
    const auto by_position = [&](std::size_t k) -> std::size_t { return order.empty() ? k : order[k]; };
    std::size_t low = 0;
    std::size_t high = rooms.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const entry_room& room = rooms[by_position(middle)];
        const bool earlier = room.disk != central.disk_start ? room.disk < central.disk_start
                                                             : room.offset < central.local_offset;
        (earlier ? low : high) = earlier ? middle + 1 : middle;
    }
    if (low == rooms.size() || !room_is_at(rooms[by_position(low)], central)) {
        return nullptr;
    }
    last_found = by_position(low);
    return &rooms[last_found];
}

}  // namespace

void check_entry_layout()
{
    std::vector<entry_room> rooms = rooms_of_entries();
    std::vector<std::size_t> order = order_by_position(rooms);
    const auto at = [&](std::size_t k) -> entry_room& { return order.empty() ? rooms[k] : rooms[order[k]]; };
    for (std::size_t k = 0; k < rooms.size(); ++k) {
        entry_room& room = at(k);
        set_limit(room, k + 1 < rooms.size() ? &at(k + 1) : nullptr);
        if (smallest_record_end(archive.entries[room.entry]) > room.limit) {
            report_no_room(room);
            fatal_error(ZE_FORM, archive.archive_name.c_str());
        }
    }
    archive.entry_rooms = std::move(rooms);
    archive.entry_room_order = std::move(order);
}

status_code check_local_record_room(const zip_entry& central, const local_entry& local)
{
    const entry_room* found = room_of(central);
    if (found == nullptr) {
        return ZE_OK;
    }
    std::uint64_t end = add_saturated(central.local_offset, local_header_fixed_size + local.name_length);
    end = add_saturated(end, add_saturated(local.local_extra.size(), central.compressed_size));
    if (local.local_flags & flag_data_descriptor) {
        end = add_saturated(end, smallest_descriptor);
    }
    if (end <= found->limit) {
        return ZE_OK;
    }
    report_no_room(*found);
    return ZE_FORM;
}
