// Entries planned on this thread, made by the workers and written by the writer, with the
// lines of a run that does one entry after the other: each entry's announcement, its
// warnings, and its ending once it is done; a failure ends the run at the entry where that
// run would end.
#include "tools/seal/parallel_entries.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "core/format/zip_format.h"
#include "core/model/archive_state.h"
#include "core/rewrite/archive_rewrite.h"
#include "core/run/diagnostics.h"
#include "core/run/progress.h"
#include "core/run/run_state.h"
#include "core/run/status.h"
#include "platform/platform.h"
#include "tools/seal/entry_plan.h"
#include "tools/seal/entry_workers.h"
#include "tools/seal/seal_diagnostics.h"

namespace {

// Entries planned ahead of the one whose line is printed next: enough to keep every worker
// busy, and few, since an entry copied instead of decrypted has every entry planned after
// it made again, and since the plans take memory.
std::size_t plan_window(unsigned threads)
{
    return std::max<std::size_t>(64, std::size_t{8} * threads);
}

struct entry_line {
    std::string text;            // the announcement and the warnings of the planning
    bool decrypting = false;     // the line ends as the outcome says, once the entry is done
};

// Plans the entry as the one-thread run does, its line and warnings kept for later.
// ZE_OK, or the status that run would end with.
status_code plan_line(const seal_task& task, const zip_entry& entry, std::uint64_t offset, entry_plan& plan,
                      entry_line& line)
{
    const entry_work work = work_for(entry, task);
    line.decrypting = work == entry_work::decrypt;
    line.text = entry_announcement(entry, work);
    run.warning_capture = &line.text;
    const status_code status = plan_entry(task, entry, offset, plan);
    run.warning_capture = nullptr;
    return status;
}

void print_text(const std::string& text)
{
    progress_erase();
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// The run ends at this entry: the workers stop first, so that nothing writes to the
// temporary archive while it is removed.
[[noreturn]] void fail(entry_workers& workers, const entry_line& line, status_code status,
                       const char* context, int error_number)
{
    workers_stop(workers);
    print_text(line.text);
    errno = error_number;
    fatal_error(status, context);
}

// Prints the line of entry `index` once it is done, and frees what its plan held. False,
// with nothing printed, when its decrypted data did not match. A failure ends the run.
bool finish_entry(entry_workers& workers, std::size_t index, entry_line& line, bool& code_failed)
{
    const entry_result result = workers_wait(workers, index);
    if (result.status != ZE_OK) {
        fail(workers, line, result.status, result.context, result.error_number);
    }
    if (result.mismatch) {
        code_failed = result.code_failed;
        return false;
    }
    entry_plan& plan = workers_slot(workers, index);
    zip_entry& entry = archive.entries[index];
    note_entry_written(plan, entry);
    print_text(line.text);
    if (line.decrypting) {
        report_decryption(plan, entry);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int error_number = errno;
        workers_stop(workers);
        standard_output_failed(error_number);
    }
    line.text = std::string();
    plan = entry_plan{};
    progress_tick();
    return true;
}

// Entry `index` is copied instead of decrypted: it grows, and every entry after it moves.
// The workers stop, the entry is planned again as a copy, and the entries planned after it
// (up to `end`) keep their plans, which only move: their bytes do not depend on where they
// go. The workers then make them again from the entry on. How far the entries after it
// moved; a failure ends the run.
std::int64_t copy_instead(entry_workers& workers, std::size_t index, std::size_t end,
                          std::vector<entry_line>& lines, const char* password, bool code_failed)
{
    workers_stop(workers);
    entry_line& line = lines[index % lines.size()];
    entry_plan& plan = workers_slot(workers, index);
    const std::uint64_t planned = planned_size(plan);
    run.warning_capture = &line.text;
    const status_code status = plan_copy_instead(archive.entries[index], password, code_failed, plan);
    run.warning_capture = nullptr;
    if (status != ZE_OK) {
        fail(workers, line, status, plan_context(plan), errno);
    }
    const auto moved = static_cast<std::int64_t>(planned_size(plan) - planned);
    for (std::size_t k = index + 1; k < end; ++k) {
        entry_plan& later = workers_slot(workers, k);
        later.offset += static_cast<std::uint64_t>(moved);
        later.central.local_offset += static_cast<std::uint64_t>(moved);
    }
    if (!workers_resume(workers, index)) {
        fail(workers, line, ZE_MEM, "entry workers", 0);
    }
    for (std::size_t k = index; k < end; ++k) {
        workers_publish(workers, k);
    }
    return moved;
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

bool process_entries_in_parallel(output_archive& out, const seal_task& task, unsigned threads)
{
    const std::int64_t start = file_tell(out.file);
    if (start < 0) {
        return false;
    }
    entry_workers workers;
    const std::size_t window = plan_window(threads);
    if (workers_start(workers, out.file, task.password, threads, window) == 0) {
        return false;
    }
    std::vector<entry_line> lines(window);
    std::uint64_t offset = static_cast<std::uint64_t>(start);
    std::size_t planned = 0;
    std::size_t printed = 0;
    const std::size_t count = archive.entries.size();
    // Planning runs ahead of the printing by up to the window; what is done is finished
    // first. An entry copied instead of decrypted moves the entries planned after it.
    while (printed < count) {
        const bool may_plan = planned < count && planned - printed < window;
        bool code_failed = false;
        if (printed < planned && (!may_plan || workers_done(workers, printed))) {
            if (finish_entry(workers, printed, lines[printed % lines.size()], code_failed)) {
                ++printed;
            } else {
                offset += static_cast<std::uint64_t>(
                    copy_instead(workers, printed, planned, lines, task.password, code_failed));
            }
            continue;
        }
        entry_plan& plan = workers_slot(workers, planned);
        entry_line& line = lines[planned % lines.size()];
        const status_code status = plan_line(task, archive.entries[planned], offset, plan, line);
        if (status != ZE_OK) {
            const int error_number = errno;
            const char* context = plan_context(plan);
            // The entries before this one are written and their lines printed first, as in
            // the one-thread run, which meets the same trouble here (unless one of them is
            // copied instead, which moves this one: then it is planned again).
            bool moved = false;
            while (printed < planned && !moved) {
                if (finish_entry(workers, printed, lines[printed % lines.size()], code_failed)) {
                    ++printed;
                } else {
                    offset += static_cast<std::uint64_t>(
                        copy_instead(workers, printed, planned, lines, task.password, code_failed));
                    moved = true;
                }
            }
            if (moved) {
                continue;
            }
            fail(workers, line, status, context, error_number);
        }
        offset += planned_size(plan);
        workers_publish(workers, planned);
        ++planned;
    }
    workers_finish(workers);
    workers_stop(workers);
    // The central directory follows the last entry.
    if (file_seek(out.file, static_cast<std::int64_t>(offset), SEEK_SET) != 0) {
        const auto& name = run.temp_file.name;
        fatal_error(ZE_TEMP, name ? name->c_str() : "");
    }
    out.disk_offset = offset;
    return true;
}
