// Temporary files: their names, their exclusive creation, and whole-file byte copies.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "core/run/status.h"
#include "platform/platform.h"

// Creates a temporary file exclusively, never following or reusing an existing file: when
// the name is taken, the next value of the same form is tried, a bounded number of times.
// The stream and its name; no stream (and the last name tried) when none could be created.
struct temp_archive {
    std::FILE* stream = nullptr;
    std::string name;
};

// The temporary archive, in the -b directory or the current one.
temp_archive create_temp_archive();

// A temporary file in the directory that `prefix` names ("dir/", or "" for the current
// directory), the eight digits after it; private, or with `usual_permissions` those of a
// file created by name.
temp_archive create_temp_file(const std::string& prefix, bool usual_permissions = false);

// Copies `count` bytes (all of them for all bits set) from one stream to another. ZE_OK,
// or ZE_MEM, ZE_TEMP, ZE_READ.
status_code copy_file_bytes(std::FILE* from, std::FILE* to, std::uint64_t count);

// Whether two records describe the same file with the same contents: same file, size and
// modification time.
bool same_file_contents(const file_status_record& a, const file_status_record& b);
