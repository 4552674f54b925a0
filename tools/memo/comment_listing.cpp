// Writing the comment listing of an archive.
#include "tools/memo/comment_listing.h"

#include <algorithm>
#include <array>

#include "core/model/archive_state.h"
#include "core/text/shown_text.h"
#include "platform/platform.h"
#include "tools/memo/listing_names.h"

namespace {

// The bytes the listing puts a backslash before, and the control bytes it leaves out (all
// but TAB and LF).
constexpr bool escaped_in_listing(char c)
{
    return c == '@' || c == '\\';
}

constexpr bool left_out_of_listing(char c)
{
    return (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') || c == 0x7F;
}

// Bytes 0x80 and above may begin a C1 or format control, which the listing leaves out as
// well: a comment that holds any is looked at character by character.
constexpr bool may_begin_control(char c)
{
    return static_cast<unsigned char>(c) >= 0x80;
}

// The length of the character at comment[at] (1 for a byte that is no character), and
// whether the listing leaves it out.
std::size_t character_length(std::string_view comment, std::size_t at, bool& left_out)
{
    if (!may_begin_control(comment[at])) {
        left_out = left_out_of_listing(comment[at]);
        return 1;
    }
    const local_char character = local_char_at(comment, at);
    left_out = character.length != 0 && is_control_character(character.code_point);
    return character.length != 0 ? character.length : 1;
}

// Hands each byte of the comment's listing lines to `put` in turn, while it returns true.
// Bytes that are no character are written as they are.
template <typename Put>
bool each_listing_byte(std::string_view comment, Put put)
{
    char last_written = '\n';
    for (std::size_t at = 0; at < comment.size();) {
        bool left_out = false;
        const std::size_t length = character_length(comment, at, left_out);
        if (left_out) {
            at += length;
            continue;
        }
        if (escaped_in_listing(comment[at]) && !put('\\')) {
            return false;
        }
        for (const std::size_t end = at + length; at < end; ++at) {
            if (!put(comment[at])) {
                return false;
            }
            last_written = comment[at];
        }
    }
    return last_written == '\n' || put('\n');
}

// Any of the three, looked up by byte, for a whole comment at once.
constexpr std::array<bool, 256> listed_otherwise_bytes = [] {
    std::array<bool, 256> bytes{};
    for (std::size_t b = 0; b < bytes.size(); ++b) {
        const auto c = static_cast<char>(static_cast<unsigned char>(b));
        bytes[b] = escaped_in_listing(c) || left_out_of_listing(c) || may_begin_control(c);
    }
    return bytes;
}();

}  // namespace

std::string comment_listing_text(std::string_view comment)
{
    std::string text;
    text.reserve(comment.size() + 1);
    each_listing_byte(comment, [&text](char c) {
        text += c;
        return true;
    });
    return text;
}

bool comment_lists_as(std::string_view comment, std::string_view listed)
{
    // A comment with no byte that the listing escapes or leaves out lists as its own bytes
    // and a line end, unless it ends with one: compared in one piece, as most are.
    const auto listed_otherwise = [](char c) { return listed_otherwise_bytes[static_cast<unsigned char>(c)]; };
    if (std::none_of(comment.begin(), comment.end(), listed_otherwise)) {
        const bool line_end_added = !comment.empty() && comment.back() != '\n';
        return listed.size() == comment.size() + (line_end_added ? 1 : 0) && listed.starts_with(comment) &&
               (!line_end_added || listed.back() == '\n');
    }
    std::size_t at = 0;
    const bool same_start =
        each_listing_byte(comment, [&](char c) { return at < listed.size() && listed[at++] == c; });
    return same_start && at == listed.size();
}

std::size_t comment_listing_bound(std::size_t comment_size)
{
    return 2 * comment_size + 1;
}

void list_comment(std::FILE* out, std::string_view comment)
{
    const std::string text = comment_listing_text(comment);
    std::fwrite(text.data(), 1, text.size(), out);
}

void write_listing(std::FILE* out)
{
    for (const zip_entry& entry : archive.entries) {
        std::fputs("@ ", out);
        const std::string name = listing_name_text(entry.listed_name());
        std::fwrite(name.data(), 1, name.size(), out);
        std::fputc('\n', out);
        list_comment(out, entry.comment);
        std::fputs("@ (comment above this line)\n", out);
    }
    std::fputs("@ (zip file comment below this line)\n", out);
    list_comment(out, archive.archive_comment);
}
