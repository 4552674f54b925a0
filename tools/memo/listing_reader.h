// Reading an edited comment listing into the entries and the archive comment, in memory.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// Un-escapes `line` and appends it to `comment`, joined to earlier lines by CR LF.
void append_comment_line(std::string& comment, std::string_view line);

// Reads the whole listing from `input`, changing names and comments of archive.entries and
// the archive comment. A bad listing ends the run (ZE_NOTE) before anything is written.
// The listing is read into `room`, whose memory (with its capacity, kept) the caller may
// use again afterwards; nothing read refers to it any more.
void read_listing(std::FILE* input, std::string& room);
