// The build line of the version texts, and the system's cryptographic random source.
#include <cstdio>

#include <windows.h>
#include <bcrypt.h>

#include "platform/platform.h"

// Tells the user which compiler, pointer width and build date the program has, all settled at
// compile time, and fills buffers with random bytes from the system's preferred generator.
void build_description()
{
    char compiler[64];
#if defined(__clang__)
    std::snprintf(compiler, sizeof compiler, "clang %d.%d", __clang_major__, __clang_minor__);
#elif defined(__GNUC__)
    std::snprintf(compiler, sizeof compiler, "gcc %d.%d", __GNUC__, __GNUC_MINOR__);
#elif defined(_MSC_VER)
    std::snprintf(compiler, sizeof compiler, "msvc %d.%d", _MSC_VER / 100, _MSC_VER % 100);
#else
    std::snprintf(compiler, sizeof compiler, "a C++ compiler");
#endif
    std::printf("Compiled with %s%s for %s%s%s.\n\n", compiler, "", "\nWindows",
                sizeof(void*) == 8 ? " (64-bit)" : " (32-bit)", " on " __DATE__);
}

bool secure_random_bytes(void* out, std::size_t count)
{
    auto* bytes = static_cast<unsigned char*>(out);
    while (count > 0) {
        // The call takes a 32-bit count, so larger requests go in parts: 0x18000000 bytes need two
        // rounds, of 0x10000000 and 0x8000000. If a later round fails, the earlier bytes are
        // already written.
        const ULONG part = count > 0x10000000 ? 0x10000000 : static_cast<ULONG>(count);
        if (BCryptGenRandom(nullptr, bytes, part, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
            return false;
        }
        bytes += part;
        count -= part;
    }
    return true;
}
