// The manual pages: each renders without a formatter warning, documents as an entry of its
// OPTIONS section every option that its program's help text shows and the other way round,
// and gives the statuses that the program ends with.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/run/status.h"
#include "tests/support/run_program.h"
#include "tests/support/target_platform.h"
#include "tests/support/zip_builder.h"

namespace {

struct manual_case {
    std::string program;
    std::optional<std::string> path;  // none when the program is not built
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const manual_case& manual, std::ostream* stream)
{
    *stream << manual.program;
}

std::vector<manual_case> manual_cases()
{
    std::vector<manual_case> cases = {{"tolmemo", {}}, {"tolcut", {}}, {"tolseal", {}}};
#ifdef TOLMEMO_PATH
    cases[0].path = TOLMEMO_PATH;
#endif
#ifdef TOLCUT_PATH
    cases[1].path = TOLCUT_PATH;
#endif
#ifdef TOLSEAL_PATH
    cases[2].path = TOLSEAL_PATH;
#endif
    return cases;
}

std::string page_path(const std::string& program)
{
    return std::string(TOL_SOURCE_DIR) + "/man/" + program + ".1";
}

std::string read_file(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// Options as a help text shows them: "-tipqs" stands for five letters, "--decrypt" for one
// long name. A dash counts only at the start of a word, so "e-mail" is no option.
std::set<std::string> options_in_help(const std::string& help)
{
    std::set<std::string> options;
    const std::regex word(R"((?:^|[\s\[|'"])(--?)([A-Za-z][A-Za-z-]*))");
    for (std::sregex_iterator it(help.begin(), help.end(), word), end; it != end; ++it) {
        const std::string dashes = (*it)[1];
        const std::string name = (*it)[2];
        if (dashes == "--") {
            options.insert("--" + name);
        } else {
            for (char letter : name) {
                options.insert(std::string("-") + letter);
            }
        }
    }
    return options;
}

// Options named in the tag lines (the line after each .TP) of the page's OPTIONS section.
// In the roff source a dash is written "\-", so "\-b" is the option -b and "\-\-temp\-path"
// the long option --temp-path.
std::set<std::string> options_in_page(const std::string& page)
{
    std::set<std::string> options;
    const std::regex long_option(R"(\\-\\-((?:[A-Za-z]|\\-)+))");
    const std::regex short_option(R"(\\-([A-Za-z])(?![A-Za-z]))");
    std::istringstream lines(page);
    bool in_options = false;
    bool tag_next = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(".SH", 0) == 0) {
            in_options = line.find("OPTIONS") != std::string::npos;
            continue;
        }
        if (!in_options) {
            continue;
        }
        if (line.rfind(".TP", 0) == 0) {
            tag_next = true;
            continue;
        }
        if (!tag_next) {
            continue;
        }
        tag_next = false;
        for (std::sregex_iterator it(line.begin(), line.end(), long_option), end; it != end;
             ++it) {
            options.insert("--" + std::regex_replace((*it)[1].str(), std::regex(R"(\\-)"), "-"));
        }
        for (std::sregex_iterator it(line.begin(), line.end(), short_option), end; it != end;
             ++it) {
            options.insert("-" + (*it)[1].str());
        }
    }
    return options;
}

class ManualPage : public testing::TestWithParam<manual_case> {};

// Warnings of every kind (-ww), on both terminal devices that man uses.
TEST_P(ManualPage, RendersWithoutWarnings)
{
    const std::string page = page_path(GetParam().program);
    for (const char* device : {"-Tutf8", "-Tascii"}) {
        const run_result result = run_program("groff", {"-man", "-ww", "-z", device, page});
        ASSERT_TRUE(result.started) << "groff is needed to check the pages (package groff-base)";
        EXPECT_EQ(result.status, 0) << device << ": " << describe(result);
        EXPECT_EQ(result.err, "") << device;
    }
}

