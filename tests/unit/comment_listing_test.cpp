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

}  // namespace
