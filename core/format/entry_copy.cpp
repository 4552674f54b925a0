// The entry copy: local header checked and rewritten, data copied byte for byte.
#include "core/format/entry_copy.h"

#include "core/format/entry_layout.h"
#include "core/format/extra_fields.h"
#include "core/format/header_writers.h"
#include "core/format/local_header.h"
#include "core/format/name_charsets.h"
#include "core/format/read_archive.h"
#include "core/format/zip64_blocks.h"
#include "core/format/zip_format.h"
#include "core/io/split_input.h"
#include "core/run/diagnostics.h"
#include "core/run/memory_context.h"
#include "core/run/status.h"

namespace {

// The differences a copy warns about: the version needed, the flags, the CRC where no data
// descriptor holds the real one, and the name unless names were edited.
void check_copied_against_central(const zip_entry& entry, const local_entry& local)
{
    const char* name = entry.stored_name.c_str();
    if (local.version_needed != entry.version_needed) {
        warn("Local Version Needed To Extract does not match CD: ", name);
    }
    if (local.local_flags != entry.flags) {
        warn("Local Entry Flag does not match CD: ", name);
    }
    if (!(entry.flags & flag_data_descriptor) && local.crc != entry.crc) {
        warn("Local Entry CRC does not match CD: ", name);
    }
    if (!archive.names_edited && local.stored_name != entry.stored_name) {
        warn("Local Entry name does not match CD: ", name);
    }
}

}  // namespace

status_code select_entry_disk(const zip_entry& entry)
{
    if (entry.disk_start != archive.current_disk) {
        archive.in_file.reset();
    }
    return select_input_disk(entry.disk_start);
}

namespace {

// Reads the entry's local header as the copy uses it: names converted, sizes from the
// central directory, the central name when names were edited. Warnings only when `report`;
// through the window when one is given, else from the stream, which then stands at the data.
status_code read_copy_record(zip_entry& entry, local_entry& local, bool report, local_header_window* window)
{
    if (const status_code status = select_entry_disk(entry)) {
        return status;
    }
    const status_code read_status =
        window ? read_local_header_windowed(*window, entry, local) : read_local_header(entry, local);
    if (read_status != ZE_OK) {
        return read_status;
    }
    if (const status_code status = check_entry_extent(entry, entry_data_offset(entry, local))) {
        return status;
    }
    if (const status_code status = check_local_record_room(entry, local)) {
        return status;
    }
    // Whether the local header has a Zip64 block does not matter to the copy: its sizes
    // come from the central directory below, and the writer decides afresh whether the
    // copy needs one.
    static_cast<void>(read_zip64_local(local));
    convert_local_name_as_central(entry, local);
    // A new name flagged UTF-8 by the rename is flagged in the local header too.
    if (archive.names_edited && entry.renamed) {
        local.local_flags = static_cast<std::uint16_t>((local.local_flags & ~flag_utf8) | (entry.flags & flag_utf8));
    }
    if (report) {
        check_copied_against_central(entry, local);
    }
    local.compressed_size = entry.compressed_size;
    local.uncompressed_size = entry.uncompressed_size;
    if (archive.names_edited) {
        entry.name_length = static_cast<std::uint16_t>(entry.stored_name.size());
        local.name_length = entry.name_length;
        local.stored_name = entry.stored_name;
        // A renamed entry's UTF-8 name follows the new name into the local header too.
        if (entry.renamed) {
            local.utf8_name = entry.utf8_name;
            local.renamed = true;
        }
    }
    return ZE_OK;
}

// The flags of the copy: an unencrypted entry loses its data descriptor.
void set_copy_flags(zip_entry& entry, local_entry& local)
{
    if (!(entry.flags & flag_encrypted)) {
        entry.flags &= static_cast<std::uint16_t>(~flag_data_descriptor);
        local.local_flags &= static_cast<std::uint16_t>(~flag_data_descriptor);
        entry.local_flags = local.local_flags;
    }
    local.flags = entry.flags;
    local.crc = entry.crc;
}

}  // namespace

status_code copy_entry(output_archive& out, zip_entry& entry)
{
    memory_context guard("zipcopy");
    local_entry local;
    if (const status_code status = read_copy_record(entry, local, true, nullptr)) {
        return status;
    }
    entry.disk_start = out.disk;
    entry.local_offset = out.disk_offset;
    set_copy_flags(entry, local);
    if (write_local_header(out, local) != ZE_OK) {
        return ZE_TEMP;
    }
    status_code status = copy_in_bytes(out, entry.compressed_size);
    if (status == ZE_ABORT) {
        fatal_error(ZE_ABORT, "Could not find split");
    }
    if (entry.flags & flag_data_descriptor) {
        if (write_data_descriptor(out, local) != ZE_OK && status == ZE_OK) {
            status = ZE_TEMP;
        }
    }
    return status;
}

status_code make_copy_records(zip_entry& entry, std::uint64_t offset, record_buffer& local_header,
                         record_buffer& descriptor, local_header_window* window)
{
    memory_context guard("zipcopy");
    local_entry local;
    if (const status_code status = read_copy_record(entry, local, true, window)) {
        return status;
    }
    entry.disk_start = 0;
    entry.local_offset = offset;
    set_copy_flags(entry, local);
    local_header = local_header_record(local);
    descriptor = record_buffer{};
    if (entry.flags & flag_data_descriptor) {
        descriptor = descriptor_record(local);
    }
    return ZE_OK;
}

status_code copied_entry_space(const zip_entry& original, local_header_window& window, std::uint64_t& space)
{
    memory_context guard("zipcopy");
    zip_entry entry = original;
    local_entry local;
    if (const status_code status = read_copy_record(entry, local, false, &window)) {
        return status;
    }
    // Where it goes does not change its size: an output archive is one file below 4 GiB.
    entry.disk_start = 0;
    entry.local_offset = 0;
    set_copy_flags(entry, local);
    space = local_header_size(local) + entry.compressed_size;
    if (entry.flags & flag_data_descriptor) {
        space += local_header_zip64(local) ? zip64_descriptor_size : descriptor_size;
    }
    space += central_header_size(entry);
    return ZE_OK;
}
