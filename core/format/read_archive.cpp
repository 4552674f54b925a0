// The archive reader: finds the end records and reads every central directory header.
#include "core/format/read_archive.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>
#include <vector>

#include "core/format/extra_fields.h"
#include "core/format/name_charsets.h"
#include "core/format/record_cursor.h"
#include "core/format/zip64_blocks.h"
#include "core/format/zip_format.h"
#include "core/io/block_reader.h"
#include "core/io/split_input.h"
#include "core/model/archive_state.h"
#include "core/run/diagnostics.h"
#include "core/run/memory_context.h"
#include "core/run/status.h"
#include "core/text/numbers.h"
#include "platform/platform.h"

namespace {

constexpr std::int64_t end_search_window = 131072;
constexpr std::size_t end_record_tail = end_record_fixed_size - 4;  // end record bytes after its signature

// What the end records say about the central directory.
struct directory_location {
    std::uint64_t announced_entries = 0;
    std::uint32_t start_disk = 0;
    std::uint64_t start_offset = 0;
    std::uint64_t size = 0;
    std::int64_t zip64_displacement = 0;
    // A field of the end record holds its largest value, which says that the real value is
    // in the Zip64 end record.
    bool end_record_at_limit = false;
};

bool is_record_start(const unsigned char* bytes)
{
    return bytes[0] == 'P' && bytes[1] == 'K' && bytes[2] < 16 && bytes[3] < 16;
}

status_code fail_closed(status_code status)
{
    archive.in_file.reset();
    return status;
}

bool open_input(const std::string& name)
{
    archive.in_file.reset(std::fopen(name.c_str(), "rb"));
    return archive.in_file != nullptr;
}

// Position just after the winning end record signature. Of the signatures in the window,
// the first whose record and comment reach exactly to the end of the file wins: a
// signature inside an archive comment lies within the real record's comment, so the real
// record comes first. When none fits, the last one wins.
std::optional<std::int64_t> choose_end_record(const std::vector<unsigned char>& window,
                                              std::int64_t window_start)
{
    std::optional<std::int64_t> last;
    for (std::size_t i = 0; i + 4 <= window.size();) {
        if (!is_record_start(&window[i])) {
            ++i;
            continue;
        }
        if (get_u32(&window[i]) == end_record_sig) {
            const std::size_t after = i + 4;
            record_cursor record = cursor_over(window.data() + after, window.size() - after);
            cursor_skip(record, end_record_tail - 2);  // to the comment length, which ends it
            const std::size_t comment_length = cursor_u16(record);
            if (!cursor_short(record) && cursor_left(record) == comment_length) {
                return window_start + static_cast<std::int64_t>(after);
            }
            last = window_start + static_cast<std::int64_t>(after);
        }
        i += 4;
    }
    return last;
}

// Reads the last 128 KiB of the file (or all of it) into `window`.
bool read_end_window(std::vector<unsigned char>& window, std::int64_t& window_start)
{
    std::FILE* file = archive.in_file.get();
    if (file_seek(file, -end_search_window, SEEK_END) != 0 || file_tell(file) < 0) {
        if (file_seek(file, 0, SEEK_SET) != 0) {
            return false;
        }
    }
    window_start = file_tell(file);
    if (window_start < 0) {
        return false;
    }
    window.resize(static_cast<std::size_t>(end_search_window));
    window.resize(std::fread(window.data(), 1, window.size(), file));
    return true;
}

// Finding the end record, reading it and the archive comment. Sets `after_signature`.
status_code read_end_record(directory_location& where, std::int64_t& after_signature)
{
    std::vector<unsigned char> window;
    std::int64_t window_start = 0;
    if (!read_end_window(window, window_start)) {
        warn("unable to seek in input file ", archive.in_path.c_str());
        return fail_closed(ZE_READ);
    }
    const auto chosen = choose_end_record(window, window_start);
    if (!chosen) {
        warn("missing end signature--probably not a zip file (did you", "");
        warn("remember to use binary mode when you transferred it?)", "");
        return fail_closed(ZE_FORM);
    }
    after_signature = *chosen;
    const std::size_t at = static_cast<std::size_t>(after_signature - window_start);
    record_cursor record = cursor_over(window.data() + at, window.size() - at);
    if (!cursor_require(record, end_record_tail)) {
        warn("end of central directory record cut short: ", archive.in_path.c_str());
        return fail_closed(ZE_FORM);
    }
    const std::uint16_t this_disk = cursor_u16(record);
    archive.current_disk = this_disk;
    archive.total_disks = archive.current_disk + 1;
    where.start_disk = cursor_u16(record);
    const std::uint16_t entries_on_this_disk = cursor_u16(record);
    where.announced_entries = cursor_u16(record);
    where.size = cursor_u32(record);
    where.start_offset = cursor_u32(record);
    const std::size_t comment_length = cursor_u16(record);
    where.end_record_at_limit = this_disk == 0xFFFF || where.start_disk == 0xFFFF ||
                                entries_on_this_disk == 0xFFFF || where.announced_entries == 0xFFFF ||
                                where.size == 0xFFFFFFFF || where.start_offset == 0xFFFFFFFF;
    if (comment_length != 0) {
        const std::string_view comment = cursor_bytes(record, comment_length);
        if (cursor_short(record)) {
            return fail_closed(read_failure_status(archive.in_file.get()));
        }
        memory_context guard("archive comment");
        archive.archive_comment.assign(comment);
    }
    return ZE_OK;
}

bool ends_in_zip(const std::string& name)
{
    if (name.size() < 4) {
        return false;
    }
    const char* tail = name.c_str() + name.size() - 4;
    return tail[0] == '.' && std::tolower(static_cast<unsigned char>(tail[1])) == 'z' &&
           std::tolower(static_cast<unsigned char>(tail[2])) == 'i' &&
           std::tolower(static_cast<unsigned char>(tail[3])) == 'p';
}

status_code check_split_archive()
{
    if (archive.total_disks == 1) {
        return ZE_OK;
    }
    if (!ends_in_zip(archive.in_path)) {
        warn("archive name must end in .zip for splits", "");
        return fail_closed(ZE_PARMS);
    }
    if (archive.out_path && *archive.out_path == archive.in_path) {
        // Only a program with an output option can write the new archive elsewhere.
        warn(archive.has_output_option
                 ? "cannot update a split archive (use --out option)"
                 : "cannot update a split archive (it can be listed; only an archive of one file is rewritten)",
             "");
        return fail_closed(ZE_PARMS);
    }
    return ZE_OK;
}

status_code seek_failure()
{
    warn("reading archive fseek: ", system_error_text());
    return fail_closed(ZE_FORM);
}

// Where the search for a Zip64 end record moved by bytes added before the archive ended.
enum class displaced_search { found, seek_failed, not_found };

// Looks for the Zip64 record after compensating for bytes added before the archive: the
// record lies just before the locator, wherever the locator's offset says it is.
displaced_search find_displaced_zip64_record(std::int64_t locator_position, std::uint64_t record_offset,
                                             directory_location& where)
{
    std::FILE* file = archive.in_file.get();
    if (locator_position < 80 || file_seek(file, locator_position - 80, SEEK_SET) != 0) {
        errno = EINVAL;
        return displaced_search::seek_failed;
    }
    unsigned char signature[4];
    std::int64_t found = 0;
    {
        block_reader reader = make_block_reader(file, "reading archive");
        if (!block_find_signature(reader, signature) || get_u32(signature) != zip64_end_record_sig) {
            return displaced_search::not_found;
        }
        found = block_position(reader) - 4;
    }
    // The record's fields are read from the stream, which the block has read past.
    if (file_seek(file, found + 4, SEEK_SET) != 0) {
        return displaced_search::seek_failed;
    }
    where.zip64_displacement = found - static_cast<std::int64_t>(record_offset);
    warn("Zip64 EOCDR not found where expected - compensating", "");
    warn("(bytes may have been added before the archive)", "");
    return displaced_search::found;
}

// The Zip64 records do not fit the archive. When no field of the end record needs them, they
// are taken for bytes that only look like them (the end of an entry name, say), and the end
// record alone describes the archive: `where` gets back what the end record said.
bool read_end_record_alone(directory_location& where, const directory_location& end_record,
                           std::uint32_t end_total_disks, const char* what)
{
    if (end_record.end_record_at_limit) {
        return false;
    }
    warn(what, archive.in_path.c_str());
    where = end_record;
    archive.total_disks = end_total_disks;
    archive.current_disk = end_total_disks - 1;
    // The scan opens the file of the central directory afresh.
    archive.in_file.reset();
    return true;
}

constexpr const char* zip64_record_missing =
    "Zip64 EOCDR not found where the locator points - reading the end record alone: ";

// A Zip64 end record is followed at once by its locator, and the directory it describes
// ends where the record begins (on the record's own disk). A directory that begins on an
// earlier disk must be the one the end record names.
bool zip64_record_fits(const directory_location& record, const directory_location& end_record,
                       std::uint32_t record_disk, std::uint64_t record_offset)
{
    if (record.start_disk != end_record.start_disk) {
        return false;
    }
    return record.start_disk != record_disk ||
           (record.start_offset <= record_offset && record_offset - record.start_offset == record.size);
}

// Follows the Zip64 locator, when there is one, to the Zip64 end record. The split checks
// are made on the disk count that holds afterwards: the end record's fields may say 0xFFFF
// for values that only the Zip64 records give.
status_code read_zip64_end_records(std::int64_t after_signature, directory_location& where)
{
    std::FILE* file = archive.in_file.get();
    const std::int64_t locator_position = after_signature - 4 - zip64_locator_size;
    if (locator_position < 0) {
        errno = EINVAL;
        return seek_failure();
    }
    if (file_seek(file, locator_position, SEEK_SET) != 0) {
        return seek_failure();
    }
    if (!read_signature(file, zip64_locator_sig)) {
        return check_split_archive();
    }
    unsigned char locator[16];
    if (std::fread(locator, 1, sizeof locator, file) != sizeof locator) {
        warn("reading archive: ", read_failure_text(file));
        return fail_closed(ZE_READ);
    }
    if (!read_signature(file, end_record_sig)) {
        warn("unable to read EOCD after seek: ", archive.in_path.c_str());
        return fail_closed(ZE_READ);
    }
    const std::uint32_t end_total_disks = archive.total_disks;
    const directory_location end_record = where;
    record_cursor locator_fields = cursor_over(locator, sizeof locator);
    const std::uint32_t record_disk = cursor_u32(locator_fields);
    const std::uint64_t record_offset = cursor_u64(locator_fields);
    const std::uint32_t locator_total_disks = cursor_u32(locator_fields);
    // A locator that puts the record on a disk the end record does not have points outside
    // the archive: no other file is asked for.
    if (std::max<std::uint32_t>(locator_total_disks, 1) != end_total_disks || record_disk != end_total_disks - 1) {
        if (read_end_record_alone(where, end_record, end_total_disks, zip64_record_missing)) {
            return check_split_archive();
        }
    }
    // Some writers count no disk at all for an archive of one file.
    archive.total_disks = std::max<std::uint32_t>(locator_total_disks, 1);
    archive.current_disk = archive.total_disks - 1;
    if (record_disk != archive.current_disk) {
        // Another file of a split archive: refused before it is asked for where the
        // archive could not be updated anyway.
        if (const status_code status = check_split_archive()) {
            return status;
        }
        archive.in_file.reset();
        std::string name;
        if (open_input_disk(record_disk, name) != ZE_OK) {
            return ZE_ABORT;
        }
        archive.current_disk = record_disk;
        file = archive.in_file.get();
    }
    // An offset beyond what a file can hold finds no record there, as one beyond the end of
    // the file does.
    const bool record_there = record_offset <= static_cast<std::uint64_t>(INT64_MAX) &&
                              file_seek(file, static_cast<std::int64_t>(record_offset), SEEK_SET) == 0 &&
                              read_signature(file, zip64_end_record_sig);
    if (!record_there) {
        // A record moved by a stub put before the archive is found first; only when there is
        // none may the locator be bytes that merely look like one.
        const displaced_search search = find_displaced_zip64_record(locator_position, record_offset, where);
        if (search != displaced_search::found) {
            if (read_end_record_alone(where, end_record, end_total_disks, zip64_record_missing)) {
                return check_split_archive();
            }
            if (search == displaced_search::seek_failed) {
                return seek_failure();
            }
            warn("Zip64 End Of Central Directory Record not found:  ", archive.in_path.c_str());
            return fail_closed(ZE_FORM);
        }
    }
    unsigned char record[zip64_end_record_size - 4];
    if (std::fread(record, 1, sizeof record, file) != sizeof record) {
        warn("Zip64 EOCD Record bad or truncated", "");
        return fail_closed(ZE_FORM);
    }
    record_cursor fields = cursor_over(record, sizeof record);
    cursor_skip(fields, 10);  // the record's size and the version made by
    // The high byte names the host system, as in every other header; only the low byte is
    // the version.
    const unsigned version_needed = cursor_u16(fields) & 0xFF;
    cursor_skip(fields, 4);  // this disk's number
    where.start_disk = cursor_u32(fields);
    cursor_skip(fields, 8);  // the entries on this disk
    where.announced_entries = cursor_u64(fields);
    where.size = cursor_u64(fields);
    where.start_offset = cursor_u64(fields);
    constexpr const char* record_misfit =
        "Zip64 EOCDR does not describe the directory before it - reading the end record alone: ";
    if (!zip64_record_fits(where, end_record, record_disk, record_offset) &&
        read_end_record_alone(where, end_record, end_total_disks, record_misfit)) {
        return check_split_archive();
    }
    if (version_needed > highest_readable_version && version_needed != aes_version_needed) {
        char text[64];
        std::snprintf(text, sizeof text, "This archive requires version %u.%u", version_needed / 10,
                      version_needed % 10);
        warn(text, "");
        warn("only archives up to version 4.6 can be read", "");
        return fail_closed(ZE_FORM);
    }
    return check_split_archive();
}

// Reads `length` bytes of a central header into the archive's text arena.
bool read_arena_field(block_reader& reader, std::size_t length, entry_text& out)
{
    if (length == 0) {
        out = entry_text{};
        return true;
    }
    char* room = arena_room(archive.texts, length);
    out = entry_text::borrowed(room);
    return block_read(reader, room, length);
}

// What the scan of the central directory carries from one header to the next.
struct directory_scan {
    bool first_offset_found = false;   // archive.first_entry_offset holds a real offset
    std::uint64_t announced_room = 0;  // entries the table takes room for once it is full
};

// The table takes the announced entries in two steps, so it never grows by doubling: room
// for the first entries at once, and room for all once that many real headers have been
// read, so that an archive whose end record lies about a huge directory fails on its
// headers rather than on memory. Only as many as the directory's bytes can hold: the
// announced size of a one-file archive lies before its end record, and every header takes
// at least 46 bytes.
constexpr std::uint64_t entries_reserved_first = 65536;

void reserve_entries(const directory_location& where, std::int64_t after_signature, directory_scan& scan)
{
    scan.announced_room = 0;
    if (archive.total_disks != 1 || after_signature < 0) {
        return;
    }
    const std::uint64_t bytes = std::min(where.size, static_cast<std::uint64_t>(after_signature));
    scan.announced_room = std::min(where.announced_entries, bytes / central_header_fixed_size);
    memory_context guard("reading central directory");
    archive.entries.reserve(static_cast<std::size_t>(std::min(scan.announced_room, entries_reserved_first)));
}

void make_room_for_entry(const directory_scan& scan)
{
    const std::size_t count = archive.entries.size();
    if (count == archive.entries.capacity() && count < scan.announced_room) {
        archive.entries.reserve(static_cast<std::size_t>(scan.announced_room));
    }
}

// Reads one central directory header whose signature has just been read.
status_code read_central_header(block_reader& reader, directory_scan& scan)
{
    constexpr std::size_t header_size = central_header_fixed_size - 4;
    const unsigned char* header = block_peek(reader, header_size);
    if (!header) {
        warn("reading central directory: ", block_failure_text(reader));
        return read_failure_status(reader.stream);
    }
    block_skip(reader, header_size);
    memory_context guard("reading central directory");
    // Read before the fields that follow, whose reading may move the block's bytes.
    record_cursor fields = cursor_over(header, header_size);
    zip_entry entry;
    entry.version_made_by = cursor_u16(fields);
    entry.version_needed = cursor_u16(fields);
    entry.flags = cursor_u16(fields);
    entry.method = cursor_u16(fields);
    entry.dos_time = cursor_u32(fields);
    entry.crc = cursor_u32(fields);
    entry.compressed_size = cursor_u32(fields);
    entry.uncompressed_size = cursor_u32(fields);
    entry.name_length = cursor_u16(fields);
    const std::size_t extra_length = cursor_u16(fields);
    const std::size_t comment_length = cursor_u16(fields);
    entry.disk_start = cursor_u16(fields);
    entry.internal_attr = cursor_u16(fields);
    entry.external_attr = cursor_u32(fields);
    entry.local_offset = cursor_u32(fields);

    if (entry.name_length == 0) {
        warn("zero-length name for entry #", format_int64(archive.entries.size() + 1, "u"));
        return ZE_FORM;
    }
    if (!read_arena_field(reader, entry.name_length, entry.stored_name) ||
        !read_arena_field(reader, extra_length, entry.central_extra) ||
        !read_arena_field(reader, comment_length, entry.comment)) {
        return read_failure_status(reader.stream);
    }
    {
        memory_context names_guard("could not allocate memory: scanzipf_reg");
        convert_central_texts(entry);
    }
    read_zip64_central(entry);
    if (entry.disk_start == 0 && (!scan.first_offset_found || entry.local_offset < archive.first_entry_offset)) {
        archive.first_entry_offset = entry.local_offset;
        scan.first_offset_found = true;
    }
    make_room_for_entry(scan);
    archive.entries.push_back(std::move(entry));
    return ZE_OK;
}

void report_unexpected_signature(std::int64_t after_signature, const std::string& name)
{
    char text[96];
    std::snprintf(text, sizeof text, "unexpected signature on disk %lu at %s\n",
                  static_cast<unsigned long>(archive.current_disk),
                  format_int64(static_cast<std::uint64_t>(after_signature), "d"));
    warn(text, "");
    warn("archive not in correct format: ", name.c_str());
}

// Reads the central directory headers of one disk. `continues` tells whether the
// directory goes on in the next file.
status_code scan_disk(const std::string& name, directory_scan& scan, bool& continues)
{
    block_reader reader = make_block_reader(archive.in_file.get(), "reading central directory");
    std::uint32_t last_signature = 0;
    unsigned char signature[4];
    while (block_find_signature(reader, signature)) {
        last_signature = get_u32(signature);
        if (last_signature == end_record_sig || last_signature == zip64_end_record_sig ||
            last_signature == digital_signature_sig) {
            // The digital signature record closes the central directory, as an end record does.
            if (last_signature == digital_signature_sig) {
                archive.directory_signed = true;
            }
            archive.directory_read_end = static_cast<std::uint64_t>(block_position(reader) - 4);
            break;
        }
        if (last_signature != central_header_sig) {
            report_unexpected_signature(block_position(reader), name);
            return fail_closed(ZE_FORM);
        }
        if (archive.entries.empty()) {
            archive.directory_first_header = static_cast<std::uint64_t>(block_position(reader) - 4);
        }
        if (const status_code status = read_central_header(reader, scan)) {
            return fail_closed(status);
        }
    }
    archive.in_file.reset();
    continues = last_signature == central_header_sig;
    return ZE_OK;
}

status_code scan_central_directory(const directory_location& where, directory_scan& scan)
{
    const std::uint64_t start = where.start_offset + static_cast<std::uint64_t>(where.zip64_displacement);
    if (archive.current_disk != where.start_disk) {
        archive.in_file.reset();
    }
    archive.current_disk = where.start_disk;
    bool first_disk = true;
    while (archive.current_disk < archive.total_disks) {
        std::string name = split_in_name(archive.in_path, archive.current_disk);
        if (!archive.in_file && open_input_disk(archive.current_disk, name) != ZE_OK) {
            warn("could not find split: ", name.c_str());
            return ZE_ABORT;
        }
        if (first_disk) {
            first_disk = false;
            // An offset that the end records give beyond the end of the file is a fault of
            // the archive, not of reading it.
            const std::optional<std::uint64_t> size = input_disk_size(archive.current_disk);
            if (size && start > *size) {
                warn("central directory offset beyond the end of the file: ", name.c_str());
                return fail_closed(ZE_FORM);
            }
            if (start > static_cast<std::uint64_t>(INT64_MAX) ||
                file_seek(archive.in_file.get(), static_cast<std::int64_t>(start), SEEK_SET) != 0) {
                warn("unable to seek in input file ", name.c_str());
                return fail_closed(ZE_READ);
            }
            archive.directory_read_start = start;
            archive.directory_read_disk = archive.current_disk;
        }
        bool continues = false;
        if (const status_code status = scan_disk(name, scan, continues)) {
            return status;
        }
        if (!continues) {
            break;
        }
        ++archive.current_disk;
    }
    return ZE_OK;
}

status_code read_central_directory()
{
    if (!open_input(archive.in_path)) {
        warn("could not open input archive", archive.in_path.c_str());
        return ZE_OPEN;
    }
    directory_location where;
    std::int64_t after_signature = 0;
    if (const status_code status = read_end_record(where, after_signature)) {
        return status;
    }
    if (where.announced_entries == 0) {
        archive.in_file.reset();
        return ZE_OK;
    }
    if (const status_code status = read_zip64_end_records(after_signature, where)) {
        return status;
    }
    directory_scan scan;
    reserve_entries(where, after_signature, scan);
    if (const status_code status = scan_central_directory(where, scan)) {
        return status;
    }
    archive.in_file.reset();
    if (where.announced_entries != archive.entries.size()) {
        char text[96];
        std::snprintf(text, sizeof text, "expected %s entries but found %s",
                      format_int64(where.announced_entries, "u"),
                      format_int64(archive.entries.size(), "u"));
        warn(text, "");
        return ZE_FORM;
    }
    return ZE_OK;
}

}  // namespace

