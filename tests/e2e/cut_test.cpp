// End-to-end tests of tolcut: the command line, output names, the plan and its report, the
// index file, the outputs checked by other readers, clean-up after failures, the disk
// prompts and their retry, interrupts, split input and a very large archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/run/status.h"
#include "tests/support/program_paths.h"
#include "tests/support/robustness_checks.h"
#include "tests/support/run_program.h"
#include "tests/support/target_platform.h"
#include "tests/support/zip_builder.h"

namespace {

// Local header 30 and central header 46 bytes, the name in both.
constexpr std::size_t fixed_header_bytes = 76;
// This is the size of an end record without an archive comment. Limits in the tests are chosen
// around it: -n 200 leaves 178 bytes for entries, -n 522 leaves 500.
constexpr std::size_t end_record_bytes = 22;

// An entry that takes exactly `space` bytes in an output archive.
raw_entry sized_entry(const std::string& name, std::size_t space)
{
    // The entry is stored, so the data length alone makes up the rest: "a" in 200 bytes gets 200 -
    // 76 - 2 = 122 bytes of data. The space must be at least 76 plus twice the name's length,
    // because the subtraction is unsigned and a smaller value would wrap round to a huge length.
    return raw_stored(name, std::string(space - fixed_header_bytes - 2 * name.size(), 'd'));
}

// Entries get one-letter names that count up from the first character of first_name, so the spaces
// {200, 350, 200} become a, b and c in archive order. Only that first character is used.
raw_archive sized_archive(const std::vector<std::size_t>& spaces, const std::string& first_name = "a")
{
    raw_archive archive;
    for (std::size_t i = 0; i < spaces.size(); ++i) {
        const std::string name(1, static_cast<char>(first_name[0] + i));
        archive.entries.push_back(sized_entry(name, spaces[i]));
    }
    return archive;
}

// The example plan: sequentially 5 archives, packed by size 4.
raw_archive example_archive()
{
    // Under -n 522 there are 500 bytes for entries. In archive order no two neighbours fit
    // together (200 + 350 = 550), which gives five archives. Taken by size, each 350 goes alone,
    // two of the 200s share one (400) and the last 200 is left over, which gives four.
    return sized_archive({200, 350, 200, 350, 200});
}

// The run has the scratch directory as its working directory, so names like a.zip in the arguments
// and the outputs made beside them are found there, and files_in shows whatever a run left.
run_result run_cut(const scratch_dir& dir, const std::vector<std::string>& args,
                   const std::string& input = "")
{
    run_options options;
    options.directory = dir.path;
    options.input = input;
    return run_program(tolcut, args, options);
}

// Runs tolcut with `args` through a shell script, to which tolcut's command comes as $0 and
// the first of "$@" (the Windows build's runner and the program, or the program alone).
run_result run_shell(const scratch_dir& dir, const std::string& script, const std::vector<std::string>& args,
                     int timeout_seconds = 30)
{
    // The words after the script given to "sh -c" become $0, $1 and so on. The command therefore
    // has to follow the script directly, and the test's own arguments come last, so that "$0" "$@"
    // in a script is the complete call.
    std::vector<std::string> all = {"-c", script};
    const std::vector<std::string> command = program_command(tolcut);
    all.insert(all.end(), command.begin(), command.end());
    all.insert(all.end(), args.begin(), args.end());
    run_options options;
    options.directory = dir.path;
    options.timeout_seconds = timeout_seconds;
    run_result result = run_program("/bin/sh", all, options);
    // The expected texts are written with \n, so the Windows build's line ends are brought to that
    // form before a test compares them.
    if (windows_programs()) {
        result.out = plain_line_ends(result.out);
        result.err = plain_line_ends(result.err);
    }
    return result;
}

// A file that tolcut's standard output or error went to, with LF line ends.
std::string output_file(const scratch_dir& dir, const std::string& name)
{
    const std::string text = raw_read_file(dir.file(name));
    return windows_programs() ? plain_line_ends(text) : text;
}

// The output archives in the order tolcut reported creating them (the index file left out).
std::vector<std::string> created_archives(const std::string& out)
{
    // Names come back exactly as tolcut printed them, with the -b directory in front, which lets
    // the tests compare them as text and open them relative to the scratch directory.
    std::vector<std::string> names;
    std::istringstream lines(out);
    std::string line;
    const std::string mark = "creating: ";
    while (std::getline(lines, line)) {
        // The mark is looked for anywhere in the line, not just at its start: with -p the disk
        // prompt has no line end, so a line can read "Insert disk #1 of 2 and hit return:
        // creating: a1.zip".
        const auto at = line.find(mark);
        if (at != std::string::npos && line.find("tolcut.idx") == std::string::npos) {
            names.push_back(line.substr(at + mark.size()));
        }
    }
    return names;
}

// The help screen is compared as a whole, so a change of a single word or blank in the program's
// text has to be made here as well.
std::string help_text()
{
    return "Copyright (c) 2026 the TolUtils developers.  Type 'tolcut -L' for the software license.\n"
           "\n"
           "TolCut 3.0 (July 5th 2008)\n"
           "Usage:  tolcut [-tipqs] [-n size] [-r room] [-b path] zipfile\n"
           "  -t   report how many files it will take, but don't make them\n"
           "  -i   make index (tolcut.idx) and count its size against first zip file\n"
           "  -n   make zip files no larger than \"size\" (default = 36000)\n"
           "       (size in bytes, or with K, M, G for 1024s or KB, MB, GB for 1000s)\n"
           "  -r   leave room for \"room\" bytes on the first disk (default = 0)\n"
           "  -b   use \"path\" for the output zip files\n"
           "  -q   quieter operation, suppress some informational messages\n"
           "  -p   pause between output zip files\n"
           "  -s   do a sequential split even if it takes more zip files\n"
           "  -h   show this help    -v   show version info    -L   show software license\n"
           "  -l   same as -L        --help, --version  same as -h, -v\n"
           "  --   ends the options, so that zipfile may begin with \"-\"\n";
}

// ---- Command line ---------------------------------------------------------------------

struct command_case {
    // The name becomes the last part of the googletest test name, so it may hold only letters,
    // digits and underscores and must be unique within the table.
    std::string name;
    // Without an archive the run starts in an empty directory, which shows that options such as -h
    // are answered before any file is looked for.
    std::optional<raw_archive> archive;  // written as a.zip
    std::vector<std::string> args;
    status_code status;
    std::string out;                     // exact standard output
};

// googletest prints the parameter with this operator when a test fails; without it the case would
// appear as a dump of its bytes.
std::ostream& operator<<(std::ostream& stream, const command_case& c)
{
    return stream << c.name;
}

// The message quotes the value as it was given, a leading blank included, so " +300kb" must appear
// with its blank and its sign.
std::string bad_size(const std::string& value)
{
    return "invalid size \"" + value + "\": a number of bytes, with K, M or G (1024s) or KB, MB or GB (1000s) after it";
}

std::vector<command_case> command_cases()
{
    const std::string parms = "Invalid command arguments";
    // The two entries take 200 bytes together. They share one archive under the default limit or
    // -n 300 (278 bytes for entries), but need two under -n 200 (178 bytes).
    raw_archive small = sized_archive({100, 100});
    // 178 bytes for the entry and 22 for the end record make exactly 200, the largest entry that
    // -n 200 can take.
    raw_archive full_limit = sized_archive({178});
    raw_archive too_big;
    // The second entry is one byte over the 178 that -n 200 leaves. The third is too big as well,
    // but the error has to name big.bin, the first offender in archive order.
    too_big.entries = {sized_entry("fits.txt", 100), sized_entry("big.bin", 179), sized_entry("later", 500)};
    raw_archive empty;
    // The sizes sit on the edges of the limits. 78 + 22 is the smallest limit accepted, 100. An
    // entry of 1002 bytes fits 1K, since 1002 + 22 = 1024, but not 1KB, which leaves 1000 - 22 =
    // 978; the case with a sign and a unit uses an entry of just 978. In "-n -t 5000" the value
    // still waits for the next argument that is no option, while in "-nb" two options wait at once
    // and the run is refused.
    return {
        {"no_arguments_print_help", std::nullopt, {}, ZE_OK, help_text()},
        {"help_comes_before_reading", std::nullopt, {"-h", "missing.zip"}, ZE_OK, help_text()},
        {"help_ends_the_group", std::nullopt, {"-th", "-x"}, ZE_OK, help_text()},
        {"dash_alone", small, {"-"}, ZE_PARMS, fatal("tolcut", parms, "zip file cannot be stdin")},
        {"two_values_pending", small, {"-nb", "100", "a.zip"}, ZE_PARMS,
         fatal("tolcut", parms, "options are separate and precede zip file")},
        {"unknown_letter", small, {"-tx", "a.zip"}, ZE_PARMS, fatal("tolcut", parms, "Use option -h for help.")},
        {"size_99_refused", small, {"-n", "99", "a.zip"}, ZE_PARMS,
         fatal("tolcut", parms, "invalid size given. Use option -h for help.")},
        {"negative_size_refused", small, {"-n", " -5000", "a.zip"}, ZE_PARMS,
         fatal("tolcut", parms, "invalid size given. Use option -h for help.")},
        {"size_100_accepted", sized_archive({78}), {"-t", "-n", "100", "a.zip"}, ZE_OK,
         "1 zip files would be made (100% efficiency)\n"},
        {"size_after_another_option", small, {"-n", "-t", "5000", "a.zip"}, ZE_OK,
         "1 zip files would be made (100% efficiency)\n"},
        // A unit is one of K, M, G (1024s) and KB, MB, GB (1000s); any other text after the
        // digits is refused instead of being dropped.
        {"size_with_trailing_text", small, {"-t", "-n", " +300kb", "a.zip"}, ZE_PARMS,
         fatal("tolcut", parms, bad_size(" +300kb"))},
        {"size_with_lower_case_unit", small, {"-t", "-n", "700k", "a.zip"}, ZE_PARMS,
         fatal("tolcut", parms, bad_size("700k"))},
        {"size_without_digits", small, {"-t", "-n", "K", "a.zip"}, ZE_PARMS, fatal("tolcut", parms, bad_size("K"))},
        {"size_in_K_is_1024s", sized_archive({1002}), {"-t", "-n", "1K", "a.zip"}, ZE_OK,
         "1 zip files would be made (100% efficiency)\n"},
        {"size_in_KB_is_1000s", sized_archive({1002}), {"-t", "-n", "1KB", "a.zip"}, ZE_BIG,
         "tolcut warning: Entry is larger than max split size of: 978\n"
         "tolcut warning: use -n to set split size\n" +
             fatal("tolcut", "Entry too big to split, read, or write", "a")},
        {"size_with_sign_and_unit", sized_archive({978}), {"-t", "-n", " +1KB", "a.zip"}, ZE_OK,
         "1 zip files would be made (100% efficiency)\n"},
        {"long_help", std::nullopt, {"--help", "-x"}, ZE_OK, help_text()},
        {"unknown_long_option", small, {"--test", "a.zip"}, ZE_PARMS,
         fatal("tolcut", parms, "Use option -h for help.")},
        {"repeated_size_replaces", small, {"-t", "-n", "300", "-n", "200", "a.zip"}, ZE_OK,
         "2 zip files would be made (100% efficiency)\n"},
        {"pending_value_at_end_ignored", small, {"-t", "a.zip", "-n"}, ZE_OK,
         "1 zip files would be made (100% efficiency)\n"},
        {"two_archives", small, {"a.zip", "b.zip"}, ZE_PARMS, fatal("tolcut", parms, "can only specify one zip file")},
        {"no_archive", small, {"-t", "-q"}, ZE_PARMS, fatal("tolcut", parms, "need to specify zip file")},
        {"name_without_dot_gets_zip", small, {"-t", "a"}, ZE_OK, "1 zip files would be made (100% efficiency)\n"},
        {"archive_without_entries", empty, {"a.zip"}, ZE_NAME, fatal("tolcut", "Missing or empty zip file", "a.zip")},
        {"entry_of_the_full_limit_fits", full_limit, {"-t", "-n", "200", "a.zip"}, ZE_OK,
         "1 zip files would be made (100% efficiency)\n"},
        {"entry_one_byte_too_big", too_big, {"-n", "200", "a.zip"}, ZE_BIG,
         "tolcut warning: Entry is larger than max split size of: 178\n"
         "tolcut warning: use -n to set split size\n" +
             fatal("tolcut", "Entry too big to split, read, or write", "big.bin")},
    };
}

class cut_command_line : public testing::TestWithParam<command_case> {};

TEST_P(cut_command_line, status_and_output)
{
    const command_case& c = GetParam();
    scratch_dir dir;
    if (c.archive) {
        // A case without an archive must leave the directory empty, or the check of the files at
        // the end would fail.
        raw_write(*c.archive, dir.file("a.zip"));
    }
    const run_result result = run_cut(dir, c.args);
    EXPECT_EQ(result.status, c.status) << describe(result);
    EXPECT_EQ(result.out, c.out);
    // Warnings and the fatal line belong to standard output in tolcut, so standard error has to be
    // empty for the failing cases too. It gets text only when there is a reason from the system,
    // as the clean-up tests below show.
    EXPECT_EQ(result.err, "");
    // Nothing but the input is ever left behind by these runs.
    EXPECT_EQ(files_in(dir.path), c.archive ? std::set<std::string>{"a.zip"} : std::set<std::string>{});
}

// The case name ends the test name, so a single case can be run with a filter such as
// cases/cut_command_line.status_and_output/size_99_refused.
INSTANTIATE_TEST_SUITE_P(cases, cut_command_line, testing::ValuesIn(command_cases()),
                         [](const testing::TestParamInfo<command_case>& info) { return info.param.name; });

TEST(cut_texts, version_and_licence)
{
    scratch_dir dir;
    // There is no a.zip in the directory: -v has to print its text and succeed without opening the
    // archive named after it.
    const run_result version = run_cut(dir, {"-v", "a.zip"});
    EXPECT_EQ(version.status, ZE_OK);
    // rfind with position 0 can match only at the beginning, so this is a test for a prefix. The
    // text between this first line and the tail below is left open.
    EXPECT_EQ(version.out.rfind("This is TolCut 3.0 (July 5th 2008), by Brantle.\n", 0), 0u) << version.out;
    const std::string tail = "\nTolCut special compilation options:\n\t[none]\n";
    // The assertion has to come before substr: with a shorter output the unsigned difference would
    // wrap and substr would throw instead of giving a readable failure.
    ASSERT_GE(version.out.size(), tail.size());
    EXPECT_EQ(version.out.substr(version.out.size() - tail.size()), tail);

    // Both letters must give the licence. The text itself is not compared, only its number of
    // lines.
    for (const char* option : {"-L", "-l"}) {
        const run_result licence = run_cut(dir, {option});
        EXPECT_EQ(licence.status, ZE_OK);
        EXPECT_EQ(std::count(licence.out.begin(), licence.out.end(), '\n'), 54) << option;
    }
}

TEST(cut_texts, unreadable_archive_names_the_archive)
{
    scratch_dir dir;
    // The status and the words of the message are left open here. What counts is that the run
    // fails, ends its output with the archive's name in parentheses and makes no file.
    const run_result result = run_cut(dir, {"missing.zip"});
    EXPECT_NE(result.status, ZE_OK);
    const std::string tail = "(missing.zip)\n";
    ASSERT_GE(result.out.size(), tail.size()) << describe(result);
    EXPECT_EQ(result.out.substr(result.out.size() - tail.size()), tail);
    EXPECT_TRUE(files_in(dir.path).empty());
}

// ---- Output names ---------------------------------------------------------------------

struct naming_case {
    std::string name;
    // The path is relative to the scratch directory and can differ from the argument: the argument
    // "backup" has to find backup.zip, and "in.d/x" has to find in.d/x.zip.
    std::string archive_file;            // where the input is written
    std::vector<std::string> args;       // -b and the archive argument
    // The count decides how many digits the outputs get: 12 archives are numbered 01 to 12, 9
    // archives 1 to 9.
    std::size_t archive_count;
    // Exactly two strings are needed, since the test reads positions 0 and 1. They are compared
    // with the printed path, before any change of separators.
    std::vector<std::string> outputs;    // first and last output path expected
    std::vector<std::string> directories;  // made before the run
};

std::ostream& operator<<(std::ostream& stream, const naming_case& c)
{
    return stream << c.name;
}

std::vector<naming_case> naming_cases()
{
    // The expected names keep stem and number within eight bytes. For 12 archives "report2008" is
    // cut to "report"; a digit would have followed, so the last letter gives way to "_" and the
    // result is repor_01. "abcdef_9" is cut to "abcdef_", which already ends in "_", so "-" is
    // used. "longername" is cut before a letter and stays "longern". Characters of several bytes
    // are kept or dropped whole: four of two bytes each become three, as a cut at seven bytes
    // would split the last.
    return {
        {"one_digit", "sales.zip", {"sales.zip"}, 3, {"sales1.zip", "sales3.zip"}, {}},
        {"cut_before_a_digit", "report2008.zip", {"report2008.zip"}, 12,
         {"repor_01.zip", "repor_12.zip"}, {}},
        {"cut_after_underscore", "abcdef_9.zip", {"abcdef_9.zip"}, 9, {"abcdef-1.zip", "abcdef-9.zip"}, {}},
        {"cut_before_a_letter", "longername.zip", {"longername.zip"}, 2,
         {"longern1.zip", "longern2.zip"}, {}},
        {"leading_dot", ".hidden.zip", {".hidden.zip"}, 2, {"_1.zip", "_2.zip"}, {}},
        {"no_dot_in_the_name", "backup.zip", {"backup"}, 2, {"backup1.zip", "backup2.zip"}, {}},
        {"only_the_last_component", "in.d/x.zip", {"in.d/x"}, 2, {"x1.zip", "x2.zip"}, {"in.d"}},
        {"multibyte_last_character_replaced_whole", "a\xC3\xA9\xC3\xA9\xC3\xA9" "9.zip",
         {"a\xC3\xA9\xC3\xA9\xC3\xA9" "9.zip"}, 2,
         {"a\xC3\xA9\xC3\xA9_1.zip", "a\xC3\xA9\xC3\xA9_2.zip"}, {}},
        {"multibyte_character_never_cut", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9.zip",
         {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9.zip"}, 2,
         {"\xC3\xA9\xC3\xA9\xC3\xA9" "1.zip", "\xC3\xA9\xC3\xA9\xC3\xA9" "2.zip"}, {}},
        {"directory", "sales.zip", {"-b", "out", "sales.zip"}, 2,
         {"out/sales1.zip", "out/sales2.zip"}, {"out"}},
        {"directory_with_slash", "sales.zip", {"-b", "out/", "sales.zip"}, 2,
         {"out/sales1.zip", "out/sales2.zip"}, {"out"}},
        {"directory_with_backslash", "sales.zip", {"sales.zip", "-b", "out\\"}, 2,
         {"out\\/sales1.zip", "out\\/sales2.zip"}, {"out\\"}},
    };
}

class cut_naming : public testing::TestWithParam<naming_case> {};

// Where a path the program was given lies here: on Windows a backslash separates
// directories as "/" does.
std::string host_path(std::string path)
{
    if (windows_programs()) {
        std::replace(path.begin(), path.end(), '\\', '/');
    }
    return path;
}

TEST_P(cut_naming, outputs_are_named_from_the_archive)
{
    const naming_case& c = GetParam();
    // The skip goes by the beginning of the case name, so a new case with multibyte characters has
    // to be named multibyte_ as well.
    if (windows_programs() && c.name.rfind("multibyte_", 0) == 0) {
        GTEST_SKIP() << "the Windows code page 1252 under Wine has no multibyte characters";
    }
    scratch_dir dir;
    // Directories are made before the archive is written, because an archive file such as
    // in.d/x.zip needs its folder to exist.
    for (const std::string& directory : c.directories) {
        std::filesystem::create_directories(dir.file(host_path(directory)));
    }
    // Each entry needs an archive of its own: 142 + 142 is beyond the 178 of -n 200.
    raw_archive archive;
    for (std::size_t i = 0; i < c.archive_count; ++i) {
        archive.entries.push_back(sized_entry("e" + std::to_string(100 + i), 142));
    }
    raw_write(archive, dir.file(c.archive_file));
    // The limit comes first and the case's arguments after it, since a case may put -b behind the
    // archive name and its order must be kept.
    std::vector<std::string> args = {"-n", "200"};
    args.insert(args.end(), c.args.begin(), c.args.end());

    const run_result result = run_cut(dir, args);
    ASSERT_EQ(result.status, ZE_OK) << describe(result) << result.out;
    const std::vector<std::string> outputs = created_archives(result.out);
    // This has to stop the test on a mismatch, as front and back below are undefined on an empty
    // vector.
    ASSERT_EQ(outputs.size(), c.archive_count) << result.out;
    EXPECT_EQ(outputs.front(), c.outputs[0]);
    EXPECT_EQ(outputs.back(), c.outputs[1]);
    for (const std::string& output : outputs) {
        // The printed name alone would not prove that a file was made, so each output is looked up
        // on disk, with the path turned into this system's form.
        EXPECT_TRUE(std::filesystem::is_regular_file(dir.file(host_path(output)))) << output;
    }
}

INSTANTIATE_TEST_SUITE_P(cases, cut_naming, testing::ValuesIn(naming_cases()),
                         [](const testing::TestParamInfo<naming_case>& info) { return info.param.name; });

// ---- Reading outputs back -------------------------------------------------------------

// Checks the outputs against a reference archive that holds the same entries: each no
// larger than the limit, sound to zipfile's testzip, its entries in reference order with
// the same data and attributes, and every entry in exactly one output. Prints one line per
// output with its entry count.
const char* const outputs_check_script = R"(
import os, sys, zipfile

limit, reference = int(sys.argv[1]), sys.argv[2]
problems, counts, seen = [], [], []
with zipfile.ZipFile(reference) as ref:
    position = {name: i for i, name in enumerate(ref.namelist())}
    for path in sys.argv[3:]:
        size = os.path.getsize(path)
        if size > limit:
            problems.append(f'{path}: {size} bytes, more than {limit}')
        with zipfile.ZipFile(path) as out:
            bad = out.testzip()
            if bad is not None:
                problems.append(f'{path}: testzip fails at {bad}')
            order = [position.get(name, -1) for name in out.namelist()]
            if -1 in order or order != sorted(order):
                problems.append(f'{path}: entries {out.namelist()}')
            for info in out.infolist():
                if info.filename not in position:
                    continue
                original = ref.getinfo(info.filename)
                for field in ('CRC', 'compress_size', 'file_size', 'date_time', 'comment',
                              'external_attr', 'compress_type'):
                    if getattr(info, field) != getattr(original, field):
                        problems.append(f'{path}: {info.filename} {field} differs')
                if out.read(info) != ref.read(original):
                    problems.append(f'{path}: {info.filename} data differs')
            seen += out.namelist()
            counts.append(f'{path} {len(out.namelist())}')
    if sorted(seen, key=lambda name: position.get(name, -1)) != ref.namelist():
        problems.append(f'entries of all outputs: {len(seen)} against {len(ref.namelist())}')
print('\n'.join(problems or counts))
sys.exit(1 if problems else 0)
)";

// Every output read by zipfile, by 7-Zip's test and by bsdtar's listing.
void expect_sound_outputs(const scratch_dir& dir, const std::vector<std::string>& outputs,
                          std::uint64_t limit, const std::string& reference)
{
    // The script takes the limit, then the reference, then the outputs, and the full paths make it
    // independent of the working directory. A failed ASSERT in this helper ends only the helper;
    // the calling test goes on.
    std::vector<std::string> args = {std::to_string(limit), dir.file(reference)};
    for (const std::string& output : outputs) {
        args.push_back(dir.file(output));
    }
    const run_result checked = run_python(outputs_check_script, args);
    ASSERT_EQ(checked.status, 0) << checked.out << describe(checked);

    // The script prints "PATH COUNT" for each output in the order of its arguments, so the lines
    // are read in step with the loop. The extraction stops at blanks, which means that the paths
    // must not hold any.
    std::istringstream counts(checked.out);
    for (const std::string& output : outputs) {
        std::string path;
        std::size_t count = 0;
        counts >> path >> count;
        const run_result tested = run_program("7zz", {"t", "-bso0", "-bsp0", dir.file(output)});
        // The second reader counts only where it could be started, so a machine without it still
        // runs the checks by zipfile above. The same holds for bsdtar below.
        if (tested.started) {
            EXPECT_EQ(tested.status, 0) << output << ": " << describe(tested) << tested.out;
        }
        const run_result listed = run_program("bsdtar", {"-tf", dir.file(output)});
        if (listed.started) {
            EXPECT_EQ(listed.status, 0) << output << ": " << describe(listed);
            // bsdtar lists one entry a line, so its line count must equal zipfile's entry count.
            // That works as long as no entry name contains a line end.
            EXPECT_EQ(static_cast<std::size_t>(std::count(listed.out.begin(), listed.out.end(), '\n')), count)
                << output;
        }
    }
}

std::uint64_t size_of(const scratch_dir& dir, const std::string& name)
{
    return std::filesystem::file_size(dir.file(name));
}

// ---- The plan, the report and the index -----------------------------------------------

TEST(cut_plan, smart_plan_packs_by_size_and_keeps_archive_order)
{
    scratch_dir dir;
    raw_write(example_archive(), dir.file("a.zip"));
    // The input's bytes are kept so that the end of the test can show that splitting left the
    // archive untouched.
    const std::string before = raw_read_file(dir.file("a.zip"));

    const run_result result = run_cut(dir, {"-n", "522", "a.zip"});
    ASSERT_EQ(result.status, ZE_OK) << describe(result);
    // The efficiency is the least possible number of archives against the number made: 1300 bytes
    // of entries at 500 an archive need at least 3, and 3 of 4 is 75%.
    EXPECT_EQ(result.out,
              "4 zip files will be made (75% efficiency)\n"
              "creating: a1.zip\ncreating: a2.zip\ncreating: a3.zip\ncreating: a4.zip\n");
    // b (350), d (350), then a and c (200 each, in archive order), then e.
    const std::vector<std::uint64_t> expected_sizes = {350 + 22, 350 + 22, 400 + 22, 200 + 22};
    const std::vector<std::string> outputs = created_archives(result.out);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        EXPECT_EQ(size_of(dir, outputs[i]), expected_sizes[i]) << outputs[i];
    }
    expect_sound_outputs(dir, outputs, 522, "a.zip");
    const run_result names = run_python(
        "import sys, zipfile\nfor p in sys.argv[1:]: print(','.join(zipfile.ZipFile(p).namelist()))\n",
        {dir.file("a1.zip"), dir.file("a2.zip"), dir.file("a3.zip"), dir.file("a4.zip")});
    // The names show what the sizes can't: which entries went where, and that a comes before c
    // inside the shared archive, as in the input.
    EXPECT_EQ(names.out, "b\nd\na,c\ne\n");
    EXPECT_EQ(raw_read_file(dir.file("a.zip")), before);
}

