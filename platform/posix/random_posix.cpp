// The system's cryptographic random source: getrandom, else /dev/urandom.
#include <cerrno>
#include <cstddef>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include "platform/platform.h"

namespace {

// Fills a buffer completely with random bytes from the kernel or reports false, so a partial fill
// never counts as success. secure_random_bytes asks getrandom first; on an error other than an
// interruption it hands only the unfilled rest to read_urandom.
bool read_urandom(unsigned char* bytes, std::size_t count)
{
    const int descriptor = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(descriptor, bytes + done, count - done);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) {
                continue;
            }
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    ::close(descriptor);
    return done == count;
}

}  // namespace

bool secure_random_bytes(void* out, std::size_t count)
{
    auto* bytes = static_cast<unsigned char*>(out);
    std::size_t done = 0;
    while (done < count) {
        // A large request may come back short: if 300 of 400 bytes arrive, the next call asks for
        // 100 at offset 300.
        const ssize_t got = ::getrandom(bytes + done, count - done, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            // A kernel without the call: the device gives the same bytes.
            return read_urandom(bytes + done, count - done);
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}