bool read_header_field(std::FILE* stream, std::size_t length, std::string& out)
{
    out.resize(length);
    return length == 0 || std::fread(out.data(), 1, length, stream) == length;
}

bool read_header_field(std::FILE* stream, std::size_t length, entry_text& out)
{
    std::string bytes;
    const bool complete = read_header_field(stream, length, bytes);
    out = std::move(bytes);
    return complete;
}

bool read_signature(std::FILE* stream, std::uint32_t wanted)
{
    unsigned char signature[4];
    return std::fread(signature, 1, 4, stream) == 4 && get_u32(signature) == wanted;
}

status_code read_archive()
{
    archive.entries.clear();
    arena_clear(archive.texts);
    archive.first_entry_offset = 0;
    archive.directory_read_start = 0;
    archive.directory_read_end = 0;
    archive.directory_read_disk = 0;
    archive.directory_first_header = 0;
    archive.entry_rooms.clear();
    archive.entry_room_order.clear();
    archive.directory_signed = false;
    archive.disk_sizes.clear();
    archive.archive_comment.clear();
    const std::string& name = archive.archive_name;
    bool readable = false;
    if (!name.empty() && name != "-") {
        file_ptr probe(std::fopen(name.c_str(), "rb"));
        readable = probe != nullptr;
    }
    if (readable) {
        return read_central_directory();
    }
    // A tool that updates the archive in place reads a missing archive as an empty one;
    // every other tool needs the archive to exist.
    if (archive.out_path && *archive.out_path == archive.in_path) {
        return ZE_OK;
    }
    return ZE_OPEN;
}

void read_input_archive()
{
    {
        memory_context guard("input");
        archive.in_path = archive.archive_name;
    }
    if (const status_code status = read_archive()) {
        fatal_error(status, archive.archive_name.c_str());
    }
    if (archive.entries.empty()) {
        fatal_error(ZE_NAME, archive.archive_name.c_str());
    }
}

void warn_signature_dropped()
{
    if (archive.directory_signed) {
        warn("digital signature of the central directory dropped (it would not hold for the new one): ",
             archive.in_path.c_str());
    }
}