struct report_case {
    std::string name;
    // These are the bytes that each entry takes in an output, its headers included; sized_archive
    // names the entries a, b, c and so on.
    std::vector<std::size_t> spaces;
    // The archive name is left out and added by the test. A case without -n runs under the default
    // limit of 36000.
    std::vector<std::string> args;
    std::string report;
    std::vector<std::uint64_t> sizes;  // of the outputs, in order
};

TEST(cut_plan, report_line_and_assignment)
{
    // Efficiencies again compare with the least count. In first_room_reserved the entries take
    // 1000 bytes, so 2 archives of 500 would do and 2 of 3 gives 67%; the reserve is not part of
    // that sum. It does shrink the first archive: 500 - 200 = 300 holds one entry of 250, the next
    // archive holds two and the last holds one. With -r 101 the first has 400 - 101 = 299 bytes,
    // one too few for an entry of 300, so it stays empty at 22 bytes.
    const std::vector<report_case> cases = {
        {"sequential_forced", {200, 350, 200, 350, 200}, {"-s", "-n", "522"},
         "5 zip files will be made (60% efficiency)", {222, 372, 222, 372, 222}},
        {"one_entry", {300}, {}, "1 zip files will be made (100% efficiency)", {322}},
        // Both methods need two archives; the sequential one, in archive order, is used.
        {"equal_counts_keep_archive_order", {300, 300, 100}, {"-n", "522"},
         "2 zip files will be made (100% efficiency)", {322, 422}},
        {"least_count_three_of_four", {300, 300, 300}, {"-n", "422"},
         "3 zip files will be made (100% efficiency)", {322, 322, 322}},
        {"least_count_three_made_four", {300, 300, 300}, {"-r", "101", "-n", "422"},
         "4 zip files will be made (75% efficiency)", {22, 322, 322, 322}},
        {"first_room_reserved", {250, 250, 250, 250}, {"-r", "200", "-n", "522"},
         "3 zip files will be made (67% efficiency)", {272, 522, 272}},
    };
    for (const report_case& c : cases) {
        // Every case gets a directory of its own, since all write a1.zip and so on and would
        // otherwise meet the outputs of the case before.
        scratch_dir dir;
        raw_write(sized_archive(c.spaces), dir.file("a.zip"));
        std::vector<std::string> args = c.args;
        args.push_back("a.zip");
        const run_result result = run_cut(dir, args);
        ASSERT_EQ(result.status, ZE_OK) << c.name << ": " << describe(result);
        // Just the first line is compared here; the "creating:" lines after it are checked through
        // created_archives.
        EXPECT_EQ(result.out.substr(0, result.out.find('\n')), c.report) << c.name;
        const std::vector<std::string> outputs = created_archives(result.out);
        ASSERT_EQ(outputs.size(), c.sizes.size()) << c.name;
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            EXPECT_EQ(size_of(dir, outputs[i]), c.sizes[i]) << c.name << " " << outputs[i];
        }
    }
}

