// tolcut: divides an archive into smaller self-contained archives that each fit a size limit.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/format/entry_layout.h"
#include "core/format/read_archive.h"
#include "core/model/archive_state.h"
#include "core/run/diagnostics.h"
#include "core/run/interrupts.h"
#include "core/run/memory_context.h"
#include "core/run/option_parser.h"
#include "core/run/program_start.h"
#include "core/run/program_texts.h"
#include "core/run/progress.h"
#include "core/run/status.h"
#include "platform/platform.h"
#include "tools/cut/cut_diagnostics.h"
#include "tools/cut/cut_options.h"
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

// The size limit of -n: an invalid or too small size ends the run (ZE_PARMS).
void take_size_limit(const std::string& text, split_request& plan)
{
    if (!read_size_value(text.c_str(), plan.size_limit)) {
        // The refusal names the text given.
        fatal_error_with(ZE_PARMS, "invalid size \"" + text + "\": a number of bytes, with K, M " +
                                       "or G (1024s) or KB, MB or GB (1000s) after it");
    }
    if (plan.size_limit < min_size_limit) {
        fatal_error(ZE_PARMS, "invalid size given. Use option -h for help.");
    }
}

// Options and the archive name in any order, in the order given; help, version and licence
// end the run. A value option takes the next argument that does not begin with "-", and
// one still waiting at the end is ignored. After "--" every argument is a value or the
// archive name, so that an archive may begin with "-".
cut_options read_command_line(char** argv)
{
    cut_options options;
    read_options(cut_option_table, argv, [&](int id, const std::optional<std::string>& value) {
        print_text_option(id, {print_help, print_version, print_licence});
        switch (id) {
        case 'b': {
            memory_context guard("was processing arguments");
            options.output_directory = *value;
            break;
        }
        case 'n':
            take_size_limit(*value, options.plan);
            break;
        case 'r':
            options.plan.first_reserve = read_number(value->c_str());
            break;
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
    open_program(cut_ending, argc, print_help, stdout);

    const cut_options options = read_command_line(argv);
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
