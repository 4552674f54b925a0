// tolmemo -w: the edited listing is read whole, then the archive is rewritten through a
// temporary file that takes its place only when it is complete.
#include "tools/memo/comment_editing.h"
#include "tools/memo/listing_reader.h"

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

void edit_comments()
{
    {
        file_ptr probe(std::fopen(archive.archive_name.c_str(), "ab"));
        if (!probe) {
            fatal_error(ZE_CREAT, archive.archive_name.c_str());
        }
    }
    const std::uint32_t mode = file_mode_get(archive.archive_name.c_str());
    read_listing(stdin);
    open_temporary_archive();
    copy_entries();
    write_central_directory();
    close_temporary_archive();
    put_in_place(mode);
    std::exit(ZE_OK);
}
