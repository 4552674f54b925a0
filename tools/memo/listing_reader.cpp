// Reading an edited comment listing: name lines, rename lines, comments, the archive comment.
#include "tools/memo/listing_reader.h"

#include "core/archive_state.h"
#include "core/diagnostics.h"
#include "core/memory_context.h"
#include "core/status.h"
#include "platform/platform.h"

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

void rename_entry(zip_entry& entry, const std::string& new_name)
{
    memory_context guard("was changing name");
    entry.stored_name = new_name;
    // Readers that prefer the UTF-8 name must see the new name too.
    if (entry.utf8_name) {
        entry.utf8_name = local_to_utf8(new_name);
    }
}

void read_archive_comment_section(std::FILE* input)
{
    memory_context guard("was building new zipfile comment");
    std::string comment;
    std::string line;
    while (read_input_line(input, line)) {
        append_comment_line(comment, std::move(line));
    }
    check_comment_length(comment);
    archive.archive_comment = std::move(comment);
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
        std::string comment;
        {
            memory_context guard("was building new zipentry comments");
            while (more && !starts_with(line, "@")) {
                append_comment_line(comment, std::move(line));
                more = read_input_line(input, line);
            }
        }
        check_comment_length(comment);
        entry.comment = std::move(comment);
        ++current;
        if (!more) {
            return;
        }
    }
}
