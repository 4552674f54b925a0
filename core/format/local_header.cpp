// The local header reader used when an entry is rewritten rather than copied.
#include "core/format/local_header.h"

#include <algorithm>
#include <cstdio>

#include "core/format/entry_layout.h"
#include "core/format/extra_fields.h"
#include "core/format/name_charsets.h"
#include "core/format/read_archive.h"
#include "core/format/record_cursor.h"
#include "core/format/zip64_blocks.h"
#include "core/format/zip_format.h"
#include "core/io/split_input.h"
#include "core/run/diagnostics.h"
#include "core/run/memory_context.h"
#include "core/run/status.h"
#include "core/text/numbers.h"
#include "platform/platform.h"

namespace {

constexpr std::size_t local_fields_size = local_header_fixed_size - 4;

status_code close_input(status_code status)
{
    archive.in_file.reset();
    return status;
}

// The differences a rewrite warns about: the version needed (with both values), the flags,
// and the CRC.
void check_rewritten_against_central(const zip_entry& central, const local_entry& local)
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

// The local header's own fields, read from `header` (which stands after the signature),
// into `local` with the central entry's version made by; returns the length of the extra
// field, the last of the fixed fields.
std::size_t take_local_fields(record_cursor& header, const zip_entry& central, local_entry& local)
{
    local = local_entry{};
    local.version_made_by = central.version_made_by;
    local.version_needed = cursor_u16(header);
    local.local_flags = cursor_u16(header);
    local.method = cursor_u16(header);
    local.dos_time = cursor_u32(header);
    local.crc = cursor_u32(header);
    cursor_skip(header, 8);  // the sizes: the central header's are the ones used
    local.name_length = cursor_u16(header);
    return cursor_u16(header);
}

// Far from the block before, only this much is read: the headers of an archive in no
// order then cost one small read each, not a block each.
constexpr std::size_t window_small_read = 4096;
constexpr std::size_t window_block_size = std::size_t{1} << 20;

// Makes the window hold the bytes from `offset` on, as many as the file has up to a block
// when the offset follows the block before, else at least `at_least` (at most a block).
// False when the read fails.
bool refill_window(local_header_window& window, std::uint64_t offset, std::size_t at_least)
{
    const bool follows = window.filled != 0 && offset >= window.start &&
                         offset - window.start <= window.filled + window_block_size;
    if (window.block.size() < window_block_size) {
        memory_context guard("reading entry");
        window.block.resize(window_block_size);
    }
    const std::size_t wanted = follows ? window_block_size : std::max(window_small_read, at_least);
    const std::int64_t got = file_read_at(archive.in_file.get(), window.block.data(), wanted, offset);
    window.filled = 0;
    if (got < 0) {
        return false;
    }
    window.disk = archive.current_disk;
    window.start = offset;
    window.filled = static_cast<std::size_t>(got);
    return true;
}

// The `size` bytes at `offset` when the window holds them all, else null.
const unsigned char* window_bytes(const local_header_window& window, std::uint64_t offset, std::size_t size)
{
    if (window.filled == 0 || window.disk != archive.current_disk || offset < window.start ||
        offset - window.start > window.filled || window.filled - (offset - window.start) < size) {
        return nullptr;
    }
    return window.block.data() + (offset - window.start);
}

// The size of the local header whose fixed part, signature included, is `fixed`.
std::size_t whole_header_size(const unsigned char* fixed)
{
    record_cursor fields = cursor_over(fixed, local_header_fixed_size);
    cursor_skip(fields, local_header_fixed_size - 4);  // to the name and extra-field lengths, which end it
    const std::size_t name_length = cursor_u16(fields);
    return local_header_fixed_size + name_length + cursor_u16(fields);
}

// The whole local header at `offset`, read into the window when it is not there yet;
// null when the file does not hold a whole header there.
const unsigned char* window_header(local_header_window& window, std::uint64_t offset, std::size_t& total)
{
    const unsigned char* fixed = window_bytes(window, offset, local_header_fixed_size);
    if (!fixed) {
        if (!refill_window(window, offset, local_header_fixed_size) ||
            !(fixed = window_bytes(window, offset, local_header_fixed_size))) {
            return nullptr;
        }
    }
    total = whole_header_size(fixed);
    if (const unsigned char* whole = window_bytes(window, offset, total)) {
        return whole;
    }
    if (!refill_window(window, offset, total)) {
        return nullptr;
    }
    return window_bytes(window, offset, total);
}

}  // namespace

