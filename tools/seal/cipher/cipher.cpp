// The table of ciphers by encryption, and the wipe of a cipher's state.
#include "tools/seal/cipher/cipher.h"

// A cipher this program gains takes its row here; an encryption without one is copied.
const entry_cipher* cipher_for(encryption_kind kind)
{
    switch (kind) {
    case encryption_kind::traditional:
        return &traditional_cipher;
    case encryption_kind::aes:
    case encryption_kind::other:
        break;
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
