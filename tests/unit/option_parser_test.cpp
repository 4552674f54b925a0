// The option parser: the sequence of results for argument vectors, the reordered vector
// afterwards, and the messages of the syntax errors, for a table of odd rows and for each
// program's own table with its value rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/run/option_parser.h"
#include "core/run/status.h"
#include "tests/support/test_diagnostics.h"
#include "tools/cut/cut_options.h"
#include "tools/memo/memo_options.h"
#include "tools/seal/seal_options.h"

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

// Every result as text: "-d", "-b=value" for an option with its value ("--name" for an id
// beyond the letters), "value" for an ordinary argument. A syntax error ends the list with
// "error: <message>".
struct parse_outcome {
    std::vector<std::string> results;
    std::vector<std::string> vector_after;  // without the program name
};

std::string option_text(const option_table& with, int id)
{
    if (id < 128) {
        return std::string("-") + static_cast<char>(id);
    }
    for (const option_row* row = with.rows; row->option_id != 0; ++row) {
        if (row->option_id == id) {
            return std::string("--") + row->long_name;
        }
    }
    return "unknown id " + std::to_string(id);
}

parse_outcome parse_all(const std::vector<std::string>& words, const option_table& with = table)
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
        while (const int id = parse_next_option(with, args, cursor, value)) {
            if (id == option_argument) {
                outcome.results.push_back(*value);
            } else {
                outcome.results.push_back(option_text(with, id) + (value ? "=" + *value : ""));
            }
            if (outcome.results.size() > 20) {
                break;
            }
        }
        EXPECT_EQ(parse_next_option(with, args, cursor, value), 0) << "0 again after the end";
        EXPECT_FALSE(value.has_value());
    } catch (const fatal_exit& exit) {
        EXPECT_EQ(exit.status, ZE_PARMS);
        outcome.results.push_back("error: " + exit.context);
    }
    outcome.vector_after.assign(args.begin() + 1, args.end());
    EXPECT_EQ(release_arg_vector(args), words.size() + 1);
    return outcome;
}

std::string shown_words(const std::vector<std::string>& words)
{
    std::string shown;
    for (const std::string& word : words) {
        shown += " [" + word + "]";
    }
    return shown;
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
        const parse_outcome outcome = parse_all(c.words);
        EXPECT_EQ(outcome.results, c.results) << shown_words(c.words);
        if (!c.vector_after.empty()) {
            EXPECT_EQ(outcome.vector_after, c.vector_after) << shown_words(c.words);
        }
    }
}

struct program_case {
    const option_table* program;
    std::vector<std::string> words;
    std::vector<std::string> results;
};

