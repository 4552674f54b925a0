// Reading an edited comment listing: name lines, rename lines, comments, the archive comment.
#include "tools/memo/listing_reader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/archive_state.h"
#include "core/diagnostics.h"
#include "core/memory_context.h"
#include "core/status.h"
#include "platform/platform.h"
#include "tools/memo/comment_listing.h"
#include "tools/memo/listing_names.h"

namespace {

constexpr std::size_t max_comment_length = 0xFFFF;
constexpr const char* archive_comment_line = "@ (zip file comment below this line)";

// "line N: <what>" as a warning, then the fatal line with `context`.
[[noreturn]] void refuse_line(std::size_t number, const std::string& what, const char* context)
{
    const std::string text = "line " + std::to_string(number) + ": " + what;
    warn(text.c_str(), "");
    fatal_error(ZE_NOTE, context);
}

// The listing, read whole before any of it is taken: lines are then cut from memory,
// not read a byte at a time, and taken as views of it.
struct listing_text {
    std::string bytes;
    std::size_t at = 0;
    std::size_t line_number = 0;  // of the last line read, for the warning that names it
};

// Read into `room`, made large enough for all of it when the input is a file whose size
// is known, so that a listing of a million entries is not copied as its buffer grows.
listing_text read_all(std::FILE* input, std::string& room)
{
    memory_context guard("was reading the listing");
    listing_text text;
    text.bytes = std::move(room);
    text.bytes.clear();
    const std::int64_t start = file_tell(input);
    if (start >= 0 && file_seek(input, 0, SEEK_END) == 0) {
        const std::int64_t end = file_tell(input);
        if (file_seek(input, start, SEEK_SET) == 0 && end > start) {
            text.bytes.reserve(static_cast<std::size_t>(end - start) + 1);
        }
    }
    char block[65536];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, input)) > 0) {
        text.bytes.append(block, got);
    }
    return text;
}

// One line of any length without its line end; false at the end of input. A CR before
// the LF is dropped too, as a text-mode read drops it on systems whose text files end lines
// with CR LF, so a listing saved by any editor reads back the same.
bool read_input_line(listing_text& input, std::string_view& line)
{
    const std::size_t left = input.bytes.size() - input.at;
    if (left == 0) {
        line = {};
        return false;
    }
    const char* begin = input.bytes.data() + input.at;
    const auto* newline = static_cast<const char*>(std::memchr(begin, '\n', left));
    const std::size_t length = newline ? static_cast<std::size_t>(newline - begin) : left;
    input.at += newline ? length + 1 : length;
    ++input.line_number;
    line = {begin, length != 0 && begin[length - 1] == '\r' ? length - 1 : length};
    return true;
}

// A name that stands earlier in the archive is one listed out of order.
[[noreturn]] void report_unknown_name(std::string_view name, std::size_t number, std::size_t searched_from)
{
    for (std::size_t i = 0; i < searched_from; ++i) {
        if (archive.entries[i].listed_name() == name) {
            refuse_line(number, "entries out of archive order", "unknown entry name");
        }
    }
    refuse_line(number, "no entry named \"" + std::string(name) + "\"", "unknown entry name");
}

// An empty name makes an archive that readers refuse, and other readers would cut a name
// at a NUL byte: both end the run (ZE_NOTE) before anything is written. `number` is the
// line of the new name.
void rename_entry(zip_entry& entry, std::string_view new_name, std::size_t number)
{
    if (new_name.empty()) {
        refuse_line(number, "the new name is empty", "empty entry name");
    }
    if (new_name.find('\0') != std::string_view::npos) {
        refuse_line(number, "the new name holds a NUL byte", "NUL byte in entry name");
    }
    memory_context guard("was changing name");
    if (new_name != entry.stored_name) {
        archive.names_before_rename.emplace(&entry, entry.stored_name);
        entry.renamed = true;
    }
    entry.stored_name = std::string(new_name);
    // Readers that prefer the UTF-8 name must see the new name too.
    if (entry.utf8_name) {
        entry.utf8_name = local_to_utf8(std::string(new_name));
    }
}

// The comment lines of one section as they were read. Kept from section to section, so
// that an unchanged comment costs no allocation.
struct comment_lines {
    std::vector<std::string_view> lines;  // without their line ends
    std::string listed;                   // each line as read, with an LF after it
    std::size_t first_line = 0;           // the line the section begins with
    std::string_view name;                // the entry's, or empty for the archive comment

    void start(std::size_t line, std::string_view entry_name)
    {
        lines.clear();
        listed.clear();
        first_line = line;
        name = entry_name;
    }
    void add(std::string_view line)
    {
        lines.push_back(line);
        listed += line;
        listed += '\n';
    }
};

// A comment whose lines are those the listing shows for its present bytes keeps those
// bytes, with their own line ends, last line end and control bytes, which the listing
// cannot show; only a comment the user changed is made from its lines, and one too long
// for its header field ends the run (ZE_NOTE).
template <typename Text>
void take_comment(Text& present, const comment_lines& lines)
{
    if (comment_lists_as(present, lines.listed)) {
        return;
    }
    std::string comment;
    for (const std::string_view line : lines.lines) {
        append_comment_line(comment, line);
    }
    if (comment.size() > max_comment_length) {
        const std::string whose =
            lines.name.empty() ? "the zip file comment" : "the comment of \"" + std::string(lines.name) + "\"";
        refuse_line(lines.first_line, whose + " is longer than 65535 bytes", "comment too long");
    }
    present = comment;
}

void read_archive_comment_section(listing_text& input, comment_lines& lines)
{
    memory_context guard("was building new zipfile comment");
    lines.start(input.line_number, {});
    std::string_view line;
    while (read_input_line(input, line)) {
        lines.add(line);
    }
    take_comment(archive.archive_comment, lines);
}

// The sections of the listing, in order.
void read_sections(listing_text& input)
{
    comment_lines lines;
    std::size_t current = 0;
    std::string_view line;
    while (read_input_line(input, line)) {
        if (line == archive_comment_line) {
            read_archive_comment_section(input, lines);
            return;
        }
        if (!line.starts_with("@ ")) {
            refuse_line(input.line_number, "expected a name line \"@ name\"", "unexpected input");
        }
        // Names are matched from the current entry on, so the listing goes in archive order.
        const std::string name = listing_name_bytes(line.substr(2));
        const std::size_t name_line = input.line_number;
        const std::size_t searched_from = current;
        while (current < archive.entries.size() && archive.entries[current].listed_name() != name) {
            ++current;
        }
        if (current == archive.entries.size()) {
            report_unknown_name(name, name_line, searched_from);
        }
        zip_entry& entry = archive.entries[current];
        bool more = read_input_line(input, line);
        if (more && line.starts_with("@=")) {
            rename_entry(entry, listing_name_bytes(line.substr(2)), input.line_number);
            more = read_input_line(input, line);
        }
        {
            memory_context guard("was building new zipentry comments");
            lines.start(name_line, name);
            while (more && !line.starts_with("@")) {
                lines.add(line);
                more = read_input_line(input, line);
            }
            take_comment(entry.comment, lines);
        }
        ++current;
        if (!more) {
            return;
        }
    }
}

}  // namespace

void append_comment_line(std::string& comment, std::string_view line)
{
    if (!comment.empty()) {
        comment += "\r\n";
    }
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            ++i;
        }
        comment += line[i];
    }
}

void read_listing(std::FILE* stream, std::string& room)
{
    listing_text input = read_all(stream, room);
    read_sections(input);
    room = std::move(input.bytes);
}
