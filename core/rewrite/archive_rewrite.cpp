// The temporary-archive cycle shared by the programs that rewrite an archive in place.
#include "core/rewrite/archive_rewrite.h"

#include <cerrno>

#include "core/format/header_writers.h"
#include "core/format/read_archive.h"
#include "core/io/split_input.h"
#include "core/model/archive_state.h"
#include "core/rewrite/archive_replace.h"
#include "core/rewrite/temp_files.h"
#include "core/run/diagnostics.h"
#include "core/run/interrupts.h"
#include "core/run/run_state.h"
#include "core/run/status.h"
#include "platform/platform.h"

namespace {

const char* temp_name()
{
    return run.temp_file.name ? run.temp_file.name->c_str() : "";
}

// Where the temporary archive stands; the run ends (ZE_TEMP) when that cannot be told.
std::uint64_t output_position(const output_archive& out)
{
    const std::int64_t position = file_tell(out.file);
    if (position < 0) {
        fatal_error(ZE_TEMP, temp_name());
    }
    return static_cast<std::uint64_t>(position);
}

void forget_temporary_archive()
{
    interrupt_forget_temp();
    run.temp_file.name.reset();
}

}  // namespace

void lock_archive()
{
    archive_lock_state& lock = run.archive_lock;
    const char* name = archive.archive_name.c_str();
    const int locked = file_open_locked(name, lock.stream);
    if (locked == 1) {
        fatal_error(ZE_OPEN, "archive is being changed by another program");
    }
    if (locked != 0) {
        // No lock where the file system has none; the stream still serves the overwrite
        // in place of an archive with several links.
        lock.stream = std::fopen(name, "r+b");
    }
    lock.known = lock.stream ? file_stream_status(lock.stream, lock.read) == 0 : file_status(name, lock.read) == 0;
}

namespace {

// The archive must still be the file whose central directory was read: another program
// that takes no lock may have changed it or put another file under its name. Else the run
// ends (ZE_OPEN).
void check_archive_unchanged()
{
    const archive_lock_state& lock = run.archive_lock;
    file_status_record now;
    if (lock.known && (file_status(archive.archive_name.c_str(), now) != 0 || !same_file_contents(now, lock.read))) {
        errno = EBUSY;
        fatal_error(ZE_OPEN, "archive changed while it was being rewritten");
    }
}

}  // namespace

std::FILE* archive_for_update()
{
    check_archive_unchanged();
    return run.archive_lock.stream;
}

void check_archive_writable()
{
    file_ptr probe(std::fopen(archive.archive_name.c_str(), "ab"));
    if (!probe) {
        fatal_error(ZE_CREAT, archive.archive_name.c_str());
    }
}

void open_temporary_archive(output_archive& out)
{
    // The interrupt path learns of the file in the same step as it is made.
    interrupts_hold();
    temp_archive temp = create_temp_archive();
    if (temp.stream) {
        interrupt_watch_temp(temp.name.c_str(), file_descriptor(temp.stream));
    }
    interrupts_release();
    if (!temp.stream) {
        // The name is the last one tried, which belongs to someone else: the clean-up
        // must not remove it.
        fatal_error(ZE_TEMP, temp.name.c_str());
    }
    run.temp_file.name = temp.name;
    run.temp_file.stream = temp.stream;
    out.file = temp.stream;
}

// The input starts at the first split file (the archive itself when it is not split),
// whose bytes before the first entry (a self-extractor stub, say) are copied unchanged. A
// split file is found as the entry copy finds one; without a stub nothing is read before
// the first entry, which selects its own file (and asks for it when it is missing).
void open_input_and_copy_preamble(output_archive& out)
{
    check_archive_unchanged();
    archive.in_file.reset();
    archive.current_disk = 0;
    if (archive.total_disks == 1) {
        archive.in_file.reset(std::fopen(archive.in_path.c_str(), "rb"));
        if (!archive.in_file) {
            fatal_error(ZE_NAME, archive.archive_name.c_str());
        }
    } else if (archive.first_entry_offset == 0) {
        return;
    } else if (select_input_disk(0) != ZE_OK) {
        fatal_error(ZE_ABORT, "Could not find split");
    }
    if (archive.first_entry_offset != 0) {
        if (const status_code status = copy_in_bytes(out, archive.first_entry_offset)) {
            fatal_error(status, status == ZE_TEMP ? temp_name() : archive.archive_name.c_str());
        }
    }
}

void write_central_directory(output_archive& out)
{
    warn_signature_dropped();
    const std::uint64_t start = output_position(out);
    for (zip_entry& entry : archive.entries) {
        if (const status_code status = write_central_header(out, entry)) {
            fatal_error(status, temp_name());
        }
    }
    const std::uint64_t size = output_position(out) - start;
    if (const status_code status =
            write_end_records(out, archive.entry_count(), size, start, archive.archive_comment)) {
        fatal_error(status, temp_name());
    }
}

void close_temporary_archive(output_archive& out, const kept_attributes& attributes)
{
    std::FILE* stream = run.temp_file.stream;
    run.temp_file.stream = nullptr;
    out.file = nullptr;
    // Without the old archive's mode the new one keeps the temporary's owner-only mode,
    // never more open than the old one was, so the run goes on.
    static_cast<void>(file_mode_set(stream, attributes));
    if (interrupt_close_temp(stream) != 0) {
        fatal_error(ZE_TEMP, temp_name());
    }
}

void put_in_place(const std::string& dest, const kept_attributes& attributes)
{
    check_archive_unchanged();
    // Only the archive itself may be overwritten in place, through the stream of the file
    // that was read; any other destination is replaced by name.
    std::FILE* none = nullptr;
    std::FILE*& dest_stream = dest == archive.archive_name ? run.archive_lock.stream : none;
    const std::string name = temp_name();
    const status_code status = replace(dest, name, attributes, dest_stream);
    forget_temporary_archive();
    if (status != ZE_OK) {
        warn("new zip file left as: ", name.c_str());
        fatal_error(status, "was replacing the original zip file");
    }
    if (run.archive_lock.stream) {
        std::fclose(run.archive_lock.stream);
        run.archive_lock.stream = nullptr;
    }
}

void remove_temporary_archive()
{
    if (run.temp_file.stream) {
        // Closed here, and so not again by the removal below.
        static_cast<void>(interrupt_close_temp(run.temp_file.stream));
        run.temp_file.stream = nullptr;
    }
    // The temporary archive, unless it is the only whole copy once the overwrite of the old
    // archive has begun, and a copy being made beside a destination on another device; each
    // only while its name still holds the file this run wrote.
    interrupt_remove_temp();
    interrupt_forget_temp();
    interrupt_forget_copy();
}
