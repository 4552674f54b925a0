// Byte-wise reads from C runtime descriptors, and whether standard error is a console.
#include <cerrno>

#include <fcntl.h>
#include <io.h>

#include "platform/platform.h"

int descriptor_open_read(const char* path)
{
    return ::_open(path, _O_RDONLY | _O_BINARY);
}

int descriptor_read_byte(int descriptor)
{
    unsigned char byte = 0;
    const int got = ::_read(descriptor, &byte, 1);
    if (got < 0) {
        return -2;
    }
    return got == 1 ? byte : -1;
}

void descriptor_close(int descriptor)
{
    ::_close(descriptor);
}

bool descriptor_is_terminal(int descriptor)
{
    return ::_isatty(descriptor) != 0;
}
