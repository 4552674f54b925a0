// tolmemo -w: the edited listing is read to its end, then the archive gets its new central
// directory in place when nothing before it changes, else it is rewritten through a
// temporary file that takes its place only when it is complete.
#include "platform/platform.h"
#include "tools/memo/comment_editing.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/format/entry_copy.h"
#include "core/format/entry_layout.h"
#include "core/model/archive_state.h"
#include "core/rewrite/archive_rewrite.h"
#include "core/rewrite/archive_replace.h"
#include "core/rewrite/temp_files.h"
#include "core/run/diagnostics.h"
#include "core/run/memory_context.h"
#include "core/run/progress.h"
#include "core/run/status.h"
#include "tools/memo/directory_in_place.h"
#include "tools/memo/listing_reader.h"

#ifdef TOL_TEST_SWITCHES
#include <csignal>
#endif

namespace {

// Every entry into the temporary archive; a failed copy ends the run.
void copy_entries(output_archive& out)
{
    // The entry copy writes each entry's (possibly new) stored_name into its local header.
    archive.names_edited = true;
    progress_begin(entries_data_total());
    for (zip_entry& entry : archive.entries) {
        if (const status_code status = copy_entry(out, entry)) {
            fatal_error(status, "was copying an entry");
        }
    }
    progress_end();
    archive.in_file.reset();
}

#ifdef TOL_TEST_SWITCHES
// The test build (tolmemo_steps, never installed): TOLMEMO_FULL_REWRITE makes it always
// rewrite the whole archive, and TOLMEMO_STOP="<step> <signal>" makes it raise the signal
// at that step of the write in place, so that tests can compare the two ways and stop the
// write at each of its points.
int stop_step = 0;
int stop_signal = 0;

void stop_at_step(int step)
{
    if (step == stop_step) {
        std::raise(stop_signal);
    }
}

bool full_rewrite_forced()
{
    if (const char* stop = std::getenv("TOLMEMO_STOP")) {
        if (std::sscanf(stop, "%d %d", &stop_step, &stop_signal) == 2) {
            directory_in_place_step = stop_at_step;
        }
    }
    return std::getenv("TOLMEMO_FULL_REWRITE") != nullptr;
}
#else
bool full_rewrite_forced()
{
    return false;
}
#endif

// The new central directory in place, when the copy of the entries would write what is
// already there, put together in `room`. False (nothing written, nothing warned) when the
// full rewrite must run.
bool rewrite_directory_in_place(const std::string& old_comment, std::string& room)
{
    if (full_rewrite_forced()) {
        return false;
    }
    // The stream of the lock that the whole rewrite holds too, checked as the rewrite checks
    // the archive: before its entries are read, and again before anything is changed.
    std::FILE* stream = archive_for_update();
    if (!stream) {
        return false;
    }
    std::string held;
    warnings_hold(held);
    std::uint64_t directory_start = 0;
    if (!copy_keeps_entries(directory_start)) {
        warnings_drop();
        return false;
    }
    warnings_release();
    archive_for_update();
    write_directory_in_place(stream, directory_start, old_comment, room);
    return true;
}

}  // namespace

void edit_comments()
{
    check_archive_writable();
    const kept_attributes attributes = file_mode_get(archive.archive_name.c_str(), true);
    // The archive comment as read, for the copy of the old archive that the write in place
    // keeps at the end of the file while it works.
    const std::string old_comment = archive.archive_comment;
    // The memory that the write in place takes afterwards, as large as twice the central
    // directory, is reserved before the listing is read, which passes through a block of it.
    std::string room;
    {
        memory_context guard("was reading the listing");
        room.reserve(directory_in_place_room());
    }
    read_listing(stdin, room);
    if (rewrite_directory_in_place(old_comment, room)) {
        end_process(ZE_OK);
    }
    check_entry_layout();
    output_archive out;
    open_temporary_archive(out);
    open_input_and_copy_preamble(out);
    copy_entries(out);
    write_central_directory(out);
    close_temporary_archive(out, attributes);
    put_in_place(archive.archive_name, attributes);
    end_process(ZE_OK);
}