TEST(cut_plan, report_only_makes_nothing_and_says_would)
{
    scratch_dir dir;
    raw_write(example_archive(), dir.file("a.zip"));
    // The letters added to -t must not get in its way: -i makes no index and prints no line about
    // one, -q does not silence the report, and -p asks for no disk. With -s the plan is the
    // sequential one, 3 of 5 or 60%.
    for (const auto& [args, report] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"-t", "-n", "522", "a.zip"}, "4 zip files would be made (75% efficiency)\n"},
             {{"-tsi", "-n", "522", "a.zip"}, "5 zip files would be made (60% efficiency)\n"},
             {{"-tqp", "-n", "522", "a.zip"}, "4 zip files would be made (75% efficiency)\n"},
         }) {
        const run_result result = run_cut(dir, args);
        EXPECT_EQ(result.status, ZE_OK) << describe(result);
        EXPECT_EQ(result.out, report);
    }
    // The three runs share one directory, so this single check at the end covers them all.
    EXPECT_EQ(files_in(dir.path), std::set<std::string>{"a.zip"});
}

TEST(cut_plan, index_file_lists_every_entry_with_crlf_before_the_archives)
{
    scratch_dir dir;
    std::filesystem::create_directories(dir.file("out"));
    raw_write(example_archive(), dir.file("a.zip"));
    // The index has five lines of nine bytes, 45 in all. Counted against the first archive, 350 +
    // 45 = 395 still fits the 500, so the plan is the same as without -i.
    const run_result result = run_cut(dir, {"-i", "-b", "out", "-n", "522", "a.zip"});
    ASSERT_EQ(result.status, ZE_OK) << describe(result);
    EXPECT_EQ(result.out, "4 zip files will be made (75% efficiency)\n"
                          "creating: out/tolcut.idx\ncreating: out/a1.zip\ncreating: out/a2.zip\n"
                          "creating: out/a3.zip\ncreating: out/a4.zip\n");
    // Each line has the number of the output, right-aligned in five columns, then a blank and the
    // entry's name. Lines follow the order of the input, not that of the outputs, and end in CR LF
    // on every system, which is why the file is read as raw bytes.
    EXPECT_EQ(raw_read_file(dir.file("out/tolcut.idx")),
              "    3 a\r\n    1 b\r\n    3 c\r\n    2 d\r\n    4 e\r\n");
}

