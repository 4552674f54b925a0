// tolcut: divides an archive into smaller self-contained archives that each fit a size limit.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "core/format/entry_layout.h"
#include "core/format/read_archive.h"
#include "core/model/archive_state.h"
#include "core/run/diagnostics.h"
#include "core/run/interrupts.h"
#include "core/run/memory_context.h"
#include "core/run/program_texts.h"
#include "core/run/progress.h"
#include "core/run/status.h"
#include "platform/platform.h"
#include "tools/cut/cut_diagnostics.h"
#include "tools/cut/cut_texts.h"
#include "tools/cut/output_archives.h"
#include "tools/cut/output_names.h"
#include "tools/cut/size_value.h"
#include "tools/cut/split_planner.h"

namespace {

constexpr std::uint32_t min_size_limit = 100;

struct cut_options {
    split_request plan;
    bool pause = false;
    std::optional<std::string> output_directory;
};

enum class value_option { none, size, room, directory };

// An invalid or too small size ends the run (ZE_PARMS).
void take_value(value_option option, const char* text, cut_options& options)
{
    switch (option) {
    case value_option::size:
        if (!read_size_value(text, options.plan.size_limit)) {
            // The refusal names the text given.
            fatal_error_with(ZE_PARMS, std::string("invalid size \"") + text + "\": a number of bytes, with K, M " +
                                           "or G (1024s) or KB, MB or GB (1000s) after it");
        }
        if (options.plan.size_limit < min_size_limit) {
            fatal_error(ZE_PARMS, "invalid size given. Use option -h for help.");
        }
        break;
    case value_option::room:
        options.plan.first_reserve = read_number(text);
        break;
    case value_option::directory: {
        memory_context guard("was processing arguments");
        options.output_directory = text;
        break;
    }
    case value_option::none:
        break;
    }
}

// A value option while another still waits for its value ends the run (ZE_PARMS).
void make_pending(value_option option, value_option& pending)
{
    if (pending != value_option::none) {
        fatal_error(ZE_PARMS, "options are separate and precede zip file");
    }
    pending = option;
}

// Handles one group of option letters, in order; help, version and licence end the run.
void read_option_group(const char* group, cut_options& options, value_option& pending)
{
    if (group[1] == '-') {
        read_long_option(group, print_help, print_version, "Use option -h for help.");
    }
    for (const char* letter = group + 1; *letter; ++letter) {
        switch (*letter) {
        case 'b':
            make_pending(value_option::directory, pending);
            break;
        case 'n':
            make_pending(value_option::size, pending);
            break;
        case 'r':
            make_pending(value_option::room, pending);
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
        case 'i':
            options.plan.make_index = true;
            break;
        case 'p':
            options.pause = true;
            break;
        case 'q':
            run.messages_enabled = false;
            break;
        case 's':
            options.plan.sequential_only = true;
            break;
        case 't':
            options.plan.report_only = true;
            break;
        default:
            fatal_error(ZE_PARMS, "Use option -h for help.");
        }
    }
}

// Options and the archive name in any order; a value option takes the next argument that
// does not begin with "-", and one still pending at the end is ignored. After "--" every
// argument is a value or the archive name, so that an archive may begin with "-".
cut_options read_command_line(int argc, char** argv)
{
    cut_options options;
    value_option pending = value_option::none;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (argument[0] == '-' && argument[1] == '\0') {
            fatal_error(ZE_PARMS, "zip file cannot be stdin");
        }
        if (!options_ended && std::strcmp(argument, "--") == 0) {
            options_ended = true;
        } else if (!options_ended && argument[0] == '-') {
            read_option_group(argument, options, pending);
        } else if (pending != value_option::none) {
            take_value(pending, argument, options);
            pending = value_option::none;
        } else {
            take_archive_argument(argument);
        }
    }
    require_archive_argument();
    return options;
}

// The archive's last file as the core's input stream; the entry copy moves to the other
// split files as it needs them. The run ends (ZE_NAME) when it cannot be opened.
void open_input_archive()
{
    archive.in_file.reset(std::fopen(archive.archive_name.c_str(), "rb"));
    if (!archive.in_file) {
        fatal_error(ZE_NAME, archive.archive_name.c_str());
    }
    archive.current_disk = archive.total_disks - 1;
}

}  // namespace

int main(int argc, char** argv)
{
    register_program(cut_ending);
    if (argc < 2) {
        print_help();
        exit_after_text();
    }
    start_program(stdout);

    const cut_options options = read_command_line(argc, argv);
    read_input_archive();
    check_entry_layout();

    // The planning reads every local header, so the progress of a split counts from here.
    if (!options.plan.report_only) {
        progress_begin(entries_data_total());
    }
    // The sizes are those the copy will write, which takes each entry's local header.
    open_input_archive();
    const split_plan plan = plan_split(options.plan);
    archive.in_file.reset();
    if (options.plan.report_only) {
        check_standard_output();
        end_process(ZE_OK);
    }

    prepare_output_names(options.output_directory, archive.archive_name, plan.archive_count);
    open_input_archive();
    write_output_archives(plan, options.plan.make_index, options.pause);
    progress_end();
    archive.in_file.reset();
    if (options.pause) {
        std::fprintf(run.message_stream, "Done.\n");
    }
    // A line the user could not be shown fails the run, which removes the outputs.
    check_standard_output();
    end_process(ZE_OK);
}
