// Assembling ZIP records in a record buffer and writing each in one call.
#include "core/header_writers.h"

#include "core/diagnostics.h"
#include "core/extra_fields.h"
#include "core/memory_context.h"
#include "core/out_write.h"
#include "core/status.h"

namespace {

// Builds each ZIP record completely in memory, then hands it to out_write in a single call.
// Building is not read-only: the local and central builders may change the entry's flags, extra
// fields and needed version, so lengths are measured only after those changes. The local header
// also leaves its Zip64 decision in archive.entry_zip64, and the data descriptor takes its width
// from there, so a descriptor must be built before the next entry's local header. The end records
// draw on the directory counters kept in archive as well as on their arguments.
constexpr std::uint32_t overflow32 = 0xFFFFFFFF;
constexpr std::uint16_t overflow16 = 0xFFFF;
constexpr std::size_t max_field_length = 0xFFFF;

bool needs_zip64(std::uint64_t value)
{
    return (value >> 32) != 0;
}

std::uint32_t low32_or_overflow(std::uint64_t value)
{
    return needs_zip64(value) ? overflow32 : static_cast<std::uint32_t>(value);
}

// Saturates instead of truncating: 70000 becomes 0xFFFF, where a plain cast would store 4464, a
// believable but false count.
std::uint16_t limit16(std::uint64_t value)
{
    return value >= overflow16 ? overflow16 : static_cast<std::uint16_t>(value);
}

// The cast to 32 bits loses nothing, because the variable parts are each limited to 65535 bytes
// before a record gets here.
int write_record(const record_buffer& record, int kind)
{
    const auto length = static_cast<std::uint32_t>(record.bytes.size());
    return out_write(record.bytes.data(), length, kind) == length ? ZE_OK : ZE_TEMP;
}

// The name written: the UTF-8 name for an entry flagged UTF-8, else stored_name in the
// character set it was read in. Refreshes the UTF-8 path block where one is kept, and
// clears the UTF-8 flag of an entry that has no UTF-8 name.
std::string name_to_write(zip_entry& entry, bool central, const char* oem_context)
{
    if (entry.utf8_name) {
        // With the flag set the name itself carries the UTF-8 text, so the path block is left
        // untouched. Without it, the block matching the header being built is updated, which can
        // change the length of that extra field.
        if (entry.flags & FLAG_UTF8) {
            return *entry.utf8_name;
        }
        if (central) {
            write_utf8_path_central(entry);
        } else {
            write_utf8_path_local(entry);
        }
    } else {
        // Both copies of the flag are cleared here, before the callers append them to a record, so
        // the header does not announce UTF-8 for a name in another character set.
        entry.flags &= static_cast<std::uint16_t>(~FLAG_UTF8);
        entry.local_flags &= static_cast<std::uint16_t>(~FLAG_UTF8);
    }
    memory_context guard(oem_context);
    return oem_form(entry, entry.stored_name,
                    "name has characters that code page 437 lacks, written with _: ");
}

// A field whose length must fit its 16-bit length field.
void check_field_length(const std::string& field, const char* what)
{
    if (field.size() > max_field_length) {
        fatal_error(ZE_BIG, what);
    }
}

}  // namespace