TEST(cut_plan, first_output_without_entries_holds_only_the_end_record)
{
    raw_archive long_names;
    for (const char* name : {"a", "b", "c"}) {
        // 276 bytes are just the two headers and the name of 100 bytes twice, so these entries
        // have no data. An index line for one takes 5 + 1 + 100 + 2 = 108 bytes, and three lines
        // make 324, more than the whole limit of 300.
        long_names.entries.push_back(sized_entry(std::string(100, name[0]), 276));
    }
    struct empty_case {
        std::string name;
        raw_archive archive;
        std::vector<std::string> args;
        std::size_t archive_count;
    };
    // In the first case 500 - 400 = 100 bytes remain, too few for a (200), so an empty archive
    // comes before the five of the sequential plan. In the second the reserve is larger than the
    // limit, which must give an empty first archive and then the four of the plan by size. In the
    // third the index uses up the first archive, and the entries of 276 bytes each fill one of
    // 278.
    const std::vector<empty_case> cases = {
        {"reserve_leaves_less_than_the_first_entry", example_archive(), {"-s", "-r", "400", "-n", "522"}, 6},
        {"reserve_beyond_the_limit", example_archive(), {"-r", "100000", "-n", "522"}, 5},
        {"index_larger_than_the_first_archive", long_names, {"-i", "-n", "300"}, 4},
    };
    for (const empty_case& c : cases) {
        scratch_dir dir;
        raw_write(c.archive, dir.file("a.zip"));
        std::vector<std::string> args = c.args;
        args.push_back("a.zip");
        const run_result result = run_cut(dir, args);
        ASSERT_EQ(result.status, ZE_OK) << c.name << ": " << describe(result);
        const std::vector<std::string> outputs = created_archives(result.out);
        ASSERT_EQ(outputs.size(), c.archive_count) << c.name << ": " << result.out;
        EXPECT_EQ(size_of(dir, outputs[0]), end_record_bytes) << c.name;
        // The limit is read back from the arguments: the archive name is last and the size just
        // before it, so -n has to be the last option of every case in this table.
        expect_sound_outputs(dir, outputs, std::stoull(args[args.size() - 2]), "a.zip");
    }
}

