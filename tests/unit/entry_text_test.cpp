// Entry texts: borrowed texts share the arena's bytes, owned texts are copies of their own,
// and the arena's bytes stay where they are while it grows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/model/entry_text.h"

namespace {

TEST(EntryText, CopiesKeepTheirRole)
{
    text_arena arena;
    const entry_text borrowed = arena_text(arena, "dir/name.txt");
    const entry_text borrowed_copy = borrowed;
    EXPECT_EQ(borrowed_copy.data(), borrowed.data()) << "a borrowed text copies no bytes";

    entry_text owned;
    {
        const std::string source = "an edited comment";
        owned = source;
    }
    EXPECT_EQ(owned, "an edited comment") << "an owned text outlives what it was made from";
    const entry_text owned_copy = owned;
    EXPECT_NE(owned_copy.data(), owned.data()) << "an owned text is copied";
    EXPECT_EQ(owned_copy, owned);

    entry_text moved = std::move(owned);
    EXPECT_EQ(moved, "an edited comment");
    EXPECT_TRUE(owned.empty());  // NOLINT: the moved-from text is defined as empty

    // Assignments between the roles, and of a text to itself.
    entry_text changing = borrowed;
    changing = moved;
    EXPECT_EQ(changing, "an edited comment");
    changing = borrowed;
    EXPECT_EQ(changing.data(), borrowed.data());
    entry_text& same = changing;
    changing = same;
    EXPECT_EQ(changing, "dir/name.txt");
    entry_text owned_again = std::string("owned");
    entry_text& same_owned = owned_again;
    owned_again = same_owned;
    EXPECT_EQ(owned_again, "owned");
}

TEST(EntryText, BytesAreFollowedByANul)
{
    text_arena arena;
    const entry_text borrowed = arena_text(arena, std::string("a\0b", 3));
    const entry_text owned = std::string("x\0y", 3);
    const entry_text empty;
    EXPECT_EQ(borrowed.size(), 3u);
    EXPECT_EQ(borrowed.data()[3], '\0');
    EXPECT_EQ(owned.size(), 3u);
    EXPECT_EQ(owned.data()[3], '\0');
    EXPECT_STREQ(empty.c_str(), "");
}

TEST(EntryText, ArenaBytesStayWhileItGrows)
{
    text_arena arena;
    std::vector<entry_text> texts;
    std::vector<std::string> expected;
    // Well over one block, with a text larger than a block among them.
    for (int i = 0; i < 60000; ++i) {
        expected.push_back("entry " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 40), 'x'));
        if (i == 30000) {
            expected.back() = std::string(3u << 20, 'L');
        }
        texts.push_back(arena_text(arena, expected.back()));
    }
    EXPECT_GT(arena.blocks.size(), 2u);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ASSERT_EQ(texts[i], expected[i]) << i;
    }
    arena_clear(arena);
    EXPECT_TRUE(arena.blocks.empty());
}

}  // namespace
