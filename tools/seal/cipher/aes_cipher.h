// AES (the AE-1/AE-2 entry format) as the entry pipeline uses it: one row per key size, and the
// entry facts the rows share with the planning of an entry.
#pragma once

#include "tools/seal/cipher/aes_entry.h"

struct entry_cipher;

// The rows of the three strengths: salt and verifier before the data, the 10-byte
// authentication code after them. Keys are derived in begin_encryption and
// begin_decryption, on whichever thread makes the entry's bytes.
extern const entry_cipher aes128_cipher;
extern const entry_cipher aes192_cipher;
extern const entry_cipher aes256_cipher;

const entry_cipher& aes_cipher_of(aes_strength strength);
