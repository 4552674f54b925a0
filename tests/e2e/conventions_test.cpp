// End-to-end tests of what the three programs share with other command-line tools: the long
// forms of help and version, "--" before an archive that begins with "-", and standard
// output that cannot be written failing the run.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/run/status.h"
#include "tests/support/program_paths.h"
#include "tests/support/run_program.h"
#include "tests/support/target_platform.h"
#include "tests/support/zip_builder.h"

namespace {

raw_archive two_entries()
{
    raw_archive archive;
    archive.entries = {raw_stored("a.txt", std::string(3000, 'a'), "comment of a"), raw_stored("b.txt", "b")};
    archive.comment = "archive comment";
    return archive;
}

// A listing written in writes larger than the stream's own buffer, of which a failed one
// leaves no bytes for the flush at the end to fail on again.
raw_archive long_listing()
{
    raw_archive archive = two_entries();
    archive.comment = std::string(40000, 'c');
    return archive;
}

TEST(LongOptions, HelpAndVersionAsTheLettersGiveThem)
{
    scratch_dir dir;
    for (const std::string& program : {tolmemo, tolcut, tolseal}) {
        const run_result help = run_in(dir.path, program, {"-h"});
        const run_result long_help = run_in(dir.path, program, {"--help"});
        EXPECT_EQ(long_help.status, ZE_OK) << program << ": " << describe(long_help);
        EXPECT_EQ(long_help.out, help.out) << program;
        const run_result version = run_in(dir.path, program, {"-v"});
        const run_result long_version = run_in(dir.path, program, {"--version"});
        EXPECT_EQ(long_version.status, ZE_OK) << program << ": " << describe(long_version);
        EXPECT_EQ(long_version.out, version.out) << program;
        EXPECT_NE(version.out.find("This is Tol"), std::string::npos) << program << ": " << version.out;
    }
}

// After "--" an argument that begins with "-" is the archive (its name without a dot gets
// ".zip" like any other).
TEST(DoubleDash, EndsTheOptionsInEveryProgram)
{
    scratch_dir dir;
    raw_write(two_entries(), dir.file("-x.zip"));
    raw_write_file(dir.file("pw.txt"), "secret\n");

    const run_result listed = run_in(dir.path, tolmemo, {"--", "-x"});
    EXPECT_EQ(listed.status, ZE_OK) << describe(listed);
    EXPECT_EQ(listed.out.rfind("@ a.txt\ncomment of a\n", 0), 0u) << listed.out;

    const run_result planned = run_in(dir.path, tolcut, {"-t", "--", "-x.zip"});
    EXPECT_EQ(planned.status, ZE_OK) << describe(planned);
    EXPECT_EQ(planned.out, "1 zip files would be made (100% efficiency)\n");

    const run_result sealed = run_in(dir.path, tolseal, {"--password-file", "pw.txt", "--", "-x.zip"});
    EXPECT_EQ(sealed.status, ZE_OK) << describe(sealed);
    EXPECT_EQ(sealed.out, "encrypting: a.txt\nencrypting: b.txt\n");
    const run_result opened = run_in(dir.path, tolseal, {"-d", "--password-file", "pw.txt", "--", "-x.zip"});
    EXPECT_EQ(opened.status, ZE_OK) << describe(opened);
    EXPECT_TRUE(raw_read_file(dir.file("-x.zip")) == raw_bytes(two_entries())) << "decrypted as it was";

    // Without "--" the name is an option, as before.
    const run_result refused = run_in(dir.path, tolmemo, {"-x.zip"});
    EXPECT_EQ(refused.status, ZE_PARMS) << describe(refused);
    EXPECT_EQ(files_in(dir.path), (std::set<std::string>{"-x.zip", "pw.txt"}));
}

struct output_case {
    std::string name;
    std::string program;
    std::vector<std::string> args;
    std::string tool;
    bool archive_unchanged;  // the run would change the archive: it must not
};

// Google Test finds this by its name and argument type, and shows the case name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const output_case& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<output_case> output_cases()
{
    return {
        {"memo_listing", tolmemo, {"a.zip"}, "tolmemo", true},
        {"memo_long_listing", tolmemo, {"long.zip"}, "tolmemo", true},
        {"memo_help", tolmemo, {"-h"}, "tolmemo", true},
        {"cut_report", tolcut, {"-t", "a.zip"}, "tolcut", true},
        {"cut_split", tolcut, {"-n", "4000", "a.zip"}, "tolcut", true},
        {"cut_version", tolcut, {"--version"}, "tolcut", true},
        {"seal_entry_lines", tolseal, {"--password-file", "pw.txt", "a.zip"}, "tolseal", true},
        {"seal_licence", tolseal, {"-L"}, "tolseal", true},
    };
}

class StandardOutputFailure : public testing::TestWithParam<output_case> {};

// A full disk and a pipe whose reader has gone: the run fails with ZE_WRITE and says so on
// standard error, and leaves nothing it made (the split archives included) behind.
TEST_P(StandardOutputFailure, EndsWithStatus14AndAMessage)
{
    const output_case& c = GetParam();
    struct sink {
        const char* what;
        bool closed_pipe;
        std::string reason;
    };
    std::vector<sink> sinks = {{"closed pipe", true, "Broken pipe"}};
    if (!windows_programs()) {
        sinks.push_back({"/dev/full", false, "No space left on device"});
    }
    for (const sink& to : sinks) {
        scratch_dir dir;
        raw_write(two_entries(), dir.file("a.zip"));
        raw_write(long_listing(), dir.file("long.zip"));
        raw_write_file(dir.file("pw.txt"), "secret\n");
        const std::set<std::string> before = files_in(dir.path);
        run_options options;
        if (to.closed_pipe) {
            options.output_pipe_closed = true;
        } else {
            options.output_path = "/dev/full";
        }
        const run_result result = run_in(dir.path, c.program, c.args, options);
        EXPECT_EQ(result.status, ZE_WRITE) << to.what << ": " << describe(result);
        // The system's reason comes first.
        const std::string fatal = c.tool + " error: Output file write failure (standard output)\n";
        if (windows_programs()) {
            ASSERT_GE(result.err.size(), fatal.size()) << to.what;
            EXPECT_EQ(result.err.substr(result.err.size() - fatal.size()), fatal) << to.what;
            EXPECT_EQ(result.err.rfind(c.tool + " error: ", 0), 0u) << to.what << ": " << result.err;
        } else {
            EXPECT_EQ(result.err, c.tool + " error: " + to.reason + "\n" + fatal) << to.what;
        }
        EXPECT_TRUE(raw_read_file(dir.file("a.zip")) == raw_bytes(two_entries())) << to.what << ": archive changed";
        EXPECT_EQ(files_in(dir.path), before) << to.what;
    }
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Runs, StandardOutputFailure, testing::ValuesIn(output_cases()),
                         [](const testing::TestParamInfo<output_case>& info) { return info.param.name; });

}  // namespace
