// The central directory rewritten in place: the check that the entries stay as they are,
// and the writes in an order that leaves a whole archive at every moment.
#include "tools/memo/directory_in_place.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/format/entry_copy.h"
#include "core/format/extra_fields.h"
#include "core/format/header_writers.h"
#include "core/format/local_header.h"
#include "core/format/read_archive.h"
#include "core/format/record_cursor.h"
#include "core/format/zip_format.h"
#include "core/io/split_input.h"
#include "core/model/archive_state.h"
#include "core/run/diagnostics.h"
#include "core/run/memory_context.h"
#include "core/run/status.h"
#include "platform/platform.h"

#ifdef TOL_TEST_SWITCHES
void (*directory_in_place_step)(int step) = nullptr;
#endif

namespace {

// The fields of an entry that the copy changes, to put back when it is not done in place.
struct copied_fields {
    std::uint64_t local_offset;
    std::uint32_t disk_start;
    std::uint16_t flags;
    std::uint16_t local_flags;
    std::uint16_t name_length;
};

copied_fields fields_before_copy(const zip_entry& entry)
{
    return {entry.local_offset, entry.disk_start, entry.flags, entry.local_flags, entry.name_length};
}

void put_fields_back(zip_entry& entry, const copied_fields& fields)
{
    entry.local_offset = fields.local_offset;
    entry.disk_start = fields.disk_start;
    entry.flags = fields.flags;
    entry.local_flags = fields.local_flags;
    entry.name_length = fields.name_length;
}

// Whether the archive holds the record's bytes at `offset`: from the window when it has
// them (the local header just read is there), else by a read of their own.
bool bytes_there(const local_header_window& window, const record_buffer& record, std::uint64_t offset)
{
    const std::size_t size = record.bytes.size();
    if (const unsigned char* there = local_header_window_bytes(window, offset, size)) {
        return std::memcmp(there, record.bytes.data(), size) == 0;
    }
    std::string bytes(size, '\0');
    return file_read_at(archive.in_file.get(), bytes.data(), size, offset) == static_cast<std::int64_t>(size) &&
           bytes == record.bytes;
}

// Whether the local header at `offset` is, byte for byte, the one the copy would write
// there, with nothing in it that the copy would warn about: the version, flags and CRC of
// the central header, no data descriptor, no Zip64 sizes, the stored name as it stands
// (neither converted nor flagged UTF-8), an extra field without the Zip64 and UTF-8 path
// blocks that the copy rebuilds, and data within the file. Decided from the header's
// bytes in the window, without the records the planning makes: most entries of a large
// archive are of this kind. On true `size` is the header's; the entry is not changed.
bool header_already_there(const zip_entry& entry, local_header_window& window, std::uint64_t offset,
                          const std::optional<std::uint64_t>& file_size, std::size_t& size)
{
    constexpr std::uint16_t reworded = flag_data_descriptor | flag_utf8;
    if (entry.local_offset != offset || entry.oem_text || (entry.flags & reworded) != 0 ||
        (entry.compressed_size >> 32) != 0 || (entry.uncompressed_size >> 32) != 0 || entry.stored_name == "-" ||
        !archive.in_file || archive.current_disk != 0) {
        return false;
    }
    const unsigned char* header = local_header_window_record(window, offset, size);
    if (!header) {
        return false;
    }
    record_cursor fields = cursor_over(header, size);
    if (cursor_u32(fields) != local_header_sig || cursor_u16(fields) != entry.version_needed ||
        cursor_u16(fields) != entry.flags) {
        return false;
    }
    cursor_skip(fields, 6);  // method and time: the copy writes them as they are
    if (cursor_u32(fields) != entry.crc || cursor_u32(fields) != entry.compressed_size ||
        cursor_u32(fields) != entry.uncompressed_size || cursor_u16(fields) != entry.stored_name.size()) {
        return false;
    }
    const std::size_t extra_size = cursor_u16(fields);
    const std::string_view name = cursor_bytes(fields, entry.stored_name.size());
    const std::string_view extra = cursor_bytes(fields, extra_size);
    if (cursor_short(fields) || name != entry.stored_name.view() || find_extra_block(zip64_block_id, extra) ||
        find_extra_block(utf8_path_block_id, extra)) {
        return false;
    }
    const std::uint64_t data_offset = offset + size;
    return !file_size || (*file_size >= data_offset && *file_size - data_offset >= entry.compressed_size);
}

// What the planning of the copy changes in an entry whose local header is already there.
void keep_header(zip_entry& entry)
{
    entry.name_length = static_cast<std::uint16_t>(entry.stored_name.size());
    entry.disk_start = 0;
    if (!(entry.flags & flag_encrypted)) {
        entry.local_flags = entry.flags;
    }
}

// Plans the copy of the entry at `offset` and compares its records with the archive,
// moving `offset` past them and its data.
bool entry_planned_in_place(zip_entry& entry, local_header_window& window, std::uint64_t& offset)
{
    const std::uint64_t local_offset = entry.local_offset;
    record_buffer header;
    record_buffer descriptor;
    if (make_copy_records(entry, offset, header, descriptor, &window) != ZE_OK || local_offset != offset ||
        !bytes_there(window, header, offset)) {
        return false;
    }
    // The data stay where they are, within the file as the planning checked.
    offset += header.bytes.size() + entry.compressed_size;
    if (!descriptor.bytes.empty()) {
        if (!bytes_there(window, descriptor, offset)) {
            return false;
        }
        offset += descriptor.bytes.size();
    }
    return true;
}

// Plans the copy of every entry and compares it with the archive. Where the entry copy
// would fail, so does this: the copy then runs and fails as it does. On true the entries
// are as the copy leaves them; on false as they were.
bool entries_in_place(std::uint64_t& offset)
{
    local_header_window window;
    // The archive is one file, locked, whose size does not change while it is read.
    const std::optional<std::uint64_t> file_size = input_disk_size(0);
    // An entry's planning depends on nothing that the planning of another changes, so
    // entries whose header is already there are changed only once all are known to be in
    // place; the others are planned at once, their fields kept to put back. A million
    // entries then need no table of what they were.
    std::vector<std::pair<std::size_t, copied_fields>> planned;
    bool in_place = true;
    for (std::size_t i = 0; in_place && i < archive.entries.size(); ++i) {
        zip_entry& entry = archive.entries[i];
        std::size_t size = 0;
        if (header_already_there(entry, window, offset, file_size, size)) {
            offset += size + entry.compressed_size;
        } else {
            memory_context guard("zipcopy");
            planned.emplace_back(i, fields_before_copy(entry));
            in_place = entry_planned_in_place(entry, window, offset);
        }
    }
    if (!in_place) {
        for (const auto& [i, fields] : planned) {
            put_fields_back(archive.entries[i], fields);
        }
        return false;
    }
    auto next_planned = planned.begin();
    for (std::size_t i = 0; i < archive.entries.size(); ++i) {
        if (next_planned != planned.end() && next_planned->first == i) {
            ++next_planned;
        } else {
            keep_header(archive.entries[i]);
        }
    }
    return true;
}

// While the archive may still be put back as it was: its descriptor and old length, which
// the interrupt handler reads. They stay here, out of the run-wide state, because a handler
// may only touch lock-free state: the flag is set only after the two values are in place.
volatile std::sig_atomic_t undo_armed = 0;
int undo_descriptor = -1;
std::uint64_t undo_length = 0;

void step([[maybe_unused]] int number)
{
#ifdef TOL_TEST_SWITCHES
    if (directory_in_place_step) {
        directory_in_place_step(number);
    }
#endif
}

// Each write, flush and cut of the archive is a numbered step; a failure ends the run
// (ZE_WRITE).
void write_at(std::FILE* stream, const char* bytes, std::size_t size, std::uint64_t offset, int number)
{
    step(number);
    if (file_write_at(stream, bytes, size, offset) != 0) {
        fatal_error(ZE_WRITE, "write error on zip file");
    }
}

void write_at(std::FILE* stream, const std::string& bytes, std::uint64_t offset, int number)
{
    write_at(stream, bytes.data(), bytes.size(), offset, number);
}

void flush_to_disk(std::FILE* stream, int number)
{
    step(number);
    if (file_sync(stream) != 0) {
        fatal_error(ZE_WRITE, "write error on zip file");
    }
}

void cut_to(std::FILE* stream, std::uint64_t length, int number)
{
    step(number);
    if (file_truncate(stream, length) != 0) {
        fatal_error(ZE_WRITE, "write error on zip file");
    }
}

// Room for the central headers as they were read, with the new comments: growing the
// buffer by doubling would copy them all.
std::uint64_t directory_room()
{
    std::uint64_t room = 0;
    for (const zip_entry& entry : archive.entries) {
        room += central_header_fixed_size + entry.stored_name.size() + entry.central_extra.size() + entry.comment.size();
    }
    return room;
}

// Appends the central headers as the copy writes them, once: writing them again would
// warn again.
void append_central_directory(std::string& bytes)
{
    for (zip_entry& entry : archive.entries) {
        append_central_header(entry, bytes);
    }
}

// The end records of the directory of `size` bytes at `offset`, with the output counters
// as the copy leaves them after writing that directory there.
std::string end_records_at(std::uint64_t offset, std::uint64_t size, const std::string& comment)
{
    output_archive copied;
    copied.disk = 0;
    copied.disk_offset = offset + size;
    copied.cd_start_disk = 0;
    copied.cd_start_offset = offset;
    copied.cd_entries_this_disk = archive.entry_count();
    copied.cd_entries_total = archive.entry_count();
    return end_records_record(copied, archive.entry_count(), size, offset, comment).bytes;
}

// The archive's length; the run ends (ZE_READ) when it cannot be measured.
std::uint64_t file_length(std::FILE* stream)
{
    const std::int64_t length = file_seek(stream, 0, SEEK_END) == 0 ? file_tell(stream) : -1;
    if (length < 0) {
        fatal_error(ZE_READ, archive.archive_name.c_str());
    }
    return static_cast<std::uint64_t>(length);
}

// Exactly `size` bytes at `offset`; the run ends (ZE_READ) when the file has not got them.
void read_or_fail(std::FILE* stream, char* into, std::size_t size, std::uint64_t offset)
{
    if (file_read_at(stream, into, size, offset) != static_cast<std::int64_t>(size)) {
        fatal_error(ZE_READ, archive.archive_name.c_str());
    }
}

// Whether the file holds `bytes` at `offset`, read in pieces so that a large directory
// needs no second buffer of its size.
bool file_holds(std::FILE* stream, const char* bytes, std::size_t size, std::uint64_t offset)
{
    constexpr std::size_t piece = std::size_t{1} << 20;
    std::string there;
    {
        memory_context guard("putcentral");
        there.resize(std::min(size, piece));
    }
    for (std::size_t done = 0; done < size; done += there.size()) {
        const std::size_t part = std::min(piece, size - done);
        there.resize(part);
        read_or_fail(stream, there.data(), part, offset + done);
        if (std::memcmp(there.data(), bytes + done, part) != 0) {
            return false;
        }
    }
    return true;
}

// Room for one set of end records with the longest archive comment.
constexpr std::uint64_t end_room = zip64_end_record_size + zip64_locator_size + end_record_fixed_size + 0xFFFF;

// The first write, beyond the present end of the file, and where its parts lie.
struct first_write {
    std::string bytes;         // from `begin` on: written at the old end of the file
    std::size_t begin = 0;
    std::size_t copy = 0;      // the copy of the new directory within bytes
    std::uint64_t size = 0;    // of the new directory
    std::uint64_t copy_start = 0;
    std::uint64_t final_length = 0;  // of the new archive
    std::string final_end;     // its end records, at the end of the directory where it belongs
    std::string copy_end;      // the end records of the copy
    bool directory_there = false;  // the file holds the new directory where it belongs
};

// Zeros up to the copy (so that no later write fills a hole and needs new room on the
// disk), the copy of the new directory, and after it a copy of the old archive's directory
// and end records, so that the file ends at every moment with end records that the readers
// find, even those that look for them only near the end: the copy of the old directory
// is the copy of the new one when the two are the same bytes (the archive comment alone
// changed), else it follows room left for the copy's own end records. All of it goes in
// one write, so that no moment between two writes leaves the file without readable end
// records at its end.
first_write plan_first_write(std::FILE* stream, std::uint64_t directory_start, std::uint64_t old_length,
                             const std::string& old_comment, std::string& room_before)
{
    const std::uint64_t old_start = archive.directory_read_start;
    const std::uint64_t old_size = archive.directory_read_end - archive.directory_read_start;
    const std::uint64_t room = directory_room();
    // The zeros go first: room for as many as the directory is likely to need, so that
    // they seldom have to be put in before it afterwards.
    const std::uint64_t zeros_room = std::max(old_length, directory_start + room + end_room) - old_length;
    first_write plan;
    {
        memory_context guard("putcentral");
        plan.bytes = std::move(room_before);
        plan.bytes.clear();
        plan.bytes.reserve(static_cast<std::size_t>(zeros_room + room + end_room + old_size + end_room));
        plan.bytes.assign(static_cast<std::size_t>(zeros_room), '\0');
    }
    append_central_directory(plan.bytes);
    plan.size = plan.bytes.size() - zeros_room;
    plan.final_end = end_records_at(directory_start, plan.size, archive.archive_comment);
    plan.final_length = directory_start + plan.size + plan.final_end.size();
    // Far enough that moving the copy down never writes over it.
    plan.copy_start = std::max(old_length, plan.final_length);
    const std::uint64_t zeros = plan.copy_start - old_length;
    if (zeros > zeros_room) {
        memory_context guard("putcentral");
        plan.bytes.insert(0, static_cast<std::size_t>(zeros - zeros_room), '\0');
        plan.copy = static_cast<std::size_t>(zeros);
    } else {
        plan.begin = static_cast<std::size_t>(zeros_room - zeros);
        plan.copy = static_cast<std::size_t>(zeros_room);
    }
    plan.copy_end = end_records_at(plan.copy_start, plan.size, archive.archive_comment);

    std::uint64_t old_copy_start = plan.copy_start;
    const bool same_bytes =
        old_size == plan.size &&
        file_holds(stream, plan.bytes.data() + plan.copy, static_cast<std::size_t>(plan.size), old_start);
    plan.directory_there = same_bytes && old_start == directory_start;
    if (!same_bytes) {
        memory_context guard("putcentral");
        plan.bytes.append(plan.copy_end.size(), '\0');
        old_copy_start = plan.copy_start + plan.size + plan.copy_end.size();
        const std::size_t at = plan.bytes.size();
        plan.bytes.resize(at + static_cast<std::size_t>(old_size));
        read_or_fail(stream, plan.bytes.data() + at, static_cast<std::size_t>(old_size), old_start);
    }
    const std::string old_end = end_records_at(old_copy_start, old_size, old_comment);
    memory_context guard("putcentral");
    plan.bytes += old_end;
    return plan;
}

}  // namespace

