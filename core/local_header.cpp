// The local header reader used when an entry is rewritten rather than copied.
#include "core/local_header.h"

#include <cstdio>

#include "core/diagnostics.h"
#include "core/extra_fields.h"
#include "core/memory_context.h"
#include "core/read_archive.h"
#include "core/status.h"
#include "core/text_convert.h"
#include "platform/platform.h"

namespace {

constexpr std::size_t local_fields_size = LOCAL_HEADER_SIZE - 4;

int close_input(int status)
{
    archive.in_file.reset();
    return status;
}

// The local rule judges the host by version made by alone; unlike the central reader it
// ignores the external attributes.
bool local_name_is_oem(std::uint16_t version_made_by)
{
    const unsigned host = version_made_by >> 8;
    const unsigned version = version_made_by & 0xFF;
    if (host == 0) {
        return version != 25 && version != 26 && version != 40;
    }
    return host == 6 || (host == 11 && version == 50);
}

// The name in the local character set. A name flagged UTF-8 is UTF-8 and keeps its bytes
// as its UTF-8 name, so the header writer writes it back unchanged; any other name takes
// the UTF-8 path block and the OEM rule, and the fact that it was converted is kept.
void convert_local_name(const zip_entry& central, zip_entry& local)
{
    if (central.flags & FLAG_UTF8) {
        local.utf8_name = local.stored_name;
        if (auto converted = utf8_to_local_string(local.stored_name)) {
            local.stored_name = std::move(*converted);
        }
        return;
    }
    if (archive.unicode_mismatch != 3) {
        read_utf8_path_local(local);
    }
    if (local_name_is_oem(central.version_made_by)) {
        local.stored_name = oem_to_local(local.stored_name);
        local.oem_text = true;
    }
}

void check_against_central(const zip_entry& central, const zip_entry& local)
{
    const char* name = central.stored_name.c_str();
    if (local.version_needed != central.version_needed) {
        char text[80];
        std::snprintf(text, sizeof text, "Local Version Needed (%d) does not match CD (%d): ",
                      local.version_needed, central.version_needed);
        warn(text, name);
    }
    if (local.local_flags != central.flags) {
        warn("Local Entry Flag does not match CD: ", name);
    }
    // Also for entries whose real CRC follows in a data descriptor: their local one is
    // usually 0, and the user learns that the local header differs.
    if (local.crc != central.crc) {
        warn("Local Entry CRC does not match CD: ", name);
    }
}

}  // namespace

int read_local_header(const zip_entry& central, zip_entry& local)
{
    std::FILE* file = archive.in_file.get();
    if (central.local_offset > static_cast<std::uint64_t>(INT64_MAX) ||
        file_seek(file, static_cast<std::int64_t>(central.local_offset), SEEK_SET) != 0) {
        warn("reading archive fseek: ", system_error_text());
        return close_input(ZE_READ);
    }
    if (!read_signature(file, LOCAL_HEADER_SIG)) {
        warn("Did not find entry for ", central.stored_name.c_str());
        return close_input(ZE_FORM);
    }
    unsigned char header[local_fields_size];
    if (std::fread(header, 1, sizeof header, file) != sizeof header) {
        warn("reading local entry: ", read_failure_text(file));
        return close_input(read_failure_status(file));
    }
    memory_context guard("reading entry");
    local = zip_entry{};
    local.version_made_by = central.version_made_by;
    local.version_needed = get_u16(header);
    local.local_flags = get_u16(header + 2);
    local.method = get_u16(header + 4);
    local.dos_time = get_u32(header + 6);
    local.crc = get_u32(header + 10);
    local.name_length = get_u16(header + 22);
    // Both lengths are 16-bit, so the buffers are bounded; what is really there decides.
    if (!read_header_field(file, local.name_length, local.stored_name) ||
        !read_header_field(file, get_u16(header + 24), local.local_extra)) {
        return read_failure_status(file);
    }
    local.file_name = local.stored_name;
    return ZE_OK;
}

int read_local_entry(const zip_entry& central, zip_entry& local)
{
    if (const int status = read_local_header(central, local)) {
        return status;
    }
    convert_local_name(central, local);
    local.file_name = local.stored_name;
    read_zip64_local(local);
    check_against_central(central, local);
    local.uncompressed_size = central.uncompressed_size;
    local.compressed_size = central.compressed_size;
    return ZE_OK;
}
