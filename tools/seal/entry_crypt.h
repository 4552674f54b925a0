// Encrypting or decrypting one entry while it is copied into the output archive.
#pragma once

#include <cstdint>

#include "core/archive_state.h"
#include "core/extra_fields.h"

// Encrypts an unencrypted entry: a new local header (encrypted, no data descriptor, 12
// bytes longer), the encryption header and the encrypted data. Updates the entry for its
// central header. 0, or the status of the step that failed.
int encrypt_entry(zip_entry& entry, const char* password);

// Decrypts an encrypted entry. 0 when decrypted; -1 when the password does not fit the
// entry, which is then copied unchanged; else the status of the step that failed.
int decrypt_entry(zip_entry& entry, const char* password);

// ---- Entries planned before they are written ----------------------------------------------
// Every byte of an entry's output is known from its headers alone, so its place in the
// output archive is known before any entry is written, and entries can be written in any
// order, each at its place.

enum class entry_work { encrypt, decrypt, copy };

struct entry_output {
    entry_work work = entry_work::copy;
    std::uint64_t offset = 0;       // where its local header goes in the output archive
    record_buffer local_header;
    std::uint64_t data_offset = 0;  // its data in the input (decrypt: its encryption header)
    std::uint64_t data_size = 0;    // the bytes of data written
    std::uint32_t check = 0;        // encrypt: the CRC whose high bytes end the encryption header
    record_buffer descriptor;       // copy: the data descriptor written after the data
};

// The bytes the entry takes in the output archive.
std::uint64_t entry_output_size(const entry_output& output);

// Each plans the entry as encrypt_entry, decrypt_entry or zipcopy would write it at
// `offset`, with the same warnings and the same changes to the entry, but writes nothing:
// the input is read for the local header (and the encryption header when decrypting).
// 0; -1 from plan_decrypt_entry when the password does not fit, planned as a copy then
// (its work says which plan a failure was in); else the status of the read that failed.
int plan_encrypt_entry(zip_entry& entry, std::uint64_t offset, entry_output& output);
int plan_decrypt_entry(zip_entry& entry, std::uint64_t offset, const char* password, entry_output& output);
int plan_copy_entry(zip_entry& entry, std::uint64_t offset, entry_output& output);
