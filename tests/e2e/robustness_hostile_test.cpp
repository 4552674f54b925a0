// Hostile ground around the archive: another user's set-user program rewritten by root,
// links planted under the names the programs write, temporary names all taken, a full file
// system under the archive while the temporary one lies on another, and a second program
// that writes the archive at the same time. Each run keeps the archive whole and writes
// nothing but its own files.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/run/status.h"
#include "tests/support/process_control.h"
#include "tests/support/robustness_checks.h"
#include "tests/support/target_platform.h"
#include "tests/support/zip_builder.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t nobody = 65534;

struct file_facts {
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
};

file_facts facts_of(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return {info.st_uid, info.st_gid, static_cast<mode_t>(info.st_mode & 07777)};
}

std::string describe(const file_facts& facts)
{
    char text[64];
    std::snprintf(text, sizeof text, "%u:%u %04o", static_cast<unsigned>(facts.owner),
                  static_cast<unsigned>(facts.group), static_cast<unsigned>(facts.mode));
    return text;
}

// A small archive of stored entries with comments.
std::string small_archive()
{
    return large_archive_bytes(4, 40000);
}

// A rename: the whole rewrite runs (a change of comments alone is made in the archive).
const std::string rename_and_comment = "@ dir0/file0.bin\n@=dir0/renamed.bin\nnew comment\n@\n";

bool tool_lists(const std::string& directory, const std::string& name)
{
    run_options options;
    options.directory = directory;
    return run_program(tolmemo, {name}, options).status == ZE_OK;
}

// A tmpfs of `kib` KiB mounted on a folder of its own for one test, unmounted afterwards.
struct tmpfs_mount {
    scratch_dir holder;
    std::string path;
    std::string error;

    explicit tmpfs_mount(std::size_t kib) : path(holder.file("mnt"))
    {
        fs::create_directory(path);
        const std::string options = "size=" + std::to_string(kib) + "k,mode=0755";
        if (mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            error = std::strerror(errno);
            path.clear();
        }
    }
    ~tmpfs_mount()
    {
        if (!path.empty()) {
            umount2(path.c_str(), MNT_DETACH);
        }
    }
    tmpfs_mount(const tmpfs_mount&) = delete;
    tmpfs_mount& operator=(const tmpfs_mount&) = delete;

    std::string file(const std::string& name) const { return path + "/" + name; }
};

#define SKIP_WITHOUT_MOUNT(mounted)                                                                       \
    if ((mounted).path.empty()) {                                                                         \
        GTEST_SKIP() << "cannot mount a tmpfs for a second file system here (needs root): " << (mounted).error; \
    }

// Fills the file system of `directory` until a write fails for want of room.
void fill_file_system(const std::string& directory)
{
    const int descriptor = open((directory + "/filler").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(descriptor, 0);
    const std::string block(4096, 'f');
    while (write(descriptor, block.data(), block.size()) > 0) {
    }
    // What is left is less than one page: write it too.
    while (write(descriptor, block.data(), 1) > 0) {
    }
    close(descriptor);
}

// ---- Owner, group and the set-user and set-group bits -----------------------------------

struct owner_case {
    std::string name;
    bool unprivileged;          // run as the user nobody
    std::vector<std::string> args;
    std::string output;         // the file the new archive is at
    file_facts archive;         // owner, group and mode of a.zip before the run
    file_facts expected;        // of the new archive
};

std::ostream& operator<<(std::ostream& stream, const owner_case& c)
{
    return stream << c.name;
}

std::vector<owner_case> owner_cases()
{
    const uid_t root = 0;
    return {
        // Root keeps the owner and group, so the bits stay: the program stays the user's.
        {"root_rewrites_a_users_program", false, {"-w", "a.zip"}, "a.zip", {nobody, nobody, 06755}, {nobody, nobody, 06755}},
        {"root_seals_a_users_program", false, {"a.zip"}, "a.zip", {nobody, nobody, 06755}, {nobody, nobody, 06755}},
        {"root_keeps_a_private_archive_private", false, {"-w", "a.zip"}, "a.zip", {nobody, nobody, 0640}, {nobody, nobody, 0640}},
        // A new file belongs to root: the user's program must not become root's.
        {"root_seals_a_users_program_into_a_new_file", false, {"-O", "out.zip", "a.zip"}, "out.zip",
         {nobody, nobody, 06755}, {root, root, 0755}},
        // The user cannot give the file the group root: the bits go.
        {"user_rewrites_a_program_of_group_root", true, {"-w", "a.zip"}, "a.zip", {nobody, root, 06775}, {nobody, nobody, 0775}},
    };
}

class new_archive_owner : public testing::TestWithParam<owner_case> {};

TEST_P(new_archive_owner, keeps_the_setuid_bits_only_with_owner_and_group)
{
    const owner_case& c = GetParam();
    if (windows_programs()) {
        GTEST_SKIP() << "Windows files have no owner and no permission bits here";
    }
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the archive another owner";
    }
    if (c.unprivileged && !fs::exists("/usr/bin/setpriv")) {
        GTEST_SKIP() << "no setpriv to run as an unprivileged user";
    }
    scratch_dir dir;
    const std::string path = dir.file("a.zip");
    raw_write_file(path, small_archive());
    ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
    ASSERT_EQ(chown(path.c_str(), c.archive.owner, c.archive.group), 0);
    ASSERT_EQ(chmod(path.c_str(), c.archive.mode), 0);

    const bool memo = c.args[0] == "-w";
    int status = -1;
    std::string shown;
    if (memo) {
        run_options options;
        options.directory = dir.path;
        options.input = rename_and_comment;
        std::vector<std::string> args = {tolmemo};
        if (c.unprivileged) {
            args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups"});
        }
        args.insert(args.end(), c.args.begin(), c.args.end());
        const run_result result = run_program(c.unprivileged ? "/usr/bin/setpriv" : tolmemo,
                                              {args.begin() + (c.unprivileged ? 0 : 1), args.end()}, options);
        status = result.status;
        shown = describe(result);
    } else {
        const terminal_run run = seal_on_terminal(dir.path, c.args);
        status = run.status;
        shown = describe(run);
    }
    ASSERT_EQ(status, ZE_OK) << shown;
    EXPECT_EQ(describe(facts_of(dir.file(c.output))), describe(c.expected));
    EXPECT_TRUE(tool_lists(dir.path, c.output));
    if (c.output != "a.zip") {
        EXPECT_EQ(describe(facts_of(path)), describe(c.archive)) << "the archive itself is left alone";
    }
}

