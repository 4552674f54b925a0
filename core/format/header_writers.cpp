// Assembling ZIP records in a record buffer and writing each in one call.
#include "core/format/header_writers.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/format/extra_fields.h"
#include "core/format/name_charsets.h"
#include "core/format/zip64_blocks.h"
#include "core/format/zip_format.h"
#include "core/io/out_write.h"
#include "core/run/diagnostics.h"
#include "core/run/memory_context.h"
#include "core/run/status.h"

namespace {

// In the ZIP format a field filled with ones says that the real value is in a Zip64 record, so
// this and overflow16 are markers as well as upper limits.
constexpr std::uint32_t overflow32 = 0xFFFFFFFF;
constexpr std::uint16_t overflow16 = 0xFFFF;
constexpr std::size_t max_field_length = 0xFFFF;

// True from 0x100000000 on, the first value that no longer fits a 32-bit field.
bool needs_zip64(std::uint64_t value)
{
    return (value >> 32) != 0;
}

std::uint32_t low32_or_overflow(std::uint64_t value)
{
    return needs_zip64(value) ? overflow32 : static_cast<std::uint32_t>(value);
}

// Caps instead of cutting: 70000 becomes 0xFFFF, where a plain cast would give 4464, a believable
// but wrong number.
std::uint16_t limit16(std::uint64_t value)
{
    return value >= overflow16 ? overflow16 : static_cast<std::uint16_t>(value);
}

// Little-endian fields at fixed places: the headers of a million entries are put together
// from a few whole-word stores where the machine is little-endian itself.
template <typename Value>
void put_at(char* at, Value value)
{
    // Both branches store the same bytes, 0x0102 as 02 01. The memcpy also matters because `at` is
    // any offset in a char array and need not be aligned for Value.
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &value, sizeof value);
    } else {
        for (std::size_t i = 0; i < sizeof value; ++i) {
            at[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        }
    }
}

void put16_at(char* at, std::uint16_t value)
{
    put_at(at, value);
}

void put32_at(char* at, std::uint32_t value)
{
    put_at(at, value);
}

// The fields that local and central headers share, in their order, with the header's flags:
// 14 bytes from `at`.
void put_version_to_crc(char* at, const zip_entry& entry, std::uint16_t flags)
{
    // The block starts at offset 4 of a local header but at 6 of a central one, which has the
    // version made by in front. The flags are a parameter because the local header takes them from
    // local_flags and the central one from flags.
    put16_at(at, entry.version_needed);
    put16_at(at + 2, flags);
    put16_at(at + 4, entry.method);
    put32_at(at + 6, entry.dos_time);
    put32_at(at + 10, entry.crc);
}

// Most headers are small: put together on the stack and appended in one piece.
constexpr std::size_t small_record_size = 512;

// The name and comment a central header writes, with the converted bytes they may be.
struct central_texts {
    // The views below may point into these two strings, so they are valid only while this object
    // stays in place: fill it, use it and drop it within one function, without copying it.
    std::string converted_name;
    std::string converted_comment;
    std::string_view name;
    std::string_view comment;
};

// A write that takes fewer bytes than the record holds counts as failed and gives ZE_TEMP.
status_code write_record(output_archive& out, const record_buffer& record, write_kind kind)
{
    const auto length = static_cast<std::uint32_t>(record.bytes.size());
    return out_write(out, record.bytes.data(), length, kind) == length ? ZE_OK : ZE_TEMP;
}

// A field whose length must fit its 16-bit length field.
void check_field_length(std::string_view field, const char* what)
{
    // A length of 65535 passes and 65536 ends the run. The casts of lengths to 16 bits further
    // down rely on this check having been made first.
    if (field.size() > max_field_length) {
        fatal_error(ZE_BIG, what);
    }
}

// The steps before the local header's bytes: its Zip64 block, its name and the checks.
// Shared by the writer and by local_header_size, so both always agree.
std::string_view prepare_local_header(local_entry& entry, std::string& converted)
{
    // The version needed is only ever raised here; an entry that already asks for a higher one
    // keeps it.
    if (local_header_zip64(entry)) {
        if (entry.version_needed < zip64_version) {
            entry.version_needed = zip64_version;
        }
        write_zip64_local(entry);
    }
    // The returned view may point into `converted`, so the caller has to keep that string alive
    // and unchanged until the name has been copied out.
    const std::string_view name = name_as_written(entry, &entry, "putlocal oem", converted);
    check_field_length(name, "name too long");
    check_field_length(entry.local_extra, "local extra field too long");
    return name;
}

