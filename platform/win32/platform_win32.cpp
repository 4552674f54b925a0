// The system name of the version texts, and the system's cryptographic random source.
#include <cstdio>

#include <windows.h>
#include <bcrypt.h>

#include "platform/platform.h"

const char* system_name()
{
    return "Windows";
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