status_code read_local_header(const zip_entry& central, local_entry& local)
{
    std::FILE* file = archive.in_file.get();
    if (central.local_offset > static_cast<std::uint64_t>(INT64_MAX) ||
        file_seek(file, static_cast<std::int64_t>(central.local_offset), SEEK_SET) != 0) {
        warn("reading archive fseek: ", system_error_text());
        return close_input(ZE_READ);
    }
    if (!read_signature(file, local_header_sig)) {
        warn("Did not find entry for ", central.stored_name.c_str());
        return close_input(ZE_FORM);
    }
    unsigned char header[local_fields_size];
    if (std::fread(header, 1, sizeof header, file) != sizeof header) {
        warn("reading local entry: ", read_failure_text(file));
        return close_input(read_failure_status(file));
    }
    memory_context guard("reading entry");
    record_cursor fields = cursor_over(header, sizeof header);
    const std::size_t extra_length = take_local_fields(fields, central, local);
    // Both lengths are 16-bit, so the buffers are bounded; what is really there decides.
    if (!read_header_field(file, local.name_length, local.stored_name) ||
        !read_header_field(file, extra_length, local.local_extra)) {
        return read_failure_status(file);
    }
    return ZE_OK;
}

status_code read_local_header_windowed(local_header_window& window, const zip_entry& central,
                                       local_entry& local)
{
    const std::uint64_t offset = central.local_offset;
    std::size_t total = 0;
    const unsigned char* header = local_header_window_record(window, offset, total);
    record_cursor whole = cursor_over(header, header ? total : 0);
    if (!header || cursor_u32(whole) != local_header_sig) {
        window.filled = 0;
        return read_local_header(central, local);
    }
    memory_context guard("reading entry");
    const std::size_t extra_length = take_local_fields(whole, central, local);
    const std::string_view name = cursor_bytes(whole, local.name_length);
    const std::string_view extra = cursor_bytes(whole, extra_length);
    // Name and extra field, each followed by a NUL, kept in the window for the texts to
    // borrow: a pass over a million headers allocates nothing per header.
    window.texts.resize(text_room_size(name.size()) + text_room_size(extra.size()));
    char* texts = window.texts.data();
    local.stored_name = place_text(texts, name);
    local.local_extra = place_text(texts + text_room_size(name.size()), extra);
    return ZE_OK;
}

const unsigned char* local_header_window_bytes(const local_header_window& window, std::uint64_t offset,
                                               std::size_t size)
{
    return window_bytes(window, offset, size);
}

const unsigned char* local_header_window_record(local_header_window& window, std::uint64_t offset,
                                                std::size_t& total)
{
    return offset <= static_cast<std::uint64_t>(INT64_MAX) ? window_header(window, offset, total) : nullptr;
}

status_code read_local_entry(const zip_entry& central, local_entry& local)
{
    if (const status_code status = read_local_header(central, local)) {
        return status;
    }
    if (const status_code status = check_entry_extent(central, entry_data_offset(central, local))) {
        return status;
    }
    if (const status_code status = check_local_record_room(central, local)) {
        return status;
    }
    convert_local_name_by_local_rule(central, local);
    // Only the block's sizes matter here, and the central directory's replace them below.
    static_cast<void>(read_zip64_local(local));
    check_rewritten_against_central(central, local);
    local.uncompressed_size = central.uncompressed_size;
    local.compressed_size = central.compressed_size;
    return ZE_OK;
}

std::uint64_t entry_data_offset(const zip_entry& central, const local_entry& local)
{
    return central.local_offset + local_header_fixed_size + local.name_length + local.local_extra.size();
}

status_code check_entry_extent(const zip_entry& central, std::uint64_t data_offset)
{
    std::uint64_t room = 0;
    for (std::uint64_t d = central.disk_start; d == central.disk_start || d < archive.total_disks; ++d) {
        const std::optional<std::uint64_t> size = input_disk_size(static_cast<std::uint32_t>(d));
        if (!size) {
            return ZE_OK;
        }
        const std::uint64_t start = d == central.disk_start ? data_offset : 0;
        room += *size > start ? *size - start : 0;
        if (central.compressed_size <= room) {
            return ZE_OK;
        }
    }
    char text[128];
    std::snprintf(text, sizeof text, "entry data past the end of the archive (%s bytes, %s there): ",
                  format_int64(central.compressed_size, "u"), format_int64(room, "u"));
    warn(text, central.stored_name.c_str());
    return ZE_EOF;
}