INSTANTIATE_TEST_SUITE_P(cases, new_archive_owner, testing::ValuesIn(owner_cases()),
                         [](const testing::TestParamInfo<owner_case>& info) { return info.param.name; });

// ---- Mode and owner through the descriptor -----------------------------------------------

// The system calls that change a file's mode or owner, and the renames, in the order the
// program made them; a line for each.
std::vector<std::string> traced_calls(const std::string& log)
{
    std::vector<std::string> calls;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        // Each line begins with the number of the process or thread that made the call.
        line.erase(0, line.find_first_not_of("0123456789 "));
        if (line.find("resumed>") == std::string::npos && line.find('(') != std::string::npos) {
            calls.push_back(line);
        }
    }
    return calls;
}

bool call_is(const std::string& line, const std::string& name)
{
    return line.compare(0, name.size() + 1, name + "(") == 0;
}

// An owner of the folder could put a link under the archive's name between a rename and a
// later change by name: the mode and owner are set through the descriptor, before the rename.
TEST(attributes_through_the_descriptor, are_set_before_the_rename_and_nothing_by_name)
{
    if (windows_programs()) {
        GTEST_SKIP() << "the order of system calls is seen on this system only";
    }
    if (!fs::exists("/usr/bin/strace")) {
        GTEST_SKIP() << "no strace to see the order of the system calls";
    }
    for (const bool seal : {false, true}) {
        scratch_dir dir;
        raw_write_file(dir.file("a.zip"), small_archive());
        ASSERT_EQ(chmod(dir.file("a.zip").c_str(), 0640), 0);
        // The leak checker of a sanitizer build cannot run under a tracer.
        const std::vector<std::string> trace = {
            "-f", "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0", "-o", dir.file("trace.txt"), "-e",
            "trace=chmod,fchmod,fchmodat,chown,fchown,lchown,fchownat,rename,renameat,renameat2"};
        std::vector<std::string> args = trace;
        int status = -1;
        if (seal) {
            args.insert(args.end(), {tolseal, "-O", "out.zip", "a.zip"});
            status = run_on_terminal("/usr/bin/strace", args, dir.path, {"pw\r", "pw\r"}).status;
        } else {
            args.insert(args.end(), {tolmemo, "-w", "a.zip"});
            run_options options;
            options.directory = dir.path;
            options.input = rename_and_comment;
            status = run_program("/usr/bin/strace", args, options).status;
        }
        const std::string where = seal ? "tolseal -O" : "tolmemo -w";
        ASSERT_EQ(status, ZE_OK) << where;
        const std::vector<std::string> calls = traced_calls(dir.file("trace.txt"));
        std::size_t rename_at = calls.size();
        std::size_t fchmod_at = calls.size();
        for (std::size_t k = 0; k < calls.size(); ++k) {
            const std::string& call = calls[k];
            EXPECT_FALSE(call_is(call, "chmod") || call_is(call, "fchmodat") || call_is(call, "chown") ||
                         call_is(call, "lchown") || call_is(call, "fchownat"))
                << where << ": by name: " << call;
            if (call_is(call, "fchmod") && fchmod_at == calls.size()) {
                fchmod_at = k;
            }
            if ((call.find("rename") == 0) && call.find(seal ? "\"out.zip\"" : "\"a.zip\"") != std::string::npos) {
                rename_at = k;
            }
        }
        ASSERT_LT(rename_at, calls.size()) << where << ": no rename to the archive's name";
        EXPECT_LT(fchmod_at, rename_at) << where << ": the mode must be set before the rename";
        EXPECT_EQ(facts_of(dir.file(seal ? "out.zip" : "a.zip")).mode, 0640u) << where;
    }
}

