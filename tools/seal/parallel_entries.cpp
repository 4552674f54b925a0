// Entries planned on this thread and written by the workers, with the lines of a run that
// does one entry after the other: each entry's announcement, its warnings, and its ending
// once it is done; a failure ends the run at the entry where that run would end.
#include "tools/seal/parallel_entries.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "core/archive_rewrite.h"
#include "core/archive_state.h"
#include "core/diagnostics.h"
#include "core/progress.h"
#include "core/status.h"
#include "platform/platform.h"
#include "tools/seal/entry_crypt.h"
#include "tools/seal/entry_workers.h"
#include "tools/seal/seal_diagnostics.h"

namespace {

// Entries planned ahead of the one whose line is printed next; it bounds the memory the
// plans take for an archive of very many entries.
constexpr std::size_t plan_window = 4096;

struct entry_line {
    std::string text;            // the announcement and the warnings of the planning
    const char* ending = "";     // what follows once the entry is done
    const char* context = "";    // the fatal line's context when the planning failed
};

void announce(entry_line& line, const char* what, const zip_entry& entry, const char* end)
{
    line.text.assign(what).append(": ").append(entry.listed_name().c_str()).append(end);
}

// Plans the entry as the one-thread run would process it, its warnings kept in its line.
// 0, or the status that run would end with.
int plan_entry(bool decrypt, const char* password, zip_entry& entry, std::uint64_t offset, entry_output& output,
               entry_line& line)
{
    const bool encrypted = (entry.flags & FLAG_ENCRYPTED) != 0;
    int status = ZE_OK;
    if (decrypt && encrypted) {
        announce(line, "decrypting", entry, "");
        warning_capture = &line.text;
        status = plan_decrypt_entry(entry, offset, password, output);
        line.ending = status == -1 ? " (wrong password--just copying)\n" : "\n";
        line.context = output.work == entry_work::copy ? "was copying an entry" : "was decrypting an entry";
        if (status == -1) {
            status = ZE_OK;
        }
    } else if (decrypt || encrypted) {
        announce(line, "   copying", entry, "\n");
        warning_capture = &line.text;
        status = plan_copy_entry(entry, offset, output);
        line.ending = "";
        line.context = "was copying an entry";
    } else {
        announce(line, "encrypting", entry, "\n");
        warning_capture = &line.text;
        status = plan_encrypt_entry(entry, offset, output);
        line.ending = "";
        line.context = "was encrypting an entry";
    }
    warning_capture = nullptr;
    return status;
}

void print_text(const std::string& text)
{
    progress_erase();
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// The run ends at this entry: the workers stop first, so that nothing writes to the
// temporary archive while it is removed.
[[noreturn]] void fail(entry_workers& workers, const entry_line& line, int status, const char* context,
                       int error_number)
{
    workers_stop(workers);
    print_text(line.text);
    errno = error_number;
    fatal_error(status, context);
}

// Prints the line of entry `index` once it is done, and frees what its plan held.
void finish_entry(entry_workers& workers, std::size_t index, entry_line& line)
{
    const entry_result result = workers_wait(workers, index);
    if (result.status != ZE_OK) {
        fail(workers, line, result.status, result.context, result.error_number);
    }
    print_text(line.text);
    std::fputs(line.ending, stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int error_number = errno;
        workers_stop(workers);
        standard_output_failed(error_number);
    }
    line.text = std::string();
    workers_slot(workers, index) = entry_output{};
    progress_tick();
}

}  // namespace

bool entries_in_one_file()
{
    if (archive.total_disks != 1) {
        return false;
    }
    for (const zip_entry& entry : archive.entries) {
        if (entry.disk_start != 0) {
            return false;
        }
    }
    return true;
}

bool process_entries_in_parallel(bool decrypt, const char* password, unsigned threads)
{
    const std::int64_t start = file_tell(archive.out_file);
    if (start < 0) {
        return false;
    }
    entry_workers workers;
    if (workers_start(workers, password, threads, plan_window) == 0) {
        return false;
    }
    std::vector<entry_line> lines(plan_window);
    std::uint64_t offset = static_cast<std::uint64_t>(start);
    std::size_t printed = 0;
    const std::size_t count = archive.entries.size();
    for (std::size_t index = 0; index < count; ++index) {
        while (printed < index && (index - printed >= plan_window || workers_done(workers, printed))) {
            finish_entry(workers, printed, lines[printed % plan_window]);
            ++printed;
        }
        entry_output& output = workers_slot(workers, index);
        entry_line& line = lines[index % plan_window];
        const int status = plan_entry(decrypt, password, archive.entries[index], offset, output, line);
        if (status != ZE_OK) {
            const int error_number = errno;
            // The entries before this one are written and their lines printed first, as in
            // the one-thread run, which meets the same trouble here.
            workers_finish(workers);
            for (; printed < index; ++printed) {
                finish_entry(workers, printed, lines[printed % plan_window]);
            }
            fail(workers, line, status, line.context, error_number);
        }
        offset += entry_output_size(output);
        workers_publish(workers, index);
    }
    workers_finish(workers);
    for (; printed < count; ++printed) {
        finish_entry(workers, printed, lines[printed % plan_window]);
    }
    workers_stop(workers);
    // The central directory follows the last entry.
    if (file_seek(archive.out_file, static_cast<std::int64_t>(offset), SEEK_SET) != 0) {
        const auto& name = temp_archive_cleanup.temp_archive_name;
        fatal_error(ZE_TEMP, name ? name->c_str() : "");
    }
    archive.out_disk_offset = offset;
    return true;
}