// Changes the entry as well as reading it: the needed version, the local extra field and the UTF-8
// flags may all differ afterwards.
record_buffer local_header_record(zip_entry& entry)
{
    memory_context guard("putlocal");
    // The choice is stored rather than kept local because descriptor_record needs the same answer
    // later. An entry named "-" takes the Zip64 form whatever its sizes are at this point.
    archive.entry_zip64 = needs_zip64(entry.compressed_size) || needs_zip64(entry.uncompressed_size) ||
                          entry.file_name == "-";
    if (archive.entry_zip64) {
        // The version is only ever raised, so an entry that already needs a higher one, such as
        // 51, keeps it.
        if (entry.version_needed < 45) {
            entry.version_needed = 45;
        }
        write_zip64_local(entry);
    }
    // This must come before the length checks and the record itself, since it may rewrite
    // local_extra and clear flag bits that are appended below.
    const std::string name = name_to_write(entry, false, "putlocal oem");
    check_field_length(name, "name too long");
    check_field_length(entry.local_extra, "local extra field too long");

    record_buffer record;
    append_ulong_to_mem(LOCAL_HEADER_SIG, record);
    append_ushort_to_mem(entry.version_needed, record);
    append_ushort_to_mem(entry.local_flags, record);
    append_ushort_to_mem(entry.method, record);
    append_ulong_to_mem(entry.dos_time, record);
    append_ulong_to_mem(entry.crc, record);
    // Both sizes get the overflow mark even if only one is large, because the local Zip64 block
    // holds both. With 100 bytes compressed and 5 GiB uncompressed, the 100 is also found only in
    // the block.
    append_ulong_to_mem(archive.entry_zip64 ? overflow32 : static_cast<std::uint32_t>(entry.compressed_size),
                        record);
    append_ulong_to_mem(archive.entry_zip64 ? overflow32 : static_cast<std::uint32_t>(entry.uncompressed_size),
                        record);
    append_ushort_to_mem(static_cast<std::uint16_t>(name.size()), record);
    append_ushort_to_mem(static_cast<std::uint16_t>(entry.local_extra.size()), record);
    append_string_to_mem(name.data(), name.size(), record);
    append_string_to_mem(entry.local_extra.data(), entry.local_extra.size(), record);
    return record;
}

int putlocal(zip_entry& entry)
{
    return write_record(local_header_record(entry), KIND_LOCAL_HEADER);
}

record_buffer descriptor_record(const zip_entry& entry)
{
    record_buffer record;
    append_ulong_to_mem(DATA_DESCRIPTOR_SIG, record);
    append_ulong_to_mem(entry.crc, record);
    // The width follows the local header and not the sizes now in the entry, so a reader that has
    // seen the header knows what to expect: 24 bytes in the Zip64 form, 16 otherwise.
    if (archive.entry_zip64) {
        append_int64_to_mem(entry.compressed_size, record);
        append_int64_to_mem(entry.uncompressed_size, record);
    } else {
        append_ulong_to_mem(static_cast<std::uint32_t>(entry.compressed_size), record);
        append_ulong_to_mem(static_cast<std::uint32_t>(entry.uncompressed_size), record);
    }
    return record;
}

int putdescriptor(const zip_entry& entry)
{
    return write_record(descriptor_record(entry), KIND_OTHER_RECORD);
}

record_buffer central_header_record(zip_entry& entry)
{
    memory_context guard("putcentral");
    // The name comes first because fetching it may rewrite the path block in central_extra. The
    // Zip64 block is rebuilt next, and only then is the length of the extra field final.
    const std::string name = name_to_write(entry, true, "putcentral oem");
    // A block kept from the input is rebuilt too: sizes or the offset may have changed, and
    // a value that no longer overflows must not stay in it.
    if (needs_zip64(entry.compressed_size) || needs_zip64(entry.uncompressed_size) ||
        needs_zip64(entry.local_offset) || entry.disk_start > 0xFFFF ||
        find_extra_block(ZIP64_BLOCK_ID, entry.central_extra)) {
        // When no value overflows any more, this call takes the old block out instead of writing a
        // new one.
        write_zip64_central(entry);
    }
    std::string comment;
    {
        memory_context comment_guard("putcentral oem comment");
        comment = oem_form(entry, entry.comment,
                           "comment has characters that code page 437 lacks, written with _: ");
    }
    check_field_length(name, "name too long");
    check_field_length(entry.central_extra, "central extra field too long");
    check_field_length(comment, "comment too long");

    record_buffer record;
    append_ulong_to_mem(CENTRAL_HEADER_SIG, record);
    append_ushort_to_mem(entry.version_made_by, record);
    append_ushort_to_mem(entry.version_needed, record);
    append_ushort_to_mem(entry.flags, record);
    append_ushort_to_mem(entry.method, record);
    append_ulong_to_mem(entry.dos_time, record);
    append_ulong_to_mem(entry.crc, record);
    // Unlike in the local header, each size is judged by itself: a 5 GiB uncompressed size is
    // marked 0xFFFFFFFF while a compressed size of 100 is still written as 100. The central Zip64
    // block follows the same tests, so marks and block values match.
    append_ulong_to_mem(low32_or_overflow(entry.compressed_size), record);
    append_ulong_to_mem(low32_or_overflow(entry.uncompressed_size), record);
    append_ushort_to_mem(static_cast<std::uint16_t>(name.size()), record);
    append_ushort_to_mem(static_cast<std::uint16_t>(entry.central_extra.size()), record);
    append_ushort_to_mem(static_cast<std::uint16_t>(comment.size()), record);
    append_ushort_to_mem(entry.disk_start > 0xFFFF ? overflow16 : static_cast<std::uint16_t>(entry.disk_start),
                         record);
    append_ushort_to_mem(entry.internal_attr, record);
    append_ulong_to_mem(entry.external_attr, record);
    append_ulong_to_mem(low32_or_overflow(entry.local_offset), record);
    append_string_to_mem(name.data(), name.size(), record);
    append_string_to_mem(entry.central_extra.data(), entry.central_extra.size(), record);
    append_string_to_mem(comment.data(), comment.size(), record);
    return record;
}

