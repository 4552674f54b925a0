// Rewriting an archive through a temporary archive that takes its place only when complete.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

// The temporary archive while it exists: a fatal error closes and removes it.
struct temp_archive_state {
    std::FILE* temp_archive_stream = nullptr;
    std::optional<std::string> temp_archive_name;
};

extern temp_archive_state temp_archive_cleanup;

// The archive must be writable: it is opened for appending and closed again (status 15).
void check_archive_writable();

// Creates the temporary archive as archive.out_file (status 10 when it cannot).
void open_temporary_archive();

// Opens the input at its first file and copies the bytes before the first entry.
void open_input_and_copy_preamble();

// Writes the central headers of all entries and the end records with the archive comment.
void write_central_directory();

// Closes the finished temporary archive (status 10 when the close fails).
void close_temporary_archive();

// Puts the temporary archive at `dest` and gives it the mode word `mode`. When that fails,
// the temporary archive stays and its name is shown.
void put_in_place(const std::string& dest, std::uint32_t mode);

// For the fatal-error clean-up: closes and removes the temporary archive, if any.
void remove_temporary_archive();
