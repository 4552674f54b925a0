// Reading an edited comment listing: name lines, rename lines, comments, the archive comment.
#include "tools/memo/listing_reader.h"

#include "core/archive_state.h"
#include "core/diagnostics.h"
#include "core/memory_context.h"
#include "core/status.h"
#include "platform/platform.h"
#include "tools/memo/comment_listing.h"

namespace {

constexpr std::size_t max_comment_length = 0xFFFF;
constexpr const char* archive_comment_line = "@ (zip file comment below this line)";

// One line of any length without its line end; false at the end of input. A CR before
// the LF is dropped too, as a text-mode read drops it on systems whose text files end lines
// with CR LF, so a listing saved by any editor reads back the same.
bool read_input_line(std::FILE* input, std::string& line)
{
    line.clear();
    int c;
    while ((c = std::getc(input)) != EOF && c != '\n') {
        line += static_cast<char>(c);
    }
    if (c == EOF && line.empty()) {
        return false;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return true;
}

bool starts_with(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

void check_comment_length(const std::string& comment)
{
    if (comment.size() > max_comment_length) {
        fatal_error(ZE_NOTE, "comment too long");
    }
}

// An empty name makes an archive that readers refuse, and other readers would cut a name
// at a NUL byte: both are refused before anything is written.
void rename_entry(zip_entry& entry, const std::string& new_name)
{
    if (new_name.empty()) {
        fatal_error(ZE_NOTE, "empty entry name");
    }
    if (new_name.find('\0') != std::string::npos) {
        fatal_error(ZE_NOTE, "NUL byte in entry name");
    }
    memory_context guard("was changing name");
    entry.stored_name = new_name;
    // Readers that prefer the UTF-8 name must see the new name too.
    if (entry.utf8_name) {
        entry.utf8_name = local_to_utf8(new_name);
    }
}

// The comment lines of one section as they were read, and the comment they make.
struct comment_lines {
    std::string listed;   // each line as read, with an LF after it
    std::string comment;  // the lines un-escaped and joined by CR LF
};

void add_comment_line(comment_lines& lines, std::string line)
{
    lines.listed += line;
    lines.listed += '\n';
    append_comment_line(lines.comment, std::move(line));
}

// A comment whose lines are those the listing shows for its present bytes keeps those
// bytes, with their own line ends, last line end and control bytes, which the listing
// cannot show; only a comment the user changed is made from its lines.
template <typename Text>
void take_comment(Text& present, const comment_lines& lines)
{
    if (lines.listed == comment_listing_text(present)) {
        return;
    }
    check_comment_length(lines.comment);
    present = lines.comment;
}

void read_archive_comment_section(std::FILE* input)
{
    memory_context guard("was building new zipfile comment");
    comment_lines lines;
    std::string line;
    while (read_input_line(input, line)) {
        add_comment_line(lines, std::move(line));
    }
    take_comment(archive.archive_comment, lines);
}

}  // namespace

void append_comment_line(std::string& comment, std::string line)
{
    std::string text;
    text.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            ++i;
        }
        text += line[i];
    }
    if (!comment.empty()) {
        comment += "\r\n";
    }
    comment += text;
}

void read_listing(std::FILE* input)
{
    std::size_t current = 0;
    std::string line;
    while (read_input_line(input, line)) {
        if (line == archive_comment_line) {
            read_archive_comment_section(input);
            return;
        }
        if (!starts_with(line, "@ ")) {
            fatal_error(ZE_NOTE, "unexpected input");
        }
        // Names are matched from the current entry on, so the listing goes in archive order.
        const std::string name = line.substr(2);
        while (current < archive.entries.size() && archive.entries[current].listed_name != name) {
            ++current;
        }
        if (current == archive.entries.size()) {
            fatal_error(ZE_NOTE, "unknown entry name");
        }
        zip_entry& entry = archive.entries[current];
        bool more = read_input_line(input, line);
        if (more && starts_with(line, "@=")) {
            rename_entry(entry, line.substr(2));
            more = read_input_line(input, line);
        }
        {
            memory_context guard("was building new zipentry comments");
            comment_lines lines;
            while (more && !starts_with(line, "@")) {
                add_comment_line(lines, std::move(line));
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
