// Reading an edited comment listing as a stream: name lines, renames, comments, archive comment.
#include "tools/memo/listing_reader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/format/zip_format.h"
#include "core/model/archive_state.h"
#include "core/run/diagnostics.h"
#include "core/run/memory_context.h"
#include "core/run/status.h"
#include "platform/platform.h"
#include "tools/memo/comment_listing.h"
#include "tools/memo/listing_names.h"

namespace {

constexpr std::size_t max_comment_length = 0xFFFF;
constexpr const char* archive_comment_line = "@ (zip file comment below this line)";
// The block the listing is read in: a line that fits in it is taken whole, a longer one in
// parts, so that what is held of the listing never grows with it.
constexpr std::size_t block_size = 64 * 1024;

// "line N: <what>" as a warning, then the fatal line with `context`.
[[noreturn]] void refuse_line(std::size_t number, const std::string& what, const char* context)
{
    const std::string text = "line " + std::to_string(number) + ": " + what;
    warn(text.c_str(), "");
    fatal_error(ZE_NOTE, context);
}

// The listing, read a block at a time into `block`; the bytes of lines not yet taken are
// those from `at` up to `filled`. Views of a line hold until the next one is asked for.
struct listing_stream {
    std::FILE* input = nullptr;
    std::string block;
    std::size_t at = 0;
    std::size_t filled = 0;
    bool input_ended = false;
    std::size_t line_number = 0;  // of the last line begun, for the warning that names it
};

// Moves the bytes not yet taken to the block's start and fills the rest from the input.
void refill(listing_stream& input)
{
    char* data = input.block.data();
    std::memmove(data, data + input.at, input.filled - input.at);
    input.filled -= input.at;
    input.at = 0;
    while (input.filled < input.block.size() && !input.input_ended) {
        const std::size_t got = std::fread(data + input.filled, 1, input.block.size() - input.filled, input.input);
        input.filled += got;
        input.input_ended = got == 0;
    }
}

// The next part of the current line, without its line end: the whole rest of it (`whole`)
// when it ends within the block, else all that the block holds. A CR before the LF is
// dropped, as a text-mode read drops it on systems whose text files end lines with CR LF,
// so a listing saved by any editor reads back the same; a CR at the block's end waits for
// the next part, which shows whether an LF follows it. False when no byte is left.
bool take_part(listing_stream& input, std::string_view& part, bool& whole)
{
    for (;;) {
        const char* begin = input.block.data() + input.at;
        const std::size_t left = input.filled - input.at;
        const auto* newline = static_cast<const char*>(std::memchr(begin, '\n', left));
        if (newline || input.input_ended) {
            if (left == 0) {
                return false;
            }
            const std::size_t length = newline ? static_cast<std::size_t>(newline - begin) : left;
            input.at += newline ? length + 1 : length;
            part = {begin, length != 0 && begin[length - 1] == '\r' ? length - 1 : length};
            whole = true;
            return true;
        }
        if (input.at != 0 || input.filled < input.block.size()) {
            refill(input);
            continue;
        }
        // The block is full and the line goes on beyond it.
        const std::size_t length = begin[left - 1] == '\r' ? left - 1 : left;
        input.at += length;
        part = {begin, length};
        whole = false;
        return true;
    }
}

// The first part of the next line; false at the end of input.
bool next_line(listing_stream& input, std::string_view& part, bool& whole)
{
    if (!take_part(input, part, whole)) {
        return false;
    }
    ++input.line_number;
    return true;
}

// The next part of a line that came in parts; at the end of input the line has ended.
void more_of_line(listing_stream& input, std::string_view& part, bool& whole)
{
    if (!take_part(input, part, whole)) {
        part = {};
        whole = true;
    }
}

// A whole line from its first part: a view of the block, or the parts gathered in `held`.
std::string_view whole_line(listing_stream& input, std::string_view first, bool whole, std::string& held)
{
    if (whole) {
        return first;
    }
    held.assign(first);
    std::string_view part;
    while (!whole) {
        more_of_line(input, part, whole);
        held += part;
    }
    return held;
}

// Passes over the rest of a line whose first part has been taken.
void skip_line(listing_stream& input, bool whole)
{
    std::string_view part;
    while (!whole) {
        more_of_line(input, part, whole);
    }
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

// A rename of the listing: the entry and the line of its new name.
struct rename_line {
    std::size_t entry = 0;
    std::size_t line = 0;
};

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
        // The new name, with the name the entry is listed by in the same room.
        entry.stored_name = arena_text_pair(archive.texts, new_name, entry.listed_name());
        entry.renamed = true;
    }
    // Readers that prefer the UTF-8 name must see the new name too.
    if (entry.utf8_name) {
        entry.utf8_name = local_to_utf8(std::string(new_name));
    }
}

