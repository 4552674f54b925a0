// The clean-up's removal of a file the run made: only while its name still holds that file,
// known by what it was when last written or, while it is open, through its descriptor.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <unistd.h>

#include "core/run/interrupts.h"
#include "core/run/run_state.h"
#include "platform/platform.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// What happens to the name between the run's last write and its clean-up, and whether the
// file is still the run's own when it is known by what it was then, and when the run still
// has it open (a file that is open stays the same file while it changes).
struct name_change {
    const char* what;
    std::function<void(const fs::path&)> change;
    bool made_when_closed;
    bool made_when_open;
};

const name_change changes[] = {
    {"left alone", [](const fs::path&) {}, true, true},
    {"written again, longer", [](const fs::path& p) { write_file(p, "the run's bytes and more"); }, false, true},
    {"its time set back, size kept",
     [](const fs::path& p) { fs::last_write_time(p, fs::last_write_time(p) - std::chrono::hours(30)); }, false,
     true},
    {"replaced by another file of the same size",
     [](const fs::path& p) {
         fs::remove(p);
         write_file(p, "the user's bytes");
     },
     false, false},
    {"replaced by a link to the run's file",
     [](const fs::path& p) {
         fs::rename(p, p.string() + ".moved");
         fs::create_symlink(p.filename().string() + ".moved", p);
     },
     false, false},
};

class made_file_removal : public testing::TestWithParam<bool> {};

TEST_P(made_file_removal, removes_only_the_file_the_run_made)
{
    const bool open = GetParam();
    for (const name_change& c : changes) {
        scratch_dir scratch;
        const fs::path path = scratch.file("made.zip");
        run.message_stream = stderr;
        interrupt_messages_follow();
        std::FILE* stream = std::fopen(path.c_str(), "wb");
        ASSERT_NE(stream, nullptr);
        std::fputs("the run's bytes!", stream);
        // Open, the clean-up closes the descriptor it watches: a copy of the stream's own.
        const int watched = open ? ::dup(file_descriptor(stream)) : file_descriptor(stream);
        interrupt_watch_temp(path.c_str(), watched);
        if (open) {
            ASSERT_EQ(std::fflush(stream), 0);
        } else {
            ASSERT_EQ(interrupt_close_temp(stream), 0);
        }
        c.change(path);
        testing::internal::CaptureStderr();
        interrupt_remove_temp();
        const std::string printed = testing::internal::GetCapturedStderr();
        interrupt_forget_temp();
        if (open) {
            std::fclose(stream);
        }
        const bool made = open ? c.made_when_open : c.made_when_closed;
        const std::string warning = path.string() + " was not removed: another file now has its name\n";
        EXPECT_EQ(fs::exists(fs::symlink_status(path)), !made) << c.what;
        EXPECT_EQ(printed.find(warning) != std::string::npos, !made) << c.what << ": " << printed;
    }
}

INSTANTIATE_TEST_SUITE_P(known, made_file_removal, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
    return std::string(info.param ? "by_its_open_descriptor" : "by_what_it_was_when_closed");
});

TEST(made_file_removal, a_name_that_holds_nothing_is_passed_over_in_silence)
{
    scratch_dir scratch;
    const fs::path path = scratch.file("a1.zip");
    write_file(path, "piece");
    file_identity made;
    ASSERT_EQ(signal_safe_path_identity(path.c_str(), made), 0);
    fs::remove(path);
    run.message_stream = stderr;
    interrupt_messages_follow();
    testing::internal::CaptureStderr();
    remove_made_file(path.c_str(), made);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
