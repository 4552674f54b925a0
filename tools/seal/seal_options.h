// tolseal's options: the table its command line is read by.
#pragma once

#include "core/run/option_parser.h"

// Options without a short form; their ids stay clear of the letters' character codes.
constexpr int password_file_option = 1001;
constexpr int password_fd_option = 1002;
constexpr int change_option = 1003;
constexpr int new_password_file_option = 1004;
constexpr int new_password_fd_option = 1005;

// A value is the rest of its group or the next argument, whatever it is; the other options
// have the letters as their ids ('L' for both -L and -l).
extern const option_table seal_option_table;