// ---- Links planted under the names the programs write -------------------------------------

// A file of someone else's that a planted link points to.
struct victim_file {
    std::string path;
    std::string bytes = "root's own private file\n";

    explicit victim_file(const std::string& where) : path(where)
    {
        raw_write_file(path, bytes);
        chmod(path.c_str(), 0600);
    }
    void expect_untouched(const std::string& where) const
    {
        EXPECT_EQ(raw_read_file(path), bytes) << where << ": the link was followed";
        EXPECT_EQ(facts_of(path).mode, 0600u) << where;
    }
};

void expect_regular_archive(const std::string& directory, const std::string& name)
{
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(directory + "/" + name))) << name << " is still a link";
    EXPECT_TRUE(tool_lists(directory, name)) << name;
}

TEST(planted_links, tolcut_replaces_them_with_its_outputs)
{
    scratch_dir dir;
    scratch_dir elsewhere;
    raw_write_file(dir.file("a.zip"), small_archive());
    fs::create_directory(dir.file("out"));
    ASSERT_EQ(chmod(dir.file("out").c_str(), 01777), 0);
    std::vector<std::unique_ptr<victim_file>> victims;
    for (const std::string name : {"a1.zip", "a2.zip", "tolcut.idx"}) {
        victims.push_back(std::make_unique<victim_file>(elsewhere.file(name)));
        ASSERT_EQ(symlink(victims.back()->path.c_str(), dir.file("out/" + name).c_str()), 0);
    }
    run_options options;
    options.directory = dir.path;
    const run_result result = run_program(tolcut, {"-i", "-n", "25000", "-b", "out", "a.zip"}, options);
    ASSERT_EQ(result.status, ZE_OK) << describe(result);
    ASSERT_NE(result.out.find("creating: out/a2.zip"), std::string::npos) << result.out;
    for (const auto& victim : victims) {
        victim->expect_untouched(victim->path);
    }
    expect_regular_archive(dir.file("out"), "a1.zip");
    expect_regular_archive(dir.file("out"), "a2.zip");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.file("out/tolcut.idx"))));
    EXPECT_TRUE(temp_files_in(dir.file("out")).empty());
}

// The destination of -O on the same file system is renamed to; on another one the new
// archive is copied beside it first. Neither follows a link standing there.
TEST(planted_links, tolseal_output_replaces_the_link)
{
    for (const bool other_device : {false, true}) {
        scratch_dir dir;
        scratch_dir elsewhere;
        std::unique_ptr<tmpfs_mount> mounted;
        std::string out_dir = dir.file("out");
        if (other_device) {
            mounted = std::make_unique<tmpfs_mount>(4096);
            SKIP_WITHOUT_MOUNT(*mounted);
            out_dir = mounted->path;
        } else {
            fs::create_directory(out_dir);
        }
        raw_write_file(dir.file("a.zip"), small_archive());
        const victim_file victim(elsewhere.file("secret"));
        ASSERT_EQ(symlink(victim.path.c_str(), (out_dir + "/out.zip").c_str()), 0);
        const terminal_run run = seal_on_terminal(dir.path, {"-O", out_dir + "/out.zip", "a.zip"});
        const std::string where = other_device ? "another file system" : "the same file system";
        ASSERT_EQ(run.status, ZE_OK) << where << ": " << describe(run);
        victim.expect_untouched(where);
        expect_regular_archive(out_dir, "out.zip");
        EXPECT_EQ(raw_read_file(dir.file("a.zip")), small_archive()) << where;
        EXPECT_TRUE(temp_files_in(out_dir).empty()) << where;
        EXPECT_TRUE(temp_files_in(dir.path).empty()) << where;
    }
}