// ---- Outputs of many kinds of input ---------------------------------------------------

// Makes in.zip (and ref.zip, a single-file archive with the same entries, when in.zip is
// not one zipfile can read) in the directory.
using archive_setup = std::function<void(const scratch_dir&)>;

struct content_case {
    std::string name;
    // The function runs inside the test, once the scratch directory exists; the table itself only
    // holds the recipe.
    archive_setup setup;
    std::vector<std::string> args;   // before the archive name; the last two are -n and its size
    std::string reference;           // "in.zip" or "ref.zip"
    // It is set where the number of outputs proves that a size was reckoned rightly. Elsewhere it
    // stays empty and only the soundness of the outputs is checked.
    std::optional<std::size_t> archive_count;
};

std::ostream& operator<<(std::ostream& stream, const content_case& c)
{
    return stream << c.name;
}

archive_setup builder_archive(const raw_archive& archive)
{
    // The archive is captured by value, because the function is called long after the argument it
    // was made from has gone.
    return [archive](const scratch_dir& dir) { raw_write(archive, dir.file("in.zip")); };
}

archive_setup python_archive(const std::string& script)
{
    return [script](const scratch_dir& dir) {
        const run_result made = run_python(script, {dir.file("in.zip")});
        // An exception is used because a failed ASSERT would leave only this function, and the
        // test would go on without an input. Thrown here, it ends the test body and googletest
        // reports its text.
        if (made.status != 0) {
            throw std::runtime_error("python could not make the archive: " + describe(made));
        }
    };
}

raw_archive mixed_archive()
{
    // The entries cover a folder, an empty file, a comment longer than most data and a name
    // outside ASCII. The largest, data.bin, takes 76 + 16 + 800 = 892 bytes and so still fits the
    // 978 that the smallest limit used with this archive leaves.
    raw_archive archive;
    archive.preamble = "#!/bin/sh\nexit 0\n";
    archive.entries = {
        raw_stored("docs/", ""),
        raw_stored("docs/readme.txt", "read me\n", "the first file"),
        raw_stored("empty.txt", ""),
        raw_stored("data.bin", std::string(800, '\x7f')),
        raw_stored("caf\xC3\xA9.txt", "caf\xC3\xA9\n"),
        raw_stored("notes.txt", std::string(400, 'n'), std::string(200, 'c')),
        raw_stored("last.txt", "last\n"),
    };
    // Bit 11 of the flags marks the name as UTF-8, which is what the bytes of entry 4 are. These
    // lines address entries by position, so a new entry has to be added at the end of the list or
    // the numbers changed.
    archive.entries[4].flags = 0x0800;
    // The time here and the attributes below are compared by the outputs check with those of the
    // input, so a copy that lost or reset them would fail.
    archive.entries[1].dos_time = 0x4A215C00;
    archive.entries[3].external_attr = 0x81ED0000;
    return archive;
}

// Local extra fields much larger than the central ones: by the central headers alone five
// entries would seem to fit an archive that can really hold one.
raw_archive big_local_extra_archive()
{
    raw_archive archive;
    for (int i = 0; i < 4; ++i) {
        raw_entry made = raw_stored("x" + std::to_string(i), std::string(100, static_cast<char>('0' + i)));
        // Headers, names and data take 180 bytes, the local block 4 + 496 = 500 and the central
        // one 5, so an entry needs 685. Two are beyond the 978 of -n 1000, hence four archives.
        // Reckoned from the central headers alone an entry would seem to take 185, and five of
        // those are 925.
        made.local_extra = raw_extra_block(0xCAFE, std::string(496, 'L'));
        made.central_extra = raw_extra_block(0xCAFE, "C");
        archive.entries.push_back(made);
    }
    return archive;
}

// Unencrypted entries with data descriptors, which the copy leaves out.
raw_archive descriptor_archive()
{
    raw_archive archive;
    for (int i = 0; i < 4; ++i) {
        raw_entry made = raw_stored("plain" + std::to_string(i), std::string(200, static_cast<char>('a' + i)));
        // The limit of 600 tells whether descriptors are counted. An entry without one takes 76 +
        // 12 + 200 = 288 bytes, two take 576 and fit the 578 available, which gives two archives
        // for four entries. With 16 bytes more for each, two would need 608.
        made.data_descriptor = true;
        archive.entries.push_back(made);
    }
    return archive;
}

