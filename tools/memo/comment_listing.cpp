// Writing the comment listing of an archive.
#include "tools/memo/comment_listing.h"

#include "core/archive_state.h"

std::string comment_listing_text(std::string_view comment)
{
    std::string text;
    text.reserve(comment.size() + 1);
    char last_written = '\n';
    for (const char c : comment) {
        if (c == '@' || c == '\\') {
            text += '\\';
        }
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && c != '\t' && c != '\n') {
            continue;
        }
        text += c;
        last_written = c;
    }
    if (last_written != '\n') {
        text += '\n';
    }
    return text;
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
        std::fwrite(entry.listed_name().data(), 1, entry.listed_name().size(), out);
        std::fputc('\n', out);
        list_comment(out, entry.comment);
        std::fputs("@ (comment above this line)\n", out);
    }
    std::fputs("@ (zip file comment below this line)\n", out);
    list_comment(out, archive.archive_comment);
}
