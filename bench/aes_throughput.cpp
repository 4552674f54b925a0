// Crypto per worker: AES-256 in counter mode and HMAC-SHA1 in one pass over 64 KiB blocks, in GiB/s.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/seal/cipher/aes_entry.h"

namespace {

constexpr std::size_t block_size = 64 * 1024;
constexpr std::size_t total_size = std::size_t{4} << 30;

// Runs `pass` (encrypt or decrypt) over `total_size` bytes in blocks of `block_size`, as one
// entry of that size: the seconds it took.
template <typename Pass>
double seconds_of(aes_entry_cipher& cipher, std::vector<unsigned char>& block, Pass pass)
{
    const auto started = std::chrono::steady_clock::now();
    for (std::size_t done = 0; done < total_size; done += block.size()) {
        pass(cipher, block.data(), block.size());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// One entry's cipher, its keys derived as tolseal derives them.
bool start(aes_entry_cipher& cipher)
{
    static const unsigned char password[] = "bench-password";
    static const unsigned char salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const aes_keys keys = aes_derive_keys({password, sizeof password - 1}, salt, aes_strength::aes256);
    return keys && aes_entry_start(cipher, *keys);
}

}  // namespace

int main()
{
    if (!aes_library_ready()) {
        std::fprintf(stderr, "aes_throughput: libgcrypt is not ready\n");
        return EXIT_FAILURE;
    }
    std::vector<unsigned char> block(block_size, 0x5a);
    const double gib = static_cast<double>(total_size) / (1 << 30);
    for (const bool encrypting : {true, false}) {
        aes_entry_cipher cipher;
        if (!start(cipher)) {
            std::fprintf(stderr, "aes_throughput: the cipher did not start\n");
            return EXIT_FAILURE;
        }
        const double seconds = encrypting ? seconds_of(cipher, block, aes_entry_encrypt)
                                          : seconds_of(cipher, block, aes_entry_decrypt);
        std::array<unsigned char, aes_auth_code_size> code{};
        if (!aes_entry_finish(cipher, code)) {
            std::fprintf(stderr, "aes_throughput: a library call failed\n");
            return EXIT_FAILURE;
        }
        std::printf("AES-256-CTR + HMAC-SHA1, %s, 64 KiB blocks: %.3f GiB/s (%.2f GiB in %.3f s)\n",
                    encrypting ? "encrypt" : "decrypt", gib / seconds, gib, seconds);
    }
    return EXIT_SUCCESS;
}
