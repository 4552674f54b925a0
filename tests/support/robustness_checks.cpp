// The checks and runners that the robustness tests share.
#include "tests/support/robustness_checks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <sys/wait.h>
#include <termios.h>

#include "core/run/status.h"
#include "tests/support/process_control.h"
#include "tests/support/pty_session.h"
#include "tests/support/target_platform.h"
#include "tests/support/zip_builder.h"

namespace fs = std::filesystem;

namespace {

// Indexed directly by the status number, so the order is the contract: a new status must get its
// text at its own position, and ZE_ZIP64 must stay the last index, 20. Positions 1 and 17 only
// keep the later texts in place; known_status rejects those two numbers.
const char* const status_texts[] = {
    "Normal successful completion",
    "",
    "Unexpected end of zip file",
    "Zip file structure invalid",
    "Out of memory",
    "Internal logic error",
    "Entry too big to split, read, or write",
    "Invalid comment format",
    "Zip file invalid, could not spawn tolvex, or wrong tolvex",
    "Interrupted",
    "Temporary file failure",
    "Input file read failure",
    "Nothing to do!",
    "Missing or empty zip file",
    "Output file write failure",
    "Could not create output file",
    "Invalid command arguments",
    "",
    "File not found or no read permission",
    "Not supported",
    "Attempt to read unsupported Zip64 archive",
};

// Built during static initialisation, so seal_on_terminal must not be called from another file's
// static initialiser.
const std::string test_password = "robust pass";

}  // namespace

std::string status_text(int status)
{
    // The range test guards the array access: a run that ended by a signal can carry the status
    // -1, which would otherwise read before the table.
    return status >= ZE_OK && status <= ZE_ZIP64 ? status_texts[status] : "";
}

std::string fatal(const std::string& tool, const std::string& message, const std::string& context)
{
    return tool + " error: " + message + " (" + context + ")\n";
}

std::string fatal_line(const std::string& tool, int status, const std::string& context)
{
    // fatal ends its text with exactly one line end, and pop_back takes that off. The result can
    // then be compared with last_error_line, whose lines come from getline without one: status 12
    // of tolmemo with context a.zip gives "tolmemo error: Nothing to do! (a.zip)".
    std::string line = fatal(tool, status_text(status), context);
    line.pop_back();
    return line;
}

bool known_status(int status)
{
    // The numbers 1 and 17 lie inside the range but are no valid end. The 127 that exec_child
    // exits with when it cannot start a program falls outside it, so that is rejected too.
    return status >= ZE_OK && status <= ZE_ZIP64 && status != 1 && status != 17;
}

bool sanitizer_report(const std::string& text)
{
    // UBSan's messages say "runtime error:" without naming a sanitizer, hence the second search.
    // Both match anywhere, so file names and comments in test data must not contain either phrase.
    return text.find("Sanitizer") != std::string::npos || text.find("runtime error:") != std::string::npos;
}

std::string last_error_line(const std::string& text, const std::string& tool)
{
    // A line may follow a prompt that the end of input left without its line end.
    const std::string prefix = tool + " error: ";
    std::string found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Searching inside the line and cutting there handles an unfinished prompt: "password:
        // tolseal error: X (a)" yields "tolseal error: X (a)". Later matches overwrite earlier
        // ones, so the last one wins.
        if (const auto at = line.rfind(prefix); at != std::string::npos) {
            found = line.substr(at);
        }
    }
    return found;
}

std::string read_whole(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + path);
    }
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(fs::file_size(path)));
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Trims to what was really read, in case the file became shorter after its size was taken;
    // otherwise the tail would be zero bytes that were never in the file.
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return bytes;
}

// Directories get keys of their own so that an empty one appearing or vanishing shows in a
// comparison. Names are relative, so trees of two different folders can be compared. Times and
// permissions are not recorded.
file_tree tree_of(const std::string& directory)
{
    file_tree tree;
    for (const auto& item : fs::recursive_directory_iterator(directory)) {
        const std::string name = fs::relative(item.path(), directory).string();
        if (item.is_directory()) {
            tree[name + "/"] = "";
        } else {
            tree[name] = read_whole(item.path().string());
        }
    }
    return tree;
}

// Uses EXPECT rather than ASSERT throughout, so one bad run reports all that is wrong with it. A
// run killed after the timeout will usually fail the signal check as well, because reap ends it
// with SIGKILL.
void expect_clean_end(const run_result& result, const std::string& what)
{
    EXPECT_TRUE(result.started) << what;
    EXPECT_FALSE(result.timed_out) << what << ": " << describe(result);
    EXPECT_EQ(result.signal, 0) << what << ": " << describe(result);
    EXPECT_TRUE(known_status(result.status)) << what << ": " << describe(result);
    EXPECT_FALSE(sanitizer_report(result.out + result.err)) << what << ": " << result.out << result.err;
}

