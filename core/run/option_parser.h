// A table-driven command-line parser: grouped short options, abbreviable long options, and
// ordinary arguments handed back after all options.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// One row of an option table; a row whose option_id is 0 ends the table.
struct option_row {
    const char* short_name;   // one character without the dash; nullptr or "" for none
    const char* long_name;    // without the two dashes; nullptr or "" for none
    int value_kind;           // 0: no value; 1: a value is required
    int negatable;            // 0: a trailing "-" is refused
    int option_id;            // what the parser returns for the option
    const char* description;  // a few words for error messages, or nullptr
};

// The result for an ordinary (non-option) argument.
constexpr int OPTION_ARGUMENT = 0xFFFF;

// A private copy of the argument vector, which the parser reorders: element 0 is the
// program name, and the end of the vector stands for the terminating null.
using arg_vector = std::vector<std::string>;

// Copies the first `max` texts of `src` (all of them when `max` is 0); empty for nullptr.
arg_vector duplicate_arg_vector(const char* const* src, std::size_t max);

// Releases the copy and returns how many texts it held.
std::size_t release_arg_vector(arg_vector& args);

// The parser's position, kept by the caller between calls. Set arg_index to 0 before the
// first call and change nothing afterwards.
struct option_cursor {
    int arg_index = 0;
    int char_pos = 0;        // position in a group of short options, or a negative code
    int first_deferred = -1; // index of the first argument set aside, or -1
};

// The next option's id (with its value), OPTION_ARGUMENT with the argument in `value`, or
// 0 when everything has been returned. A syntax error ends the run with ZE_PARMS and the
// message as the context.
int parse_next_option(const option_row* table, arg_vector& args, option_cursor& cursor,
                      std::optional<std::string>& value);
