// Byte-wise reads from descriptors, and whether standard error is a terminal.
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "platform/platform.h"

// Reads plain descriptors a byte at a time, retrying interrupted reads, so that a caller can tell
// the end of the input, -1, from a failed read, -2.
int descriptor_open_read(const char* path)
{
    return ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
}

int descriptor_read_byte(int descriptor)
{
    unsigned char byte = 0;
    ssize_t got;
    do {
        got = ::read(descriptor, &byte, 1);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        return -2;
    }
    return got == 1 ? byte : -1;
}

void descriptor_close(int descriptor)
{
    ::close(descriptor);
}

bool descriptor_is_terminal(int descriptor)
{
    return ::isatty(descriptor) == 1;
}
