// The manual pages: each renders without a formatter warning, and each documents, as an
// entry of its OPTIONS section, every option that its program's help text shows.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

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

TEST_P(ManualPage, DocumentsEveryOptionOfTheHelp)
{
    const manual_case& manual = GetParam();
    if (!manual.path) {
        GTEST_SKIP() << manual.program << " is not built";
    }
    const run_result help = run_program(*manual.path, {"-h"});
    ASSERT_EQ(help.status, 0) << describe(help);
    const std::set<std::string> shown = options_in_help(help.out);
    ASSERT_GE(shown.size(), 4u) << "too few options found in the help:\n" << help.out;

    const std::set<std::string> documented = options_in_page(read_file(page_path(manual.program)));
    for (const std::string& option : shown) {
        EXPECT_TRUE(documented.count(option)) << option << " is missing from the OPTIONS of "
                                              << page_path(manual.program);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, ManualPage, testing::ValuesIn(manual_cases()),
                         [](const testing::TestParamInfo<manual_case>& info) {
                             return info.param.program;
                         });

}  // namespace
