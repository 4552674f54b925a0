// Interrupts on the Windows console: console control events, C signals, and the calls the
// clean-up may make from either.
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstring>

#include <io.h>
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/positioned_gate.h"

namespace {

void (*interrupt_routine)(int) = nullptr;

// The program's main thread, which the control handler stops before it cleans up, so that
// the work does not go on (and end the run some other way) while the run is being ended.
// Other threads only report to it.
HANDLE main_thread = nullptr;

// Held by the main thread around steps that must be done whole before the clean-up may
// look at their state (a file made and noted, a file renamed and noted).
SRWLOCK held_steps = SRWLOCK_INIT;

void stop_main_thread()
{
    if (main_thread) {
        SuspendThread(main_thread);
        // The suspension takes effect a moment later; a query of the thread's registers
        // waits until it has.
        CONTEXT context{};
        context.ContextFlags = CONTEXT_CONTROL;
        GetThreadContext(main_thread, &context);
    }
}

// Ctrl-C and Ctrl-Break, and the console window being closed, arrive here on a thread the
// system starts for the event. The routine ends the process, so the event is never passed
// on to the next handler.
BOOL WINAPI console_control(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        // Taken for good: the main thread is stopped outside the steps it holds events
        // off for, and a second event waits here until the process ends.
        AcquireSRWLockExclusive(&held_steps);
        stop_main_thread();
        interrupt_routine(event == CTRL_C_EVENT ? SIGINT : SIGBREAK);
        return TRUE;
    default:
        return FALSE;
    }
}

// Handle values are multiples of 4 from 4 up, the lowest free one first; a program of
// this size stays far below this.
constexpr std::uintptr_t handle_value_limit = 1 << 14;

// Which file a handle is open on (its volume and its number there), its size and its last
// write.
bool identity_of_handle(HANDLE handle, file_identity& identity)
{
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle, &information)) {
        return false;
    }
    identity.device = information.dwVolumeSerialNumber;
    identity.number = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    identity.size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    identity.modified = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(information.ftLastWriteTime.dwHighDateTime) << 32) |
        information.ftLastWriteTime.dwLowDateTime);
    return true;
}

// Opening for the attributes alone is never refused for the sharing of other handles; a
// link at the name is opened itself, and a directory too.
bool identity_of_path(const char* path, file_identity& identity)
{
    const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const HANDLE handle = CreateFileA(path, FILE_READ_ATTRIBUTES, sharing, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool known = identity_of_handle(handle, identity);
    CloseHandle(handle);
    return known;
}

bool same_file(const file_identity& a, const file_identity& b)
{
    return a.device == b.device && a.number == b.number;
}

HANDLE handle_of(int descriptor)
{
    const intptr_t handle = _get_osfhandle(descriptor);
    return handle == -1 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(handle);
}

}  // namespace

// Ctrl-C and Ctrl-Break come on a thread the system starts for them, never on a worker:
// that thread waits until the steps are done.
void interrupts_hold()
{
    AcquireSRWLockExclusive(&held_steps);
}

void interrupts_release()
{
    ReleaseSRWLockExclusive(&held_steps);
}

void install_interrupt_handler(void (*handler)(int))
{
    interrupt_routine = handler;
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &main_thread,
                    THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, 0);
    for (const int number : {SIGINT, SIGTERM, SIGABRT, SIGILL, SIGSEGV}) {
        std::signal(number, handler);
    }
    // Registered after the C library's own console handler (which signal() may have set
    // up for SIGINT), so this one is asked first.
    SetConsoleCtrlHandler(console_control, TRUE);
}

int file_descriptor(std::FILE* stream)
{
    return stream ? _fileno(stream) : -1;
}

void signal_safe_write(int descriptor, const char* text)
{
    const HANDLE handle = handle_of(descriptor);
    if (handle == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD left = static_cast<DWORD>(std::strlen(text));
    while (left > 0) {
        DWORD written = 0;
        if (!WriteFile(handle, text, left, &written, nullptr) || written == 0) {
            return;
        }
        text += written;
        left -= written;
    }
}

// Other threads may be in a positioned read or write, which looks up the stream's handle:
// the gate lets them finish and starts no more before a handle is closed. Should one not
// finish, the handle stays open, and a file deleted while open goes when the process ends.
void signal_safe_close(int descriptor)
{
    if (descriptor < 0) {
        return;
    }
    const HANDLE handle = handle_of(descriptor);
    if (handle != INVALID_HANDLE_VALUE && positioned_calls_stop()) {
        CloseHandle(handle);
    }
}

void signal_safe_truncate(int descriptor, std::uint64_t length)
{
    if (descriptor < 0) {
        return;
    }
    const HANDLE handle = handle_of(descriptor);
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(length);
    if (handle != INVALID_HANDLE_VALUE && SetFilePointerEx(handle, position, nullptr, FILE_BEGIN)) {
        SetEndOfFile(handle);
    }
}

// Windows refuses to delete a file that is open without delete sharing, as the files are
// that the C library opens (the main thread may have been stopped before the program
// noted such a file). The run is ending, so the handles of the process on that file are
// closed, and the erase is tried once more.
void signal_safe_erase(const char* path)
{
    if (!path || !*path || DeleteFileA(path)) {
        return;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) {
        return;
    }
    file_identity doomed;
    if (!identity_of_path(path, doomed) || !positioned_calls_stop()) {
        return;
    }
    for (std::uintptr_t value = 4; value < handle_value_limit; value += 4) {
        const HANDLE handle = reinterpret_cast<HANDLE>(value);
        file_identity identity;
        if (GetFileType(handle) == FILE_TYPE_DISK && identity_of_handle(handle, identity) &&
            same_file(identity, doomed)) {
            CloseHandle(handle);
        }
    }
    DeleteFileA(path);
}

int signal_safe_path_identity(const char* path, file_identity& identity)
{
    return path && *path && identity_of_path(path, identity) ? 0 : -1;
}

int signal_safe_descriptor_identity(int descriptor, file_identity& identity)
{
    const HANDLE handle = descriptor < 0 ? INVALID_HANDLE_VALUE : handle_of(descriptor);
    return handle != INVALID_HANDLE_VALUE && identity_of_handle(handle, identity) ? 0 : -1;
}

// Ends the process at once, from any thread: no exit routines, no flushing of streams
// whose locks a stopped thread may hold.
void signal_safe_exit(int status)
{
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    ExitProcess(static_cast<UINT>(status));
}

// ExitProcess ends in the exit() of Wine's own Unix process, whose loader now and then fails
// an assertion in that teardown under load (status 127: the program's own status is lost).
// Terminating the process ends it as the system ends a process, past that teardown. What
// the run wrote is flushed first; the system closes the handles (and so lets go of file
// locks); the objects of static duration only hold memory.
void end_process(int status)
{
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    ExitProcess(static_cast<UINT>(status));
}
