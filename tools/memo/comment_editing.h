// tolmemo -w: reading an edited listing and rewriting the archive with it.
#pragma once

#include <string>

// Un-escapes `line` and appends it to `comment`, joined to earlier lines by CR LF.
void append_comment_line(std::string& comment, std::string line);

// Reads the listing from standard input, then rewrites the archive. Ends the run.
[[noreturn]] void edit_comments();
