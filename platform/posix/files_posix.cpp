// POSIX file services: status and identity, exclusive creation, atomic replace, permissions
// and owner through the descriptor, the advisory lock, flushing and reserving room.
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace {

void fill(const struct stat& info, file_identity& identity)
{
    identity.device = static_cast<std::uint64_t>(info.st_dev);
    identity.number = static_cast<std::uint64_t>(info.st_ino);
    identity.size = static_cast<std::uint64_t>(info.st_size);
    identity.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

void fill(const struct stat& info, file_status_record& record)
{
    record = file_status_record{};
    if (S_ISDIR(info.st_mode)) {
        record.mode |= 0x4000;
    }
    if (info.st_mode & S_IRUSR) {
        record.mode |= 0x0100;
    }
    if (info.st_mode & S_IWUSR) {
        record.mode |= 0x0080;
    }
    record.permissions = static_cast<std::uint32_t>(info.st_mode & 07777);
    record.links = static_cast<std::uint64_t>(info.st_nlink);
    record.owner = static_cast<std::uint32_t>(info.st_uid);
    record.group = static_cast<std::uint32_t>(info.st_gid);
    file_identity identity;
    fill(info, identity);
    record.size = identity.size;
    record.device = identity.device;
    record.number = identity.number;
    record.modified = identity.modified;
}

// 0 and the record filled from what the status query `result` got, or -1 when it failed.
template <typename Record>
int filled(int result, const struct stat& info, Record& record)
{
    if (result != 0) {
        return -1;
    }
    fill(info, record);
    return 0;
}

}  // namespace

int file_status(const char* path, file_status_record& record)
{
    struct stat info;
    return filled(::stat(path, &info), info, record);
}

int file_stream_status(std::FILE* stream, file_status_record& record)
{
    struct stat info;
    return filled(::fstat(::fileno(stream), &info), info, record);
}

// lstat and fstat may be called from a signal handler.
int signal_safe_path_identity(const char* path, file_identity& identity)
{
    struct stat info;
    return path && *path ? filled(::lstat(path, &info), info, identity) : -1;
}

int signal_safe_descriptor_identity(int descriptor, file_identity& identity)
{
    struct stat info;
    return descriptor >= 0 ? filled(::fstat(descriptor, &info), info, identity) : -1;
}

std::FILE* create_new_file(const char* path, bool usual_permissions)
{
    const mode_t mode = usual_permissions ? 0666 : 0600;
    // The umask still narrows the mode: 0666 under 022 becomes 0644.
    const int descriptor = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (descriptor < 0) {
        return nullptr;
    }
    std::FILE* stream = ::fdopen(descriptor, "wb");
    if (stream == nullptr) {
        // The clean-up calls may overwrite errno. The name was created by the open above, so the
        // unlink is not aimed at an older file.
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
    // A rename cannot cross file systems: 1 tells the caller that the data would have to be copied
    // instead.
    return errno == EXDEV ? 1 : -1;
}

bool file_writable(const char* path)
{
    return ::access(path, W_OK) == 0;
}

int file_permissions_apply(std::FILE* stream, const file_status_record& source, bool take_owner)
{
    if (std::fflush(stream) != 0) {
        return -1;
    }
    const int descriptor = ::fileno(stream);
    if (take_owner) {
        // Root may give the file any owner; another user may still give it a group of his.
        // What fails here only means the file keeps the runner's owner or group.
        const auto owner = static_cast<uid_t>(source.owner);
        const auto group = static_cast<gid_t>(source.group);
        if (::fchown(descriptor, owner, group) != 0) {
            (void)::fchown(descriptor, static_cast<uid_t>(-1), group);
        }
    }
    // Asked after fchown, since the change of owner or group may have been refused wholly or in
    // part.
    struct stat now;
    if (::fstat(descriptor, &now) != 0) {
        return -1;
    }
    // A set-user or set-group program runs as its owner or group: under any other owner
    // those bits would hand the program to someone who never chose to grant them.
    mode_t mode = static_cast<mode_t>(source.permissions & 0777);
    if (now.st_uid == static_cast<uid_t>(source.owner) && now.st_gid == static_cast<gid_t>(source.group)) {
        mode |= static_cast<mode_t>(source.permissions & (S_ISUID | S_ISGID));
    }
    // The mode is set after the owner because fchown can clear the set-user and set-group bits.
    return ::fchmod(descriptor, mode) == 0 ? 0 : -1;
}

int file_open_locked(const char* path, std::FILE*& stream)
{
    stream = nullptr;
    const int descriptor = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        return -1;
    }
    // The lock belongs to this open file, not to the path, and goes when the file is closed;
    // LOCK_NB returns at once if another holder has it.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int saved = errno;
        ::close(descriptor);
        errno = saved;
        return saved == EWOULDBLOCK ? 1 : -1;
    }
    stream = ::fdopen(descriptor, "r+b");
    if (stream == nullptr) {
        const int saved = errno;
        ::close(descriptor);
        errno = saved;
        return -1;
    }
    return 0;
}

// Nothing to do: flock and rename both work while the file is open, so the stream stays open and
// locked.
void file_lock_before_rename(std::FILE*&)
{
}

int file_sync(std::FILE* stream)
{
    if (std::fflush(stream) != 0) {
        return -1;
    }
    return ::fsync(::fileno(stream)) == 0 ? 0 : -1;
}

int file_reserve(std::FILE* stream, std::uint64_t length)
{
#ifdef FALLOC_FL_KEEP_SIZE
    if (::fallocate(::fileno(stream), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length)) == 0) {
        return 0;
    }
    // 1 means that the file system or kernel cannot reserve room; a full disk gives -1.
    return errno == EOPNOTSUPP || errno == ENOSYS ? 1 : -1;
#else
    (void)stream;
    (void)length;
    return 1;
#endif
}

int file_truncate(std::FILE* stream, std::uint64_t length)
{
    // Bytes still buffered would otherwise be written after the cut and could lengthen the file
    // again.
    if (std::fflush(stream) != 0) {
        return -1;
    }
    return ::ftruncate(::fileno(stream), static_cast<off_t>(length)) == 0 ? 0 : -1;
}
