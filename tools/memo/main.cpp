// tolmemo: lists the names and comments of an archive, or rewrites them from an edited listing.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/format/read_archive.h"
#include "core/model/archive_state.h"
#include "core/rewrite/archive_rewrite.h"
#include "core/run/diagnostics.h"
#include "core/run/interrupts.h"
#include "core/run/memory_context.h"
#include "core/run/program_texts.h"
#include "core/run/status.h"
#include "platform/platform.h"
#include "tools/memo/comment_editing.h"
#include "tools/memo/comment_listing.h"
#include "tools/memo/memo_diagnostics.h"
#include "tools/memo/memo_texts.h"

namespace {

struct memo_options {
    bool write_mode = false;
};

// Handles one group of option letters, in order; help, version and licence end the run.
void read_option_group(const char* group, memo_options& options, bool& temp_path_pending)
{
    if (group[1] == '-') {
        read_long_option(group, print_help, print_version, "unknown option");
    }
    for (const char* letter = group + 1; *letter; ++letter) {
        switch (*letter) {
        case 'w':
            options.write_mode = true;
            break;
        case 'q':
            run.messages_enabled = false;
            break;
        case 'b':
            if (temp_path_pending) {
                fatal_error(ZE_PARMS, "use -b before zip file name");
            }
            temp_path_pending = true;
            break;
        case 'h':
            print_help();
            exit_after_text();
        case 'v':
            print_version();
            exit_after_text();
        case 'L':
        case 'l':
            print_licence();
            exit_after_text();
        default:
            fatal_error(ZE_PARMS, "unknown option");
        }
    }
}

memo_options read_command_line(int argc, char** argv)
{
    memo_options options;
    bool temp_path_pending = false;
    // After "--" every argument is the path or the archive, so that an archive may begin
    // with "-".
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-") {
            fatal_error(ZE_PARMS, "zip file cannot be stdin");
        }
        if (argument == "--" && !options_ended) {
            options_ended = true;
        } else if (argument[0] == '-' && !options_ended) {
            read_option_group(argv[i], options, temp_path_pending);
        } else if (temp_path_pending) {
            archive.temp_path = argument;
            temp_path_pending = false;
        } else {
            take_archive_argument(argument);
        }
    }
    require_archive_argument();
    return options;
}

}  // namespace

int main(int argc, char** argv)
{
    register_program(memo_ending);
    if (argc < 2) {
        print_help();
        exit_after_text();
    }
    start_program(stderr);

    const memo_options options = read_command_line(argc, argv);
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
