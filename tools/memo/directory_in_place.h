// A new central directory written into the archive itself, when the bytes before it stay.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Whether copying every entry into a new archive would write, from the first entry on,
// exactly the bytes that are already there. Each local header is read and checked as the
// entry copy reads it (with its warnings and in its order), the header the copy would write
// is compared with the bytes at its place, the data are passed over unread, and a data
// descriptor the copy writes is compared with the one there. Only an archive of one file
// with no entry renamed and none on another disk. On true the entries are as the copy
// leaves them and `directory_start` is where the copy's central directory would begin; on
// false they are as they were, for the copy itself.
bool copy_keeps_entries(std::uint64_t& directory_start);

// Writes the central directory of archive.entries and its end records with the archive
// comment at `directory_start` of the archive, open as `stream` for reading and writing,
// so that the file reads at every moment as the old archive or the new one: in one write
// beyond the present end a copy of the directory followed by the old archive's directory
// and end records (with `old_comment`), flushed; the copy's end records in their place,
// flushed, and the file cut after them; the directory where it belongs, flushed, its end
// records, flushed; and the file cut to its new length. A failure or an interrupt before
// the first cut cuts the file back to its old length; an interrupt after the first write
// waits until the new archive is whole. A failure ends the run (ZE_WRITE). The first
// write is put together in the memory of `room`, whose bytes are of no use any more.
void write_directory_in_place(std::FILE* stream, std::uint64_t directory_start, const std::string& old_comment,
                              std::string& room);

// The memory the first write takes when the comments keep the size of the directory as
// read: a `room` of this capacity then needs no more. Reserved before other large work of
// the run (the listing) uses it too, so that its pages are not taken from the system twice.
std::size_t directory_in_place_room();

// For the fatal-error clean-up and the interrupt handler (signal-safe): cuts the archive
// back to its old length while the write in place can still leave it as it was.
void directory_in_place_undo();

#ifdef TOL_TEST_SWITCHES
// Called with the number of each write, flush and cut of the write in place (from 1), when
// set: the test build stops the program there. The programs that are installed have none.
extern void (*directory_in_place_step)(int step);
#endif
