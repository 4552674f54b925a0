// tolmemo -w: the edited listing is read whole, then the archive is rewritten through a
// temporary file that takes its place only when it is complete.
#include "tools/memo/comment_editing.h"

#include <cstdio>
#include <cstdlib>

#include "core/archive_state.h"
#include "core/diagnostics.h"
#include "core/entry_copy.h"
#include "core/header_writers.h"
#include "core/interrupts.h"
#include "core/memory_context.h"
#include "core/split_input.h"
#include "core/status.h"
#include "core/temp_files.h"
#include "platform/platform.h"
#include "tools/memo/memo_diagnostics.h"

namespace {

constexpr std::size_t max_comment_length = 0xFFFF;
constexpr const char* archive_comment_line = "@ (zip file comment below this line)";

// One line of standard input, of any length, without its line end; false at the end of
// input. A CR before the LF is dropped too, as a text-mode read drops it on systems whose
// text files end lines with CR LF, so a listing saved by any editor reads back the same.
bool read_input_line(std::string& line)
{
    line.clear();
    int c;
    while ((c = std::getc(stdin)) != EOF && c != '\n') {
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

void read_archive_comment_section()
{
    memory_context guard("was building new zipfile comment");
    std::string comment;
    std::string line;
    while (read_input_line(line)) {
        append_comment_line(comment, std::move(line));
    }
    check_comment_length(comment);
    archive.archive_comment = std::move(comment);
}

// Reads the whole listing, changing names and comments in memory only.
void read_listing()
{
    std::size_t current = 0;
    std::string line;
    while (read_input_line(line)) {
        if (line == archive_comment_line) {
            read_archive_comment_section();
            return;
        }
        if (!starts_with(line, "@ ")) {
            fatal_error(ZE_NOTE, "unexpected input");
        }
        const std::string name = line.substr(2);
        while (current < archive.entries.size() && archive.entries[current].listed_name != name) {
            ++current;
        }
        if (current == archive.entries.size()) {
            fatal_error(ZE_NOTE, "unknown entry name");
        }
        zip_entry& entry = archive.entries[current];
        bool more = read_input_line(line);
        if (more && starts_with(line, "@=")) {
            rename_entry(entry, line.substr(2));
            more = read_input_line(line);
        }
        std::string comment;
        {
            memory_context guard("was building new zipentry comments");
            while (more && !starts_with(line, "@")) {
                append_comment_line(comment, std::move(line));
                more = read_input_line(line);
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

void open_temporary_archive()
{
    temp_archive temp = create_temp_archive();
    cleanup.temp_archive_name = temp.name;
    if (!temp.stream) {
        fatal_error(ZE_TEMP, cleanup.temp_archive_name->c_str());
    }
    cleanup.temp_archive_stream = temp.stream;
    interrupt_watch_temp(temp.name.c_str(), file_descriptor(temp.stream));
    archive.out_file = temp.stream;
}

std::uint64_t output_position()
{
    const std::int64_t position = file_tell(archive.out_file);
    if (position < 0) {
        fatal_error(ZE_TEMP, cleanup.temp_archive_name->c_str());
    }
    return static_cast<std::uint64_t>(position);
}

void write_central_directory()
{
    const char* temp_name = cleanup.temp_archive_name->c_str();
    const std::uint64_t start = output_position();
    for (zip_entry& entry : archive.entries) {
        if (const int status = putcentral(entry)) {
            fatal_error(status, temp_name);
        }
    }
    const std::uint64_t size = output_position() - start;
    if (const int status = putendrecords(archive.entry_count(), size, start, archive.archive_comment)) {
        fatal_error(status, temp_name);
    }
}

void copy_entries()
{
    archive.in_file.reset(std::fopen(archive.archive_name.c_str(), "rb"));
    if (!archive.in_file) {
        fatal_error(ZE_NAME, archive.archive_name.c_str());
    }
    archive.current_disk = archive.total_disks - 1;
    if (archive.first_entry_offset != 0) {
        if (const int status = copy_in_bytes(archive.first_entry_offset)) {
            fatal_error(status, status == ZE_TEMP ? cleanup.temp_archive_name->c_str()
                                                  : archive.archive_name.c_str());
        }
    }
    archive.names_edited = true;
    for (zip_entry& entry : archive.entries) {
        if (const int status = zipcopy(entry)) {
            fatal_error(status, "was copying an entry");
        }
    }
    archive.in_file.reset();
}

void close_temporary_archive()
{
    std::FILE* stream = cleanup.temp_archive_stream;
    cleanup.temp_archive_stream = nullptr;
    archive.out_file = nullptr;
    interrupt_watch_temp(cleanup.temp_archive_name->c_str(), -1);
    if (std::fclose(stream) != 0) {
        fatal_error(ZE_TEMP, cleanup.temp_archive_name->c_str());
    }
}

void put_in_place(std::uint32_t mode)
{
    const std::string temp_name = *cleanup.temp_archive_name;
    if (const int status = replace(archive.archive_name, temp_name)) {
        interrupt_forget_temp();
        cleanup.temp_archive_name.reset();
        warn("new zip file left as: ", temp_name.c_str());
        fatal_error(status, "was replacing the original zip file");
    }
    interrupt_forget_temp();
    cleanup.temp_archive_name.reset();
    file_mode_set(archive.archive_name.c_str(), mode);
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

void edit_comments()
{
    {
        file_ptr probe(std::fopen(archive.archive_name.c_str(), "ab"));
        if (!probe) {
            fatal_error(ZE_CREAT, archive.archive_name.c_str());
        }
    }
    const std::uint32_t mode = file_mode_get(archive.archive_name.c_str());
    read_listing();
    open_temporary_archive();
    copy_entries();
    write_central_directory();
    close_temporary_archive();
    put_in_place(mode);
    std::exit(ZE_OK);
}