// One comment section as it is read: the comment made from its lines, and the lines as
// read while they may still be the listing of the present comment, which then keeps its
// bytes. Kept from section to section, so that an unchanged comment costs no allocation.
struct comment_section {
    std::string comment;        // made from the lines: un-escaped, joined by CR LF
    std::string listed;         // each line as read, with an LF after it
    bool listed_kept = true;    // false once the lines are more than the present comment lists as
    std::size_t listed_limit = 0;
    bool escape_pending = false;  // the last part ended in a backslash that escapes what follows
    std::size_t first_line = 0;   // the line the section begins with
    std::string name;             // the entry's, or empty for the archive comment

    void start(std::size_t line, std::string_view entry_name, std::size_t present_size)
    {
        comment.clear();
        listed.clear();
        listed_kept = true;
        listed_limit = comment_listing_bound(present_size);
        first_line = line;
        name.assign(entry_name);
    }
};

[[noreturn]] void refuse_long_comment(const comment_section& section)
{
    const std::string whose =
        section.name.empty() ? "the zip file comment" : "the comment of \"" + section.name + "\"";
    refuse_line(section.first_line, whose + " is longer than 65535 bytes", "comment too long");
}

void begin_comment_line(comment_section& section)
{
    if (!section.comment.empty()) {
        section.comment += "\r\n";
    }
    section.escape_pending = false;
}

// Un-escapes one part of a line into the comment: a backslash followed by another character
// is dropped and that character taken as it is. A comment that has grown too long and can no
// longer be the present one ends the run at once (ZE_NOTE), however much input follows.
void add_comment_part(comment_section& section, std::string_view part)
{
    if (section.listed_kept) {
        if (section.listed.size() + part.size() < section.listed_limit) {
            section.listed += part;
        } else {
            section.listed_kept = false;
        }
    }
    for (const char c : part) {
        if (c == '\\' && !section.escape_pending) {
            section.escape_pending = true;
            continue;
        }
        section.escape_pending = false;
        section.comment += c;
    }
    if (section.comment.size() > max_comment_length && !section.listed_kept) {
        refuse_long_comment(section);
    }
}

void end_comment_line(comment_section& section)
{
    if (section.escape_pending) {
        section.comment += '\\';  // a backslash that ends the line stays
    }
    if (section.listed_kept) {
        section.listed += '\n';
    }
}

// The rest of a comment line whose first part has been taken.
void read_comment_line(listing_stream& input, comment_section& section, std::string_view part, bool whole)
{
    begin_comment_line(section);
    add_comment_part(section, part);
    while (!whole) {
        more_of_line(input, part, whole);
        add_comment_part(section, part);
    }
    end_comment_line(section);
}

// A comment whose lines are those the listing shows for its present bytes keeps those
// bytes, with their own line ends, last line end and control bytes, which the listing
// cannot show; only a comment the user changed is made from its lines, and one too long
// for its header field ends the run (ZE_NOTE).
template <typename Text>
void take_comment(Text& present, const comment_section& section)
{
    if (section.listed_kept && comment_lists_as(present, section.listed)) {
        return;
    }
    if (section.comment.size() > max_comment_length) {
        refuse_long_comment(section);
    }
    present = section.comment;
}

