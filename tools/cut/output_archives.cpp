// The output cycle: one archive after the other, each created under its final name.
#include "tools/cut/output_archives.h"

#include <cerrno>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "core/format/entry_copy.h"
#include "core/format/header_writers.h"
#include "core/format/read_archive.h"
#include "core/io/out_write.h"
#include "core/model/archive_state.h"
#include "core/rewrite/temp_files.h"
#include "core/run/diagnostics.h"
#include "core/run/interrupts.h"
#include "core/run/memory_context.h"
#include "core/run/progress.h"
#include "core/run/status.h"
#include "core/text/numbers.h"
#include "platform/platform.h"
#include "tools/cut/cut_diagnostics.h"
#include "tools/cut/output_names.h"

namespace {

// The entries of output archive a (from 0) are entries[start[a]] to entries[start[a + 1] - 1],
// in archive order.
struct archive_lists {
    std::vector<std::size_t> entries;
    std::vector<std::size_t> start;
};

archive_lists group_by_archive(const split_plan& plan)
{
    memory_context guard("was computing split");
    archive_lists lists;
    lists.start.assign(plan.archive_count + 1, 0);
    for (const std::uint64_t a : plan.archive_of) {
        ++lists.start[a + 1];
    }
    std::partial_sum(lists.start.begin(), lists.start.end(), lists.start.begin());
    std::vector<std::size_t> next(lists.start.begin(), lists.start.end() - 1);
    lists.entries.resize(plan.archive_of.size());
    for (std::size_t k = 0; k < plan.archive_of.size(); ++k) {
        lists.entries[next[plan.archive_of[k]]++] = k;
    }
    return lists;
}

// A failure that the user may answer with a retry: its status, the file it happened to,
// and the error number for the system's text, which the dialogue in between must not change.
struct attempt_result {
    status_code status = ZE_OK;
    const char* path = nullptr;
    int error_number = 0;
};

attempt_result failed(status_code status, const char* path)
{
    return {status, path, errno};
}

// Reads one reply of at most 9 characters; the rest of a longer line is left for the next
// read. False at the end of input.
bool read_reply(char (&reply)[10])
{
    progress_pause(true);
    std::fflush(stdout);
    std::fflush(run.message_stream);
    const bool replied = std::fgets(reply, sizeof reply, stdin) != nullptr;
    progress_pause(false);
    return replied;
}

// The output is made as a new file under a temporary name in the output directory, so
// that nothing another user put under the output's name (a link above all) is written to.
std::FILE* create_output(const char* path)
{
    progress_erase();
    std::printf("creating: %s\n", path);
    flush_line(stdout);
    // The clean-up learns of the file in the same step as it is made.
    interrupts_hold();
    const temp_archive temp = create_temp_file(output_directory(), true);
    if (temp.stream) {
        watch_output(temp.stream, temp.name);
    }
    interrupts_release();
    return temp.stream;
}

// Closes an output file, also after an error. True when every byte reached the file.
bool close_output(std::FILE* stream)
{
    const bool stream_failed = std::ferror(stream) != 0;
    const bool close_failed = close_output_stream(stream) != 0;
    return !stream_failed && !close_failed;
}

// Removes the output's temporary file, which this run made, while its name still holds it.
void discard_output()
{
    interrupt_remove_temp();
    forget_output();
}

// The abandoned file is closed and removed at once; a retry makes it again from the start.
attempt_result abandon_output(std::FILE* stream, const char* path)
{
    const attempt_result result = failed(ZE_WRITE, path);
    close_output(stream);
    discard_output();
    return result;
}

// Closes the complete output and gives it its name, replacing whatever stood there. The
// clean-up learns of it, and of what it was when closed, in the same step as the rename,
// with the interrupts held.
attempt_result finish_output(std::FILE* stream, const char* path, volatile std::sig_atomic_t& placed,
                             std::sig_atomic_t value, file_identity& identity)
{
    if (!close_output(stream)) {
        const attempt_result result = failed(ZE_WRITE, path);
        discard_output();
        return result;
    }
    interrupts_hold();
    const bool renamed = rename_replacing(output_temp_name().c_str(), path) == 0;
    if (renamed) {
        identity = interrupt_temp_identity();
        placed = value;
        forget_output();
    }
    interrupts_release();
    if (!renamed) {
        const attempt_result result = failed(ZE_CREAT, path);
        discard_output();
        return result;
    }
    return {};
}

// Each line: the entry's archive number right-aligned in five columns, a blank, its name
// and CR LF on every system, which is the length the planner reserved for it.
attempt_result write_index_file(const split_plan& plan)
{
    const char* path = index_file_path();
    std::FILE* stream = create_output(path);
    if (!stream) {
        return failed(ZE_CREAT, path);
    }
    std::string lines;
    {
        memory_context guard("was writing the index file");
        for (std::size_t k = 0; k < archive.entries.size(); ++k) {
            char number[32];
            std::snprintf(number, sizeof number, "%5s ", format_int64(plan.archive_of[k] + 1, "u"));
            lines += number;
            lines += archive.entries[k].listed_name();
            lines += "\r\n";
        }
    }
    std::fwrite(lines.data(), 1, lines.size(), stream);
    return finish_output(stream, path, made_outputs.index_created, 1, made_outputs.index_identity);
}

// The input stream at the entry's local header; the copy selects the entry's split file
// and positions it again for itself. A failed seek ends the run.
void position_input(const zip_entry& entry)
{
    std::FILE* input = archive.in_file.get();
    if (!input) {
        return;
    }
    if (entry.local_offset > static_cast<std::uint64_t>(INT64_MAX) ||
        file_seek(input, static_cast<std::int64_t>(entry.local_offset), SEEK_SET) != 0) {
        fatal_error(read_failure_status(input), archive.in_path.c_str());
    }
}

// Output archive `number` with its entries. A failure to write it is returned for a retry;
// a failure to read an entry ends the run.
attempt_result write_archive_file(std::uint64_t number, const std::size_t* first, const std::size_t* last)
{
    const char* path = output_archive_path(number);
    std::FILE* stream = create_output(path);
    if (!stream) {
        return failed(ZE_CREAT, path);
    }
    // Each attempt writes a new archive from its start, with counters of its own.
    output_archive out;
    out.file = stream;
    for (const std::size_t* k = first; k != last; ++k) {
        zip_entry& entry = archive.entries[*k];
        position_input(entry);
        const status_code status = copy_entry(out, entry);
        if (status == ZE_TEMP) {
            return abandon_output(stream, path);
        }
        if (status != ZE_OK) {
            fatal_error(status, archive.in_path.c_str());
        }
    }
    const std::int64_t start = file_tell(stream);
    if (start < 0) {
        return abandon_output(stream, path);
    }
    std::uint64_t count = 0;
    for (const std::size_t* k = first; k != last; ++k) {
        if (write_central_header(out, archive.entries[*k]) != ZE_OK) {
            return abandon_output(stream, path);
        }
        ++count;
    }
    out.cd_start_offset = static_cast<std::uint64_t>(start);
    out.cd_entries_total = count;
    const std::int64_t end = file_tell(stream);
    if (end < 0 || write_end_records(out, count, static_cast<std::uint64_t>(end - start),
                                 static_cast<std::uint64_t>(start), std::string()) != ZE_OK) {
        return abandon_output(stream, path);
    }
    return finish_output(stream, path, made_outputs.archives_created, static_cast<std::sig_atomic_t>(number),
                         made_outputs.archive_identities[number - 1]);
}

// Returns when the user asks for the archive to be written again; else ends the run with
// the failure.
void offer_retry(const attempt_result& result, bool pause)
{
    if (pause) {
        std::fprintf(run.message_stream, "Error writing to disk--redo entire disk? ");
        char reply[10];
        if (read_reply(reply) && (reply[0] == 'y' || reply[0] == 'Y')) {
            return;
        }
    }
    errno = result.error_number;
    fatal_error(result.status, result.path);
}

// A retry copies the same entries again from the input, so they must be as they were
// before the copy changed their positions and flags.
std::vector<zip_entry> keep_entries(const std::size_t* first, const std::size_t* last)
{
    memory_context guard("was computing split");
    std::vector<zip_entry> kept;
    kept.reserve(static_cast<std::size_t>(last - first));
    for (const std::size_t* k = first; k != last; ++k) {
        kept.push_back(archive.entries[*k]);
    }
    return kept;
}

void restore_entries(const std::size_t* first, const std::size_t* last, const std::vector<zip_entry>& kept)
{
    memory_context guard("was computing split");
    for (const std::size_t* k = first; k != last; ++k) {
        archive.entries[*k] = kept[static_cast<std::size_t>(k - first)];
    }
}

}  // namespace

void write_output_archives(const split_plan& plan, bool make_index, bool pause)
{
    const archive_lists lists = group_by_archive(plan);
    prepare_output_identities(plan.archive_count);
    warn_signature_dropped();
    for (std::uint64_t number = 1; number <= plan.archive_count; ++number) {
        const std::size_t* first = lists.entries.data() + lists.start[number - 1];
        const std::size_t* last = lists.entries.data() + lists.start[number];
        std::vector<zip_entry> kept;
        if (pause) {
            kept = keep_entries(first, last);
        }
        for (;;) {
            if (pause) {
                std::fprintf(run.message_stream,
                             "Insert disk #%s of %s and hit return: ", format_int64(number, "u"),
                             format_int64(plan.archive_count, "u"));
                char reply[10];
                read_reply(reply);
            }
            attempt_result result;
            if (number == 1 && make_index) {
                result = write_index_file(plan);
            }
            if (result.status == ZE_OK) {
                result = write_archive_file(number, first, last);
            }
            if (result.status == ZE_OK) {
                break;
            }
            offer_retry(result, pause);
            restore_entries(first, last, kept);
        }
    }
}
