// The new archive put in the place of the old one, with the old one's attributes.
#pragma once

#include <cstdio>
#include <string>

#include "core/run/status.h"
#include "platform/platform.h"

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
