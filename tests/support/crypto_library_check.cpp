// Checks the linked libgcrypt on known answers and prints them, for Linux's and Wine's to be compared.
// Prints the AES-256 encryption of one block, a PBKDF2-HMAC-SHA1 of 1000 iterations and
// the processor features the library uses; exits 1 when an answer is not the known one.
#include <gcrypt.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string hex(const unsigned char* bytes, std::size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// The AES-256 example of FIPS-197, appendix C.3: key 00 01 ... 1f.
std::string aes256_block()
{
    unsigned char key[32];
    for (unsigned i = 0; i < sizeof key; ++i) {
        key[i] = static_cast<unsigned char>(i);
    }
    unsigned char block[16];
    for (unsigned i = 0; i < sizeof block; ++i) {
        block[i] = static_cast<unsigned char>(i * 0x11);
    }
    gcry_cipher_hd_t cipher = nullptr;
    if (gcry_cipher_open(&cipher, GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_ECB, 0) != 0) {
        return "(no cipher)";
    }
    const bool done = gcry_cipher_setkey(cipher, key, sizeof key) == 0 &&
                      gcry_cipher_encrypt(cipher, block, sizeof block, nullptr, 0) == 0;
    gcry_cipher_close(cipher);
    return done ? hex(block, sizeof block) : "(encryption failed)";
}

std::string pbkdf2_sha1()
{
    unsigned char derived[20];
    if (gcry_kdf_derive("password", 8, GCRY_KDF_PBKDF2, GCRY_MD_SHA1, "salt", 4, 1000, sizeof derived, derived) != 0) {
        return "(derivation failed)";
    }
    return hex(derived, sizeof derived);
}

// The features of the list that the AES and SHA-1 code picks from.
std::string used_features()
{
    char* list = gcry_get_config(0, "hwflist");
    if (list == nullptr) {
        return "(none listed)";
    }
    std::string features;
    for (const char* wanted : {"intel-aesni", "intel-shaext", "intel-avx2", "intel-vaes-vpclmul"}) {
        const std::string field = std::string(":") + wanted + ":";
        if (std::strstr(list, field.c_str()) != nullptr) {
            features += features.empty() ? wanted : std::string(" ") + wanted;
        }
    }
    gcry_free(list);
    return features.empty() ? "(none)" : features;
}

}  // namespace

int main()
{
    const char* version = gcry_check_version("1.8.2");
    if (version == nullptr) {
        std::printf("libgcrypt older than 1.8.2\n");
        return 1;
    }
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    const std::string aes = aes256_block();
    const std::string derived = pbkdf2_sha1();
    std::printf("libgcrypt %s\n", version);
    std::printf("aes-256 ecb: %s\n", aes.c_str());
    std::printf("pbkdf2-hmac-sha1 1000: %s\n", derived.c_str());
    std::printf("processor features: %s\n", used_features().c_str());
    // The second answer is Python's hashlib.pbkdf2_hmac("sha1", b"password", b"salt", 1000).
    const bool right =
        aes == "8ea2b7ca516745bfeafc49904b496089" && derived == "6e88be8bad7eae9d9e10aa061224034fed48d03f";
    if (!right) {
        std::printf("an answer is not the known one\n");
    }
    return right ? 0 : 1;
}
