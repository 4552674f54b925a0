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

std::vector<entry_room> rooms_by_position()
{
    memory_context guard("checking the entries' layout");
    std::vector<entry_room> rooms(archive.entries.size());
    for (std::size_t i = 0; i < rooms.size(); ++i) {
        rooms[i].disk = archive.entries[i].disk_start;
        rooms[i].offset = archive.entries[i].local_offset;
        rooms[i].entry = i;
    }
    std::sort(rooms.begin(), rooms.end(), [](const entry_room& a, const entry_room& b) {
        return a.disk != b.disk ? a.disk < b.disk : a.offset != b.offset ? a.offset < b.offset : a.entry < b.entry;
    });
    return rooms;
}

// The room of the entry at `at`: up to the next entry on its disk or the central directory
// on the directory's disk, whichever comes first. The last entry of an earlier disk may go
// on into the next file, so it has no limit there.
void set_limit(std::vector<entry_room>& rooms, std::size_t at)
{
    entry_room& room = rooms[at];
    room.limit = room_unbounded;
    room.next = room_ends_at_directory;
    if (at + 1 < rooms.size() && rooms[at + 1].disk == room.disk) {
        room.limit = rooms[at + 1].offset;
        room.next = rooms[at + 1].entry;
    }
    if (room.disk == archive.directory_read_disk && archive.directory_first_header <= room.limit) {
        room.limit = archive.directory_first_header;
        room.next = room_ends_at_directory;
    }
}

}  // namespace

void check_entry_layout()
{
    std::vector<entry_room> rooms = rooms_by_position();
    for (std::size_t i = 0; i < rooms.size(); ++i) {
        set_limit(rooms, i);
        if (smallest_record_end(archive.entries[rooms[i].entry]) > rooms[i].limit) {
            report_no_room(rooms[i]);
            fatal_error(ZE_FORM, archive.archive_name.c_str());
        }
    }
    archive.entry_rooms = std::move(rooms);
}

status_code check_local_record_room(const zip_entry& central, const local_entry& local)
{
    const auto& rooms = archive.entry_rooms;
    const auto found = std::lower_bound(rooms.begin(), rooms.end(), central,
                                        [](const entry_room& room, const zip_entry& entry) {
                                            return room.disk != entry.disk_start ? room.disk < entry.disk_start
                                                                                 : room.offset < entry.local_offset;
                                        });
    if (found == rooms.end() || found->disk != central.disk_start || found->offset != central.local_offset) {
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
