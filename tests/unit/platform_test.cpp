// The platform layer's file status, 64-bit positions, interrupt handling, processor count
// and build line.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <sched.h>

#include "core/run/program_texts.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

// Runs the platform functions against the real system: files in a scratch directory, a temporary
// stream, child processes that raise signals, and the calling thread's own processor mask. Tests
// that need files create a scratch_directory first, and its destructor removes the tree however
// the test body is left, a failed ASSERT included. The interrupt test and its handler share
// interrupted_output, which has to be set before the signal is raised. The affinity test changes
// the state of the thread it runs in and puts it back before it compares.
struct scratch_directory {
    fs::path path;
    scratch_directory()
        : path(fs::temp_directory_path() /
               ("platform_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name()))
    {
        // The path depends only on the seed and the test name, so a later run can get the same
        // one; leftovers go first.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~scratch_directory() { fs::remove_all(path); }
};

void write_file(const fs::path& path, const std::string& content)
{
    // The temporary stream closes at the end of this statement, so the content is in the file
    // before the function returns.
    std::ofstream(path, std::ios::binary) << content;
}

TEST(FileStatus, DirectoryFileAndMissingPath)
{
    scratch_directory scratch;
    file_status_record record;
    ASSERT_EQ(file_status(scratch.path.c_str(), record), 0);
    EXPECT_EQ(record.mode & 0x4000, 0x4000u);
    // 0x0180 is the readable bit 0x0100 together with the writable bit 0x0080.
    EXPECT_EQ(record.mode & 0x0180, 0x0180u);

    const fs::path file = scratch.path / "private.zip";
    write_file(file, "12345");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(file_status(file.c_str(), record), 0);
    // Compared whole, not masked: a plain file must not carry the directory bit 0x4000.
    EXPECT_EQ(record.mode, 0x0180u);
    EXPECT_EQ(record.permissions, 0600u);
    EXPECT_EQ(record.links, 1u);
    EXPECT_EQ(record.size, 5u);

    // Read-only: the writable bit is what callers test.
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
    ASSERT_EQ(file_status(file.c_str(), record), 0);
    EXPECT_EQ(record.mode, 0x0100u);
    // The group's read bit shows up here only; mode above holds nothing but 0x0100.
    EXPECT_EQ(record.permissions, 0440u);

    EXPECT_EQ(file_status((scratch.path / "missing.zip").c_str(), record), -1);
}

TEST(FileSeek, PositionsBeyondFourGibibytesAndNegativeOnes)
{
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(std::tmpfile(), std::fclose);
    ASSERT_NE(stream, nullptr);
    // 5 * 2^30 + 3 = 5368709123. Cut to 32 bits it would be 1073741827, so a narrowed offset shows
    // in the position read back.
    const std::int64_t far = (std::int64_t{5} << 30) + 3;
    ASSERT_EQ(file_seek(stream.get(), far, SEEK_SET), 0);
    EXPECT_EQ(file_tell(stream.get()), far);
    ASSERT_EQ(file_seek(stream.get(), -far, SEEK_CUR), 0);
    EXPECT_EQ(file_tell(stream.get()), 0);

    // Cleared so that the EINVAL below can only come from the refused seek.
    errno = 0;
    EXPECT_EQ(file_seek(stream.get(), -1, SEEK_SET), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(file_tell(stream.get()), 0);
}

// Global because a signal handler is passed nothing but the signal number.
fs::path interrupted_output;

void clean_up_on_signal(int)
{
    signal_safe_write(2, "interrupted, removing output\n");
    signal_safe_erase(interrupted_output.c_str());
    // A null path, an empty path and a descriptor of -1 must not keep the handler from reaching
    // its exit with 9.
    signal_safe_erase(nullptr);
    signal_safe_erase("");
    signal_safe_close(-1);
    signal_safe_exit(9);
}

TEST(InterruptHandler, RunsTheCleanUpAndExits)
{
    scratch_directory scratch;
    interrupted_output = scratch.path / "partial.zip";
    for (const int number : {SIGINT, SIGTERM, SIGABRT, SIGSEGV}) {
        // Written again for each signal, since the child of the round before erased it.
        write_file(interrupted_output, "partial");
        EXPECT_EXIT(
            {
                install_interrupt_handler(clean_up_on_signal);
                std::raise(number);
            },
            ::testing::ExitedWithCode(9), "interrupted, removing output")
            << number;
        // The child's handler works on the same file system, so its erasure is visible here in the
        // parent.
        EXPECT_FALSE(fs::exists(interrupted_output)) << number;
    }
}

TEST(FileDescriptor, OfAStandardStream)
{
    EXPECT_EQ(file_descriptor(stderr), 2);
}

// The processors the process may use, not those the machine has: a CPU limit or taskset
// narrows them (here the calling thread's own mask, which the count reads).
TEST(UsableProcessors, CountFollowsTheAffinity)
{
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(usable_processor_count(), static_cast<unsigned>(CPU_COUNT(&saved)));
    int first = 0;
    // Processor 0 may be outside the mask, and a mask without any permitted processor would be
    // refused, so the first permitted one is taken.
    while (!CPU_ISSET(first, &saved)) {
        ++first;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned narrowed = usable_processor_count();
    // Restored before the comparison, so that later tests in this thread get the full mask back
    // whatever the count was.
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(narrowed, 1u);
}

TEST(BuildDescription, CompilerTargetAndDateLine)
{
    ::testing::internal::CaptureStdout();
    print_build_line();
    const std::string line = ::testing::internal::GetCapturedStdout();
    // A pattern, because compiler, target and date differ between builds; the day may be padded
    // with a blank, as in " 5".
    EXPECT_TRUE(::testing::internal::RE::FullMatch(
        line, ::testing::internal::RE("Compiled with [a-z+]+ [0-9]+\\.[0-9]+ for \n[A-Za-z]+ \\((32|64)-bit\\) on "
                                      "[A-Z][a-z][a-z] [ 0-9][0-9] [0-9]+\\.\n\n")))
        << line;
}

}  // namespace
