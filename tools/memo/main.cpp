// tolmemo: lists the names and comments of an archive, or rewrites them from an edited listing.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/format/read_archive.h"
#include "core/model/archive_state.h"
#include "core/rewrite/archive_rewrite.h"
#include "core/run/diagnostics.h"
#include "core/run/interrupts.h"
#include "core/run/option_parser.h"
#include "core/run/program_start.h"
#include "core/run/program_texts.h"
#include "core/run/status.h"
#include "platform/platform.h"
#include "tools/memo/comment_editing.h"
#include "tools/memo/comment_listing.h"
#include "tools/memo/memo_diagnostics.h"
#include "tools/memo/memo_options.h"
#include "tools/memo/memo_texts.h"

namespace {

struct memo_options {
    bool write_mode = false;
};

// Options and the archive name in any order, in the order given; help, version and licence
// end the run. -b takes the next argument that does not begin with "-". After "--" every
// argument is the path or the archive, so that an archive may begin with "-".
memo_options read_command_line(char** argv)
{
    memo_options options;
    read_options(memo_option_table, argv, [&](int id, const std::optional<std::string>& value) {
        print_text_option(id, {print_help, print_version, print_licence});
        switch (id) {
        case 'w':
            options.write_mode = true;
            break;
        case 'q':
            run.messages_enabled = false;
            break;
        case 'b':
            archive.temp_path = *value;
            break;
        case option_argument:
            take_archive_argument(*value);
            break;
        default:
            break;
        }
    });
    require_archive_argument();
    return options;
}

}  // namespace

int main(int argc, char** argv)
{
    open_program(memo_ending, argc, print_help, stderr);

    const memo_options options = read_command_line(argv);
    // Rewriting updates the archive in place, which the reader refuses for a split one.
    if (options.write_mode) {
        archive.out_path = archive.archive_name;
        lock_archive();
    }
    read_input_archive();
    if (options.write_mode) {
        edit_comments();
    }
    write_listing(stdout);
    check_standard_output();
    end_process(ZE_OK);
}
