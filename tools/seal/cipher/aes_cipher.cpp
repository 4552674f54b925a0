// The AES rows of the cipher table: a fresh salt per entry, the keys derived from the
// password, the counter-mode stream over the data and the authentication code after them.
#include "tools/seal/cipher/aes_cipher.h"

#include <cstring>
#include <span>

#include "platform/platform.h"
#include "tools/seal/cipher/cipher.h"

namespace {

std::span<const unsigned char> password_bytes(const char* password)
{
    return {reinterpret_cast<const unsigned char*>(password), std::strlen(password)};
}

// Derives the keys for `salt`, and starts the stream and the code with them when the
// stored verifier (null for an encryption) is theirs. The derived keys are wiped once the
// library's handles hold their own copies, in secure memory too.
bool start_entry(cipher_state& state, const char* password, aes_strength strength, const unsigned char* salt,
                 const unsigned char* stored_verifier, unsigned char* verifier_out)
{
    const aes_keys keys = aes_derive_keys(password_bytes(password), {salt, aes_salt_size(strength)}, strength);
    if (!keys) {
        return false;
    }
    const auto verifier = aes_verifier(*keys);
    if (stored_verifier && !aes_verifier_matches(*keys, std::span<const unsigned char, aes_verifier_size>(
                                                             stored_verifier, aes_verifier_size))) {
        return false;
    }
    if (verifier_out) {
        std::memcpy(verifier_out, verifier.data(), verifier.size());
    }
    return aes_entry_start(state.aes, *keys);
}

template <aes_strength strength>
bool begin_encryption(cipher_state& state, const char* password, const cipher_entry&, unsigned char* header)
{
    const std::size_t salt_size = aes_salt_size(strength);
    return secure_random_bytes(header, salt_size) &&
           start_entry(state, password, strength, header, nullptr, header + salt_size);
}

template <aes_strength strength>
bool begin_decryption(cipher_state& state, const char* password, const cipher_entry&, const unsigned char* header)
{
    return start_entry(state, password, strength, header, header + aes_salt_size(strength), nullptr);
}

void encrypt(cipher_state& state, unsigned char* data, std::size_t count)
{
    aes_entry_encrypt(state.aes, data, count);
}

void decrypt(cipher_state& state, unsigned char* data, std::size_t count)
{
    aes_entry_decrypt(state.aes, data, count);
}

// A library failure gives a code of zeros, which no reader takes: the entry's bytes are
// never passed off as sound.
void end(cipher_state& state, unsigned char* trailer)
{
    std::array<unsigned char, aes_auth_code_size> code{};
    if (!aes_entry_finish(state.aes, code)) {
        code.fill(0);
    }
    std::memcpy(trailer, code.data(), code.size());
}

template <aes_strength strength>
constexpr entry_cipher aes_row()
{
    return entry_cipher{aes_salt_size(strength) + aes_verifier_size, aes_auth_code_size,
                        begin_encryption<strength>, begin_decryption<strength>, encrypt, decrypt, end};
}

}  // namespace

const entry_cipher aes128_cipher = aes_row<aes_strength::aes128>();
const entry_cipher aes192_cipher = aes_row<aes_strength::aes192>();
const entry_cipher aes256_cipher = aes_row<aes_strength::aes256>();

const entry_cipher& aes_cipher_of(aes_strength strength)
{
    switch (strength) {
    case aes_strength::aes128:
        return aes128_cipher;
    case aes_strength::aes192:
        return aes192_cipher;
    case aes_strength::aes256:
        break;
    }
    return aes256_cipher;
}