int putcentral(zip_entry& entry)
{
    return write_record(central_header_record(entry), KIND_CENTRAL_HEADER);
}

int putendrecords(std::uint64_t entry_count, std::uint64_t directory_size,
                  std::uint64_t directory_offset, const std::string& comment)
{
    memory_context guard("putendrecords");
    check_field_length(comment, "comment too long");
    // The position is noted while the buffer is still empty. The Zip64 end record is the first
    // thing in that buffer, so this is where it will start, and the locator below points to it.
    const std::uint32_t start_disk = archive.out_disk;
    const std::uint64_t start_offset = archive.out_disk_offset;
    record_buffer record;
    // One value beyond its field is enough to bring in both Zip64 records. The ordinary end record
    // follows in either case.
    if (entry_count > 0xFFFF || needs_zip64(directory_size) || needs_zip64(directory_offset)) {
        append_ulong_to_mem(ZIP64_END_RECORD_SIG, record);
        // The stored size leaves out the signature (4 bytes) and this size field (8 bytes), so a
        // 56-byte record states 44.
        append_int64_to_mem(ZIP64_END_RECORD_SIZE - 12, record);
        append_ushort_to_mem(0x0B1E, record);
        append_ushort_to_mem(45, record);
        append_ulong_to_mem(archive.out_disk, record);
        // A negative start disk is written as 0, since the cast would turn -1 into 0xFFFFFFFF.
        append_ulong_to_mem(static_cast<std::uint32_t>(archive.cd_start_disk < 0 ? 0 : archive.cd_start_disk),
                            record);
        append_int64_to_mem(archive.cd_entries_this_disk, record);
        append_int64_to_mem(entry_count, record);
        append_int64_to_mem(directory_size, record);
        append_int64_to_mem(archive.cd_start_offset, record);

        append_ulong_to_mem(ZIP64_LOCATOR_SIG, record);
        append_ulong_to_mem(start_disk, record);
        append_int64_to_mem(start_offset, record);
        // Disks are numbered from 0 and the locator wants their total, so an archive on one disk
        // gives 1.
        append_ulong_to_mem(archive.out_disk + 1, record);
    }
    // Without this, -1 would become a huge unsigned value below and limit16 would write 0xFFFF as
    // the start disk. The 0 stays in archive after the call.
    if (archive.cd_start_disk == -1) {
        archive.cd_start_disk = 0;
    }
    append_ulong_to_mem(END_RECORD_SIG, record);
    append_ushort_to_mem(limit16(archive.out_disk), record);
    append_ushort_to_mem(limit16(static_cast<std::uint64_t>(archive.cd_start_disk)), record);
    append_ushort_to_mem(limit16(archive.cd_entries_this_disk), record);
    // A count of 70000 is written as 0xFFFF here, while the full number stands in the Zip64 end
    // record.
    append_ushort_to_mem(limit16(archive.cd_entries_total), record);
    append_ulong_to_mem(low32_or_overflow(directory_size), record);
    append_ulong_to_mem(low32_or_overflow(archive.cd_start_offset), record);
    append_ushort_to_mem(static_cast<std::uint16_t>(comment.size()), record);
    append_string_to_mem(comment.data(), comment.size(), record);
    // The Zip64 end record, its locator and the ordinary end record leave as one write, so they
    // follow each other without a gap.
    return write_record(record, KIND_OTHER_RECORD);
}
