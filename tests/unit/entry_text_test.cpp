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

TEST(EntryText, PairKeepsItsSecondTextWithTheFirst)
{
    text_arena arena;
    struct pair_texts {
        entry_text first;
        std::string first_bytes;
        std::string second_bytes;
        entry_text neighbour;  // made just after the pair, in the same block
    };
    std::vector<pair_texts> pairs;
    // Every length of the first text modulo the slot's alignment, empty texts, NUL bytes,
    // and a second text larger than an arena block.
    const std::vector<std::string> seconds = {"old.txt", "", std::string("a\0b", 3), std::string(2u << 20, 'o')};
    for (std::size_t length = 0; length < 12; ++length) {
        for (const std::string& second : seconds) {
            pair_texts made;
            made.first_bytes = std::string(length, static_cast<char>('a' + length));
            made.second_bytes = second;
            made.first = arena_text_pair(arena, made.first_bytes, second);
            made.neighbour = arena_text(arena, "neighbour");
            pairs.push_back(std::move(made));
        }
    }
    for (const pair_texts& made : pairs) {
        EXPECT_EQ(made.first, made.first_bytes);
        EXPECT_EQ(made.first.data()[made.first.size()], '\0');
        const entry_text& second = pair_second(made.first);
        EXPECT_EQ(second, made.second_bytes) << made.first_bytes;
        EXPECT_EQ(second.data()[second.size()], '\0');
        EXPECT_EQ(made.neighbour, "neighbour") << "the pair stays within its room";
        const entry_text copy = made.first;
        EXPECT_EQ(&pair_second(copy), &second) << "a copy of the first text is the first of the same pair";
    }
}

}  // namespace