// Each program's table read by its rule: what the programs do with each result is theirs,
// what comes back in which order is the parser's.
TEST(ParseNextOption, EachProgramsTableByItsValueRule)
{
    const option_table* seal = &seal_option_table;
    const option_table* cut = &cut_option_table;
    const option_table* memo = &memo_option_table;
    const std::string cut_refusal = "error: Use option -h for help.";
    const std::string memo_refusal = "error: unknown option";
    const program_case cases[] = {
        // tolseal: a value is the next argument whatever it is; arguments come after options.
        {seal, {"-b", "-d", "a.zip"}, {"-b=-d", "a.zip"}},
        {seal, {"-b-d", "a.zip"}, {"-b=-d", "a.zip"}},
        {seal, {"a.zip", "--password-file", "pw"}, {"--password-file=pw", "a.zip"}},
        {seal, {"--password-fi=pw", "a.zip", "-d"}, {"--password-file=pw", "-d", "a.zip"}},
        {seal, {"--password-f", "pw"}, {"error: long option 'password-f' ambiguous"}},
        {seal, {"a.zip", "b.zip", "-h"}, {"-h", "a.zip", "b.zip"}},
        {seal, {"-l", "--lic", "--out", "o"}, {"-L", "-L", "-O=o"}},
        {seal, {"--", "-x", "--"}, {"--", "-x", "--"}},
        {seal, {"-", "-q"}, {"-q", "-"}},
        {seal, {"-d-"}, {"error: option 'd' (decrypt) not negatable"}},
        {seal, {"a.zip", "-O"}, {"error: option 'O' (output to new archive) requires a value"}},
        {seal, {"-x"}, {"error: short option 'x' not supported"}},
        // tolcut: a value option waits for the next argument that is not an option, and
        // everything comes back in the order given.
        {cut, {"-n", "-t", "5000", "a.zip"}, {"-t", "-n=5000", "a.zip"}},
        {cut, {"-ni", "1000", "-r", "", "a"}, {"-i", "-n=1000", "-r=", "a"}},
        {cut, {"-n", "1", "-n", "2"}, {"-n=1", "-n=2"}},
        {cut, {"-nb", "1000", "d"}, {"error: options are separate and precede zip file"}},
        {cut, {"-n", "-b", "1000", "d"}, {"error: options are separate and precede zip file"}},
        {cut, {"-n50M", "a.zip"}, {cut_refusal}},
        {cut, {"-t", "a.zip", "-n"}, {"-t", "a.zip"}},
        {cut, {"a.zip", "b.zip", "-h"}, {"a.zip", "b.zip", "-h"}},
        {cut, {"-tis", "a.zip"}, {"-t", "-i", "-s", "a.zip"}},
        {cut, {"-hx"}, {"-h", cut_refusal}},
        {cut, {"-t-"}, {"-t", cut_refusal}},
        {cut, {"-pql", "-L", "-v"}, {"-p", "-q", "-L", "-L", "-v"}},
        // "-" alone is never a value: it comes back as the archive, which is refused.
        {cut, {"-n", "-", "a.zip"}, {"-", "-n=a.zip"}},
        {cut, {"-n", "--", "-5", "a.zip", "--", "-t"}, {"-n=-5", "a.zip", "--", "-t"}},
        {cut, {"--", "-"}, {"-"}},
        // Long options: --help and --version, given whole.
        {cut, {"--help", "--version"}, {"-h", "-v"}},
        {cut, {"--hel"}, {cut_refusal}},
        {cut, {"--help=x"}, {cut_refusal}},
        {cut, {"--help-"}, {cut_refusal}},
        {cut, {"---"}, {cut_refusal}},
        {cut, {"--n", "5000"}, {cut_refusal}},
        // tolmemo: -b waits for the next argument that is not an option.
        {memo, {"-b", "-w", "d", "a.zip"}, {"-w", "-b=d", "a.zip"}},
        {memo, {"-bw", "d"}, {"-w", "-b=d"}},
        {memo, {"-b", "--", "-x", "a.zip"}, {"-b=-x", "a.zip"}},
        {memo, {"-b", "", "a.zip"}, {"-b=", "a.zip"}},
        {memo, {"a.zip", "-b"}, {"a.zip"}},
        {memo, {"-bb", "d"}, {"error: use -b before zip file name"}},
        {memo, {"-b", "-q", "-b"}, {"-q", "error: use -b before zip file name"}},
        {memo, {"-wn"}, {"-w", memo_refusal}},
        {memo, {"--write"}, {memo_refusal}},
        {memo, {"--help", "-l"}, {"-h", "-L"}},
        {memo, {"-\xC3\xA9"}, {memo_refusal}},
    };
    for (const program_case& c : cases) {
        EXPECT_EQ(parse_all(c.words, *c.program).results, c.results) << shown_words(c.words);
    }
}

// By the next_plain_argument rule the vector stays as it was given.
TEST(ParseNextOption, InOrderLeavesTheVectorAlone)
{
    const std::vector<std::string> words = {"a.zip", "-n", "-t", "5000", "--", "-x"};
    EXPECT_EQ(parse_all(words, cut_option_table).vector_after, words);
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
