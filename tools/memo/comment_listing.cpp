// Writing the comment listing of an archive.
#include "tools/memo/comment_listing.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>

#include "core/model/archive_state.h"
#include "core/run/run_state.h"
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

// Whether the comment lists as its own bytes and a line end (unless it ends with one): true
// of a comment with no byte that the listing escapes or leaves out, as most are.
bool lists_as_its_own_bytes(std::string_view comment)
{
    return std::none_of(comment.begin(), comment.end(),
                        [](char c) { return listed_otherwise_bytes[static_cast<unsigned char>(c)]; });
}

}  // namespace

void append_comment_listing(std::string& text, std::string_view comment)
{
    if (lists_as_its_own_bytes(comment)) {
        text.append(comment);
        if (!comment.empty() && comment.back() != '\n') {
            text += '\n';
        }
        return;
    }
    each_listing_byte(comment, [&text](char c) {
        text += c;
        return true;
    });
}

std::string comment_listing_text(std::string_view comment)
{
    std::string text;
    text.reserve(comment.size() + 1);
    append_comment_listing(text, comment);
    return text;
}

bool comment_lists_as(std::string_view comment, std::string_view listed)
{
    // Most comments are compared in one piece.
    if (lists_as_its_own_bytes(comment)) {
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

namespace {

// The listing is built a block at a time and handed to the stream in large writes: a call of
// the stream for each piece of each line took more time than building the lines. The block
// takes 16 KiB with the string's final byte, as the directory reader's block did, whose room
// it takes again once the reader is done: the listing's peak memory stays where the reading
// left it. A larger block wrote no faster.
constexpr std::size_t listing_block_room = (std::size_t{16} << 10) - 1;

// The block is written once it holds this much, so that an entry's lines (most take under
// a hundred bytes) seldom make it grow.
constexpr std::size_t listing_block_full = listing_block_room - 1024;

struct listing_output {
    std::FILE* out = nullptr;
    std::string block;
};

// Writes the block and empties it. The error of a write to standard output that failed is
// kept for check_standard_output: the stream keeps no bytes of a large write that failed,
// so its flush at the end would have no error number left to give.
void write_block(listing_output& output)
{
    if (output.block.empty()) {
        return;
    }
    errno = 0;
    if (std::fwrite(output.block.data(), 1, output.block.size(), output.out) != output.block.size() &&
        output.out == stdout && run.standard_output_error == 0 && errno != 0) {
        run.standard_output_error = errno;
    }
    output.block.clear();
}

void write_block_when_full(listing_output& output)
{
    if (output.block.size() >= listing_block_full) {
        write_block(output);
    }
}

}  // namespace

void write_listing(std::FILE* out)
{
    listing_output output{out, {}};
    output.block.reserve(listing_block_room);
    for (const zip_entry& entry : archive.entries) {
        output.block += "@ ";
        append_listing_name(output.block, entry.listed_name());
        output.block += '\n';
        append_comment_listing(output.block, entry.comment);
        output.block += "@ (comment above this line)\n";
        write_block_when_full(output);
    }
    output.block += "@ (zip file comment below this line)\n";
    append_comment_listing(output.block, archive.archive_comment);
    write_block(output);
}
