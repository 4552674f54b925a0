// Fuzz target: any bytes as an argument vector (split at NUL bytes) for the option parser,
// through each program's table and through odd rows by either value rule.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/run/diagnostics.h"
#include "core/run/option_parser.h"
#include "tests/support/test_diagnostics.h"
#include "tools/cut/cut_options.h"
#include "tools/memo/memo_options.h"
#include "tools/seal/seal_options.h"

namespace {

// Rows that the programs do not have: a two-byte short name, long names that are prefixes
// of each other, a row without a short name, a repeated letter.
const option_row odd_rows[] = {
    {"b", "temp-path", true, 'b', "path for temp file"},
    {"d", "decrypt", false, 'd', "decrypt"},
    {"\xC3\xA9", "output", true, 'e', nullptr},
    {"", "decrypt-all", false, 'A', "all"},
    {nullptr, "out", false, 'o', nullptr},
    {"q", "quiet", false, 'q', nullptr},
    {"q", nullptr, true, 'Q', "last q"},
    {nullptr, nullptr, false, 0, nullptr},
};
const option_table odd_rows_next_argument = {odd_rows, value_rule::next_argument};
const option_table odd_rows_next_plain_argument = {odd_rows, value_rule::next_plain_argument, "unknown option",
                                                   "a value option waits"};

const option_table* const tables[] = {
    &seal_option_table, &cut_option_table, &memo_option_table, &odd_rows_next_argument, &odd_rows_next_plain_argument,
};

bool known_id(const option_table& table, int id)
{
    for (const option_row* row = table.rows; row->option_id != 0; ++row) {
        if (row->option_id == id) {
            return true;
        }
    }
    return false;
}

// Stops the fuzzer with a report: the input broke a promise of the parser.
[[noreturn]] void broken(const char* what)
{
    std::fprintf(stderr, "option parser: %s\n", what);
    std::abort();
}

// The whole argument vector through one table, with the parser's promises checked.
void parse_with(const option_table& table, const std::vector<std::string>& words, const std::vector<const char*>& argv)
{
    arg_vector args = duplicate_arg_vector(argv.data(), 0);
    if (args.size() != words.size()) {
        broken("the copy lost arguments");
    }
    // Every call consumes at least one character or argument, so the results are bounded.
    std::size_t budget = words.size() + 2;
    for (const std::string& word : words) {
        budget += word.size();
    }
    std::vector<std::string> ordinary;
    option_cursor cursor;
    std::optional<std::string> value;
    try {
        std::size_t results = 0;
        while (const int id = parse_next_option(table, args, cursor, value)) {
            if (++results > budget) {
                broken("no end of results");
            }
            if (id == option_argument) {
                if (!value) {
                    broken("an ordinary argument without its text");
                }
                ordinary.push_back(*value);
            } else if (!known_id(table, id)) {
                broken("an id that is not in the table");
            }
        }
        if (parse_next_option(table, args, cursor, value) != 0 || value) {
            broken("a result after the end");
        }
    } catch (const fatal_exit& exit) {
        if (exit.status != ZE_PARMS || exit.context.empty()) {
            broken("a syntax error without status 16 and its message");
        }
    }
    take_warnings();

    // The parser reorders the vector but neither loses nor invents an argument, and each
    // ordinary argument it handed back is one of them.
    std::vector<std::string> sorted_in = words;
    std::vector<std::string> sorted_out = args;
    std::sort(sorted_in.begin(), sorted_in.end());
    std::sort(sorted_out.begin(), sorted_out.end());
    if (sorted_in != sorted_out) {
        broken("the vector is no longer a reordering of the arguments");
    }
    for (const std::string& argument : ordinary) {
        if (!std::binary_search(sorted_in.begin(), sorted_in.end(), argument)) {
            broken("an ordinary argument that was never given");
        }
    }
    if (release_arg_vector(args) != words.size()) {
        broken("the release counted another number of arguments");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    run.message_stream = std::fopen("/dev/null", "w");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The program name first, then one argument per NUL-separated piece.
    std::vector<std::string> words{"prog"};
    const char* text = reinterpret_cast<const char*>(data);
    for (std::size_t start = 0; start <= size;) {
        const std::size_t end = std::find(text + start, text + size, '\0') - text;
        words.emplace_back(text + start, end - start);
        start = end + 1;
    }
    std::vector<const char*> argv;
    for (const std::string& word : words) {
        argv.push_back(word.c_str());
    }
    argv.push_back(nullptr);

    for (const option_table* table : tables) {
        parse_with(*table, words, argv);
    }
    return 0;
}
