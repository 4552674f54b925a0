// Entry encryption and decryption; the compressed bytes are transformed one for one.
#include "tools/seal/entry_crypt.h"

#include "core/copy_buffer.h"
#include "core/diagnostics.h"
#include "core/entry_copy.h"
#include "core/extra_fields.h"
#include "core/header_writers.h"
#include "core/local_header.h"
#include "core/out_write.h"
#include "core/split_input.h"
#include "core/status.h"
#include "platform/platform.h"
#include "tools/seal/crypt_engine.h"

namespace {

constexpr std::uint16_t encryption_bits = FLAG_ENCRYPTED | FLAG_DATA_DESCRIPTOR;

std::uint16_t with_bits(std::uint16_t flags, std::uint16_t set, std::uint16_t clear)
{
    return static_cast<std::uint16_t>((flags | set) & ~clear);
}

// Where the entry's new local header goes. -1 when the position is not known.
std::int64_t output_position()
{
    return file_tell(archive.out_file);
}

// Makes the input the entry's split file and reads its local header; the stream then
// stands at the entry's data.
int open_local_entry(const zip_entry& entry, zip_entry& local)
{
    if (const int status = select_entry_disk(entry)) {
        return status;
    }
    return read_local_entry(entry, local);
}

// A Zip64 block in the local extra field takes the new sizes, so that no reader finds the
// old ones there; the central block is rebuilt by the central header writer.
int write_local_header(zip_entry& local)
{
    if (find_extra_block(ZIP64_BLOCK_ID, local.local_extra)) {
        write_zip64_local(local);
    }
    return putlocal(local);
}

// Reads `count` bytes of entry data from the input, in blocks, passes each block through
// `transform` and writes it out.
int transform_data(std::uint64_t count, void (*transform)(unsigned char*, std::size_t))
{
    const copy_buffer buffer = make_copy_buffer(count, "entry data buffer");
    auto* block = reinterpret_cast<unsigned char*>(buffer.bytes.get());
    while (count > 0) {
        const std::size_t length = count < buffer.size ? static_cast<std::size_t>(count) : buffer.size;
        if (const int status = read_in_bytes(block, length)) {
            return status;
        }
        transform(block, length);
        if (out_write(block, static_cast<std::uint32_t>(length), KIND_ENTRY_DATA) != length) {
            return ZE_TEMP;
        }
        count -= length;
    }
    return ZE_OK;
}

}  // namespace

int encrypt_entry(zip_entry& entry, const char* password)
{
    const std::int64_t position = output_position();
    if (position < 0) {
        return ZE_TEMP;
    }
    zip_entry local;
    if (const int status = open_local_entry(entry, local)) {
        return status;
    }
    const std::uint64_t data_size = entry.compressed_size;
    entry.disk_start = 0;
    entry.local_offset = static_cast<std::uint64_t>(position);
    // The data descriptor is not copied: the sizes and CRC go into the headers.
    entry.flags = with_bits(entry.flags, FLAG_ENCRYPTED, FLAG_DATA_DESCRIPTOR);
    local.local_flags = with_bits(local.local_flags, FLAG_ENCRYPTED, FLAG_DATA_DESCRIPTOR);
    local.compressed_size = data_size + CRYPT_HEADER_SIZE;
    entry.compressed_size = local.compressed_size;
    local.crc = entry.crc;
    local.flags = entry.flags;
    if (const int status = write_local_header(local)) {
        return status;
    }
    make_crypt_header(password, entry.crc);
    return transform_data(data_size, encode_bytes);
}

int decrypt_entry(zip_entry& entry, const char* password)
{
    const std::int64_t position = output_position();
    if (position < 0) {
        return ZE_TEMP;
    }
    zip_entry local;
    if (const int status = open_local_entry(entry, local)) {
        return status;
    }
    if (entry.compressed_size < CRYPT_HEADER_SIZE) {
        warn("encrypted entry too short for its encryption header: ", entry.stored_name.c_str());
        return ZE_FORM;
    }
    const std::uint32_t old_disk = entry.disk_start;
    const std::uint64_t old_offset = entry.local_offset;
    entry.disk_start = 0;
    entry.local_offset = static_cast<std::uint64_t>(position);

    keys_init(password);
    unsigned char header[CRYPT_HEADER_SIZE];
    if (const int status = read_in_bytes(header, sizeof header)) {
        return status;
    }
    decode_bytes(header, sizeof header);
    // An entry with a data descriptor may have been written before its CRC was known, so
    // its check byte is the high byte of its time instead.
    const unsigned char check = (entry.flags & FLAG_DATA_DESCRIPTOR)
                                    ? static_cast<unsigned char>(entry.dos_time >> 8)
                                    : static_cast<unsigned char>(entry.crc >> 24);
    if (header[CRYPT_HEADER_SIZE - 1] != check) {
        entry.disk_start = old_disk;
        entry.local_offset = old_offset;
        if (const int status = zipcopy(entry)) {
            fatal_error(status, "was copying an entry");
        }
        return -1;
    }
    entry.compressed_size -= CRYPT_HEADER_SIZE;
    local.compressed_size = entry.compressed_size;
    entry.flags = with_bits(entry.flags, 0, encryption_bits);
    local.flags = entry.flags;
    local.local_flags = with_bits(local.local_flags, 0, encryption_bits);
    entry.local_flags = local.local_flags;
    local.crc = entry.crc;
    if (const int status = write_local_header(local)) {
        return status;
    }
    return transform_data(entry.compressed_size, decode_bytes);
}
