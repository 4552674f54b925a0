// The command-line parser of the three programs: grouped short options and long options,
// read from each program's table by the table's value rule.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// One row of an option table; a row whose option_id is 0 ends the table.
struct option_row {
    const char* short_name;   // one character without the dash; nullptr or "" for none
    const char* long_name;    // without the two dashes; nullptr or "" for none
    bool takes_value;         // the option requires a value
    int option_id;            // what the parser returns for the option
    const char* description;  // a few words for error messages, or nullptr
};

// Where an option that takes a value finds it, and with that how the rest of a command line
// reads.
enum class value_rule {
    // The rest of its group, or else the next argument whatever it is ("-b -d" gives b the
    // value "-d"). Long names may be shortened to a beginning that only one name has, a
    // syntax error names the option, and the ordinary arguments come back after all options
    // (a "--" among them, where it stood).
    next_argument,
    // The next argument that is not an option ("-n -t 5000" gives n the value 5000); a value
    // option given while another still waits is refused ("-nb"), and one still waiting at the
    // end is ignored. Every letter of a group is an option, a long name is given whole and
    // without a value, "-" alone is never a value, and everything comes back in the order of
    // the command line. The first "--" ends the options and is not handed back.
    next_plain_argument,
};

// A program's options: its rows, its value rule, and the messages of the rule that names no
// option.
struct option_table {
    const option_row* rows;
    value_rule values;
    // next_plain_argument: the message for an option the table does not have or a long
    // name given otherwise than whole, and the one for a value option given while another
    // still waits for its value.
    const char* unknown_option = nullptr;
    const char* value_still_waiting = nullptr;
};

// The result for an ordinary (non-option) argument.
constexpr int option_argument = 0xFFFF;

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
    // next_plain_argument: the value option that waits for its value, and whether a "--"
    // has ended the options.
    const option_row* waiting = nullptr;
    bool options_ended = false;
};

// The next option's id (with its value), option_argument with the argument in `value`, or
// 0 when everything has been returned, read by the table's value rule. A syntax error ends
// the run with ZE_PARMS and the message as the context.
int parse_next_option(const option_table& table, arg_vector& args, option_cursor& cursor,
                      std::optional<std::string>& value);

// Reads a whole command line (argv as main has it) by the table: `take` gets each result in
// turn, an option's id with its value or option_argument with the argument, so that each
// takes effect, or ends the run, in the order the parser finds it.
void read_options(const option_table& table, const char* const* argv,
                  const std::function<void(int id, const std::optional<std::string>& value)>& take);
