// The escape form of shown names and its reading back, and the name lines of the listing.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/text/shown_text.h"
#include "tools/memo/listing_names.h"

namespace {

// Checks two pairs of functions that undo each other: shown_text with shown_text_bytes, and
// listing_name_text with listing_name_bytes, where the listing pair escapes more. An escape is #U
// with four hex digits or #U+ with six for a character, and #X with two for a single byte. The
// tables fix the exact text, and the last test checks the way there and back on generated names.
TEST(shown_text, escapes_controls_bytes_and_look_alikes_only)
{
    // Bytes that form no valid UTF-8 are escaped one by one: the unfinished "\xE4\xB8" gives
    // #Xe4#Xb8. Hex digits are written in lower case, so #U00E9 in a name is no escape and keeps
    // its "#", while #Uabcd would be read as one and becomes #U0023Uabcd.
    const std::pair<std::string, std::string> cases[] = {
        {"plain/name.txt", "plain/name.txt"},
        {"a\x1b]0;t\x07\x1b[2J\rb\n", "a#U001b]0;t#U0007#U001b[2J#U000db#U000a"},
        {std::string("nul\0tab\t", 8), "nul#U0000tab#U0009"},
        {"del\x7f c1\xC2\x9B", "del#U007f c1#U009b"},
        {"\xD8\x9C\xE2\x80\x8E\xE2\x80\x8F\xE2\x80\xAA\xE2\x80\xAE\xE2\x81\xA6\xE2\x81\xA9",
         "#U061c#U200e#U200f#U202a#U202e#U2066#U2069"},
        {"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x9A\x80 \xE2\x80\x8B", "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x9A\x80 \xE2\x80\x8B"},
        {"raw\xE9 \xC0\x9B \xED\xA0\x80 \xF8\x88\x80\x80\x80", "raw#Xe9 #Xc0#X9b #Xed#Xa0#X80 #Xf8#X88#X80#X80#X80"},
        {"cut\xE4\xB8", "cut#Xe4#Xb8"},
        // A "#" only where it would read as an escape.
        {"#1 #U00 #Uabcd #U00E9 #X4 #X4f #U+01f600 #U+01f60", "#1 #U00 #U0023Uabcd #U00E9 #X4 #U0023X4f #U0023U+01f600 #U+01f60"},
        {"#Ud800", "#Ud800"},  // stands for no character here: it stays as it is
        {"#", "#"},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(shown_text(text), shown) << text;
        EXPECT_EQ(shown_text_bytes(shown), text) << shown;
    }
}

TEST(shown_text_bytes, reads_typed_escapes_as_their_characters)
{
    // Checked in the reading direction only, since shown_text would write most of these otherwise,
    // "A" as itself for one. The result is not read a second time: #U0023U0041 gives the text
    // #U0041, not "A".
    const std::pair<std::string, std::string> cases[] = {
        {"#U00e9", "\xC3\xA9"},
        {"#U4e2d.txt", "\xE4\xB8\xAD.txt"},
        {"#U+01f680", "\xF0\x9F\x9A\x80"},
        {"#U+000041", "A"},
        {"#X41#Xff", "A\xFF"},
        {"#U0023U0041", "#U0041"},
        {"#U00E9 #XFF #U+110000 #Udfff", "#U00E9 #XFF #U+110000 #Udfff"},  // not escapes of a character
        {"#U00e", "#U00e"},
    };
    for (const auto& [shown, bytes] : cases) {
        EXPECT_EQ(shown_text_bytes(shown), bytes) << shown;
    }
}

TEST(listing_name_text, blanks_and_marker_texts_are_escaped_too)
{
    // Blanks are escaped at the ends only. A marker text is escaped by its first character, and
    // only when the whole name equals it: with a blank behind it, just the blank changes.
    const std::pair<std::string, std::string> cases[] = {
        {"name.txt", "name.txt"},
        {"", ""},
        {" lead", "#U0020lead"},
        {"trail  ", "trail#U0020#U0020"},
        {"   ", "#U0020#U0020#U0020"},
        {"in side", "in side"},
        {"=x", "=x"},
        {"@y", "@y"},
        {"(zip file comment below this line)", "#U0028zip file comment below this line)"},
        {"(comment above this line)", "#U0028comment above this line)"},
        {"(comment above this line) ", "(comment above this line)#U0020"},
        {"a\n@=evil", "a#U000a@=evil"},
    };
    for (const auto& [name, text] : cases) {
        EXPECT_EQ(listing_name_text(name), text) << name;
        EXPECT_EQ(listing_name_bytes(text), name) << text;
    }
}

// Whatever the bytes, a name line holds no line end or control byte, no blank at its ends,
// and reads back as the name.
TEST(listing_name_text, reads_back_as_the_same_bytes_for_any_name)
{
    // The fixed seed gives the same names in every run, so a failing one can be reproduced.
    std::mt19937 random(24);
    // Fragments that join into escapes, near-escapes and split characters: "\xC2" followed by
    // "\x9B" is a control character, while either one alone is an invalid byte.
    const std::string pieces[] = {"#", "U", "X", "+", "0", "0", "2", "3", "a", "f", " ", "\n", "\r", "\xC2", "\x9B",
                                  "\xE2\x80\xAE", "\xF0\x9F\x9A\x80", "\xC0\x80", "(", "@", "="};
    for (int round = 0; round < 20000; ++round) {
        std::string name;
        // 0 to 11 pieces; 0 gives the empty name, which the check of the ends below has to allow
        // for.
        const int length = static_cast<int>(random() % 12);
        for (int k = 0; k < length; ++k) {
            if (random() % 3 == 0) {
                name += static_cast<char>(random() % 256);
            } else {
                name += pieces[random() % std::size(pieces)];
            }
        }
        const std::string text = listing_name_text(name);
        ASSERT_EQ(listing_name_bytes(text), name) << text;
        ASSERT_EQ(shown_text_bytes(shown_text(name)), name);
        for (const char c : text) {
            // Without the cast, bytes from 0x80 up would be negative where char is signed and
            // would count as controls.
            ASSERT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << text;
        }
        ASSERT_TRUE(text.empty() || (text.front() != ' ' && text.back() != ' ')) << text;
    }
}

}  // namespace
