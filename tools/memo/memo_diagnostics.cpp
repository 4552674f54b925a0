// tolmemo's fatal-error, warning and interrupt routines and its clean-up.
#include "tools/memo/memo_diagnostics.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/archive_rewrite.h"
#include "core/diagnostics.h"
#include "core/directory_in_place.h"
#include "core/interrupts.h"
#include "platform/platform.h"

namespace {
constexpr const char* tool = "tolmemo";

std::optional<std::vector<std::pair<std::string, std::string>>> held_warnings;
}  // namespace

void warnings_hold()
{
    held_warnings.emplace();
}

void warnings_release()
{
    if (held_warnings) {
        std::vector<std::pair<std::string, std::string>> lines = std::move(*held_warnings);
        held_warnings.reset();
        for (const auto& [first, second] : lines) {
            print_warning_line(tool, first.c_str(), second.c_str());
        }
    }
}

void warnings_drop()
{
    held_warnings.reset();
}

void fatal_error(status_code status, const char* context)
{
    // A failure while warnings are held ends the run as the step would have ended it.
    warnings_release();
    print_fatal_lines(tool, status, context);
    directory_in_place_undo();
    remove_temporary_archive();
    std::exit(status);
}

void warn(const char* first, const char* second)
{
    if (held_warnings) {
        held_warnings->emplace_back(first, second);
        return;
    }
    print_warning_line(tool, first, second);
}

void interrupt_handler(int)
{
    write_interrupt_line();
    directory_in_place_undo();
    interrupt_remove_temp();
    signal_safe_exit(9);
}
