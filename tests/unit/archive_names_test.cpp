// Archive name normalisation and the names of split files.
#include <gtest/gtest.h>

#include "core/io/split_input.h"
#include "core/model/archive_state.h"
#include "core/run/status.h"
#include "tests/support/test_diagnostics.h"

namespace {

// Checks how an archive name gets its default extension and how the files of a split archive are
// named. The second test sets the shared disk count that the split names depend on, and puts back
// 1 at its end for later tests.
TEST(NormalizeArchiveName, AddsZipOnlyWhenTheLastComponentHasNoDot)
{
    const std::pair<const char*, const char*> cases[] = {
        {"backup", "backup.zip"},
        {"old.dir\\backup", "old.dir/backup.zip"},
        {"backup.old", "backup.old"},
        {"backup.", "backup."},
        {".zip", ".zip"},
        {"a\\b\\c", "a/b/c.zip"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(normalize_archive_name(in), out) << in;
    }
}

TEST(SplitInName, DiskNamesOfASplitArchive)
{
    archive.total_disks = 3;
    // Disks count from 0 but suffixes from 1, and the last disk, here 2 of 0 to 2, keeps the plain
    // .zip name.
    EXPECT_EQ(split_in_name("a.zip", 0), "a.z01");
    EXPECT_EQ(split_in_name("a.zip", 1), "a.z02");
    EXPECT_EQ(split_in_name("a.zip", 2), "a.zip");
    archive.total_disks = 200;
    // Two digits are only the minimum width: disk 99 becomes z100.
    EXPECT_EQ(split_in_name("dir/a.zip", 99), "dir/a.z100");
    try {
        split_in_name("a.zip", 99999);
        FAIL() << "a disk beyond 99999 cannot be named";
    } catch (const fatal_exit& e) {
        EXPECT_EQ(e.status, ZE_BIG);
        EXPECT_EQ(e.context, "More than 99999 splits needed");
    }
    archive.total_disks = 1;
}

}  // namespace
