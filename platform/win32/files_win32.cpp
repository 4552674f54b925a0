// Win32 file services: status with the directory fallback, 64-bit seeks, exclusive
// creation, atomic replace and the read-only attribute.
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/win32_errors.h"

namespace {

// The number of names the file has. 1 when the file cannot be opened to ask, which is
// what the C library's status query reports on this system anyway.
std::uint64_t link_count(const char* path)
{
    // Backup semantics lets a directory be opened too; no access right is needed to read
    // the file's information.
    HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return 1;
    }
    BY_HANDLE_FILE_INFORMATION information;
    const bool known = GetFileInformationByHandle(handle, &information) != 0;
    CloseHandle(handle);
    return known ? information.nNumberOfLinks : 1;
}

std::uint32_t mode_from_attributes(DWORD attributes)
{
    std::uint32_t mode = 0x0100;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        mode |= 0x4000;
    }
    if (!(attributes & FILE_ATTRIBUTE_READONLY)) {
        mode |= 0x0080;
    }
    return mode;
}

}  // namespace

int file_status(const char* path, file_status_record& record)
{
    record = file_status_record{};
    struct _stat64 information;
    if (_stat64(path, &information) == 0) {
        record.mode = static_cast<std::uint32_t>(information.st_mode) & (0x4000 | 0x0100 | 0x0080);
        record.links = link_count(path);
        record.size = static_cast<std::uint64_t>(information.st_size);
        return 0;
    }
    // The C library rejects some directories (a drive's root among them) that the
    // attribute query still describes; such a directory has no link count.
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return -1;
    }
    record.mode = mode_from_attributes(attributes);
    return 0;
}

int file_seek(std::FILE* stream, std::int64_t offset, int origin)
{
    if (origin == SEEK_SET && offset < 0) {
        errno = EINVAL;
        return -1;
    }
    return _fseeki64(stream, offset, origin) == 0 ? 0 : -1;
}

std::int64_t file_tell(std::FILE* stream)
{
    return _ftelli64(stream);
}

std::FILE* create_new_file(const char* path)
{
    // CREATE_NEW fails on any existing name; with the reparse point flag a symbolic link
    // is not followed to create its target. The sharing lets the positioned writes open
    // the file again, and the interrupt path delete it while it is still open.
    HANDLE handle = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return fail_with_last_error<std::FILE*>(nullptr);
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        DeleteFileA(path);
        errno = EMFILE;
        return nullptr;
    }
    std::FILE* stream = _fdopen(descriptor, "wb");
    if (stream == nullptr) {
        const int saved = errno;
        _close(descriptor);
        DeleteFileA(path);
        errno = saved;
    }
    return stream;
}

int rename_replacing(const char* from, const char* to)
{
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) {
        return 0;
    }
    const DWORD error = GetLastError();
    errno = errno_from_win32(error);
    return error == ERROR_NOT_SAME_DEVICE ? 1 : -1;
}

bool file_writable(const char* path)
{
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_READONLY);
}

int file_mode_apply(const char* path, std::uint32_t mode)
{
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return fail_with_last_error(-1);
    }
    // Only the read-only state travels; FILE_ATTRIBUTE_NORMAL stands for "none" and may
    // not be combined with another attribute.
    attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL);
    if (mode & 0x0080) {
        attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    } else {
        attributes |= FILE_ATTRIBUTE_READONLY;
    }
    if (attributes == 0) {
        attributes = FILE_ATTRIBUTE_NORMAL;
    }
    return SetFileAttributesA(path, attributes) ? 0 : fail_with_last_error(-1);
}
