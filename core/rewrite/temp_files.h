// Temporary files: their names, their exclusive creation, and putting them in place.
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

// What the new archive takes from the archive that was read: its permissions and, where
// the program may and `take_owner` asks for it, its owner and group.
struct kept_attributes {
    file_status_record source;
    bool known = false;
    bool take_owner = false;
};

// The attributes of the file at `name`, not known when it cannot be queried.
kept_attributes file_mode_get(const char* name, bool take_owner);

// Puts them on a new file through its open stream, before the file takes its name, so
// that nothing is changed by name afterwards. Whether they were put (callers go on
// without them).
[[nodiscard]] bool file_mode_set(std::FILE* stream, const kept_attributes& attributes);

// Puts the finished, closed temporary archive `src` in the place of `dest`: one atomic
// rename where possible; across devices a copy into an exclusive temporary file beside
// `dest`, flushed and renamed over it. `dest_stream` is the open stream of the archive
// that was read when `dest` names it (else null): when that file has other links it is
// overwritten in place once room for the new archive is reserved. `dest` is never deleted
// or cut short before its replacement is safe. `src` is the watched temporary archive: what
// is left of it after a copy is removed only while its name still holds it. ZE_OK, or
// ZE_TEMP, ZE_WRITE, ZE_CREAT, ZE_MEM, ZE_READ.
status_code replace(const std::string& dest, const std::string& src, const kept_attributes& attributes,
                    std::FILE*& dest_stream);

// Copies `count` bytes (all of them for all bits set) from one stream to another. ZE_OK,
// or ZE_MEM, ZE_TEMP, ZE_READ.
status_code copy_file_bytes(std::FILE* from, std::FILE* to, std::uint64_t count);

// Whether two records describe the same file with the same contents: same file, size and
// modification time.
bool same_file_contents(const file_status_record& a, const file_status_record& b);
