// The header writers: local headers, data descriptors, central headers and end records.
#pragma once

#include <cstdint>
#include <string>

#include "core/archive_state.h"

// Each returns 0, or 10 (TEMP) when out_write took fewer bytes than the record holds.
int putlocal(zip_entry& entry);
int putdescriptor(const zip_entry& entry);
int putcentral(zip_entry& entry);  // also 4 (MEM) when its Zip64 block cannot be built
int putendrecords(std::uint64_t entry_count, std::uint64_t directory_size,
                  std::uint64_t directory_offset, const std::string& comment);
