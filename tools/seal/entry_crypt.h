// Encrypting or decrypting one entry while it is copied into the output archive.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/format/extra_fields.h"
#include "core/io/out_write.h"
#include "core/model/archive_state.h"
#include "core/run/status.h"

// The result of the routines below for an entry copied unchanged instead of encrypted or
// decrypted: no failure, and never an exit status.
constexpr status_code ENTRY_COPIED = static_cast<status_code>(-1);

// Encrypts an unencrypted entry into `out`: a new local header (encrypted, no data descriptor, 12
// bytes longer), the encryption header and the encrypted data. Updates the entry for its
// central header. ZE_OK; ENTRY_COPIED when its local header shows a strong encryption and
// it was copied unchanged, with a warning; else the status of the step that failed. A
// failed write, or no random bytes for the encryption header, ends the run.
status_code encrypt_entry(output_archive& out, zip_entry& entry, const char* password);

// What became of an encrypted entry in decryption. An entry is written decrypted only when
// its decrypted data match its CRC-32, or, for a compression method whose data cannot be
// checked here, when another entry of the archive has matched with the same password.
enum class decrypt_outcome {
    decrypted,       // its data matched
    unverified,      // decrypted unchecked: another entry proved the password
    wrong_password,  // copied unchanged: the password does not fit it
    unverifiable,    // copied unchanged: nothing proved the password
    damaged,         // copied unchanged: the password is proven, its data do not match
    aes,             // copied unchanged: AES-encrypted, not the traditional cipher
    strong,          // copied unchanged: another strong encryption
};

// Encryption that is not the traditional cipher. An AES entry has method 99 or an AES
// extra block; flag bit 6 marks the other strong encryptions. Decrypting such an entry
// with the traditional cipher, or encrypting it once more, would destroy it.
enum class strong_encryption { none, aes, other };

// Judged from the central header and, once it is read, from the local header as well.
strong_encryption strong_encryption_of(const zip_entry& entry, const local_entry* local = nullptr);

// Decrypts an encrypted entry into `out`, checking its data on the way. ZE_OK when decrypted;
// ENTRY_COPIED when it was copied unchanged instead; else the status of the step that
// failed. `outcome` says which. A failed write, and a failed copy of an entry that is not
// decrypted, end the run.
status_code decrypt_entry(output_archive& out, zip_entry& entry, const char* password, decrypt_outcome& outcome);

// Ends the entry's "decrypting: " line as the outcome asks, with a warning where there is
// one.
void report_decryption(decrypt_outcome outcome, const zip_entry& entry);

// How many entries report_decryption has ended as strongly encrypted (aes or strong): the
// password was never tried on them.
std::size_t strong_encryption_copies();

// Whether an encrypted entry other than `entry`, with data, decrypts with `password` to
// data that match its CRC-32: known once one has, else found by checking the others,
// smallest first, at the first call that needs it. Moves the input stream; prints nothing.
bool password_proven(const zip_entry& entry, const char* password);

// An entry has just matched, or failed to match, with the run's password.
void note_entry_checked(const zip_entry& entry, bool matched);

// ---- Entries planned before they are written ----------------------------------------------
// Every byte of an entry's output is known from its headers alone, so its place in the
// output archive is known before any entry is written, and the bytes of many entries can
// be made at once, each for its place. An entry decrypted as planned whose data do not
// match is planned again as a copy, which moves the entries after it.

enum class entry_work { encrypt, decrypt, copy };

// What a run (decrypting or not) does with the entry: -d decrypts what is encrypted, the
// other way encrypts what is neither encrypted nor strongly encrypted; the rest is copied.
entry_work work_for(const zip_entry& entry, bool decrypt);

struct entry_output {
    entry_work work = entry_work::copy;
    std::uint64_t offset = 0;       // where its local header goes in the output archive
    record_buffer local_header;
    std::uint64_t data_offset = 0;  // its data in the input (decrypt: its encryption header)
    std::uint64_t data_size = 0;    // the bytes of data written
    std::uint32_t check = 0;        // encrypt: the CRC whose high bytes end the encryption header
    record_buffer descriptor;       // copy: the data descriptor written after the data
    bool verify = false;            // decrypt: the data are checked against crc and size
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t uncompressed_size = 0;
};

// The bytes the entry takes in the output archive.
std::uint64_t entry_output_size(const entry_output& output);

// Each plans the entry as encrypt_entry, decrypt_entry or copy_entry would write it at
// `offset`, with the same warnings and the same changes to the entry, but writes nothing:
// the input is read for the local header (and the encryption header when decrypting).
// ZE_OK; ENTRY_COPIED from plan_decrypt_entry and plan_encrypt_entry when the entry is
// planned as a copy (its work says which plan a failure was in, and for a decryption
// `outcome` why); else the status of the read that failed. A decryption planned with
// verify set is the writer's to check: when the data do not match, the entry is planned
// again as a copy.
status_code plan_encrypt_entry(zip_entry& entry, std::uint64_t offset, entry_output& output);
status_code plan_decrypt_entry(zip_entry& entry, std::uint64_t offset, const char* password,
                               entry_output& output, decrypt_outcome& outcome);
status_code plan_copy_entry(zip_entry& entry, std::uint64_t offset, entry_output& output);
