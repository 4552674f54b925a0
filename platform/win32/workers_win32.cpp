// Win32 services for work on several threads: positioned reads and writes, and the
// processors the process may use.
#include <cerrno>
#include <cstdio>

#include <io.h>
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/positioned_gate.h"
#include "platform/win32/win32_errors.h"

namespace {

// A read or write with an offset moves the file pointer of a handle opened for ordinary
// (synchronous) use, and the stream goes on from that pointer. So each positioned call has
// a handle of its own on the same file, whose pointer nobody else uses. It holds the gate
// from before it looks up the stream's handle until it has closed its own.
struct own_handle {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool begun = false;
    own_handle(std::FILE* stream, DWORD access) : begun(positioned_call_begin())
    {
        const intptr_t shared = begun ? _get_osfhandle(_fileno(stream)) : -1;
        if (shared != -1) {
            handle = ReOpenFile(reinterpret_cast<HANDLE>(shared), access,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
        } else {
            SetLastError(ERROR_INVALID_HANDLE);
        }
    }
    ~own_handle()
    {
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
        if (begun) {
            positioned_call_end();
        }
    }
    own_handle(const own_handle&) = delete;
    own_handle& operator=(const own_handle&) = delete;
};

OVERLAPPED at_offset(std::uint64_t offset)
{
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return position;
}

// One call moves at most this much, so that a count always fits the call's DWORD.
constexpr std::size_t largest_call = 1u << 30;

DWORD call_size(std::size_t left)
{
    return static_cast<DWORD>(left < largest_call ? left : largest_call);
}

}  // namespace

std::int64_t file_read_at(std::FILE* stream, void* buffer, std::size_t count, std::uint64_t offset)
{
    const own_handle file(stream, GENERIC_READ);
    if (file.handle == INVALID_HANDLE_VALUE) {
        return fail_with_last_error<std::int64_t>(-1);
    }
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        OVERLAPPED position = at_offset(offset + done);
        DWORD got = 0;
        if (!ReadFile(file.handle, bytes + done, call_size(count - done), &got, &position)) {
            if (GetLastError() == ERROR_HANDLE_EOF) {
                break;
            }
            return fail_with_last_error<std::int64_t>(-1);
        }
        if (got == 0) {
            break;
        }
        done += got;
    }
    return static_cast<std::int64_t>(done);
}

int file_write_at(std::FILE* stream, const void* data, std::size_t count, std::uint64_t offset)
{
    if (std::fflush(stream) != 0) {
        return -1;
    }
    const own_handle file(stream, GENERIC_WRITE);
    if (file.handle == INVALID_HANDLE_VALUE) {
        return fail_with_last_error(-1);
    }
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < count) {
        OVERLAPPED position = at_offset(offset + done);
        DWORD put = 0;
        if (!WriteFile(file.handle, bytes + done, call_size(count - done), &put, &position)) {
            return fail_with_last_error(-1);
        }
        if (put == 0) {
            errno = EIO;
            return -1;
        }
        done += put;
    }
    return 0;
}

unsigned usable_processor_count()
{
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned count = 0;
        for (; process != 0; process &= process - 1) {
            ++count;
        }
        return count;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}