// The steps before the central header's bytes: its name, its rebuilt Zip64 block, its
// comment and the checks. Shared by the writer and by central_header_size.
void prepare_central_header(zip_entry& entry, central_texts& texts)
{
    texts.name = name_as_written(entry, nullptr, "putcentral oem", texts.converted_name);
    // A block kept from the input is rebuilt too: sizes or the offset may have changed, and
    // a value that no longer overflows must not stay in it.
    if (needs_zip64(entry.compressed_size) || needs_zip64(entry.uncompressed_size) ||
        needs_zip64(entry.local_offset) || entry.disk_start > 0xFFFF ||
        find_extra_block(zip64_block_id, entry.central_extra)) {
        // This comes before the length check of central_extra, so that the field is measured as it
        // will be written.
        write_zip64_central(entry);
    }
    texts.comment = comment_as_written(entry, texts.converted_comment);
    check_field_length(texts.name, "name too long");
    check_field_length(entry.central_extra, "central extra field too long");
    check_field_length(texts.comment, "comment too long");
}

}  // namespace

// An entry stored as "-" counts as Zip64 whatever its size. The local header, the descriptor and
// the space reckoning of the entry copy all ask this function, so the width of the descriptor's
// sizes follows the header as long as name and sizes stay the same between the calls.
bool local_header_zip64(const zip_entry& entry)
{
    return needs_zip64(entry.compressed_size) || needs_zip64(entry.uncompressed_size) || entry.stored_name == "-";
}

// Not a pure query: the preparation may change the entry's version and extra field, just as
// writing would. copied_entry_space therefore passes records of its own.
std::size_t local_header_size(local_entry& entry)
{
    memory_context guard("putlocal");
    std::string converted;
    const std::string_view name = prepare_local_header(entry, converted);
    return local_header_fixed_size + name.size() + entry.local_extra.size();
}

// Set disk_start and local_offset before the call, because an offset of 4 GiB or more brings in a
// Zip64 block and so changes the size. The entry may be changed here too.
std::size_t central_header_size(zip_entry& entry)
{
    memory_context guard("putcentral");
    central_texts texts;
    prepare_central_header(entry, texts);
    return central_header_fixed_size + texts.name.size() + entry.central_extra.size() + texts.comment.size();
}

record_buffer local_header_record(local_entry& entry)
{
    memory_context guard("putlocal");
    std::string converted;
    const std::string_view name = prepare_local_header(entry, converted);
    const bool zip64 = local_header_zip64(entry);
    // One large size marks both fields: with 1 GiB compressed and 5 GiB uncompressed, both are
    // written as 0xFFFFFFFF. The central header instead marks each value by itself.
    const std::uint32_t compressed = zip64 ? overflow32 : static_cast<std::uint32_t>(entry.compressed_size);
    const std::uint32_t uncompressed = zip64 ? overflow32 : static_cast<std::uint32_t>(entry.uncompressed_size);
    char fixed[local_header_fixed_size];
    put32_at(fixed, local_header_sig);
    put_version_to_crc(fixed + 4, entry, entry.local_flags);
    put32_at(fixed + 18, compressed);
    put32_at(fixed + 22, uncompressed);
    // The length is that of the name as written, after any conversion, which can differ from the
    // entry's name_length.
    put16_at(fixed + 26, static_cast<std::uint16_t>(name.size()));
    put16_at(fixed + 28, static_cast<std::uint16_t>(entry.local_extra.size()));
    record_buffer record;
    record.bytes.reserve(local_header_fixed_size + name.size() + entry.local_extra.size());
    record.bytes.append(fixed, sizeof fixed);
    record.bytes.append(name);
    record.bytes.append(entry.local_extra.view());
    return record;
}

status_code write_local_header(output_archive& out, local_entry& entry)
{
    return write_record(out, local_header_record(entry), write_kind::local_header);
}

record_buffer descriptor_record(const zip_entry& entry)
{
    memory_context guard("putdescriptor");
    record_buffer record;
    append_u32(data_descriptor_sig, record);
    append_u32(entry.crc, record);
    // The sizes take 8 bytes each in a Zip64 descriptor, 24 bytes in all with signature and CRC,
    // and 4 bytes each otherwise, 16 in all.
    if (local_header_zip64(entry)) {
        append_u64(entry.compressed_size, record);
        append_u64(entry.uncompressed_size, record);
    } else {
        append_u32(static_cast<std::uint32_t>(entry.compressed_size), record);
        append_u32(static_cast<std::uint32_t>(entry.uncompressed_size), record);
    }
    return record;
}

status_code write_data_descriptor(output_archive& out, const zip_entry& entry)
{
    return write_record(out, descriptor_record(entry), write_kind::other_record);
}

