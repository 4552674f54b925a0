// Builds raw ZIP archive bytes, sound or deliberately odd, for tests; independent of the core.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One member as the test wants it written. The data is stored as given (method 0 unless
// set otherwise); byte fields are std::string and may hold any bytes.
struct raw_entry {
    std::string name;
    std::string data;
    std::string comment;
    std::uint16_t version_made_by = 0x031E;  // Unix, 3.0
    std::uint16_t version_needed = 20;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t dos_time = 0x5A2E6000;      // 2025-01-14 12:00:00
    std::optional<std::uint32_t> crc;        // CRC-32 of the data when not given
    std::optional<std::uint64_t> plain_size; // uncompressed size, when not the data's size
    std::uint16_t internal_attr = 0;
    std::uint32_t external_attr = 0x81A40000; // regular file, mode 0644
    std::string local_extra;
    std::string central_extra;
    std::optional<std::string> local_name;   // a local header name unlike the central one
    bool data_descriptor = false;            // sets flag bit 3 and writes a signed descriptor
    bool zip64 = false;                      // sizes and offset go into Zip64 blocks
    std::string after_data;                  // bytes after the entry's data (or descriptor)
    std::string after_central;               // bytes right after its central header
};

// A stored entry of that name, data and comment, the other fields as above.
raw_entry raw_stored(const std::string& name, const std::string& data, const std::string& comment = {});

// Data for an entry: `piece` written `times` over.
std::string raw_repeated(const std::string& piece, std::size_t times);

// Data for an entry that no short pattern repeats in (nothing compresses it), the same bytes
// for the same seed in every run.
std::string raw_noise(std::size_t size, std::uint32_t seed);

// A whole archive. Offsets in the records count from the start of each split file.
struct raw_archive {
    std::string preamble;                    // a stub before the first entry
    bool offsets_include_preamble = true;    // false: a stub put in front after the fact
    std::vector<raw_entry> entries;
    std::string comment;
    std::optional<std::uint16_t> comment_length;  // the end record's field, when not the truth
    bool zip64 = false;                      // Zip64 end records (also forced by > 65535 entries)
    std::uint16_t zip64_version_needed = 45;
    std::optional<std::uint64_t> entry_count;     // announced total, when not the truth
    std::string before_central;              // bytes between the last entry and the directory
    std::string after_central;               // bytes between the directory and the end records
    std::string after_end;                   // bytes after the archive comment
    std::vector<std::uint64_t> split_at;     // ascending offsets where a new split file starts
};

// Where the records landed, as offsets into the whole byte stream (all files joined).
struct raw_layout {
    std::vector<std::string> files;          // one per disk; the last is the .zip itself
    std::vector<std::uint64_t> local_offsets;
    std::vector<std::uint64_t> central_offsets;
    std::uint64_t central_start = 0;
    std::uint64_t central_end = 0;           // just after the last central header's trailer
    std::optional<std::uint64_t> zip64_end_offset;
    std::uint64_t end_offset = 0;            // the end of central directory record
};

raw_layout raw_build(const raw_archive& archive);

// All bytes of the archive as one string (the split files joined).
std::string raw_bytes(const raw_archive& archive);

// Writes the archive to `path`; a split one also to path.z01, path.z02 ... (the last three
// characters replaced). Returns the layout. Throws std::runtime_error when a write fails.
raw_layout raw_write(const raw_archive& archive, const std::string& path);

// The name of split file `index` (from 0) of an archive of `count` files at `path`.
std::string raw_split_name(const std::string& path, std::size_t index, std::size_t count);

void raw_write_file(const std::string& path, const std::string& bytes);
std::string raw_read_file(const std::string& path);

std::uint32_t raw_crc32(const std::string& bytes);

// Little-endian field appenders.
void raw_put16(std::string& out, std::uint16_t value);
void raw_put32(std::string& out, std::uint32_t value);
void raw_put64(std::string& out, std::uint64_t value);

// The same fields written over the bytes at `at` of an archive already made, to damage or
// change one field.
void raw_set16(std::string& bytes, std::size_t at, std::uint16_t value);
void raw_set32(std::string& bytes, std::size_t at, std::uint32_t value);
void raw_set64(std::string& bytes, std::size_t at, std::uint64_t value);

// An extra-field block: ID, data size and data.
std::string raw_extra_block(std::uint16_t id, const std::string& data);

// A UTF-8 path block for a header whose name bytes are `header_name`. `crc` replaces the
// CRC-32 of `header_name` to make a stale block.
std::string raw_utf8_path_block(const std::string& header_name, const std::string& utf8_name,
                                std::optional<std::uint32_t> crc = std::nullopt,
                                std::uint8_t version = 1);

// A Zip64 block holding the given 64-bit values in order, then a 32-bit disk number.
std::string raw_zip64_block(const std::vector<std::uint64_t>& values,
                            std::optional<std::uint32_t> disk = std::nullopt);

// The bytes of a Zip64 end of central directory locator (for fake ones inside other records).
std::string raw_zip64_locator(std::uint32_t record_disk, std::uint64_t record_offset, std::uint32_t total_disks);

// An end of central directory record with the given fields (for fake records in tests).
std::string raw_end_record(std::uint16_t disk, std::uint16_t central_disk, std::uint16_t disk_entries,
                           std::uint16_t total_entries, std::uint32_t central_size,
                           std::uint32_t central_offset, std::uint16_t comment_length);
