// Encrypting or decrypting one entry while it is copied into the output archive.
#pragma once

#include "core/archive_state.h"

// Encrypts an unencrypted entry: a new local header (encrypted, no data descriptor, 12
// bytes longer), the encryption header and the encrypted data. Updates the entry for its
// central header. 0, or the status of the step that failed.
int encrypt_entry(zip_entry& entry, const char* password);

// Decrypts an encrypted entry. 0 when decrypted; -1 when the password does not fit the
// entry, which is then copied unchanged; else the status of the step that failed.
int decrypt_entry(zip_entry& entry, const char* password);