bool copy_keeps_entries(std::uint64_t& directory_start)
{
    // An entry on another disk would have the copy ask for a split file, once only.
    const auto moves = [](const zip_entry& entry) { return entry.renamed || entry.disk_start != 0; };
    // The directory as read is copied to the end of the file, for as long as the file is the
    // old archive.
    if (archive.total_disks != 1 || std::any_of(archive.entries.begin(), archive.entries.end(), moves) ||
        archive.directory_read_end < archive.directory_read_start) {
        return false;
    }
    archive.in_file.reset(std::fopen(archive.in_path.c_str(), "rb"));
    archive.current_disk = 0;
    if (!archive.in_file) {
        return false;
    }
    // As for the copy: each entry's (possibly new) stored_name goes into its local header.
    archive.names_edited = true;
    std::uint64_t offset = archive.first_entry_offset;
    const bool kept = entries_in_place(offset);
    archive.in_file.reset();
    if (!kept) {
        return false;
    }
    directory_start = offset;
    return true;
}

std::size_t directory_in_place_room()
{
    // The zeros, the copy of the new directory and its end records, the copy of the old one
    // and its end records: each directory of the size read, each zeros and end records
    // at most end_room.
    const std::uint64_t old_size = archive.directory_read_end >= archive.directory_read_start
                                       ? archive.directory_read_end - archive.directory_read_start
                                       : 0;
    return static_cast<std::size_t>(2 * old_size + 4 * end_room);
}

