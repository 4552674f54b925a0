// Names of the output archives and of the index file, all built in one buffer made in advance.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Makes the buffer for `directory` (the -b path, if any) and the name template for
// `archive_count` archives named after the last component of `archive_name`: a base of at
// most 8 - k characters, the number in k digits, ".zip". Ends the run (ZE_PARMS) when the
// numbers would need more than 7 digits.
void prepare_output_names(const std::optional<std::string>& directory, const std::string& archive_name,
                          std::uint64_t archive_count);

// Signal-safe and without allocation: the path of output archive `number` (from 1), or of
// the index file, in the shared buffer, valid until the next call. Empty before the names
// are prepared.
const char* output_archive_path(std::uint64_t number);
const char* index_file_path();

// The directory prefix of every output name ("" for the current directory), where the
// outputs are made under temporary names before they take theirs.
std::string output_directory();
