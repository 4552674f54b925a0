// The table of ciphers by encryption, and the wipe of a cipher's state.
#include "tools/seal/cipher/cipher.h"

namespace {

struct cipher_row {
    encryption_kind kind;
    const entry_cipher* cipher;
};

// A cipher this program gains takes a row here; an encryption without one is copied.
const cipher_row cipher_table[] = {
    {encryption_kind::traditional, &traditional_cipher},
};

}  // namespace

const entry_cipher* cipher_for(encryption_kind kind)
{
    for (const cipher_row& row : cipher_table) {
        if (row.kind == kind) {
            return row.cipher;
        }
    }
    return nullptr;
}

// Volatile stores, so that the compiler cannot drop them as writes nobody reads.
void cipher_state_clear(cipher_state& state)
{
    volatile unsigned char* bytes = reinterpret_cast<volatile unsigned char*>(&state);
    for (std::size_t i = 0; i < sizeof state; ++i) {
        bytes[i] = 0;
    }
}
