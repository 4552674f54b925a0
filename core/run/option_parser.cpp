// The option parser: one result per call, by the table's value rule.
#include "core/run/option_parser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/run/diagnostics.h"
#include "core/run/memory_context.h"
#include "core/run/status.h"
#include "platform/platform.h"

// By the next_argument rule, ordinary arguments are set aside where they stand, and each
// finished option is moved in front of them, so that once the options are done the
// set-aside arguments lie together at the end of the vector and are handed back in their
// order. The next_plain_argument rule leaves the vector as it is.

namespace {

// Codes of option_cursor::char_pos.
constexpr int took_next_argument = -1;
constexpr int argument_used_up = -2;
constexpr int deferred_returned = -5;
constexpr int after_double_dash = -7;

// Messages are built from what the user typed, so they are sized from it.
[[noreturn]] void fail(std::string message)
{
    fatal_error_with(ZE_PARMS, std::move(message));
}

bool present(const char* text)
{
    return text != nullptr && *text != '\0';
}

// "'name' (description)", or "'name'" for a row without a description.
std::string label(const char* name, const option_row& row)
{
    std::string text = std::string("'") + name + "'";
    if (row.description) {
        text += std::string(" (") + row.description + ")";
    }
    return text;
}

// The element at `index`, or nullptr where the vector ends (its terminating null).
const std::string* element(const arg_vector& args, int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < args.size() ? &args[index] : nullptr;
}

bool deferred_waiting(const arg_vector& args, const option_cursor& cursor)
{
    return cursor.first_deferred != -1 && element(args, cursor.first_deferred) != nullptr;
}

// Moves the option just finished (and the value it took from the next argument) in front
// of the arguments set aside before it.
void move_before_deferred(arg_vector& args, option_cursor& cursor)
{
    const int count = cursor.char_pos == took_next_argument ? 2 : 1;
    const int end = std::min(cursor.arg_index + count, static_cast<int>(args.size()));
    std::rotate(args.begin() + cursor.first_deferred, args.begin() + cursor.arg_index, args.begin() + end);
    cursor.first_deferred += end - cursor.arg_index;
}

// The next argument, whatever it looks like, is the value of the option `name`; none ends
// the run (ZE_PARMS).
void take_next_argument(const arg_vector& args, option_cursor& cursor, std::optional<std::string>& value,
                        const std::string& name)
{
    const std::string* next = element(args, cursor.arg_index + 1);
    if (next == nullptr) {
        fail("option " + name + " requires a value");
    }
    value = *next;
    cursor.char_pos = took_next_argument;
}

// The row of the short option at `letter`, of `letter_length` bytes, or nullptr; of several
// rows with the letter, the last counts.
const option_row* short_option_row(const option_row* rows, const char* letter, std::size_t letter_length)
{
    const option_row* found = nullptr;
    for (const option_row* row = rows; row->option_id != 0; ++row) {
        if (present(row->short_name) && std::strlen(row->short_name) == letter_length &&
            std::memcmp(row->short_name, letter, letter_length) == 0) {
            found = row;
        }
    }
    return found;
}

// Steps the cursor to the next letter of the group in `argument` (the first time, past the
// dash). False, with char_pos back at 0, at the end of the group.
bool step_to_next_letter(const std::string& argument, option_cursor& cursor)
{
    cursor.char_pos += local_char_length(argument.c_str() + cursor.char_pos);
    if (static_cast<std::size_t>(cursor.char_pos) >= argument.size()) {
        cursor.char_pos = 0;
        return false;
    }
    return true;
}

// The next letter of a group of short options. Returns the option id, or 0 at the end of
// the group. An unknown or wrongly used option ends the run (ZE_PARMS).
int next_short_option(const option_row* table, arg_vector& args, option_cursor& cursor,
                      std::optional<std::string>& value)
{
    const std::string& argument = args[cursor.arg_index];
    if (!step_to_next_letter(argument, cursor)) {
        return 0;
    }
    const char* letter = argument.c_str() + cursor.char_pos;
    const std::size_t letter_length = static_cast<std::size_t>(local_char_length(letter));
    const option_row* found = short_option_row(table, letter, letter_length);
    if (found == nullptr) {
        char text[40];
        std::snprintf(text, sizeof text, "short option '%c' not supported", letter[0]);
        fail(text);
    }
    const std::size_t after = static_cast<std::size_t>(cursor.char_pos) + letter_length;
    if (!found->takes_value) {
        if (after < argument.size() && argument[after] == '-') {
            fail("option " + label(found->short_name, *found) + " not negatable");
        }
        return found->option_id;
    }
    memory_context guard("gso");
    if (after < argument.size()) {
        value = argument.substr(argument[after] == '=' ? after + 1 : after);
        cursor.char_pos = argument_used_up;
    } else {
        take_next_argument(args, cursor, value, label(found->short_name, *found));
    }
    return found->option_id;
}

// The option of a "--name" argument (a unique prefix of a name will do), with its value.
// An unknown, ambiguous or wrongly used option ends the run (ZE_PARMS).
int long_option(const option_row* table, arg_vector& args, option_cursor& cursor,
                std::optional<std::string>& value)
{
    memory_context guard("glo");
    std::string name = args[cursor.arg_index].substr(2);
    std::optional<std::string> value_text;
    if (const auto equals = name.find('='); equals != std::string::npos) {
        value_text = name.substr(equals + 1);
        name.erase(equals);
    }
    const bool negated = !name.empty() && name.back() == '-';
    if (negated) {
        name.pop_back();
    }
    const option_row* chosen = nullptr;
    for (const option_row* row = table; row->option_id != 0; ++row) {
        if (!present(row->long_name)) {
            continue;
        }
        if (name == row->long_name) {
            chosen = row;
            break;
        }
        if (std::strncmp(row->long_name, name.c_str(), name.size()) == 0) {
            if (chosen) {
                fail("long option '" + name + "' ambiguous");
            }
            chosen = row;
        }
    }
    if (chosen == nullptr) {
        fail("long option '" + name + "' not supported");
    }
    cursor.char_pos = argument_used_up;
    if (negated) {
        fail("option " + label(chosen->long_name, *chosen) + " not negatable");
    }
    if (!chosen->takes_value) {
        if (value_text) {
            fail("option " + label(chosen->long_name, *chosen) + " does not allow a value");
        }
    } else if (value_text) {
        value = std::move(value_text);
    } else {
        take_next_argument(args, cursor, value, label(chosen->long_name, *chosen));
    }
    return chosen->option_id;
}

// The argument at `at` handed back as an ordinary one, or 0 when the arguments are done.
int ordinary_argument(const arg_vector& args, int at, std::optional<std::string>& value)
{
    const std::string* current = element(args, at);
    if (current == nullptr) {
        return 0;
    }
    memory_context guard("go");
    value = *current;
    return option_argument;
}

// After "--": every argument is ordinary.
int next_after_double_dash(const arg_vector& args, option_cursor& cursor, std::optional<std::string>& value)
{
    ++cursor.arg_index;
    return ordinary_argument(args, cursor.arg_index, value);
}

// The next result by the next_argument rule.
int next_with_arguments_last(const option_row* table, arg_vector& args, option_cursor& cursor,
                             std::optional<std::string>& value)
{
    if (cursor.arg_index == 0) {
        cursor.first_deferred = -1;
        cursor.char_pos = argument_used_up;
    }
    for (;;) {
        if (cursor.char_pos == after_double_dash) {
            return next_after_double_dash(args, cursor, value);
        }
        const bool finished = cursor.char_pos == took_next_argument || cursor.char_pos == argument_used_up;
        if (finished && deferred_waiting(args, cursor)) {
            move_before_deferred(args, cursor);
        }
        if (cursor.char_pos == took_next_argument) {
            cursor.arg_index += 2;
            cursor.char_pos = 0;
        } else if (cursor.char_pos == argument_used_up) {
            cursor.arg_index += 1;
            cursor.char_pos = 0;
        }
        if (element(args, cursor.arg_index) == nullptr) {
            if (deferred_waiting(args, cursor)) {
                std::swap(cursor.arg_index, cursor.first_deferred);
            }
            if (element(args, cursor.arg_index) == nullptr) {
                return 0;
            }
        }
        // All options are done: hand back the set-aside arguments one by one.
        if (cursor.first_deferred != -1 && element(args, cursor.first_deferred) == nullptr) {
            if (cursor.char_pos == deferred_returned) {
                ++cursor.arg_index;
            }
            const int result = ordinary_argument(args, cursor.arg_index, value);
            if (result != 0) {
                cursor.char_pos = deferred_returned;
            }
            return result;
        }
        const std::string& argument = args[cursor.arg_index];
        if (argument.size() < 2 || argument[0] != '-') {
            if (cursor.first_deferred == -1) {
                cursor.first_deferred = cursor.arg_index;
            }
            ++cursor.arg_index;
            continue;
        }
        if (argument == "--") {
            cursor.arg_index = cursor.first_deferred != -1 ? cursor.first_deferred - 1 : cursor.arg_index - 1;
            cursor.char_pos = after_double_dash;
            continue;
        }
        if (argument[1] == '-') {
            return long_option(table, args, cursor, value);
        }
        if (const int id = next_short_option(table, args, cursor, value)) {
            return id;
        }
        cursor.char_pos = argument_used_up;
    }
}

// A value option given while another still waits for its value ends the run (ZE_PARMS).
void wait_for_value(const option_table& table, const option_row& row, option_cursor& cursor)
{
    if (cursor.waiting != nullptr) {
        fatal_error(ZE_PARMS, table.value_still_waiting);
    }
    cursor.waiting = &row;
}

// The next option of the group at the cursor that does not wait for a value, or 0 at the
// end of the group. A letter the table does not have ends the run (ZE_PARMS).
int next_group_option(const option_table& table, const std::string& argument, option_cursor& cursor)
{
    while (step_to_next_letter(argument, cursor)) {
        const char* letter = argument.c_str() + cursor.char_pos;
        const option_row* row =
            short_option_row(table.rows, letter, static_cast<std::size_t>(local_char_length(letter)));
        if (row == nullptr) {
            fatal_error(ZE_PARMS, table.unknown_option);
        }
        if (!row->takes_value) {
            return row->option_id;
        }
        wait_for_value(table, *row, cursor);
    }
    return 0;
}

// The option of a "--name" argument, which names one exactly; 0 for one that waits for its
// value. Anything else ends the run (ZE_PARMS).
int whole_long_option(const option_table& table, const std::string& argument, option_cursor& cursor)
{
    const std::string_view name = std::string_view(argument).substr(2);
    for (const option_row* row = table.rows; row->option_id != 0; ++row) {
        if (present(row->long_name) && name == row->long_name) {
            if (!row->takes_value) {
                return row->option_id;
            }
            wait_for_value(table, *row, cursor);
            return 0;
        }
    }
    fatal_error(ZE_PARMS, table.unknown_option);
}

// An argument that is not an option: the value of the option that waits for one, or else an
// ordinary argument. "-" alone is never a value, so that it is refused as the archive.
int plain_argument(const std::string& argument, option_cursor& cursor, std::optional<std::string>& value)
{
    memory_context guard("go");
    value = argument;
    if (cursor.waiting != nullptr && argument != "-") {
        const int id = cursor.waiting->option_id;
        cursor.waiting = nullptr;
        return id;
    }
    return option_argument;
}

// The next result by the next_plain_argument rule: each argument in its turn, char_pos
// being 0 at the start of one and the letter's position inside a group.
int next_in_order(const option_table& table, const arg_vector& args, option_cursor& cursor,
                  std::optional<std::string>& value)
{
    if (cursor.arg_index == 0) {
        cursor.arg_index = 1;
        cursor.char_pos = 0;
    }
    while (const std::string* current = element(args, cursor.arg_index)) {
        const std::string& argument = *current;
        const bool option = !cursor.options_ended && argument.size() >= 2 && argument[0] == '-';
        if (cursor.char_pos > 0 || (option && argument[1] != '-')) {
            if (const int id = next_group_option(table, argument, cursor)) {
                return id;
            }
            ++cursor.arg_index;
            continue;
        }
        ++cursor.arg_index;
        if (!option) {
            return plain_argument(argument, cursor, value);
        }
        if (argument == "--") {
            cursor.options_ended = true;
        } else if (const int id = whole_long_option(table, argument, cursor)) {
            return id;
        }
    }
    // A value option still waiting here has no value, and is ignored.
    return 0;
}

}  // namespace

arg_vector duplicate_arg_vector(const char* const* src, std::size_t max)
{
    memory_context guard("ca");
    arg_vector copy;
    if (src == nullptr) {
        return copy;
    }
    for (std::size_t i = 0; src[i] != nullptr && (max == 0 || i < max); ++i) {
        copy.emplace_back(src[i]);
    }
    return copy;
}

std::size_t release_arg_vector(arg_vector& args)
{
    const std::size_t count = args.size();
    arg_vector().swap(args);
    return count;
}

int parse_next_option(const option_table& table, arg_vector& args, option_cursor& cursor,
                      std::optional<std::string>& value)
{
    value.reset();
    if (args.size() < 2) {
        return 0;
    }
    if (table.values == value_rule::next_plain_argument) {
        return next_in_order(table, args, cursor, value);
    }
    return next_with_arguments_last(table.rows, args, cursor, value);
}

void read_options(const option_table& table, const char* const* argv,
                  const std::function<void(int id, const std::optional<std::string>& value)>& take)
{
    arg_vector args = duplicate_arg_vector(argv, 0);
    option_cursor cursor;
    std::optional<std::string> value;
    while (const int id = parse_next_option(table, args, cursor, value)) {
        take(id, value);
    }
    release_arg_vector(args);
}
