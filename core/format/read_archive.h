// The archive reader: end records, Zip64 end records and the central directory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/model/entry_text.h"
#include "core/run/status.h"

// Reads the central directory of archive.in_path into archive.entries. ZE_OK or a status.
status_code read_archive();

// The programs' read of their archive: in_path from archive_name, then read_archive. Ends
// the run (with the archive name) when it fails or the archive has no entries (ZE_NAME).
void read_input_archive();

// Tells a program that writes a new archive from a signed central directory that the
// signature is not kept: it signs the old directory's bytes and would not hold for the new.
void warn_signature_dropped();

// Whether the next four bytes of `stream` are `signature`.
bool read_signature(std::FILE* stream, std::uint32_t signature);

// Reads the `length` bytes of a header's name, extra field or comment into `out`.
bool read_header_field(std::FILE* stream, std::size_t length, std::string& out);
bool read_header_field(std::FILE* stream, std::size_t length, entry_text& out);
