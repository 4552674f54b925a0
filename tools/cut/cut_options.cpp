// tolcut's option table.
#include "tools/cut/cut_options.h"

namespace {

const option_row cut_option_rows[] = {
    {"b", nullptr, true, 'b', nullptr},
    {"n", nullptr, true, 'n', nullptr},
    {"r", nullptr, true, 'r', nullptr},
    {"h", "help", false, 'h', nullptr},
    {"v", "version", false, 'v', nullptr},
    {"L", nullptr, false, 'L', nullptr},
    {"l", nullptr, false, 'L', nullptr},
    {"i", nullptr, false, 'i', nullptr},
    {"p", nullptr, false, 'p', nullptr},
    {"q", nullptr, false, 'q', nullptr},
    {"s", nullptr, false, 's', nullptr},
    {"t", nullptr, false, 't', nullptr},
    {nullptr, nullptr, false, 0, nullptr},
};

}  // namespace

const option_table cut_option_table = {cut_option_rows, value_rule::next_plain_argument, "Use option -h for help.",
                                       "options are separate and precede zip file"};
