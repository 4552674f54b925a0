// Split input archives: file names of the disks, the missing-split dialogue, byte copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Name of disk `d` of the archive whose last file is `path`: the last disk is `path`
// itself, the others end in z01, z02 ... z99999.
std::string split_in_name(const std::string& path, std::uint32_t d);

// Opens the file of input disk `d` as archive.in_file, asking the user while it is
// missing; `name` is the file's name. 0, or 9 when the user quit.
int open_input_disk(std::uint32_t d, std::string& name);

// Makes archive.in_file the file of input disk `d`, unless a file is open already (the
// caller closes one that belongs to another disk). A missing file is asked for, or with
// the quiet option ends the run with status 18 and its name. 0, or 9 when the user quit.
int select_input_disk(std::uint32_t d);

// Asks on message_stream where disk `d` is, reading replies from standard input.
// 0: try to open it again (in_path may have a new directory); 9: the user quit.
int prompt_missing_split(std::uint32_t d);

// Copies exactly `count` bytes of the input archive to the output as entry data, going on
// into the next split file where one ends. Every count is a definite one, whatever its
// value, since counts come from headers. 0, or 4, 9, 10, 11, or 2 when the last file ends
// first.
int copy_in_bytes(std::uint64_t count);

// The size of the file of input disk `d`: archive.in_file when it holds that disk, else the
// file of its name. Measured once per archive; none when it cannot be measured.
std::optional<std::uint64_t> input_disk_size(std::uint32_t d);

// Reads exactly `count` bytes of the input archive into `buffer`, going on into the next
// split file where one ends. 0, or 9, 11, or 2 when the last file ends first.
int read_in_bytes(void* buffer, std::size_t count);
