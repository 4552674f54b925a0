// The comment listing: the line format that tolmemo writes and tolmemo -w reads.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// A comment as listing lines: "@" and backslash escaped, control bytes other than TAB and
// LF dropped, and a final LF when the last written byte is not one.
std::string comment_listing_text(std::string_view comment);

// Appends the comment's listing lines to `text`.
void append_comment_listing(std::string& text, std::string_view comment);

// Whether `listed` is exactly the comment's listing lines, made without a copy of them.
bool comment_lists_as(std::string_view comment, std::string_view listed);

// The most bytes that the listing lines of a comment of `comment_size` bytes can take: each
// byte escaped, and a final line end.
std::size_t comment_listing_bound(std::size_t comment_size);

// Writes the listing of every entry and of the archive comment.
void write_listing(std::FILE* out);