namespace {

// Expects an entry and texts that prepare_central_header has just handled: the lengths are cast
// without a check, and the extra field is taken as it stands.
void append_central_header_bytes(const zip_entry& entry, const central_texts& texts, std::string& out)
{
    const std::string_view extra = entry.central_extra.view();
    char fixed[central_header_fixed_size];
    put32_at(fixed, central_header_sig);
    put16_at(fixed + 4, entry.version_made_by);
    put_version_to_crc(fixed + 6, entry, entry.flags);
    put32_at(fixed + 20, low32_or_overflow(entry.compressed_size));
    put32_at(fixed + 24, low32_or_overflow(entry.uncompressed_size));
    put16_at(fixed + 28, static_cast<std::uint16_t>(texts.name.size()));
    put16_at(fixed + 30, static_cast<std::uint16_t>(extra.size()));
    put16_at(fixed + 32, static_cast<std::uint16_t>(texts.comment.size()));
    // The same test as in prepare_central_header, so a capped disk number always comes with a call
    // to write the Zip64 block.
    put16_at(fixed + 34, entry.disk_start > 0xFFFF ? overflow16 : static_cast<std::uint16_t>(entry.disk_start));
    put16_at(fixed + 36, entry.internal_attr);
    put32_at(fixed + 38, entry.external_attr);
    put32_at(fixed + 42, low32_or_overflow(entry.local_offset));
    const std::size_t size = sizeof fixed + texts.name.size() + extra.size() + texts.comment.size();
    // The stack buffer takes records of up to exactly 512 bytes; a longer one would overrun it and
    // is appended piece by piece.
    if (size > small_record_size) {
        out.append(fixed, sizeof fixed);
        out.append(texts.name);
        out.append(extra);
        out.append(texts.comment);
        return;
    }
    char record[small_record_size];
    // Each copy returns the place where the next one starts, which keeps name, extra field and
    // comment in the order of their length fields.
    char* at = std::copy_n(fixed, sizeof fixed, record);
    at = std::copy(texts.name.begin(), texts.name.end(), at);
    at = std::copy(extra.begin(), extra.end(), at);
    std::copy(texts.comment.begin(), texts.comment.end(), at);
    out.append(record, size);
}

}  // namespace

record_buffer central_header_record(zip_entry& entry)
{
    memory_context guard("putcentral");
    central_texts texts;
    prepare_central_header(entry, texts);
    record_buffer record;
    record.bytes.reserve(central_header_fixed_size + texts.name.size() + entry.central_extra.size() +
                         texts.comment.size());
    append_central_header_bytes(entry, texts, record.bytes);
    return record;
}

// Adds to what `out` already holds, so a caller can gather many headers in one string without a
// temporary record for each.
void append_central_header(zip_entry& entry, std::string& out)
{
    memory_context guard("putcentral");
    central_texts texts;
    prepare_central_header(entry, texts);
    append_central_header_bytes(entry, texts, out);
}

status_code write_central_header(output_archive& out, zip_entry& entry)
{
    return write_record(out, central_header_record(entry), write_kind::central_header);
}

// Builds the closing records from the output's present disk and offset without changing them. The
// result is right only if it is written at that very position.
record_buffer end_records_record(const output_archive& out, std::uint64_t entry_count,
                                 std::uint64_t directory_size, std::uint64_t directory_offset,
                                 const std::string& comment)
{
    memory_context guard("putendrecords");
    check_field_length(comment, "comment too long");
    // A directory without a central header starts on the first disk.
    const auto cd_start_disk = static_cast<std::uint32_t>(out.cd_start_disk < 0 ? 0 : out.cd_start_disk);
    record_buffer record;
    // One value out of range is enough: 70000 entries in a small directory bring in both Zip64
    // records.
    if (entry_count > 0xFFFF || needs_zip64(directory_size) || needs_zip64(directory_offset)) {
        append_u32(zip64_end_record_sig, record);
        // The record's own size field leaves out the signature and itself, 4 + 8 = 12 bytes. The
        // fields appended here add up to 56, so it holds 44.
        append_u64(zip64_end_record_size - 12, record);
        append_u16(zip64_end_made_by, record);
        append_u16(zip64_version, record);
        append_u32(out.disk, record);
        append_u32(cd_start_disk, record);
        append_u64(out.cd_entries_this_disk, record);
        append_u64(entry_count, record);
        append_u64(directory_size, record);
        append_u64(out.cd_start_offset, record);

        // The locator points at the Zip64 end record, which starts where the output stands.
        append_u32(zip64_locator_sig, record);
        append_u32(out.disk, record);
        append_u64(out.disk_offset, record);
        // The locator wants the number of disks, and they count from 0: an archive that ends on
        // disk 0 has 1.
        append_u32(out.disk + 1, record);
    }
    // This record is written in either case and comes last; its capped fields send a reader to the
    // Zip64 record before it.
    append_u32(end_record_sig, record);
    append_u16(limit16(out.disk), record);
    append_u16(limit16(cd_start_disk), record);
    append_u16(limit16(out.cd_entries_this_disk), record);
    append_u16(limit16(out.cd_entries_total), record);
    append_u32(low32_or_overflow(directory_size), record);
    append_u32(low32_or_overflow(out.cd_start_offset), record);
    append_u16(static_cast<std::uint16_t>(comment.size()), record);
    append_bytes(comment.data(), comment.size(), record);
    return record;
}

// The records are built completely before the write begins, so the locator gets the offset at
// which the Zip64 record will start.
status_code write_end_records(output_archive& out, std::uint64_t entry_count, std::uint64_t directory_size,
                          std::uint64_t directory_offset, const std::string& comment)
{
    return write_record(out, end_records_record(out, entry_count, directory_size, directory_offset, comment),
                        write_kind::other_record);
}
