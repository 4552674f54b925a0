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
int open_local_entry(const zip_entry& entry, local_entry& local)
{
    if (const int status = select_entry_disk(entry)) {
        return status;
    }
    return read_local_entry(entry, local);
}

// A Zip64 block in the local extra field takes the new sizes, so that no reader finds the
// old ones there; the central block is rebuilt by the central header writer.
void refresh_zip64_local(local_entry& local)
{
    if (find_extra_block(ZIP64_BLOCK_ID, local.local_extra)) {
        write_zip64_local(local);
    }
}

int write_local_header(local_entry& local)
{
    refresh_zip64_local(local);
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

// Reads the entry's local header and marks the entry encrypted, without a data descriptor
// (the sizes and CRC go into the headers) and 12 bytes longer, with its local header at
// `position`. The input then stands at the entry's data.
int open_for_encryption(zip_entry& entry, local_entry& local, std::uint64_t position)
{
    if (const int status = open_local_entry(entry, local)) {
        return status;
    }
    const std::uint64_t data_size = entry.compressed_size;
    entry.disk_start = 0;
    entry.local_offset = position;
    entry.flags = with_bits(entry.flags, FLAG_ENCRYPTED, FLAG_DATA_DESCRIPTOR);
    local.local_flags = with_bits(local.local_flags, FLAG_ENCRYPTED, FLAG_DATA_DESCRIPTOR);
    local.compressed_size = data_size + CRYPT_HEADER_SIZE;
    entry.compressed_size = local.compressed_size;
    local.crc = entry.crc;
    local.flags = entry.flags;
    return ZE_OK;
}

// Reads the entry's local header and its encryption header, which `state` decodes from
// the password; `fits` tells whether the check byte matches. The input then stands at the
// entry's data, and `state` is ready for it.
int open_encrypted_entry(const zip_entry& entry, local_entry& local, const char* password, cipher_keys& state,
                         bool& fits)
{
    if (const int status = open_local_entry(entry, local)) {
        return status;
    }
    if (entry.compressed_size < CRYPT_HEADER_SIZE) {
        warn("encrypted entry too short for its encryption header: ", entry.stored_name.c_str());
        return ZE_FORM;
    }
    keys_init(state, password);
    unsigned char header[CRYPT_HEADER_SIZE];
    if (const int status = read_in_bytes(header, sizeof header)) {
        return status;
    }
    decode_bytes(state, header, sizeof header);
    // An entry with a data descriptor may have been written before its CRC was known, so
    // its check byte is the high byte of its time instead.
    const unsigned char check = (entry.flags & FLAG_DATA_DESCRIPTOR)
                                    ? static_cast<unsigned char>(entry.dos_time >> 8)
                                    : static_cast<unsigned char>(entry.crc >> 24);
    fits = header[CRYPT_HEADER_SIZE - 1] == check;
    return ZE_OK;
}

// Marks a decrypted entry: 12 bytes shorter, neither encrypted nor with a data descriptor,
// with its local header at `position`.
void mark_decrypted(zip_entry& entry, local_entry& local, std::uint64_t position)
{
    entry.disk_start = 0;
    entry.local_offset = position;
    entry.compressed_size -= CRYPT_HEADER_SIZE;
    local.compressed_size = entry.compressed_size;
    entry.flags = with_bits(entry.flags, 0, encryption_bits);
    local.flags = entry.flags;
    local.local_flags = with_bits(local.local_flags, 0, encryption_bits);
    entry.local_flags = local.local_flags;
    local.crc = entry.crc;
}

// Where the input stands, for a planned entry's data.
int input_position(std::uint64_t& position)
{
    const std::int64_t at = file_tell(archive.in_file.get());
    if (at < 0) {
        return ZE_READ;
    }
    position = static_cast<std::uint64_t>(at);
    return ZE_OK;
}

}  // namespace

int encrypt_entry(zip_entry& entry, const char* password)
{
    const std::int64_t position = output_position();
    if (position < 0) {
        return ZE_TEMP;
    }
    local_entry local;
    const std::uint64_t data_size = entry.compressed_size;
    if (const int status = open_for_encryption(entry, local, static_cast<std::uint64_t>(position))) {
        return status;
    }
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
    local_entry local;
    bool fits = false;
    if (const int status = open_encrypted_entry(entry, local, password, keys, fits)) {
        return status;
    }
    if (!fits) {
        if (const int status = zipcopy(entry)) {
            fatal_error(status, "was copying an entry");
        }
        return -1;
    }
    mark_decrypted(entry, local, static_cast<std::uint64_t>(position));
    if (const int status = write_local_header(local)) {
        return status;
    }
    return transform_data(entry.compressed_size, decode_bytes);
}

std::uint64_t entry_output_size(const entry_output& output)
{
    const std::uint64_t header = output.work == entry_work::encrypt ? CRYPT_HEADER_SIZE : 0;
    return output.local_header.bytes.size() + header + output.data_size + output.descriptor.bytes.size();
}

int plan_encrypt_entry(zip_entry& entry, std::uint64_t offset, entry_output& output)
{
    local_entry local;
    const std::uint64_t data_size = entry.compressed_size;
    if (const int status = open_for_encryption(entry, local, offset)) {
        return status;
    }
    output = entry_output{};
    output.work = entry_work::encrypt;
    output.offset = offset;
    refresh_zip64_local(local);
    output.local_header = local_header_record(local);
    output.data_size = data_size;
    output.check = entry.crc;
    return input_position(output.data_offset);
}

int plan_decrypt_entry(zip_entry& entry, std::uint64_t offset, const char* password, entry_output& output)
{
    output = entry_output{};
    output.work = entry_work::decrypt;
    local_entry local;
    cipher_keys state;
    bool fits = false;
    const int status = open_encrypted_entry(entry, local, password, state, fits);
    keys_clear(state);
    if (status != ZE_OK) {
        return status;
    }
    if (!fits) {
        const int copy_status = plan_copy_entry(entry, offset, output);
        return copy_status != ZE_OK ? copy_status : -1;
    }
    mark_decrypted(entry, local, offset);
    output.offset = offset;
    refresh_zip64_local(local);
    output.local_header = local_header_record(local);
    output.data_size = entry.compressed_size;
    if (const int tell_status = input_position(output.data_offset)) {
        return tell_status;
    }
    output.data_offset -= CRYPT_HEADER_SIZE;
    return ZE_OK;
}

int plan_copy_entry(zip_entry& entry, std::uint64_t offset, entry_output& output)
{
    output = entry_output{};
    output.work = entry_work::copy;
    output.offset = offset;
    if (const int status = plan_zipcopy(entry, offset, output.local_header, output.descriptor)) {
        return status;
    }
    output.data_size = entry.compressed_size;
    return input_position(output.data_offset);
}
