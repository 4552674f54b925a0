// tolmemo -w: the edited listing is read whole, then the archive is rewritten through a
// temporary file that takes its place only when it is complete.
#include "tools/memo/comment_editing.h"

#include <cstdio>
#include <cstdlib>

#include "core/archive_rewrite.h"
#include "core/archive_state.h"
#include "core/diagnostics.h"
#include "core/entry_copy.h"
#include "core/progress.h"
#include "core/status.h"
#include "core/temp_files.h"
#include "tools/memo/listing_reader.h"

namespace {

void copy_entries()
{
    // The entry copy writes each entry's (possibly new) stored_name into its local header.
    archive.names_edited = true;
    progress_begin_entries();
    for (zip_entry& entry : archive.entries) {
        if (const int status = zipcopy(entry)) {
            fatal_error(status, "was copying an entry");
        }
    }
    progress_end();
    archive.in_file.reset();
}

}  // namespace

void edit_comments()
{
    check_archive_writable();
    const kept_attributes attributes = file_mode_get(archive.archive_name.c_str(), true);
    read_listing(stdin);
    open_temporary_archive();
    open_input_and_copy_preamble();
    copy_entries();
    write_central_directory();
    close_temporary_archive(attributes);
    put_in_place(archive.archive_name, attributes);
    std::exit(ZE_OK);
}
