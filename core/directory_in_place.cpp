// The central directory rewritten in place: the check that the entries stay as they are,
// and the writes in an order that leaves a whole archive at every moment.
#include "core/directory_in_place.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "core/archive_state.h"
#include "core/diagnostics.h"
#include "core/entry_copy.h"
#include "core/header_writers.h"
#include "core/local_header.h"
#include "core/memory_context.h"
#include "core/read_archive.h"
#include "core/status.h"
#include "platform/platform.h"

void (*directory_in_place_step)(int step) = nullptr;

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

// Plans the copy of every entry and compares it with the archive. Where the entry copy
// would fail, so does this: the copy then runs and fails as it does.
bool entries_in_place(std::vector<copied_fields>& before, std::uint64_t& offset)
{
    local_header_window window;
    for (zip_entry& entry : archive.entries) {
        before.push_back(fields_before_copy(entry));
        record_buffer header;
        record_buffer descriptor;
        if (plan_zipcopy(entry, offset, header, descriptor, &window) != ZE_OK ||
            before.back().local_offset != offset || !bytes_there(window, header, offset)) {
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
    }
    return true;
}

// While the archive may still be put back as it was: its descriptor and old length, which
// the interrupt handler reads.
volatile std::sig_atomic_t undo_armed = 0;
int undo_descriptor = -1;
std::uint64_t undo_length = 0;

void step(int number)
{
    if (directory_in_place_step) {
        directory_in_place_step(number);
    }
}

void write_at(std::FILE* stream, const std::string& bytes, std::uint64_t offset, int number)
{
    step(number);
    if (file_write_at(stream, bytes.data(), bytes.size(), offset) != 0) {
        fatal_error(ZE_WRITE, "write error on zip file");
    }
}

void flush_to_disk(std::FILE* stream, int number)
{
    step(number);
    if (file_sync(stream) != 0) {
        fatal_error(ZE_WRITE, "write error on zip file");
    }
}

// The central headers as the copy writes them, once: writing them again would warn again.
std::string central_directory_bytes()
{
    std::string bytes;
    {
        // Room for the headers as they were read: growing by doubling would copy them all.
        std::uint64_t room = 0;
        for (const zip_entry& entry : archive.entries) {
            room += CENTRAL_HEADER_SIZE + entry.stored_name.size() + entry.central_extra.size() + entry.comment.size();
        }
        memory_context guard("putcentral");
        bytes.reserve(static_cast<std::size_t>(room));
    }
    for (zip_entry& entry : archive.entries) {
        const record_buffer record = central_header_record(entry);
        memory_context guard("putcentral");
        bytes += record.bytes;
    }
    return bytes;
}

// The end records of the directory of `size` bytes at `offset`, with the output counters
// as the copy leaves them after writing that directory there.
std::string end_records_at(std::uint64_t offset, std::uint64_t size)
{
    archive.out_disk = 0;
    archive.out_disk_offset = offset + size;
    archive.cd_start_disk = 0;
    archive.cd_start_offset = offset;
    archive.cd_entries_this_disk = archive.entry_count();
    archive.cd_entries_total = archive.entry_count();
    return end_records_record(archive.entry_count(), size, offset, archive.archive_comment).bytes;
}

std::uint64_t file_length(std::FILE* stream)
{
    const std::int64_t length = file_seek(stream, 0, SEEK_END) == 0 ? file_tell(stream) : -1;
    if (length < 0) {
        fatal_error(ZE_READ, archive.archive_name.c_str());
    }
    return static_cast<std::uint64_t>(length);
}

}  // namespace

bool copy_keeps_entries(std::uint64_t& directory_start)
{
    // An entry on another disk would have the copy ask for a split file, once only.
    const auto moves = [](const zip_entry& entry) { return entry.renamed || entry.disk_start != 0; };
    if (archive.total_disks != 1 || std::any_of(archive.entries.begin(), archive.entries.end(), moves)) {
        return false;
    }
    archive.in_file.reset(std::fopen(archive.in_path.c_str(), "rb"));
    archive.current_disk = 0;
    if (!archive.in_file) {
        return false;
    }
    // As for the copy: each entry's (possibly new) stored_name goes into its local header.
    archive.names_edited = true;
    std::vector<copied_fields> before;
    {
        memory_context guard("zipcopy");
        before.reserve(archive.entries.size());
    }
    std::uint64_t offset = archive.first_entry_offset;
    const bool kept = entries_in_place(before, offset);
    archive.in_file.reset();
    if (!kept) {
        for (std::size_t i = 0; i < before.size(); ++i) {
            put_fields_back(archive.entries[i], before[i]);
        }
        return false;
    }
    directory_start = offset;
    return true;
}

void write_directory_in_place(std::FILE* stream, std::uint64_t directory_start)
{
    warn_signature_dropped();
    const std::string directory = central_directory_bytes();
    const std::uint64_t size = directory.size();
    const std::string final_end = end_records_at(directory_start, size);
    const std::uint64_t new_length = directory_start + size + final_end.size();
    const std::uint64_t old_length = file_length(stream);
    // Far enough that moving the copy down never writes over it; the gap up to it is
    // written too, so that the later writes fill no hole and need no new room on the disk.
    const std::uint64_t copy_start = std::max(old_length, new_length);

    undo_descriptor = file_descriptor(stream);
    undo_length = old_length;
    undo_armed = 1;
    if (copy_start > old_length) {
        memory_context guard("putcentral");
        write_at(stream, std::string(copy_start - old_length, '\0'), old_length, 1);
    }
    write_at(stream, directory, copy_start, 2);
    flush_to_disk(stream, 3);
    // From the end records of the copy on, the file is the new archive: an interrupt waits
    // until it is whole.
    interrupts_hold();
    write_at(stream, end_records_at(copy_start, size), copy_start + size, 4);
    flush_to_disk(stream, 5);
    undo_armed = 0;
    write_at(stream, directory, directory_start, 6);
    flush_to_disk(stream, 7);
    write_at(stream, final_end, directory_start + size, 8);
    flush_to_disk(stream, 9);
    step(10);
    if (file_truncate(stream, new_length) != 0) {
        fatal_error(ZE_WRITE, "write error on zip file");
    }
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