// Every option of the help is an entry of the page's OPTIONS, and every entry there is shown
// by the help.
TEST_P(ManualPage, HelpAndPageListTheSameOptions)
{
    const manual_case& manual = GetParam();
    if (!manual.path) {
        GTEST_SKIP() << manual.program << " is not built";
    }
    const run_result help = run_program(*manual.path, {"-h"});
    ASSERT_EQ(help.status, ZE_OK) << describe(help);
    const std::set<std::string> shown = options_in_help(help.out);
    ASSERT_GE(shown.size(), 4u) << "too few options found in the help:\n" << help.out;

    const std::set<std::string> documented = options_in_page(read_file(page_path(manual.program)));
    ASSERT_GE(documented.size(), 4u);
    for (const std::string& option : shown) {
        EXPECT_TRUE(documented.count(option)) << option << " is missing from the OPTIONS of "
                                              << page_path(manual.program);
    }
    for (const std::string& option : documented) {
        EXPECT_TRUE(shown.count(option)) << option << " of the manual page is missing from the help of "
                                         << manual.program << ":\n" << help.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, ManualPage, testing::ValuesIn(manual_cases()),
                         [](const testing::TestParamInfo<manual_case>& info) {
                             return info.param.program;
                         });

// The entries of the page's EXIT STATUS section: each status and its text, with the roff
// macros and escapes taken out.
std::map<int, std::string> exit_statuses(const std::string& page)
{
    std::map<int, std::string> statuses;
    std::istringstream lines(page);
    bool in_section = false;
    bool tag_next = false;
    int status = -1;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(".SH", 0) == 0) {
            in_section = line.find("EXIT STATUS") != std::string::npos;
            status = -1;
            continue;
        }
        if (!in_section) {
            continue;
        }
        if (line.rfind(".TP", 0) == 0) {
            tag_next = true;
            continue;
        }
        if (tag_next) {
            tag_next = false;
            status = std::stoi(line.substr(line.find(' ') + 1));
            continue;
        }
        if (status < 0) {
            continue;
        }
        if (line.rfind(".", 0) == 0) {
            const auto blank = line.find(' ');
            line = blank == std::string::npos ? "" : line.substr(blank + 1);
        }
        line = std::regex_replace(line, std::regex(R"(\\\(.{2}|\\f.|\\c|")"), "");
        line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
        statuses[status] += line + " ";
    }
    return statuses;
}

struct status_case {
    std::string what;
    std::string program;  // tolmemo, tolcut or tolseal
    std::vector<std::string> args;
    std::string input;
    bool full_output = false;  // standard output is /dev/full
    status_code status;
    std::string phrase;  // what the page's entry for the status says about it
};

// Each failure ends with the status whose entry in the program's page describes it.
TEST(ManualPageStatus, StatusesOfTheProgramsAreThoseOfTheirPages)
{
    const std::map<std::string, std::optional<std::string>> paths = [] {
        std::map<std::string, std::optional<std::string>> found;
        for (const manual_case& manual : manual_cases()) {
            found[manual.program] = manual.path;
        }
        return found;
    }();
    const std::vector<status_case> cases = {
        {"tolseal, missing archive", "tolseal", {"none.zip"}, "", false, ZE_NAME, "does not exist"},
        {"tolseal -O, missing archive", "tolseal", {"-O", "new", "none.zip"}, "", false, ZE_OPEN, "does not exist"},
        {"tolseal, nothing to decrypt", "tolseal", {"-d", "a.zip"}, "", false, ZE_NONE, "none is"},
        {"tolseal, unknown option", "tolseal", {"-x", "a.zip"}, "", false, ZE_PARMS, "unknown"},
        {"tolseal, missing password file", "tolseal", {"--password-file", "none", "a.zip"}, "", false, ZE_PARMS,
         "password file"},
        {"tolseal, entry lines unwritten", "tolseal", {"--password-file", "-", "a.zip"}, "pw\n", true, ZE_WRITE,
         "standard output"},
        {"tolmemo, missing archive", "tolmemo", {"none.zip"}, "", false, ZE_OPEN, "does not exist"},
        {"tolmemo -w, missing archive", "tolmemo", {"-w", "none.zip"}, "", false, ZE_NAME, "does not exist"},
        {"tolmemo -w, bad listing", "tolmemo", {"-w", "a.zip"}, "no name line\n", false, ZE_NOTE, "listing"},
        {"tolmemo, listing unwritten", "tolmemo", {"a.zip"}, "", true, ZE_WRITE, "standard output"},
        {"tolcut, missing archive", "tolcut", {"-t", "none.zip"}, "", false, ZE_OPEN, "the archive"},
        {"tolcut, size with another unit", "tolcut", {"-t", "-n", "700k", "a.zip"}, "", false, ZE_PARMS,
         "not a number of bytes"},
        {"tolcut, report unwritten", "tolcut", {"-t", "a.zip"}, "", true, ZE_WRITE, "standard output"},
    };
    for (const status_case& c : cases) {
        const std::optional<std::string>& path = paths.at(c.program);
        if (!path || (c.full_output && windows_programs())) {
            continue;
        }
        scratch_dir dir;
        raw_archive archive;
        archive.entries = {raw_stored("a.txt", "a")};
        raw_write(archive, dir.file("a.zip"));
        run_options options;
        options.directory = dir.path;
        options.input = c.input;
        if (c.full_output) {
            options.output_path = "/dev/full";
        }
        const run_result result = run_program(*path, c.args, options);
        EXPECT_EQ(result.status, c.status) << c.what << ": " << describe(result);
        const std::map<int, std::string> statuses = exit_statuses(read_file(page_path(c.program)));
        const auto documented = statuses.find(result.status);
        ASSERT_NE(documented, statuses.end()) << c.what << ": status " << result.status << " is not in the page";
        EXPECT_NE(documented->second.find(c.phrase), std::string::npos)
            << c.what << ": the page's status " << result.status << " says: " << documented->second;
    }
}

}  // namespace