void expect_end(int status, const std::string& text, const std::string& tool, const expected_end& expected,
                const std::string& what)
{
    const std::string line = last_error_line(text, tool);
    if (expected.status == ZE_OK) {
        EXPECT_EQ(status, ZE_OK) << what << " (actual: fails(" << status << ", \"" << line << "\"))\n" << text;
        EXPECT_EQ(line, "") << what;
        return;
    }
    EXPECT_EQ(status, expected.status) << what << " (actual: " << line << ")\n" << text;
    // The expected line is built from the expected status, not the actual one, so a program that
    // exits with the right number but prints another status's message still fails here.
    EXPECT_EQ(line, fatal_line(tool, expected.status, expected.context)) << what << "\n" << text;
}

void expect_files(const std::string& directory, const file_tree& before, int status, const std::string& what)
{
    const file_tree after = tree_of(directory);
    if (status != ZE_OK) {
        // Comparing whole trees catches changed bytes, missing files and leftovers at any depth.
        // After a success only names are compared, since the program may rightly have rewritten
        // contents.
        EXPECT_EQ(after, before) << what << ": the files changed or something was left behind";
        return;
    }
    // Looks at the top level only and goes by the form of the name, so a test must not plant a
    // file called, say, "deadbeef" there.
    EXPECT_TRUE(temp_files_in(directory).empty()) << what;
    for (const auto& [name, bytes] : before) {
        EXPECT_TRUE(after.count(name)) << what << ": " << name << " is gone";
    }
}

void expect_7zip_tests_ok(const std::string& path, const std::string& password, const std::string& what)
{
    // The password is joined to -p as one argument, so blanks in it need no quoting: no shell is
    // involved.
    const run_result result = run_program("7zz", {"t", "-p" + password, path});
    EXPECT_EQ(result.status, 0) << what << ": " << result.out << result.err;
    EXPECT_NE(result.out.find("Everything is Ok"), std::string::npos) << what << ": " << result.out;
}

bool is_temp_name(const std::string& name)
{
    // "0a1b2c3d" passes; "0A1B2C3D" fails on its capitals and "archive1" on its "r".
    return name.size() == 8 && name.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::vector<std::string> temp_files_in(const std::string& directory)
{
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(directory)) {
        if (is_temp_name(item.path().filename().string())) {
            names.push_back(item.path().filename().string());
        }
    }
    return names;
}

void plant_tree(const std::string& directory, const file_tree& tree)
{
    // The map's sorted order matters: "sub/" comes before "sub/a.txt", so a folder is made before
    // the files in it.
    for (const auto& [name, bytes] : tree) {
        const std::string path = directory + "/" + name;
        if (!name.empty() && name.back() == '/') {
            fs::create_directories(path);
        } else {
            raw_write_file(path, bytes);
        }
    }
}

std::string planted_folder(const scratch_dir& dir, const std::string& name, const file_tree& tree)
{
    const std::string path = dir.file(name);
    // Makes one level only, so `name` must not contain folders that do not exist yet. The returned
    // path is good only while `dir` lives, as its destructor removes everything.
    fs::create_directory(path);
    plant_tree(path, tree);
    return path;
}

std::string describe(const terminal_run& run)
{
    std::ostringstream text;
    text << "status " << run.status;
    if (run.signal) {
        text << ", signal " << run.signal;
    }
    text << (run.finished ? "" : " (killed after the timeout)") << (run.prompted ? "" : " (a prompt never came)")
         << ", terminal:\n" << run.text;
    return text.str();
}

namespace {

terminal_run run_dialogue(const std::string& program, const std::vector<std::string>& args,
                          const std::string& directory, const std::vector<std::string>& answers)
{
    pty_session session(program, args, directory);
    const struct termios before = session.initial;
    terminal_run run;
    // A prompt that never comes is only recorded; the run still goes on to finish, so its output
    // and status can be reported.
    run.prompted = session.answer_passwords(answers);
    // A dialogue for a missing split file is answered with the end of input (Ctrl-D).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (has_ended(session.pid)) {
            break;
        }
        // The 20 ms wait paces the loop, while the second call adds no wait of its own. A match
        // moves the session's position past the prompt, so each prompt is answered once and a
        // repeated one gets another Ctrl-D.
        if (session.wait_for("this split again): ", 20) || session.wait_for("continue with this split): ", 0)) {
            session.type("\x04");
        }
    }
    // Must come before the fields below are read: it collects the remaining output and waits for
    // the end, without which the status and the final mode would not be settled.
    run.finished = session.finish();
    run.status = session.status;
    run.signal = session.signal;
    run.text = session.text();
    const struct termios after = session.mode();
    // Only these two flag groups are compared: echo and line editing live in c_lflag, the turning
    // of CR into LF in c_iflag.
    run.mode_restored = after.c_lflag == before.c_lflag && after.c_iflag == before.c_iflag;
    return run;
}

}  // namespace

