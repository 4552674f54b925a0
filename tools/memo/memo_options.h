// tolmemo's options: the table its command line is read by.
#pragma once

#include "core/run/option_parser.h"

// -b takes the next argument that is not an option; the ids are the letters ('L' for both
// -L and -l), and --help and --version are -h and -v.
extern const option_table memo_option_table;