// ---- Temporary names all taken ------------------------------------------------------------

// Files of others under every name the run can try: it fails, and removes none of them.
TEST(temporary_names_taken, the_run_fails_and_removes_nothing_it_did_not_make)
{
    for (const bool cut : {false, true}) {
        scratch_dir dir;
        raw_write_file(dir.file("a.zip"), small_archive());
        fs::create_directory(dir.file("shared"));
        const std::time_t now = std::time(nullptr);
        file_tree planted;
        for (std::time_t t = now - 5; t < now + 300; ++t) {
            char name[16];
            std::snprintf(name, sizeof name, "%08lx", static_cast<unsigned long>(t & 0xFFFFFFFF));
            planted[name] = std::string("someone's file ") + name;
        }
        plant_tree(dir.file("shared"), planted);
        run_options options;
        options.directory = dir.path;
        options.input = rename_and_comment;
        const run_result result = cut ? run_program(tolcut, {"-b", "shared", "a.zip"}, options)
                                      : run_program(tolmemo, {"-w", "-b", "shared", "a.zip"}, options);
        const std::string where = cut ? "tolcut" : "tolmemo -w";
        EXPECT_EQ(result.status, cut ? ZE_CREAT : ZE_TEMP) << where << ": " << describe(result);
        EXPECT_TRUE(tree_of(dir.file("shared")) == planted) << where << ": a planted file was changed or removed";
        EXPECT_EQ(raw_read_file(dir.file("a.zip")), small_archive()) << where;
    }
}

// ---- A full file system under the archive -------------------------------------------------

// The temporary archive lies on another file system and the archive's own is full: the new
// archive cannot be put in place, and the archive (through every link) stays as it was while
// the new one is kept and named.
TEST(full_file_system, the_archive_stays_whole_and_the_new_one_is_kept)
{
    if (windows_programs()) {
        GTEST_SKIP() << "the tmpfs mounts belong to this system";
    }
    for (const bool linked : {false, true}) {
        tmpfs_mount mounted(1024);
        SKIP_WITHOUT_MOUNT(mounted);
        scratch_dir temp;
        const std::string bytes = small_archive();
        raw_write_file(mounted.file("a.zip"), bytes);
        if (linked) {
            ASSERT_EQ(link(mounted.file("a.zip").c_str(), mounted.file("b.zip").c_str()), 0);
        }
        fill_file_system(mounted.path);
        // A growing rewrite: an archive comment of 30,000 bytes.
        run_options options;
        options.directory = mounted.path;
        options.input = rename_and_comment + "@ (zip file comment below this line)\n" + std::string(30000, 'c') + "\n";
        const run_result result = run_program(tolmemo, {"-w", "-b", temp.path, "a.zip"}, options);
        const std::string where = linked ? "two links" : "one link";
        EXPECT_EQ(result.status, ZE_WRITE) << where << ": " << describe(result);
        EXPECT_EQ(raw_read_file(mounted.file("a.zip")), bytes) << where << ": the archive changed";
        if (linked) {
            EXPECT_EQ(raw_read_file(mounted.file("b.zip")), bytes) << where << ": the other link changed";
        }
        const std::vector<std::string> kept = temp_files_in(temp.path);
        ASSERT_EQ(kept.size(), 1u) << where;
        EXPECT_NE(result.err.find("tolmemo warning: new zip file left as: " + temp.path + "/" + kept[0] + "\n"),
                  std::string::npos)
            << where << ": " << result.err;
        fs::copy_file(temp.path + "/" + kept[0], temp.file("kept.zip"));
        EXPECT_TRUE(tool_lists(temp.path, "kept.zip")) << where;
        EXPECT_TRUE(temp_files_in(mounted.path).empty()) << where << ": the copy was left";
    }
}

// ---- A second writer ----------------------------------------------------------------------

