// tolmemo -w: reading an edited listing and rewriting the archive with it.
#pragma once

#include <string>

// Reads the listing from standard input, then rewrites the archive. Ends the run.
[[noreturn]] void edit_comments();
