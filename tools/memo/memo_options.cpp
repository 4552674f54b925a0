// tolmemo's option table.
#include "tools/memo/memo_options.h"

namespace {

// Ids must match the cases in read_command_line. Only the row for b is marked as taking a value,
// which that function dereferences unchecked; the all-null row stays last, after any new option.
const option_row memo_option_rows[] = {
    {"w", nullptr, false, 'w', nullptr},
    {"q", nullptr, false, 'q', nullptr},
    {"b", nullptr, true, 'b', nullptr},
    {"h", "help", false, 'h', nullptr},
    {"v", "version", false, 'v', nullptr},
    {"L", nullptr, false, 'L', nullptr},
    {"l", nullptr, false, 'L', nullptr},
    {nullptr, nullptr, false, 0, nullptr},
};

}  // namespace

const option_table memo_option_table = {memo_option_rows, value_rule::next_plain_argument, "unknown option",
                                        "use -b before zip file name"};
