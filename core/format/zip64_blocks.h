// The Zip64 extra-field block of central and local headers.
#pragma once

#include "core/model/archive_state.h"

// Take sizes, offset and disk from the entry's central Zip64 block; whether it has one.
bool read_zip64_central(zip_entry& entry);

// Take the sizes from the local record's Zip64 block; whether it has one.
[[nodiscard]] bool read_zip64_local(local_entry& local);

// The Zip64 block of a central header: only the values that overflow; none at all (an old
// one taken out) when no value does.
void write_zip64_central(zip_entry& entry);

// The 20-byte Zip64 block of a local header, with both sizes.
void write_zip64_local(local_entry& entry);