// Whether process `pid` holds a lock on the file `path`, as the system's table of locks says.
bool holds_lock(pid_t pid, const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return false;
    }
    std::ifstream locks("/proc/locks");
    const std::string inode = ":" + std::to_string(info.st_ino) + " ";
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream words(line);
        std::string number, kind, mode, access, holder;
        words >> number >> kind >> mode >> access >> holder;
        if (holder == std::to_string(pid) && (line + " ").find(inode) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A tolmemo -w on a fresh a.zip in `dir`, which holds the archive and waits for its
// listing on a pipe the test feeds.
struct waiting_rewrite {
    scratch_dir dir;
    std::string path = dir.file("a.zip");
    scratch_dir pipes;
    std::string fifo = pipes.file("listing");
    int writer = -1;
    started_program child;

    waiting_rewrite()
    {
        raw_write_file(path, small_archive());
        if (mkfifo(fifo.c_str(), 0600) != 0) {
            throw std::runtime_error("mkfifo");
        }
        // Opened for reading and writing, so that neither this open nor the child's waits.
        writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        child = launch_program(tolmemo, {"-w", "a.zip"}, dir.path, fifo);
    }
    // Whether it has taken its lock, once the archive is read and the listing awaited.
    bool holding() const
    {
        return wait_until([&] { return holds_lock(child.pid, path); }, 20000);
    }
    ~waiting_rewrite()
    {
        if (writer >= 0) {
            close(writer);
        }
    }
    run_result finish(const std::string& listing)
    {
        EXPECT_EQ(write(writer, listing.data(), listing.size()), static_cast<ssize_t>(listing.size()));
        close(writer);
        writer = -1;
        return finish_program(child);
    }
};

TEST(second_writer, fails_at_once_while_the_first_holds_the_archive)
{
    if (windows_programs()) {
        GTEST_SKIP() << "the lock of the Windows build is Wine's own, which the table of locks does not show";
    }
    for (const bool seal : {false, true}) {
        waiting_rewrite first;
        ASSERT_TRUE(first.holding());
        const scratch_dir& dir = first.dir;
        const std::string& path = first.path;
        const std::string where = seal ? "tolseal" : "tolmemo -w";
        if (seal) {
            const terminal_run run = run_on_terminal(tolseal, {"a.zip"}, dir.path, {});
            EXPECT_EQ(run.status, ZE_OPEN) << where << ": " << describe(run);
            EXPECT_NE(run.text.find(fatal_line("tolseal", ZE_OPEN, "archive is being changed by another program")),
                      std::string::npos)
                << run.text;
            EXPECT_EQ(run.text.find("password"), std::string::npos) << "it must fail before the prompt";
        } else {
            run_options options;
            options.directory = dir.path;
            options.input = "@ dir0/file0.bin\nthe second edit\n@\n";
            const run_result second = run_program(tolmemo, {"-w", "a.zip"}, options);
            EXPECT_EQ(second.status, ZE_OPEN) << where << ": " << describe(second);
            EXPECT_EQ(last_error_line(second.err, "tolmemo"),
                      fatal_line("tolmemo", ZE_OPEN, "archive is being changed by another program"));
        }
        EXPECT_EQ(raw_read_file(path), small_archive()) << where;
        const run_result done = first.finish("@ dir0/file0.bin\nthe first edit\n@\n");
        EXPECT_EQ(done.status, ZE_OK) << describe(done);
        run_options options;
        options.directory = dir.path;
        EXPECT_NE(run_program(tolmemo, {"a.zip"}, options).out.find("the first edit"), std::string::npos);
        EXPECT_TRUE(temp_files_in(dir.path).empty()) << where;
    }
}

// Another program that takes no lock changes the archive while tolmemo -w works on it:
// Python's zipfile appends an entry in place, or a new archive is renamed over it.
TEST(second_writer, a_change_meanwhile_stops_the_replace)
{
    if (windows_programs()) {
        GTEST_SKIP() << "the lock of the Windows build is Wine's own, which the table of locks does not show";
    }
    for (const bool renamed : {false, true}) {
        waiting_rewrite first;
        ASSERT_TRUE(first.holding());
        const scratch_dir& dir = first.dir;
        const std::string& path = first.path;
        if (renamed) {
            raw_write_file(dir.file("other.zip"), large_archive_bytes(3, 30000));
            ASSERT_EQ(rename(dir.file("other.zip").c_str(), path.c_str()), 0);
        } else {
            const run_result appended = run_python(
                "import sys, zipfile\n"
                "with zipfile.ZipFile(sys.argv[1], 'a') as z:\n"
                "    z.writestr('appended.txt', 'added meanwhile')\n",
                {path});
            ASSERT_EQ(appended.status, 0) << describe(appended);
        }
        const std::string meanwhile = raw_read_file(path);
        const run_result result = first.finish("@ dir0/file0.bin\nthe edit\n@\n");
        const std::string where = renamed ? "renamed over" : "appended to";
        EXPECT_NE(result.status, ZE_OK) << where;
        EXPECT_EQ(last_error_line(result.err, "tolmemo"),
                  fatal_line("tolmemo", ZE_OPEN, "archive changed while it was being rewritten"))
            << where << ": " << result.err;
        EXPECT_EQ(raw_read_file(path), meanwhile) << where << ": the other program's change was lost";
        EXPECT_TRUE(temp_files_in(dir.path).empty()) << where;
    }
}

}  // namespace
