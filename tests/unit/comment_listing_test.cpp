// The comparison of a comment with listing lines: it must agree with the listing written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/memo/comment_listing.h"

namespace {

// Comments that list as their own bytes and comments that the listing escapes or cuts.
const std::vector<std::string> comments = {
    "", "plain", "ends with a line end\n", "two\nlines", "tab\tinside", "\n", "at @ sign", "back\\slash",
    "carriage return\r\nline", "control \x01 byte", "ends with a control byte\x7f\x02", std::string("nul\0byte", 8),
    "\r",
    "C1 \xC2\x9B" "2J csi", "bidi \xE2\x80\xAE override", "only \xE2\x81\xA6\xD8\x9C\xE2\x80\x8E", "\xC2\x85",
    "not UTF-8 \xC2 \xE9 \x9B", "caf\xC3\xA9 \xE2\x82\xAC",
};

TEST(comment_lists_as, agrees_with_the_listing_written)
{
    for (const std::string& comment : comments) {
        const std::string listed = comment_listing_text(comment);
        EXPECT_TRUE(comment_lists_as(comment, listed)) << comment;
        // One byte more, one byte less, the last byte changed, the line end missing.
        EXPECT_FALSE(comment_lists_as(comment, listed + "x")) << comment;
        EXPECT_FALSE(comment_lists_as(comment, listed + "\n")) << comment;
        if (!listed.empty()) {
            EXPECT_FALSE(comment_lists_as(comment, listed.substr(0, listed.size() - 1))) << comment;
            std::string changed = listed;
            changed.back() = changed.back() == 'y' ? 'z' : 'y';
            EXPECT_FALSE(comment_lists_as(comment, changed)) << comment;
            EXPECT_FALSE(comment_lists_as(comment, "y" + listed.substr(1))) << comment;
        }
    }
    // A comment whose bytes are its listing's only where nothing is escaped.
    EXPECT_FALSE(comment_lists_as("at @ sign", "at @ sign\n"));
    EXPECT_FALSE(comment_lists_as("plain", "plain"));
}

// DEL, C1 and format controls are left out as the C0 controls are; other characters and
// bytes that are not UTF-8 stay as they are.
TEST(comment_listing_text, leaves_out_every_control_character)
{
    const std::pair<std::string, std::string> cases[] = {
        {"a\x7f" "b", "ab\n"},
        {"x\xC2\x9B" "2Jy", "x2Jy\n"},
        {"bidi\xE2\x80\xAEtxt", "biditxt\n"},
        {"\xD8\x9C\xE2\x80\x8E\xE2\x80\x8F\xE2\x80\xAA\xE2\x81\xA6\xE2\x81\xA9", ""},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x9A\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x9A\x80\n"},
        {"raw \x9B \xC2", "raw \x9B \xC2\n"},
        {"overlong \xC0\x9B", "overlong \xC0\x9B\n"},
    };
    for (const auto& [comment, listed] : cases) {
        EXPECT_EQ(comment_listing_text(comment), listed) << comment;
    }
}

}  // namespace
