// Rewriting an archive through a temporary archive that takes its place only when complete.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/io/out_write.h"
#include "core/rewrite/archive_replace.h"
#include "core/rewrite/temp_files.h"

// Takes the exclusive lock on the archive before its central directory is read, and notes
// which file it is: a second program that rewrites it ends its run at once (ZE_OPEN).
void lock_archive();

// The stream of the locked archive, open for reading and writing, for a change made in
// the archive itself; null when it could not be opened. Checks first that the archive is
// still the file that was read (else the run ends with ZE_OPEN).
std::FILE* archive_for_update();

// The archive must be writable: it is opened for appending and closed again; the run ends
// (ZE_CREAT) when it cannot be.
void check_archive_writable();

// Creates the temporary archive as the stream of `out`; the run ends (ZE_TEMP) when it
// cannot.
void open_temporary_archive(output_archive& out);

// Opens the input at its first file and copies the bytes before the first entry to `out`.
// Ends the run when the archive changed, its first file cannot be opened or is not given,
// or the copy fails.
void open_input_and_copy_preamble(output_archive& out);

// Writes the central headers of all entries and the end records with the archive comment
// to `out`. A failure ends the run.
void write_central_directory(output_archive& out);

// Gives the finished temporary archive, the stream of `out`, the kept attributes through
// that stream and closes it; the run ends (ZE_TEMP) when the close fails.
void close_temporary_archive(output_archive& out, const kept_attributes& attributes);

// Puts the temporary archive at `dest`, once the archive is found to be still the file
// that was read (else the run ends with ZE_OPEN, and the temporary archive is removed).
// When the replace fails, the temporary archive stays, its name is shown and the run ends
// with the replace's status.
void put_in_place(const std::string& dest, const kept_attributes& attributes);

// For the fatal-error clean-up: closes and removes the temporary archive, if any.
void remove_temporary_archive();