void read_archive_comment_section(listing_stream& input, comment_section& section)
{
    memory_context guard("was building new zipfile comment");
    section.start(input.line_number, {}, archive.archive_comment.size());
    std::string_view part;
    bool whole = true;
    while (next_line(input, part, whole)) {
        read_comment_line(input, section, part, whole);
    }
    take_comment(archive.archive_comment, section);
}

// The sections of the listing, in order; the renames are noted in `renames`.
void read_sections(listing_stream& input, std::vector<rename_line>& renames)
{
    comment_section section;
    std::string held;
    std::size_t current = 0;
    std::string_view part;
    bool whole = true;
    bool more = next_line(input, part, whole);
    while (more) {
        const std::string_view line = whole_line(input, part, whole, held);
        if (line == archive_comment_line) {
            read_archive_comment_section(input, section);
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
        // The name is of no use once matched, and the lines that follow take the block's place.
        section.start(name_line, entry.listed_name(), entry.comment.size());
        more = next_line(input, part, whole);
        if (more && part.starts_with("@=")) {
            const std::string new_name = listing_name_bytes(whole_line(input, part, whole, held).substr(2));
            rename_entry(entry, new_name, input.line_number);
            if (entry.renamed) {
                renames.push_back({current, input.line_number});
            }
            more = next_line(input, part, whole);
        }
        {
            memory_context guard("was building new zipentry comments");
            while (more && !part.starts_with("@")) {
                read_comment_line(input, section, part, whole);
                more = next_line(input, part, whole);
            }
            take_comment(entry.comment, section);
        }
        // The line that ended the comment, normally "@ (comment above this line)", is used up.
        if (more) {
            skip_line(input, whole);
            more = next_line(input, part, whole);
        }
        ++current;
    }
}

bool plain_ascii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A new name that another entry has, or gets by another rename, would give two entries one
// name, of which a reader extracts one: refused (ZE_NOTE) at the first rename line that
// makes one. Entries that shared a name before keep it.
void refuse_shared_new_names(const std::vector<rename_line>& renames)
{
    if (renames.empty()) {
        return;
    }
    memory_context guard("was checking new names");
    std::unordered_map<std::string_view, std::size_t> named;
    named.reserve(archive.entries.size());
    for (const zip_entry& entry : archive.entries) {
        ++named[entry.stored_name.view()];
    }
    for (const rename_line& rename : renames) {
        const std::string_view name = archive.entries[rename.entry].stored_name.view();
        if (named[name] > 1) {
            const std::string what = "another entry is named \"" + std::string(name) + "\"";
            refuse_line(rename.line, what, ("line " + std::to_string(rename.line) + ": " + what).c_str());
        }
    }
}

// A new name that is not plain ASCII, on an entry whose name is not flagged UTF-8, is
// written in UTF-8 under the UTF-8 flag, which covers the comment too: every reader then
// shows the name as it was typed, whatever character set it takes unflagged names in.
void flag_utf8_new_names(const std::vector<rename_line>& renames)
{
    memory_context guard("was changing name");
    for (const rename_line& rename : renames) {
        zip_entry& entry = archive.entries[rename.entry];
        if ((entry.flags & flag_utf8) != 0 || plain_ascii(entry.stored_name.view())) {
            continue;
        }
        entry.flags |= flag_utf8;
        entry.utf8_name = local_to_utf8(entry.stored_name.view());
        entry.comment = local_to_utf8(entry.comment.view());
        entry.oem_text = false;
    }
}

}  // namespace

void read_listing(std::FILE* stream, std::string& room)
{
    listing_stream input;
    input.input = stream;
    {
        memory_context guard("was reading the listing");
        input.block = std::move(room);
        input.block.resize(block_size);
    }
    std::vector<rename_line> renames;
    read_sections(input, renames);
    refuse_shared_new_names(renames);
    flag_utf8_new_names(renames);
    room = std::move(input.block);
}
