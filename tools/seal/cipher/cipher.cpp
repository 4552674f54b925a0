// The table of ciphers by encryption, and the wipe of a cipher's state.
#include "tools/seal/cipher/cipher.h"

#include "tools/seal/cipher/aes_cipher.h"

// A cipher this program gains takes its row here; an encryption without one is copied.
const entry_cipher* cipher_for(encryption_kind kind)
{
    switch (kind) {
    case encryption_kind::traditional:
        return &traditional_cipher;
    case encryption_kind::aes128:
        return &aes128_cipher;
    case encryption_kind::aes192:
        return &aes192_cipher;
    case encryption_kind::aes256:
        return &aes256_cipher;
    case encryption_kind::aes:
    case encryption_kind::other:
        break;
    }
    return nullptr;
}

namespace {

// Volatile stores, so that the compiler cannot drop them as writes nobody reads.
void wipe(void* memory, std::size_t count)
{
    volatile unsigned char* bytes = static_cast<volatile unsigned char*>(memory);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = 0;
    }
}

}  // namespace

void cipher_state_clear(cipher_state& state)
{
    wipe(&state.traditional, sizeof state.traditional);
    wipe(state.aes.stream.keystream, sizeof state.aes.stream.keystream);
}

void cipher_state_release(cipher_state& state)
{
    state.aes.mac.reset();
    state.aes.stream.cipher.reset();
    cipher_state_clear(state);
}
