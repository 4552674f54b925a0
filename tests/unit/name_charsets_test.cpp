// The character set of names and comments: the central and the local rule, the conversions
// on reading, and the bytes the writers give back.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/format/name_charsets.h"
#include "core/format/zip_format.h"
#include "core/model/archive_state.h"
#include "tests/support/test_diagnostics.h"
#include "tests/support/zip_builder.h"

namespace {

constexpr std::uint32_t unix_mode = 0x81A40000;  // a regular file, rw-r--r--, in the high half
constexpr std::uint32_t dos_archive_bit = 0x00000020;

// Code page 437 bytes and the same text in the local character set (UTF-8).
const std::string oem_name = "caf\x82.txt";
const std::string local_name = "caf\xC3\xA9.txt";
const std::string oem_comment = "\x82t\xE9";  // e-acute, t, capital theta
const std::string local_comment = "\xC3\xA9t\xCE\x98";

struct rule_row {
    const char* what;
    std::uint16_t version_made_by;
    std::uint32_t external_attr;
    bool central_oem;
    bool local_oem;
};

const rule_row rule_rows[] = {
    {"MS-DOS 2.0", 0x0014, 0, true, true},
    {"MS-DOS 2.0 with a Unix mode", 0x0014, unix_mode, true, true},
    {"MS-DOS 2.5", 0x0019, 0, true, false},
    {"MS-DOS 2.5, MS-DOS attributes only", 0x0019, dos_archive_bit, true, false},
    {"MS-DOS 2.5 with a Unix mode", 0x0019, unix_mode, false, false},
    {"MS-DOS 2.6 with a Unix mode", 0x001A, unix_mode, false, false},
    {"MS-DOS 4.0", 0x0028, 0, true, false},
    {"MS-DOS 4.0 with a Unix mode", 0x0028, unix_mode, false, false},
    {"MS-DOS 4.5 with a Unix mode", 0x002D, unix_mode, true, true},
    {"OS/2 HPFS", 0x0600, 0, true, true},
    {"OS/2 HPFS 2.5 with a Unix mode", 0x0619, unix_mode, true, true},
    {"Windows NTFS 5.0", 0x0B32, 0, true, true},
    {"Windows NTFS 2.0", 0x0B14, 0, false, false},
    {"Windows NTFS 6.3", 0x0B3F, 0, false, false},
    {"Unix 3.0", 0x031E, unix_mode, false, false},
    {"Unix 2.5", 0x0319, 0, false, false},
    {"VFAT 2.0", 0x0E14, 0, false, false},
};

zip_entry central_entry(std::uint16_t version_made_by, std::uint32_t external_attr, std::uint16_t flags,
                        const std::string& name, const std::string& comment)
{
    zip_entry entry;
    entry.version_made_by = version_made_by;
    entry.external_attr = external_attr;
    entry.flags = flags;
    entry.stored_name = name;
    entry.name_length = static_cast<std::uint16_t>(name.size());
    entry.comment = comment;
    return entry;
}

local_entry local_record(const zip_entry& central, const std::string& name)
{
    local_entry local;
    local.version_made_by = central.version_made_by;
    local.flags = central.flags;
    local.local_flags = central.flags;
    local.stored_name = name;
    local.name_length = static_cast<std::uint16_t>(name.size());
    return local;
}

// The name and comment a central header would write for the entry.
std::pair<std::string, std::string> written_central(zip_entry entry)
{
    std::string converted_name;
    std::string converted_comment;
    const std::string name(name_as_written(entry, nullptr, "test oem", converted_name));
    return {name, std::string(comment_as_written(entry, converted_comment))};
}

std::string written_local(local_entry local)
{
    std::string converted;
    return std::string(name_as_written(local, &local, "test oem", converted));
}

class NameCharsets : public ::testing::Test {
protected:
    void SetUp() override
    {
        archive = archive_state{};
        take_warnings();
    }
};

TEST_F(NameCharsets, RulesByHostVersionAndAttributes)
{
    for (const rule_row& r : rule_rows) {
        const zip_entry entry = central_entry(r.version_made_by, r.external_attr, 0, oem_name, "");
        EXPECT_EQ(central_texts_are_oem(entry), r.central_oem) << r.what;
        EXPECT_EQ(local_name_is_oem(r.version_made_by), r.local_oem) << r.what;
        const zip_entry flagged = central_entry(r.version_made_by, r.external_attr, flag_utf8, oem_name, "");
        EXPECT_FALSE(central_texts_are_oem(flagged)) << r.what << ": a name flagged UTF-8 is never OEM";
    }
}

// Each reader converts exactly what its rule says, and the writers give back the bytes read.
TEST_F(NameCharsets, ReadingConvertsByTheRuleAndWritingGivesTheBytesBack)
{
    for (const rule_row& r : rule_rows) {
        zip_entry entry = central_entry(r.version_made_by, r.external_attr, 0, oem_name, oem_comment);
        convert_central_texts(entry);
        EXPECT_EQ(entry.stored_name, r.central_oem ? local_name : oem_name) << r.what;
        EXPECT_EQ(entry.comment, r.central_oem ? local_comment : oem_comment) << r.what;
        EXPECT_EQ(entry.oem_text, r.central_oem) << r.what;
        EXPECT_FALSE(entry.utf8_name) << r.what;
        EXPECT_EQ(written_central(entry), std::make_pair(oem_name, oem_comment)) << r.what;

        local_entry rewritten = local_record(entry, oem_name);
        convert_local_name_by_local_rule(entry, rewritten);
        EXPECT_EQ(rewritten.stored_name, r.local_oem ? local_name : oem_name) << r.what;
        EXPECT_EQ(rewritten.oem_text, r.local_oem) << r.what;
        EXPECT_EQ(written_local(rewritten), oem_name) << r.what;

        // The copy's local name is in the central name's character set, so the two compare.
        local_entry copied = local_record(entry, oem_name);
        convert_local_name_as_central(entry, copied);
        EXPECT_EQ(copied.stored_name, entry.stored_name) << r.what;
        EXPECT_EQ(copied.oem_text, entry.oem_text) << r.what;
        EXPECT_EQ(written_local(copied), oem_name) << r.what;
    }
    EXPECT_EQ(take_warnings(), std::vector<std::string>{});
}

// Flagged UTF-8, a name is UTF-8 on every host, its comment is left as read, and its bytes
// stay its UTF-8 name; one that is not valid UTF-8 stays as read, and only the central
// reader warns.
TEST_F(NameCharsets, FlaggedNamesAreUtf8OnEveryHost)
{
    struct row {
        std::string name;
        std::string stored_name;
        std::vector<std::string> warnings;
    };
    const row rows[] = {
        {local_name, local_name, {}},
        {"bad-\xC3(.txt", "bad-\xC3(.txt", {"illegal UTF-8 name: bad-\xC3(.txt"}},
    };
    for (const row& n : rows) {
        for (const std::uint16_t version_made_by : {0x0014, 0x0019, 0x0600, 0x0B32, 0x031E}) {
            zip_entry entry = central_entry(version_made_by, 0, flag_utf8, n.name, oem_comment);
            convert_central_texts(entry);
            EXPECT_EQ(entry.stored_name, n.stored_name) << std::hex << version_made_by;
            EXPECT_EQ(entry.comment, oem_comment) << std::hex << version_made_by;
            EXPECT_FALSE(entry.oem_text) << std::hex << version_made_by;
            EXPECT_EQ(entry.utf8_name, std::optional<std::string>(n.name)) << std::hex << version_made_by;
            EXPECT_EQ(take_warnings(), n.warnings) << n.name;
            EXPECT_EQ(written_central(entry), std::make_pair(n.name, oem_comment)) << std::hex << version_made_by;

            for (const bool as_central : {false, true}) {
                local_entry local = local_record(entry, n.name);
                if (as_central) {
                    convert_local_name_as_central(entry, local);
                } else {
                    convert_local_name_by_local_rule(entry, local);
                }
                EXPECT_EQ(local.stored_name, n.stored_name) << as_central;
                EXPECT_FALSE(local.oem_text) << as_central;
                EXPECT_EQ(local.utf8_name, std::optional<std::string>(n.name)) << as_central;
                EXPECT_EQ(written_local(local), n.name) << as_central;
            }
            EXPECT_EQ(take_warnings(), std::vector<std::string>{});
        }
    }
}

// A UTF-8 path block gives the UTF-8 name, and the OEM rule still converts the name itself;
// written back, the name is the OEM bytes again and the block's CRC still matches them.
TEST_F(NameCharsets, Utf8PathBlockBesideAnOemName)
{
    const std::string block = raw_utf8_path_block(oem_name, local_name);
    zip_entry entry = central_entry(0x0014, 0, 0, oem_name, "");
    entry.central_extra = block;
    convert_central_texts(entry);
    EXPECT_EQ(entry.stored_name, local_name);
    EXPECT_EQ(entry.utf8_name, std::optional<std::string>(local_name));
    std::string converted;
    EXPECT_EQ(name_as_written(entry, nullptr, "test oem", converted), oem_name);
    EXPECT_EQ(entry.central_extra, block);

    for (const bool as_central : {false, true}) {
        local_entry local = local_record(entry, oem_name);
        local.local_extra = block;
        if (as_central) {
            convert_local_name_as_central(entry, local);
        } else {
            convert_local_name_by_local_rule(entry, local);
        }
        EXPECT_EQ(local.stored_name, local_name) << as_central;
        EXPECT_EQ(local.utf8_name, std::optional<std::string>(local_name)) << as_central;
        std::string local_converted;
        EXPECT_EQ(name_as_written(local, &local, "test oem", local_converted), oem_name) << as_central;
        EXPECT_EQ(local.local_extra, block) << as_central;
    }
    EXPECT_EQ(take_warnings(), std::vector<std::string>{});
}

// A new name or comment of an OEM entry with a character code page 437 lacks is written
// with "_" in its place; the central header warns once for each, the local header not again.
TEST_F(NameCharsets, CharactersTheOemCodePageLacksAreWrittenAsUnderscore)
{
    zip_entry entry = central_entry(0x0014, 0, 0, "\xE2\x82\xAC" "5.txt", "cost \xE2\x82\xAC" "5");
    entry.oem_text = true;
    EXPECT_EQ(written_central(entry), std::make_pair(std::string("_5.txt"), std::string("cost _5")));
    const std::string lacks = " has characters that code page 437 lacks, written with _: \xE2\x82\xAC" "5.txt";
    EXPECT_EQ(take_warnings(), (std::vector<std::string>{"name" + lacks, "comment" + lacks}));
    local_entry local = local_record(entry, "\xE2\x82\xAC" "5.txt");
    local.oem_text = true;
    EXPECT_EQ(written_local(local), "_5.txt");
    EXPECT_EQ(take_warnings(), std::vector<std::string>{});
}

}  // namespace
