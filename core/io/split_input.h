// Split input archives: file names of the disks, the missing-split dialogue, byte copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/io/out_write.h"
#include "core/run/status.h"

// Name of disk `d` of the archive whose last file is `path`: the last disk is `path`
// itself, the others end in z01, z02 ... z99999; a disk beyond those ends the run (ZE_BIG).
std::string split_in_name(const std::string& path, std::uint32_t d);

// Opens the file of input disk `d` as archive.in_file, asking the user while it is
// missing; `name` is the file's name. ZE_OK, or ZE_ABORT when the user quit.
status_code open_input_disk(std::uint32_t d, std::string& name);

// Makes archive.in_file the file of input disk `d`, unless a file is open already (the
// caller closes one that belongs to another disk). A missing file is asked for, or with
// the quiet option ends the run with ZE_OPEN and its name. ZE_OK, or ZE_ABORT when the
// user quit.
status_code select_input_disk(std::uint32_t d);

// Asks on run.message_stream where disk `d` is, reading replies from standard input.
// ZE_OK: try to open it again (in_path may have a new directory); ZE_ABORT: the user quit.
status_code prompt_missing_split(std::uint32_t d);

// Copies exactly `count` bytes of the input archive to `out` as entry data, going on
// into the next split file where one ends. Every count is a definite one, whatever its
// value, since counts come from headers. ZE_OK, or ZE_MEM, ZE_ABORT, ZE_TEMP, ZE_READ, or
// ZE_EOF when the last file ends first. A failed write ends the run (ZE_WRITE).
status_code copy_in_bytes(output_archive& out, std::uint64_t count);

// The size of the file of input disk `d`: archive.in_file when it holds that disk, else the
// file of its name. Measured once per archive; none when it cannot be measured.
std::optional<std::uint64_t> input_disk_size(std::uint32_t d);

// Reads exactly `count` bytes of the input archive into `buffer`, going on into the next
// split file where one ends. ZE_OK, or ZE_ABORT, ZE_READ, or ZE_EOF when the last file ends
// first.
status_code read_in_bytes(void* buffer, std::size_t count);
