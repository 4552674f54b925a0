// tolcut's options: the table its command line is read by.
#pragma once

#include "core/run/option_parser.h"

// A value option (-b, -n, -r) takes the next argument that is not an option; the ids are
// the letters ('L' for both -L and -l), and --help and --version are -h and -v.
extern const option_table cut_option_table;
