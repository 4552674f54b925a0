// The fixed values of the ZIP format: record signatures and sizes, flag bits, methods, extra-block IDs, versions.
#pragma once

#include <cstdint>

// Record signatures, as little-endian 32-bit values.
constexpr std::uint32_t local_header_sig = 0x04034B50;
constexpr std::uint32_t central_header_sig = 0x02014B50;
constexpr std::uint32_t end_record_sig = 0x06054B50;
constexpr std::uint32_t zip64_end_record_sig = 0x06064B50;
constexpr std::uint32_t zip64_locator_sig = 0x07064B50;
constexpr std::uint32_t data_descriptor_sig = 0x08074B50;
constexpr std::uint32_t digital_signature_sig = 0x05054B50;

// Fixed sizes of the records, signature included; names, extra fields and comments follow.
constexpr std::uint32_t local_header_fixed_size = 30;
constexpr std::uint32_t central_header_fixed_size = 46;
constexpr std::uint32_t end_record_fixed_size = 22;
constexpr std::uint32_t zip64_end_record_size = 56;
constexpr std::uint32_t zip64_locator_size = 20;
// A data descriptor with its signature: 32-bit sizes, or 64-bit ones after a Zip64 local header.
constexpr std::uint32_t descriptor_size = 16;
constexpr std::uint32_t zip64_descriptor_size = 24;

// General purpose flag bits the programs look at.
constexpr std::uint16_t flag_encrypted = 0x0001;
constexpr std::uint16_t flag_data_descriptor = 0x0008;
constexpr std::uint16_t flag_strong_encryption = 0x0040;
constexpr std::uint16_t flag_utf8 = 0x0800;

// Compression methods: the two whose data can be checked, and the AES marker method.
constexpr std::uint16_t method_stored = 0;
constexpr std::uint16_t method_deflated = 8;
constexpr std::uint16_t method_aes = 99;

// Extra-field block IDs. The AES block marks an AES-encrypted entry; it is only looked
// for, never read.
constexpr std::uint16_t zip64_block_id = 0x0001;
constexpr std::uint16_t utf8_path_block_id = 0x7075;
constexpr std::uint16_t aes_block_id = 0x9901;

// Versions (version * 10): the one a Zip64 entry needs, the highest the reader accepts,
// and the "version made by" of a Zip64 end record that the writer makes (host 11, 3.0).
constexpr std::uint16_t zip64_version = 45;
constexpr std::uint16_t highest_readable_version = 46;
// The version of AES-encrypted entries (AE-1/AE-2): read too, since the programs
// copy such entries as they are or decrypt them.
constexpr std::uint16_t aes_version_needed = 51;
constexpr std::uint16_t zip64_end_made_by = 0x0B1E;