// Sound records laid out loosely: a stub before the first entry, bytes between entries, an
// empty entry, a data descriptor and a Zip64 entry, with the central headers in the reverse
// order of the records. No entry's record runs into another's.
archive_setup loose_layout_archive()
{
    return [](const scratch_dir& dir) {
        raw_archive archive;
        archive.preamble = "#!/bin/sh\nexit 0\n";
        archive.entries = {raw_stored("first", std::string(200, 'a')), raw_stored("empty", ""),
                           raw_stored("described", "dd"), raw_stored("wide", std::string(150, 'w'))};
        // These bytes belong to no entry, so the position of the next record can't be found by
        // adding up sizes; it has to come from the central header's offset.
        archive.entries[0].after_data = "bytes between the entries";
        archive.entries[2].data_descriptor = true;
        archive.entries[3].zip64 = true;
        std::string bytes = raw_bytes(archive);
        // The same archive is built again only for its offsets, which are those of the bytes
        // above.
        const raw_layout layout = raw_build(archive);
        std::string reversed;
        // The index is unsigned, so the loop tests it before counting down; a condition such as i
        // >= 0 would always hold. A header ends where the next one begins, and the last one at the
        // end of the directory.
        for (std::size_t i = layout.central_offsets.size(); i-- > 0;) {
            const std::uint64_t end =
                i + 1 < layout.central_offsets.size() ? layout.central_offsets[i + 1] : layout.central_end;
            reversed += bytes.substr(layout.central_offsets[i], end - layout.central_offsets[i]);
        }
        // The reversed headers take exactly as many bytes as before, so the directory's size and
        // offset in the end record still hold, and each header still points at its own record.
        bytes.replace(layout.central_start, reversed.size(), reversed);
        raw_write_file(dir.file("in.zip"), bytes);
    };
}

raw_archive split_archive()
{
    raw_archive archive;
    for (int i = 0; i < 6; ++i) {
        // The data sizes run from 300 to 550 bytes, all different, so that data taken from the
        // wrong place or file can't pass for another entry's.
        const auto size = static_cast<std::size_t>(300 + 50 * i);
        const std::string data(size, static_cast<char>('A' + i));
        archive.entries.push_back(raw_stored("part" + std::to_string(i), data));
    }
    // One split inside the data of the second entry, one just before the fifth local header.
    const raw_layout layout = raw_build(archive);
    // Offsets are measured on the archive before it is split, which is why the layout is built
    // first. Two split points make three files: in.z01, in.z02 and in.zip.
    archive.split_at = {layout.local_offsets[1] + 100, layout.local_offsets[4]};
    return archive;
}

// By its central header a member takes 76 + 12 + 200 = 288 bytes, and with the local Zip64 block
// 308. Of the 900 bytes that -n 922 leaves, three times 288 would use 864, but three times 308 is
// 924, so the right plan has two members in each of three archives.
const char* const zip64_members_script = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as archive:
    for i in range(6):
        with archive.open(f'z{i}.bin', 'w', force_zip64=True) as member:
            member.write(bytes([65 + i]) * 200)
)";

// zipfile writing to a stream it cannot seek gives every entry a data descriptor.
const char* const streamed_script = R"(
import sys, zipfile
class Stream:
    def __init__(self, file): self.file = file
    def write(self, data): return self.file.write(data)
    def flush(self): self.file.flush()
with open(sys.argv[1], 'wb') as file:
    with zipfile.ZipFile(Stream(file), 'w', compression=zipfile.ZIP_DEFLATED) as archive:
        for i in range(8):
            archive.writestr(f'dir/s{i}.txt', (f'line {i}\n' * (40 * i + 1)).encode())
)";

std::vector<content_case> content_cases()
{
    return {
        {"builder_mixed_entries", builder_archive(mixed_archive()), {"-n", "1000"}, "in.zip", std::nullopt},
        {"builder_mixed_entries_sequential", builder_archive(mixed_archive()), {"-s", "-n", "2000"}, "in.zip",
         std::nullopt},
        {"local_extra_larger_than_central", builder_archive(big_local_extra_archive()), {"-n", "1000"},
         "in.zip", 4},
        {"descriptors_left_out", builder_archive(descriptor_archive()), {"-n", "600"}, "in.zip", 2},
        {"loose_layout_in_another_order", loose_layout_archive(), {"-n", "1000"}, "in.zip", std::nullopt},
        // The local Zip64 blocks take 20 bytes each that the central headers lack: by those
        // three entries would seem to fit in one archive.
        {"zipfile_force_zip64_members", python_archive(zip64_members_script), {"-n", "922"}, "in.zip", 3},
        {"zipfile_streamed_with_descriptors", python_archive(streamed_script), {"-i", "-n", "800"}, "in.zip",
         std::nullopt},
        {"split_input_read_across_files",
         [](const scratch_dir& dir) {
             raw_write(split_archive(), dir.file("in.zip"));
             // Without its split points the same archive is written as one file, which gives the
             // check a reference with identical entries that zipfile can open.
             raw_archive whole = split_archive();
             whole.split_at.clear();
             raw_write(whole, dir.file("ref.zip"));
         },
         {"-n", "1000"}, "ref.zip", std::nullopt},
    };
}

class cut_contents : public testing::TestWithParam<content_case> {};

TEST_P(cut_contents, every_output_is_sound_and_within_the_limit)
{
    const content_case& c = GetParam();
    scratch_dir dir;
    c.setup(dir);
    // Everything the setup made is remembered, not just in.zip: for a split input the parts and
    // the reference must come through the run unchanged too.
    std::map<std::string, std::string> before;
    for (const std::string& name : files_in(dir.path)) {
        before[name] = raw_read_file(dir.file(name));
    }
    std::vector<std::string> args = c.args;
    args.push_back("in.zip");
    const run_result result = run_cut(dir, args);
    ASSERT_EQ(result.status, ZE_OK) << describe(result) << result.out;
    const std::vector<std::string> outputs = created_archives(result.out);
    if (c.archive_count) {
        EXPECT_EQ(outputs.size(), *c.archive_count) << result.out;
    }
    // The limit is taken from the last argument of the case, the one after -n.
    expect_sound_outputs(dir, outputs, std::stoull(c.args.back()), c.reference);
    for (const auto& [name, bytes] : before) {
        EXPECT_EQ(raw_read_file(dir.file(name)), bytes) << name << " changed";
    }
}

INSTANTIATE_TEST_SUITE_P(cases, cut_contents, testing::ValuesIn(content_cases()),
                         [](const testing::TestParamInfo<content_case>& info) { return info.param.name; });

TEST(cut_contents, encrypted_entries_keep_their_descriptors_within_the_limit)
{
    // An encrypted entry with a descriptor gets a new 16-byte descriptor: two entries of
    // 250 bytes of headers and data would fit 522 without it, and do not with it.
    raw_archive archive;
    for (int i = 0; i < 4; ++i) {
        raw_entry made = sized_entry(std::string(1, static_cast<char>('p' + i)), 250);
        // Bit 0 of the flags marks the entry as encrypted. The data are not really encrypted, and
        // the outputs are checked by size alone, since zipfile would want a password to read them.
        made.flags = 0x0001;
        made.data_descriptor = true;
        archive.entries.push_back(made);
    }
    scratch_dir dir;
    raw_write(archive, dir.file("a.zip"));
    const run_result result = run_cut(dir, {"-n", "522", "a.zip"});
    ASSERT_EQ(result.status, ZE_OK) << describe(result);
    // Two entries would need 2 * (250 + 16) = 532 bytes where 500 are free, so each gets its own
    // archive. The descriptors count in the efficiency as well: 1064 bytes need at least 3
    // archives, and 3 of 4 is 75%; without them it would be 2 of 4.
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')), "4 zip files will be made (75% efficiency)");
    for (const std::string& output : created_archives(result.out)) {
        EXPECT_EQ(size_of(dir, output), 250 + 16 + 22) << output;
    }
}

