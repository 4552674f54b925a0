// Entry encryption and decryption; the compressed bytes are transformed one for one.
#include "tools/seal/entry_crypt.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/format/entry_copy.h"
#include "core/format/extra_fields.h"
#include "core/format/header_writers.h"
#include "core/format/local_header.h"
#include "core/format/zip64_blocks.h"
#include "core/format/zip_format.h"
#include "core/io/copy_buffer.h"
#include "core/io/out_write.h"
#include "core/io/split_input.h"
#include "core/run/diagnostics.h"
#include "core/run/run_state.h"
#include "core/run/status.h"
#include "platform/platform.h"
#include "tools/seal/crypt_engine.h"
#include "tools/seal/entry_verify.h"
#include "tools/seal/seal_diagnostics.h"

namespace {

constexpr std::uint16_t encryption_bits = flag_encrypted | flag_data_descriptor;

std::uint16_t with_bits(std::uint16_t flags, std::uint16_t set, std::uint16_t clear)
{
    return static_cast<std::uint16_t>((flags | set) & ~clear);
}

// Where the entry's new local header goes. -1 when the position is not known.
std::int64_t output_position(const output_archive& out)
{
    return file_tell(out.file);
}

// Makes the input the entry's split file and reads its local header; the stream then
// stands at the entry's data.
status_code open_local_entry(const zip_entry& entry, local_entry& local)
{
    if (const status_code status = select_entry_disk(entry)) {
        return status;
    }
    return read_local_entry(entry, local);
}

// A Zip64 block in the local extra field takes the new sizes, so that no reader finds the
// old ones there; the central block is rebuilt by the central header writer.
void refresh_zip64_local(local_entry& local)
{
    if (find_extra_block(zip64_block_id, local.local_extra)) {
        write_zip64_local(local);
    }
}

status_code write_refreshed_local_header(output_archive& out, local_entry& local)
{
    refresh_zip64_local(local);
    return write_local_header(out, local);
}

// Reads the entry's local header and marks the entry encrypted, without a data descriptor
// (the sizes and CRC go into the headers) and 12 bytes longer, with its local header at
// `position`. The input then stands at the entry's data. An entry whose local header shows
// a strong encryption that its central header does not is left as it was, with a warning,
// and ENTRY_COPIED: encrypted once more, it could never be decrypted here again.
status_code open_for_encryption(zip_entry& entry, local_entry& local, std::uint64_t position)
{
    if (const status_code status = open_local_entry(entry, local)) {
        return status;
    }
    if (const strong_encryption strong = strong_encryption_of(entry, &local); strong != strong_encryption::none) {
        warn(strong == strong_encryption::aes ? "local header shows AES encryption--just copying: "
                                              : "local header shows strong encryption--just copying: ",
             entry.listed_name().c_str());
        return ENTRY_COPIED;
    }
    const std::uint64_t data_size = entry.compressed_size;
    entry.disk_start = 0;
    entry.local_offset = position;
    entry.flags = with_bits(entry.flags, flag_encrypted, flag_data_descriptor);
    local.local_flags = with_bits(local.local_flags, flag_encrypted, flag_data_descriptor);
    local.compressed_size = data_size + CRYPT_HEADER_SIZE;
    entry.compressed_size = local.compressed_size;
    local.crc = entry.crc;
    local.flags = entry.flags;
    return ZE_OK;
}

// Reads the entry's local header and its encryption header, which `state` decodes from
// the password; `fits` tells whether the check byte matches. The input then stands at the
// entry's data, and `state` is ready for it. An entry that either header shows to be
// strongly encrypted has no such encryption header: `strong` says so, `fits` is false and
// nothing more is read.
status_code open_encrypted_entry(const zip_entry& entry, local_entry& local, const char* password,
                                 cipher_keys& state, strong_encryption& strong, bool& fits)
{
    fits = false;
    if (const status_code status = open_local_entry(entry, local)) {
        return status;
    }
    strong = strong_encryption_of(entry, &local);
    if (strong != strong_encryption::none) {
        return ZE_OK;
    }
    if (entry.compressed_size < CRYPT_HEADER_SIZE) {
        warn("encrypted entry too short for its encryption header: ", entry.stored_name.c_str());
        return ZE_FORM;
    }
    keys_init(state, password);
    unsigned char header[CRYPT_HEADER_SIZE];
    if (const status_code status = read_in_bytes(header, sizeof header)) {
        return status;
    }
    decode_bytes(state, header, sizeof header);
    // An entry with a data descriptor may have been written before its CRC was known, so
    // its check byte is the high byte of its time instead.
    const unsigned char check = (entry.flags & flag_data_descriptor)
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
status_code input_position(std::uint64_t& position)
{
    const std::int64_t at = file_tell(archive.in_file.get());
    if (at < 0) {
        return ZE_READ;
    }
    position = static_cast<std::uint64_t>(at);
    return ZE_OK;
}

// Where the input stands: its disk and the position in that disk's file.
struct input_mark {
    std::uint32_t disk = 0;
    std::int64_t at = 0;
};

status_code mark_input(input_mark& mark)
{
    mark.disk = archive.current_disk;
    mark.at = file_tell(archive.in_file.get());
    return mark.at < 0 ? ZE_READ : ZE_OK;
}

status_code return_to_input(const input_mark& mark)
{
    zip_entry on_disk;
    on_disk.disk_start = mark.disk;
    if (const status_code status = select_entry_disk(on_disk)) {
        return status;
    }
    return file_seek(archive.in_file.get(), mark.at, SEEK_SET) == 0 ? ZE_OK : ZE_READ;
}

// A decryption that does not go ahead: the entry copied as it is, from its local header.
// ENTRY_COPIED; a failed copy ends the run.
status_code copy_unchanged(output_archive& out, zip_entry& entry)
{
    if (const status_code status = copy_entry(out, entry)) {
        fatal_error(status, "was copying an entry");
    }
    return ENTRY_COPIED;
}

// The outcome of an entry left to a strong encryption.
decrypt_outcome copied_as_strong(strong_encryption strong)
{
    return strong == strong_encryption::aes ? decrypt_outcome::aes : decrypt_outcome::strong;
}

entry_verifier& one_thread_verifier()
{
    static const std::unique_ptr<entry_verifier> verifier = make_entry_verifier();
    return *verifier;
}

// Makes the encryption header with `state` and writes it through out_write as entry data;
// `state` is then ready for the entry's data. The number of bytes out_write took. Without
// random bytes from the system the run ends (ZE_COMPERR).
[[nodiscard]] std::uint32_t write_crypt_header(output_archive& out, cipher_keys& state, const char* password,
                                               std::uint32_t check)
{
    unsigned char header[CRYPT_HEADER_SIZE];
    if (!make_crypt_header(state, password, check, header)) {
        fatal_error(ZE_COMPERR, "no secure random source for the encryption header");
    }
    return out_write(out, header, CRYPT_HEADER_SIZE, write_kind::entry_data);
}

// Reads `count` bytes of entry data from the input, in blocks, passes each block through
// `transform` with `state` and writes it out; a decrypted block goes to `verifier` (when
// given) first. Stops early once the verifier has failed: the entry is copied instead. A
// verifier out of memory ends the run (ZE_MEM), and so does a failed write (ZE_WRITE).
status_code transform_data(output_archive& out, std::uint64_t count, cipher_keys& state,
                           void (*transform)(cipher_keys&, unsigned char*, std::size_t),
                           entry_verifier* verifier = nullptr)
{
    const copy_buffer buffer = make_copy_buffer(count, "entry data buffer");
    auto* block = reinterpret_cast<unsigned char*>(buffer.bytes.get());
    while (count > 0) {
        const std::size_t length = count < buffer.size ? static_cast<std::size_t>(count) : buffer.size;
        if (const status_code status = read_in_bytes(block, length)) {
            return status;
        }
        transform(state, block, length);
        if (verifier) {
            verifier_feed(*verifier, block, length);
            if (verifier->out_of_memory) {
                fatal_error(ZE_MEM, "entry check");
            }
            if (verifier->failed) {
                return ZE_OK;
            }
        }
        if (out_write(out, block, static_cast<std::uint32_t>(length), write_kind::entry_data) != length) {
            return ZE_TEMP;
        }
        count -= length;
    }
    return ZE_OK;
}

// What the run knows of its password: proven once any entry's data have matched with it,
// and the entries whose data did not.
struct password_proof {
    std::optional<bool> proven;
    std::vector<bool> failed;
};

password_proof proof;

// Entries whose lines report_decryption ended as strongly encrypted.
std::size_t strong_copies = 0;

std::size_t entry_index(const zip_entry& entry)
{
    return static_cast<std::size_t>(&entry - archive.entries.data());
}

// Whether the entry's data decrypt with `password` to data that match its CRC-32. Reads
// the entry through the input stream; its warnings are dropped (the run gives them where
// it processes the entry), and trouble reading it only means no proof.
bool entry_matches(const zip_entry& entry, const char* password, entry_verifier& verifier)
{
    std::string dropped;
    std::string* const capture = run.warning_capture;
    run.warning_capture = &dropped;
    local_entry local;
    cipher_keys state;
    strong_encryption strong = strong_encryption::none;
    bool fits = false;
    bool matched = false;
    if (open_encrypted_entry(entry, local, password, state, strong, fits) == ZE_OK && fits) {
        verifier_begin(verifier, entry.method, entry.crc, entry.uncompressed_size);
        std::uint64_t left = entry.compressed_size - CRYPT_HEADER_SIZE;
        const copy_buffer buffer = make_copy_buffer(left, "entry data buffer");
        auto* block = reinterpret_cast<unsigned char*>(buffer.bytes.get());
        while (left > 0 && !verifier.failed) {
            const std::size_t length = left < buffer.size ? static_cast<std::size_t>(left) : buffer.size;
            if (read_in_bytes(block, length) != ZE_OK) {
                break;
            }
            decode_bytes(state, block, length);
            verifier_feed(verifier, block, length);
            left -= length;
        }
        if (verifier.out_of_memory) {
            fatal_error(ZE_MEM, "entry check");
        }
        matched = left == 0 && verifier_matches(verifier);
    }
    keys_clear(state);
    run.warning_capture = capture;
    return matched;
}

// Checks the encrypted entries of a method that can be checked, with data, other than
// `entry` and those known to fail, smallest first, until one matches.
bool probe_password(const zip_entry& entry, const char* password)
{
    std::vector<const zip_entry*> candidates;
    for (const zip_entry& other : archive.entries) {
        const std::size_t index = entry_index(other);
        const bool failed = index < proof.failed.size() && proof.failed[index];
        if (&other != &entry && (other.flags & flag_encrypted) && method_verifiable(other.method) &&
            strong_encryption_of(other) == strong_encryption::none && other.uncompressed_size > 0 && !failed) {
            candidates.push_back(&other);
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const zip_entry* a, const zip_entry* b) {
        return a->compressed_size < b->compressed_size;
    });
    entry_verifier& verifier = one_thread_verifier();
    for (const zip_entry* candidate : candidates) {
        if (entry_matches(*candidate, password, verifier)) {
            return true;
        }
    }
    return false;
}

}  // namespace

status_code encrypt_entry(output_archive& out, zip_entry& entry, const char* password)
{
    const std::int64_t position = output_position(out);
    if (position < 0) {
        return ZE_TEMP;
    }
    local_entry local;
    const std::uint64_t data_size = entry.compressed_size;
    if (const status_code status = open_for_encryption(entry, local, static_cast<std::uint64_t>(position))) {
        return status == ENTRY_COPIED ? copy_unchanged(out, entry) : status;
    }
    if (const status_code status = write_refreshed_local_header(out, local)) {
        return status;
    }
    if (write_crypt_header(out, secrets.keys, password, entry.crc) != CRYPT_HEADER_SIZE) {
        return ZE_TEMP;
    }
    return transform_data(out, data_size, secrets.keys, encode_bytes);
}

status_code decrypt_entry(output_archive& out, zip_entry& entry, const char* password, decrypt_outcome& outcome)
{
    const std::int64_t position = output_position(out);
    if (position < 0) {
        return ZE_TEMP;
    }
    // What the copy needs if the data do not match: the entry as it was read.
    const zip_entry original = entry;
    local_entry local;
    strong_encryption strong = strong_encryption::none;
    bool fits = false;
    if (const status_code status = open_encrypted_entry(entry, local, password, secrets.keys, strong, fits)) {
        return status;
    }
    if (strong != strong_encryption::none) {
        outcome = copied_as_strong(strong);
        return copy_unchanged(out, entry);
    }
    const bool verify = method_verifiable(entry.method);
    if (!fits) {
        outcome = decrypt_outcome::wrong_password;
        return copy_unchanged(out, entry);
    }
    if (!verify) {
        input_mark mark;
        if (const status_code status = mark_input(mark)) {
            return status;
        }
        if (!password_proven(entry, password)) {
            outcome = decrypt_outcome::unverifiable;
            return copy_unchanged(out, entry);
        }
        if (const status_code status = return_to_input(mark)) {
            return status;
        }
    }
    mark_decrypted(entry, local, static_cast<std::uint64_t>(position));
    if (const status_code status = write_refreshed_local_header(out, local)) {
        return status;
    }
    entry_verifier* verifier = nullptr;
    if (verify) {
        verifier = &one_thread_verifier();
        verifier_begin(*verifier, entry.method, entry.crc, entry.uncompressed_size);
    }
    if (const status_code status = transform_data(out, entry.compressed_size, secrets.keys, decode_bytes, verifier)) {
        return status;
    }
    if (!verify) {
        outcome = decrypt_outcome::unverified;
        return ZE_OK;
    }
    const bool matched = verifier_matches(*verifier);
    note_entry_checked(entry, matched);
    if (matched) {
        outcome = decrypt_outcome::decrypted;
        return ZE_OK;
    }
    // The copy takes the place of what was written of the decrypted entry. It is never
    // shorter, so no byte of the decrypted form is left after its end.
    entry = original;
    if (file_seek(out.file, position, SEEK_SET) != 0) {
        return ZE_TEMP;
    }
    out.disk_offset = static_cast<std::uint64_t>(position);
    outcome = password_proven(entry, password) ? decrypt_outcome::damaged : decrypt_outcome::wrong_password;
    return copy_unchanged(out, entry);
}

void report_decryption(decrypt_outcome outcome, const zip_entry& entry)
{
    const std::string method = "(method " + std::to_string(entry.method) + ")";
    switch (outcome) {
    case decrypt_outcome::decrypted:
        std::printf("\n");
        break;
    case decrypt_outcome::wrong_password:
        std::printf(" (wrong password--just copying)\n");
        break;
    case decrypt_outcome::unverified:
        std::printf("\n");
        warn(("not verified " + method + ": ").c_str(), entry.listed_name().c_str());
        break;
    case decrypt_outcome::unverifiable:
        std::printf("\n");
        warn(("not verified " + method + ", no entry proved the password--just copying: ").c_str(),
             entry.listed_name().c_str());
        break;
    case decrypt_outcome::damaged:
        std::printf("\n");
        warn("data do not match their CRC-32 (damaged entry)--just copying: ", entry.listed_name().c_str());
        break;
    case decrypt_outcome::aes:
        ++strong_copies;
        std::printf(" (AES encryption--just copying)\n");
        break;
    case decrypt_outcome::strong:
        ++strong_copies;
        std::printf(" (strong encryption--just copying)\n");
        break;
    }
    std::fflush(stdout);
}

std::size_t strong_encryption_copies()
{
    return strong_copies;
}

strong_encryption strong_encryption_of(const zip_entry& entry, const local_entry* local)
{
    const bool aes = entry.method == method_aes || find_extra_block(aes_block_id, entry.central_extra) ||
                     (local && (local->method == method_aes || find_extra_block(aes_block_id, local->local_extra)));
    if (aes) {
        return strong_encryption::aes;
    }
    const bool flagged = ((entry.flags | (local ? local->local_flags : 0)) & flag_strong_encryption) != 0;
    return flagged ? strong_encryption::other : strong_encryption::none;
}

entry_work work_for(const zip_entry& entry, bool decrypt)
{
    const bool encrypted = (entry.flags & flag_encrypted) != 0;
    if (decrypt) {
        return encrypted ? entry_work::decrypt : entry_work::copy;
    }
    return encrypted || strong_encryption_of(entry) != strong_encryption::none ? entry_work::copy
                                                                                : entry_work::encrypt;
}

bool password_proven(const zip_entry& entry, const char* password)
{
    if (!proof.proven) {
        proof.proven = probe_password(entry, password);
    }
    return *proof.proven;
}

void note_entry_checked(const zip_entry& entry, bool matched)
{
    if (matched) {
        // Empty data match by chance far too often to prove anything.
        if (entry.uncompressed_size > 0) {
            proof.proven = true;
        }
        return;
    }
    const std::size_t index = entry_index(entry);
    if (proof.failed.size() <= index) {
        proof.failed.resize(archive.entries.size());
    }
    proof.failed[index] = true;
}

std::uint64_t entry_output_size(const entry_output& output)
{
    const std::uint64_t header = output.work == entry_work::encrypt ? CRYPT_HEADER_SIZE : 0;
    return output.local_header.bytes.size() + header + output.data_size + output.descriptor.bytes.size();
}

status_code plan_encrypt_entry(zip_entry& entry, std::uint64_t offset, entry_output& output)
{
    output = entry_output{};
    output.work = entry_work::encrypt;
    local_entry local;
    const std::uint64_t data_size = entry.compressed_size;
    if (const status_code status = open_for_encryption(entry, local, offset)) {
        if (status != ENTRY_COPIED) {
            return status;
        }
        const status_code copy_status = plan_copy_entry(entry, offset, output);
        return copy_status != ZE_OK ? copy_status : ENTRY_COPIED;
    }
    output.offset = offset;
    refresh_zip64_local(local);
    output.local_header = local_header_record(local);
    output.data_size = data_size;
    output.check = entry.crc;
    return input_position(output.data_offset);
}

status_code plan_decrypt_entry(zip_entry& entry, std::uint64_t offset, const char* password,
                               entry_output& output, decrypt_outcome& outcome)
{
    output = entry_output{};
    output.work = entry_work::decrypt;
    local_entry local;
    cipher_keys state;
    strong_encryption strong = strong_encryption::none;
    bool fits = false;
    const status_code status = open_encrypted_entry(entry, local, password, state, strong, fits);
    keys_clear(state);
    if (status != ZE_OK) {
        return status;
    }
    std::uint64_t data_offset = 0;
    if (const status_code tell_status = input_position(data_offset)) {
        return tell_status;
    }
    output.verify = method_verifiable(entry.method);
    if (strong != strong_encryption::none || !fits || (!output.verify && !password_proven(entry, password))) {
        outcome = strong != strong_encryption::none ? copied_as_strong(strong)
                  : fits                            ? decrypt_outcome::unverifiable
                                                    : decrypt_outcome::wrong_password;
        const status_code copy_status = plan_copy_entry(entry, offset, output);
        return copy_status != ZE_OK ? copy_status : ENTRY_COPIED;
    }
    outcome = output.verify ? decrypt_outcome::decrypted : decrypt_outcome::unverified;
    output.method = entry.method;
    output.crc = entry.crc;
    output.uncompressed_size = entry.uncompressed_size;
    mark_decrypted(entry, local, offset);
    output.offset = offset;
    refresh_zip64_local(local);
    output.local_header = local_header_record(local);
    output.data_size = entry.compressed_size;
    output.data_offset = data_offset - CRYPT_HEADER_SIZE;
    return ZE_OK;
}

status_code plan_copy_entry(zip_entry& entry, std::uint64_t offset, entry_output& output)
{
    output = entry_output{};
    output.work = entry_work::copy;
    output.offset = offset;
    if (const status_code status = make_copy_records(entry, offset, output.local_header, output.descriptor)) {
        return status;
    }
    output.data_size = entry.compressed_size;
    return input_position(output.data_offset);
}
