// Reading an edited comment listing, as a stream, into the entries and the archive comment.
#pragma once

#include <cstdio>
#include <string>

// Reads the listing from `input`, changing names and comments of archive.entries and the
// archive comment. A bad listing ends the run (ZE_NOTE) at its first fault, before anything
// is written and without reading further. The listing passes through a block of `room`,
// whose memory (with its capacity, kept) the caller may use again afterwards; nothing read
// refers to it any more.
void read_listing(std::FILE* input, std::string& room);