// ---- Failures and their clean-up ------------------------------------------------------

TEST(cut_cleanup, failure_in_the_third_archive_removes_everything_made)
{
    struct failure_case {
        std::string name;
        // The script ends in exec, so tolcut takes the place of the shell and its status is the
        // one that the test sees.
        std::string script;   // runs tolcut ("$0") with the arguments
        status_code status;
        std::string system_text;
        std::string windows_system_text;  // Windows' words for it, as Wine gives them
        std::string last_line;
        std::set<std::string> left;
    };
    // In the first case the name of the third output is taken by a directory, which tolcut did not
    // make and so must leave. In the second, "ulimit -f 20" counts blocks of 512 bytes, 10,240 in
    // all, and the ignored XFSZ signal stays ignored across exec, so the write fails with an error
    // that tolcut can handle instead of the signal ending it. Both ways of planning need three
    // archives here, so archive order holds and the large entry comes third.
    const std::vector<failure_case> cases = {
        {"third_name_is_a_directory", "mkdir a3.zip && exec \"$0\" \"$@\"", ZE_CREAT, "Is a directory",
         "Permission denied", fatal("tolcut", "Could not create output file", "a3.zip"), {"a.zip", "a3.zip"}},
        {"third_archive_beyond_the_file_size_limit", "ulimit -f 20; trap '' XFSZ; exec \"$0\" \"$@\"", ZE_WRITE,
         "File too large", "Invalid argument", fatal("tolcut", "Output file write failure", "write error on zip file"),
         {"a.zip"}},
    };
    for (const failure_case& c : cases) {
        scratch_dir dir;
        // Two archives within a 10,240-byte file limit, then one of 19,922 bytes that the
        // limit cuts short while its data is copied.
        raw_write(sized_archive({10100, 10100, 19900}), dir.file("a.zip"));
        const std::string before = raw_read_file(dir.file("a.zip"));
        const run_result result = run_shell(dir, c.script, {"-i", "-n", "20000", "a.zip"});
        EXPECT_EQ(result.status, c.status) << c.name << ": " << describe(result) << result.out;
        // The system's reason goes to standard error by itself, while tolcut's own fatal line ends
        // standard output.
        EXPECT_EQ(result.err, "tolcut error: " + (windows_programs() ? c.windows_system_text : c.system_text) + "\n")
            << c.name;
        // This shows that the run got as far as the third archive. Without it, a failure before
        // anything was made would pass the check of the files below.
        EXPECT_NE(result.out.find("creating: a3.zip\n"), std::string::npos) << c.name << ": " << result.out;
        ASSERT_GE(result.out.size(), c.last_line.size());
        EXPECT_EQ(result.out.substr(result.out.size() - c.last_line.size()), c.last_line) << c.name;
        // The index and the first two archives were complete when the third failed, and they have
        // to be gone as well.
        EXPECT_EQ(files_in(dir.path), c.left) << c.name;
        EXPECT_EQ(raw_read_file(dir.file("a.zip")), before) << c.name;
    }
}

TEST(cut_cleanup, damaged_entry_stops_before_anything_is_made)
{
    raw_archive archive = sized_archive({200, 200, 200});
    scratch_dir dir;
    raw_layout layout = raw_write(archive, dir.file("a.zip"));
    // The second local header loses its signature.
    std::string bytes = raw_read_file(dir.file("a.zip"));
    // Just the first byte of the signature changes. The central header of b stays whole, so the
    // damage shows only when the local header is looked up.
    bytes[layout.local_offsets[1]] = 'X';
    raw_write_file(dir.file("a.zip"), bytes);
    const run_result result = run_cut(dir, {"-n", "300", "a.zip"});
    EXPECT_EQ(result.status, ZE_FORM) << describe(result);
    // The output has no line with the number of archives: the local headers are checked before the
    // plan is reported, and so before any output is opened.
    EXPECT_EQ(result.out,
              "tolcut warning: Did not find entry for b\n" + fatal("tolcut", "Zip file structure invalid", "a.zip"));
    EXPECT_EQ(files_in(dir.path), std::set<std::string>{"a.zip"});
}

TEST(cut_cleanup, missing_split_file_stops_before_anything_is_made)
{
    struct missing_case {
        std::string name;
        std::vector<std::string> args;
        std::string input;
        status_code status;
        std::string last_line;
    };
    // With -q a missing part ends the run at once and the error names that part. Otherwise tolcut
    // asks: the empty line is a first reply that does not end the dialogue, and "q" then quits it,
    // which counts as an interrupt and names the archive.
    const std::vector<missing_case> cases = {
        {"quiet_fails_at_once", {"-q", "in.zip"}, "", ZE_OPEN,
         fatal("tolcut", "File not found or no read permission", "in.z01")},
        {"user_quits_the_dialogue", {"in.zip"}, "\nq\n", ZE_ABORT, fatal("tolcut", "Interrupted", "in.zip")},
    };
    for (const missing_case& c : cases) {
        scratch_dir dir;
        raw_write(split_archive(), dir.file("in.zip"));
        // The first of the three parts is taken away while the last, which holds the end record,
        // stays, so the archive can still be recognised.
        std::filesystem::remove(dir.file("in.z01"));
        const run_result result = run_cut(dir, c.args, c.input);
        EXPECT_EQ(result.status, c.status) << c.name << ": " << describe(result) << result.out;
        ASSERT_GE(result.out.size(), c.last_line.size()) << c.name;
        EXPECT_EQ(result.out.substr(result.out.size() - c.last_line.size()), c.last_line) << c.name;
        EXPECT_EQ(files_in(dir.path), (std::set<std::string>{"in.z02", "in.zip"})) << c.name;
    }
}

// ---- Disk prompts ----------------------------------------------------------------------

std::string insert_prompt(int number, int count)
{
    // The text has no line end, since the reply is typed after it. In a captured output the next
    // message therefore follows on the same line.
    return "Insert disk #" + std::to_string(number) + " of " + std::to_string(count) + " and hit return: ";
}

// Like the disk prompt it ends without a line end, so the expected texts put the next prompt or
// the fatal line straight after it.
const std::string retry_question = "Error writing to disk--redo entire disk? ";

TEST(cut_prompts, end_of_input_just_continues_at_each_disk)
{
    scratch_dir dir;
    raw_write(sized_archive({300, 300}), dir.file("a.zip"));
    // Standard input is empty, so each prompt meets its end at once and must count as confirmed
    // instead of stopping the run or asking for ever. Under -p a last line "Done." follows.
    const run_result result = run_cut(dir, {"-p", "-n", "400", "a.zip"});
    ASSERT_EQ(result.status, ZE_OK) << describe(result);
    EXPECT_EQ(result.out, "2 zip files will be made (100% efficiency)\n" + insert_prompt(1, 2) +
                              "creating: a1.zip\n" + insert_prompt(2, 2) + "creating: a2.zip\nDone.\n");
}