void write_directory_in_place(std::FILE* stream, std::uint64_t directory_start, const std::string& old_comment,
                              std::string& room)
{
    warn_signature_dropped();
    const std::uint64_t old_length = file_length(stream);
    const first_write plan = plan_first_write(stream, directory_start, old_length, old_comment, room);
    const char* directory = plan.bytes.data() + plan.copy;
    const std::uint64_t size = plan.size;
    const std::uint64_t copy_length = plan.copy_start + size + plan.copy_end.size();

    undo_descriptor = file_descriptor(stream);
    undo_length = old_length;
    undo_armed = 1;
    write_at(stream, plan.bytes.data() + plan.begin, plan.bytes.size() - plan.begin, old_length, 1);
    flush_to_disk(stream, 2);
    // From the end records of the copy on, the file becomes the new archive: an interrupt
    // waits until it is whole.
    interrupts_hold();
    // They take the place of the old archive's end records after the copy, or of the room
    // left before the copy of the old directory; the cut makes them the last in the file.
    // Flushed before the cut, so that the cut never makes a place that is not yet written
    // the end of the file.
    write_at(stream, plan.copy_end, plan.copy_start + size, 3);
    flush_to_disk(stream, 4);
    cut_to(stream, copy_length, 5);
    undo_armed = 0;
    // The copy at the end stays whole until the directory where it belongs and its end
    // records are on the disk. A directory whose bytes are already there (the archive
    // comment alone changed) is not written again.
    if (plan.directory_there) {
        step(6);
    } else {
        write_at(stream, directory, static_cast<std::size_t>(size), directory_start, 6);
    }
    flush_to_disk(stream, 7);
    write_at(stream, plan.final_end, directory_start + size, 8);
    flush_to_disk(stream, 9);
    cut_to(stream, plan.final_length, 10);
    flush_to_disk(stream, 11);
    interrupts_release();
}

void directory_in_place_undo()
{
    if (undo_armed) {
        signal_safe_truncate(undo_descriptor, undo_length);
        undo_armed = 0;
    }
}