terminal_run run_on_terminal(const std::string& program, const std::vector<std::string>& args,
                             const std::string& directory, const std::vector<std::string>& answers)
{
    terminal_run run = run_dialogue(program, args, directory, answers);
    // As the runner does: Wine's loader, not the program, failed once the program had ended.
    if (windows_programs() && run.finished && wine_loader_failed_at_exit(run.status, run.text)) {
        std::fprintf(stderr, "Wine's loader failed at exit of %s (status 127, ld.so assertion): started again\n",
                     program.c_str());
        run = run_dialogue(program, args, directory, answers);
    }
    return run;
}

void expect_clean_end(const terminal_run& run, const std::string& what)
{
    EXPECT_TRUE(run.finished && run.signal == 0) << what << ": " << describe(run);
    EXPECT_TRUE(run.mode_restored) << what << ": " << describe(run);
    EXPECT_TRUE(known_status(run.status)) << what << ": " << describe(run);
    EXPECT_FALSE(sanitizer_report(run.text)) << what << ": " << run.text;
}

terminal_run seal_on_terminal(const std::string& directory, const std::vector<std::string>& args)
{
    // Each answer ends in CR because that is what the Enter key sends, and in key mode the
    // terminal no longer turns it into LF.
    return run_on_terminal(tolseal, args, directory, {test_password + "\r", test_password + "\r"});
}

run_result run_shell(const std::string& directory, const std::string& script,
                     const std::vector<std::string>& words, const std::string& input)
{
    std::vector<std::string> args = {"-c", script};
    // With -c, the shell takes the first word as $0: {"sh", "a.zip"} makes a.zip $1. A caller must
    // therefore put a placeholder first, or its first argument is absent from "$@".
    args.insert(args.end(), words.begin(), words.end());
    run_options options;
    options.directory = directory;
    options.input = input;
    return run_program("/bin/sh", args, options);
}

std::string rewritten_archive(const std::string& bytes, const std::string& listing)
{
    scratch_dir dir;
    raw_write_file(dir.file("a.zip"), bytes);
    run_options options;
    options.directory = dir.path;
    options.input = listing;
    const run_result result = run_program(tolmemo, {"-w", "a.zip"}, options);
    // ASSERT cannot be used in a function that returns a value, so after a failed rewrite the
    // archive is still read and returned as it then stands.
    EXPECT_EQ(result.status, ZE_OK) << describe(result);
    return read_whole(dir.file("a.zip"));
}

void expect_listing_round_trip_keeps_bytes(const std::string& rewritten, const std::string& what)
{
    scratch_dir dir;
    raw_write_file(dir.file("a.zip"), rewritten);
    run_options options;
    options.directory = dir.path;
    const run_result list = run_program(tolmemo, {"a.zip"}, options);
    // Stops here on failure, since a listing from a failed run would make the rewrite below
    // meaningless.
    ASSERT_EQ(list.status, ZE_OK) << what << ": " << describe(list);
    options.input = list.out;
    const run_result rewrite = run_program(tolmemo, {"-w", "a.zip"}, options);
    ASSERT_EQ(rewrite.status, ZE_OK) << what << ": " << describe(rewrite);
    // Compares inside EXPECT_TRUE so that a failure prints the listing instead of two binary
    // archives.
    EXPECT_TRUE(read_whole(dir.file("a.zip")) == rewritten) << what << ": the unchanged listing changed the archive\n"
                                                            << list.out;
    // The options are reused, and plain listing should get no input, as in the first run.
    options.input.clear();
    const run_result again = run_program(tolmemo, {"a.zip"}, options);
    EXPECT_EQ(again.out, list.out) << what;
}

std::string large_archive_bytes(std::size_t count, std::size_t total_bytes)
{
    raw_archive archive;
    // The guard avoids dividing by zero; with no entries the archive holds just its comment.
    const std::size_t each = count ? total_bytes / count : 0;
    std::string pattern;
    for (int k = 0; k < 4096; ++k) {
        pattern += static_cast<char>((k * 31) & 0xFF);
    }
    for (std::size_t i = 0; i < count; ++i) {
        raw_entry entry;
        entry.name = "dir" + std::to_string(i % 7) + "/file" + std::to_string(i) + ".bin";
        // Varies sizes by 0 to 12 bytes, so the sum may slightly exceed `total_bytes`. With 10
        // entries and 100000 bytes, entry 3 gets 10003.
        const std::size_t size = each + i % 13;
        while (entry.data.size() < size) {
            // Starting at i % 256 gives neighbouring entries different data. Each pass can add up
            // to 3841 bytes or more, so the loop ends: entry 3 of 10003 bytes is filled by 4093,
            // 4093 and 1817.
            entry.data += pattern.substr(i % 256, size - entry.data.size());
        }
        entry.comment = i % 3 == 0 ? "comment of entry " + std::to_string(i) : "";
        // Entries 4, 9, 14 and so on get a descriptor. As comments follow a cycle of three, all
        // combinations occur in a large enough archive; entry 9 has both.
        entry.data_descriptor = i % 5 == 4;
        archive.entries.push_back(std::move(entry));
    }
    archive.comment = "a large archive for the robustness tests";
    return raw_bytes(archive);
}