TEST(cut_prompts, retry_answered_yes_then_no_removes_everything)
{
    // This is what every case prints up to the first failure. The index is made after the first
    // prompt, not before it, because it belongs on the first disk.
    const std::string head = "3 zip files will be made (100% efficiency)\n" + insert_prompt(1, 3) +
                             "creating: tolcut.idx\ncreating: a1.zip\n" + insert_prompt(2, 3) +
                             "creating: a2.zip\n" + insert_prompt(3, 3) + "creating: a3.zip\n";
    const std::string failure = fatal("tolcut", "Could not create output file", "a3.zip");
    struct answer_case {
        std::string name;
        std::string input;
        std::string out;
    };
    // The first three line ends confirm the three disks. In the first case "yes, redo" begins with
    // y and starts the retry, " it" then answers the repeated prompt for disk 3, and "nope" ends
    // the run at the second question. In the last case the "x" already counts as no, so the "y"
    // after it is not read.
    const std::vector<answer_case> cases = {
        // A long line is read nine characters at a time: "yes, redo" and " it\n" are two replies.
        {"yes_then_no", "\n\n\nyes, redo it\nnope\n",
         head + retry_question + insert_prompt(3, 3) + "creating: a3.zip\n" + retry_question + failure},
        {"end_of_input_is_no", "\n\n\n", head + retry_question + failure},
        {"other_answer_is_no", "\n\n\nx\ny\n", head + retry_question + failure},
    };
    for (const answer_case& c : cases) {
        scratch_dir dir;
        // A directory under the third name makes creating that file fail each time, so the retry
        // fails just as the first attempt did.
        std::filesystem::create_directory(dir.file("a3.zip"));
        raw_write(sized_archive({300, 300, 300}), dir.file("a.zip"));
        const run_result result = run_cut(dir, {"-ip", "-s", "-n", "400", "a.zip"}, c.input);
        EXPECT_EQ(result.status, ZE_CREAT) << c.name << ": " << describe(result);
        EXPECT_EQ(result.out, c.out) << c.name;
        // After the refusal the index, a1.zip and a2.zip are removed, while the directory stays,
        // as it was there before the run.
        EXPECT_EQ(files_in(dir.path), (std::set<std::string>{"a.zip", "a3.zip"})) << c.name;
    }
}

// The answers come through a named pipe, each written once tolcut has asked for it, so that
// the obstacle can go away before the retry is answered.
const char* const retry_script = R"(
mkfifo answers
"$0" "$@" < answers > out.txt 2> err.txt &
cut=$!
exec 3> answers
wait_for() {
    n=0
    until grep -q "$1" out.txt; do
        n=$((n + 1)); [ $n -lt 1000 ] || { echo "no prompt: $1"; kill $cut; exit 99; }
        sleep 0.01
    done
}
printf '\n\n\n' >&3
wait_for 'redo entire disk'
rmdir a3.zip
printf 'y\n\n' >&3
exec 3>&-
wait $cut
echo "status $?"
)";

TEST(cut_prompts, retry_writes_the_same_archive_again)
{
    scratch_dir dir;
    std::filesystem::create_directory(dir.file("a3.zip"));
    // The limit leaves 378 bytes, which the last two entries fill exactly: 300 + 78. The archive
    // that is retried thus holds two entries, and a retry that went on from the wrong entry would
    // show in its size or contents.
    raw_write(sized_archive({300, 300, 300, 78}), dir.file("a.zip"));
    const run_result result = run_shell(dir, retry_script, {"-p", "-s", "-n", "400", "a.zip"});
    // The script prints the status itself, or "no prompt" if the question does not come; in either
    // case the captured output is shown to tell how far tolcut got.
    ASSERT_EQ(result.out, "status 0\n") << describe(result) << raw_read_file(dir.file("out.txt"));
    // Only the third disk is asked for and created again; the two finished before it are not
    // touched by the retry.
    EXPECT_EQ(output_file(dir, "out.txt"),
              "3 zip files will be made (100% efficiency)\n" + insert_prompt(1, 3) + "creating: a1.zip\n" +
                  insert_prompt(2, 3) + "creating: a2.zip\n" + insert_prompt(3, 3) + "creating: a3.zip\n" +
                  retry_question + insert_prompt(3, 3) + "creating: a3.zip\nDone.\n");
    // A failure that a retry has mended must leave no message behind on standard error.
    EXPECT_EQ(output_file(dir, "err.txt"), "");
    EXPECT_EQ(size_of(dir, "a3.zip"), 300 + 78 + 22);
    expect_sound_outputs(dir, {"a1.zip", "a2.zip", "a3.zip"}, 400, "a.zip");
}

// tolcut waits at the second disk prompt when the termination signal comes ($signal).
const char* const interrupt_script = R"(
mkfifo answers
"$0" "$@" < answers > out.txt 2> err.txt &
cut=$!
exec 3> answers
printf '\n' >&3
n=0
until grep -q 'disk #2' out.txt; do
    n=$((n + 1)); [ $n -lt 1000 ] || { echo "no prompt"; kill $cut; exit 99; }
    sleep 0.01
done
kill -$signal $cut
wait $cut
echo "status $?"
exec 3>&-
)";

TEST(cut_prompts, interrupt_removes_the_index_and_the_archives)
{
    scratch_dir dir;
    raw_write(sized_archive({300, 300}), dir.file("a.zip"));
    // Windows has no termination signal; the Windows build gets Ctrl-C, which is SIGINT under
    // Wine. (A background job of the shell ignores SIGINT, which the program's handler undoes.)
    const std::string signal = windows_programs() ? "INT" : "TERM";
    // The shell variable is set in a line put before the script, because the script's kill command
    // expands $signal.
    const run_result result =
        run_shell(dir, "signal=" + signal + "\n" + interrupt_script, {"-pi", "-n", "400", "a.zip"});
    // The number is tolcut's own exit status. Had the signal ended the process, the shell would
    // report 128 plus the signal's number, such as 143 for TERM, so this also proves that the
    // program caught it and ended by itself.
    EXPECT_EQ(result.out, "status 9\n") << describe(result);
    const std::string out = output_file(dir, "out.txt");
    const std::string line = fatal("tolcut", "Interrupted", "aborting");
    ASSERT_GE(out.size(), line.size()) << out;
    EXPECT_EQ(out.substr(out.size() - line.size()), line);
    // The first archive had been made before the signal, so its absence from the files below is
    // the result of cleaning up and not of an early end.
    EXPECT_NE(out.find("creating: a1.zip\n"), std::string::npos) << out;
    // The named pipe and the two text files belong to the script; of tolcut's own files, the index
    // included, none may remain.
    EXPECT_EQ(files_in(dir.path), (std::set<std::string>{"a.zip", "answers", "err.txt", "out.txt"}));
}

// ---- A very large archive -------------------------------------------------------------

TEST(cut_large, hundred_thousand_entries_split_quickly)
{
    scratch_dir dir;
    raw_archive archive;
    archive.entries.reserve(100000);
    for (int i = 0; i < 100000; ++i) {
        // "f/" with six digits and the closing zero takes 9 bytes, and the fixed width gives every
        // entry a name of the same length.
        char name[16];
        std::snprintf(name, sizeof name, "f/%06d", i);
        archive.entries.push_back(raw_stored(name, std::to_string(i * 7) + "\n"));
    }
    raw_write(archive, dir.file("big.zip"));

    // About 100 bytes an entry: the first output holds more than 65,535 of them and needs
    // the Zip64 end records, which the limit leaves room for.
    const auto start = std::chrono::steady_clock::now();
    // An entry takes 76 + 16 bytes and two to seven bytes of data, just under 10 million for all.
    // The limit of 7,000,000 thus needs two archives, with roughly 70,000 entries in the first.
    const run_result result = run_cut(dir, {"-n", "7000000", "big.zip"});
    // Only the run of tolcut is timed, as building the input lies before the start. The steady
    // clock is used because changes to the system time do not affect it.
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(result.status, ZE_OK) << describe(result);
    // The bound is generous for a plan whose work grows about in line with the entries, but one
    // that compares each entry with all others would have billions of steps to do.
    EXPECT_LT(seconds, 20.0);
    const std::vector<std::string> outputs = created_archives(result.out);
    EXPECT_EQ(outputs, (std::vector<std::string>{"big1.zip", "big2.zip"}));
    expect_sound_outputs(dir, outputs, 7000000, "big.zip");
}

}  // namespace
