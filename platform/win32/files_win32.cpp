// Win32 file services: status with the directory fallback, 64-bit seeks, exclusive
// creation, atomic replace, the read-only attribute through the handle, the lock, flushing
// and reserving room.
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/win32_errors.h"

namespace {

HANDLE stream_handle(std::FILE* stream)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

// The number of names, the volume and file number and the last write time, from an open
// handle.
bool describe_handle(HANDLE handle, file_status_record& record)
{
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle, &information)) {
        return false;
    }
    record.links = information.nNumberOfLinks;
    record.device = information.dwVolumeSerialNumber;
    record.number = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    record.modified = static_cast<std::int64_t>((static_cast<std::uint64_t>(information.ftLastWriteTime.dwHighDateTime) << 32) |
                                                information.ftLastWriteTime.dwLowDateTime);
    record.size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    return true;
}

// The handle's facts for a path; a link count of 1 when the file cannot be opened to ask,
// which is what the C library's status query reports on this system anyway.
void describe_path(const char* path, file_status_record& record)
{
    record.links = 1;
    // Backup semantics lets a directory be opened too; no access right is needed to read
    // the file's information.
    HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return;
    }
    describe_handle(handle, record);
    CloseHandle(handle);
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
        describe_path(path, record);
        record.mode = static_cast<std::uint32_t>(information.st_mode) & (0x4000 | 0x0100 | 0x0080);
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

std::FILE* create_new_file(const char* path, bool)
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

int file_stream_status(std::FILE* stream, file_status_record& record)
{
    record = file_status_record{};
    BY_HANDLE_FILE_INFORMATION information;
    const HANDLE handle = stream_handle(stream);
    if (!GetFileInformationByHandle(handle, &information)) {
        return fail_with_last_error(-1);
    }
    describe_handle(handle, record);
    record.mode = mode_from_attributes(information.dwFileAttributes);
    return 0;
}

int file_permissions_apply(std::FILE* stream, const file_status_record& source, bool)
{
    // Only the read-only state travels: a file has no owner that a program may hand on
    // here, and no permission bits. The file is new, so it has no other attribute to keep;
    // zero times leave its times as they are.
    if (std::fflush(stream) != 0) {
        return -1;
    }
    FILE_BASIC_INFO information = {};
    information.FileAttributes = (source.mode & 0x0080) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
    return SetFileInformationByHandle(stream_handle(stream), FileBasicInfo, &information, sizeof information)
               ? 0
               : fail_with_last_error(-1);
}

int file_open_locked(const char* path, std::FILE*& stream)
{
    stream = nullptr;
    HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return fail_with_last_error(-1);
    }
    // Byte locks on this system stop other programs' reads and writes of the bytes: the
    // lock is on one byte far beyond the end of any archive, which only lockers ask for.
    OVERLAPPED place = {};
    place.Offset = 0xFFFFFFFF;
    place.OffsetHigh = 0x7FFFFFFF;
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place)) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        errno = errno_from_win32(error);
        return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? 1 : -1;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        errno = EMFILE;
        return -1;
    }
    stream = _fdopen(descriptor, "r+b");
    if (stream == nullptr) {
        const int saved = errno;
        _close(descriptor);
        errno = saved;
        return -1;
    }
    return 0;
}

void file_lock_before_rename(std::FILE*& stream)
{
    if (stream) {
        std::fclose(stream);
        stream = nullptr;
    }
}

int file_sync(std::FILE* stream)
{
    if (std::fflush(stream) != 0) {
        return -1;
    }
    return FlushFileBuffers(stream_handle(stream)) ? 0 : fail_with_last_error(-1);
}

int file_reserve(std::FILE* stream, std::uint64_t length)
{
    const HANDLE handle = stream_handle(stream);
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle, &size)) {
        return fail_with_last_error(-1);
    }
    // An allocation below the file's size would cut it: only a file that grows needs room.
    if (length <= static_cast<std::uint64_t>(size.QuadPart)) {
        return 0;
    }
    FILE_ALLOCATION_INFO allocation = {};
    allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(length);
    if (SetFileInformationByHandle(handle, FileAllocationInfo, &allocation, sizeof allocation)) {
        return 0;
    }
    const DWORD error = GetLastError();
    errno = errno_from_win32(error);
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? -1 : 1;
}

int file_truncate(std::FILE* stream, std::uint64_t length)
{
    if (std::fflush(stream) != 0) {
        return -1;
    }
    FILE_END_OF_FILE_INFO end = {};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
    return SetFileInformationByHandle(stream_handle(stream), FileEndOfFileInfo, &end, sizeof end)
               ? 0
               : fail_with_last_error(-1);
}
