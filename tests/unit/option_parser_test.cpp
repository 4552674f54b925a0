// The option parser: the sequence of results for argument vectors, the reordered vector
// afterwards, and the messages of the syntax errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/run/option_parser.h"
#include "core/run/status.h"
#include "tests/support/test_diagnostics.h"

namespace {

const option_row rows[] = {
    {"d", "decrypt", false, 'd', "decrypt"},
    {"b", "temp-path", true, 'b', "path for temp file"},
    {"q", "quiet", false, 'q', nullptr},
    {"", "decrypt-all", false, 'A', "all"},
    {"l", "", false, 'l', "first l"},
    {"l", nullptr, false, 'L', "last l"},
    {nullptr, nullptr, false, 0, nullptr},
};
const option_table table = {rows, value_rule::next_argument};

// Every result as text: "-d", "-b=value" for an option with its value, "value" for an
// ordinary argument. A syntax error ends the list with "error: <message>".
struct parse_outcome {
    std::vector<std::string> results;
    std::vector<std::string> vector_after;  // without the program name
};

parse_outcome parse_all(const std::vector<std::string>& words)
{
    std::vector<const char*> argv{"prog"};
    for (const std::string& word : words) {
        argv.push_back(word.c_str());
    }
    argv.push_back(nullptr);
    arg_vector args = duplicate_arg_vector(argv.data(), 0);
    option_cursor cursor;
    std::optional<std::string> value;
    parse_outcome outcome;
    try {
        while (const int id = parse_next_option(table, args, cursor, value)) {
            if (id == OPTION_ARGUMENT) {
                outcome.results.push_back(*value);
            } else {
                outcome.results.push_back(std::string("-") + static_cast<char>(id) + (value ? "=" + *value : ""));
            }
            if (outcome.results.size() > 20) {
                break;
            }
        }
        EXPECT_EQ(parse_next_option(table, args, cursor, value), 0) << "0 again after the end";
        EXPECT_FALSE(value.has_value());
    } catch (const fatal_exit& exit) {
        EXPECT_EQ(exit.status, ZE_PARMS);
        outcome.results.push_back("error: " + exit.context);
    }
    outcome.vector_after.assign(args.begin() + 1, args.end());
    EXPECT_EQ(release_arg_vector(args), words.size() + 1);
    return outcome;
}

struct parse_case {
    std::vector<std::string> words;
    std::vector<std::string> results;
    std::vector<std::string> vector_after;  // empty: not checked
};

TEST(ParseNextOption, ResultSequencesAndTheVectorAfterwards)
{
    const std::string long_name(3000, 'z');
    const parse_case cases[] = {
        // Options come first, then the ordinary arguments in their order.
        {{"x.zip", "-d"}, {"-d", "x.zip"}, {"-d", "x.zip"}},
        {{"-d", "x.zip"}, {"-d", "x.zip"}, {"-d", "x.zip"}},
        {{"a", "b", "-d", "c"}, {"-d", "a", "b", "c"}, {"-d", "a", "b", "c"}},
        // An option moves together with the value it took from the next argument.
        {{"x.zip", "-b", "dir"}, {"-b=dir", "x.zip"}, {"-b", "dir", "x.zip"}},
        {{"a", "-b", "v", "b", "-d"}, {"-b=v", "-d", "a", "b"}, {"-b", "v", "-d", "a", "b"}},
        // After "--" every argument is ordinary; the set-aside ones come first.
        {{"-d", "--", "-x"}, {"-d", "--", "-x"}, {}},
        {{"a", "--", "b"}, {"a", "--", "b"}, {}},
        {{"a", "-d", "--", "-q"}, {"-d", "a", "--", "-q"}, {}},
        {{"-"}, {"-"}, {"-"}},
        {{""}, {""}, {""}},
        // Values of short options.
        {{"-bdir"}, {"-b=dir"}, {}},
        {{"-b=dir"}, {"-b=dir"}, {}},
        {{"-b="}, {"-b="}, {}},
        {{"-db", "dir"}, {"-d", "-b=dir"}, {}},
        {{"-dd"}, {"-d", "-d"}, {}},
        {{"-b", "-d"}, {"-b=-d"}, {}},
        {{"-b-d"}, {"-b=-d"}, {}},
        {{"-l"}, {"-L"}, {}},  // of two rows with the letter, the last counts
        // Long options, shortened to any beginning that only one name has.
        {{"--dec"}, {"error: long option 'dec' ambiguous"}, {}},
        {{"--decrypt"}, {"-d"}, {}},  // exact, though it begins a later name
        {{"--decrypt-a"}, {"-A"}, {}},
        {{"--q", "x"}, {"-q", "x"}, {}},
        {{"--temp", "v"}, {"-b=v"}, {}},
        {{"--temp-path=t"}, {"-b=t"}, {}},
        {{"--temp-path="}, {"-b="}, {}},
        {{"--temp-path=a=b"}, {"-b=a=b"}, {}},
        {{"x", "--temp-path", "--", "y"}, {"-b=--", "x", "y"}, {"--temp-path", "--", "x", "y"}},
        // Errors, after the results that came before them.
        {{"-dx"}, {"-d", "error: short option 'x' not supported"}, {}},
        {{"-d-"}, {"error: option 'd' (decrypt) not negatable"}, {}},
        {{"-dq-"}, {"-d", "error: option 'q' not negatable"}, {}},
        {{"x", "-b"}, {"error: option 'b' (path for temp file) requires a value"}, {}},
        {{"--bogus"}, {"error: long option 'bogus' not supported"}, {}},
        {{"--=x"}, {"error: long option '' ambiguous"}, {}},
        {{"---"}, {"error: long option '' ambiguous"}, {}},
        {{"--decrypt-"}, {"error: option 'decrypt' (decrypt) not negatable"}, {}},
        {{"--quiet=1"}, {"error: option 'quiet' does not allow a value"}, {}},
        {{"--temp-path"}, {"error: option 'temp-path' (path for temp file) requires a value"}, {}},
        {{"--" + long_name}, {"error: long option '" + long_name + "' not supported"}, {}},
    };
    for (const parse_case& c : cases) {
        std::string shown;
        for (const std::string& word : c.words) {
            shown += " [" + word + "]";
        }
        const parse_outcome outcome = parse_all(c.words);
        EXPECT_EQ(outcome.results, c.results) << shown;
        if (!c.vector_after.empty()) {
            EXPECT_EQ(outcome.vector_after, c.vector_after) << shown;
        }
    }
}

TEST(ParseNextOption, NothingToParse)
{
    EXPECT_EQ(parse_all({}).results, std::vector<std::string>{});
    arg_vector none = duplicate_arg_vector(nullptr, 0);
    option_cursor cursor;
    std::optional<std::string> value;
    EXPECT_EQ(parse_next_option(table, none, cursor, value), 0);
    EXPECT_EQ(release_arg_vector(none), 0u);
}

TEST(DuplicateArgVector, CopiesTheFirstTextsOrAll)
{
    const char* argv[] = {"prog", "a", "b", nullptr};
    EXPECT_EQ(duplicate_arg_vector(argv, 0), (arg_vector{"prog", "a", "b"}));
    EXPECT_EQ(duplicate_arg_vector(argv, 2), (arg_vector{"prog", "a"}));
    EXPECT_EQ(duplicate_arg_vector(argv, 9), (arg_vector{"prog", "a", "b"}));
}

}  // namespace
