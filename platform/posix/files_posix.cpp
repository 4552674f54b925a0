// POSIX file services: exclusive creation, atomic replace, permission bits.
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

std::FILE* create_new_file(const char* path)
{
    const int descriptor = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return nullptr;
    }
    std::FILE* stream = ::fdopen(descriptor, "wb");
    if (stream == nullptr) {
        const int saved = errno;
        ::close(descriptor);
        ::unlink(path);
        errno = saved;
    }
    return stream;
}

int rename_replacing(const char* from, const char* to)
{
    if (std::rename(from, to) == 0) {
        return 0;
    }
    return errno == EXDEV ? 1 : -1;
}

bool file_writable(const char* path)
{
    return ::access(path, W_OK) == 0;
}

int file_mode_apply(const char* path, std::uint32_t mode)
{
    return ::chmod(path, static_cast<mode_t>(mode & 07777)) == 0 ? 0 : -1;
}
