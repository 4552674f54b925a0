// Reading one key (a byte, or a UTF-16 unit) from the console input without echo, for the
// password prompt, and the buffers of the standard streams on a console.
#include <atomic>
#include <cstdio>

#include <io.h>
#include <windows.h>

#include "platform/platform.h"

namespace {

// The console and the mode to put back, where the interrupt path (on the control event's
// thread) can reach them while a key is awaited; no handle while the mode is unchanged.
std::atomic<HANDLE> changed_console{nullptr};
DWORD saved_mode = 0;

// The console held in key mode between console_keys_begin and console_keys_end.
HANDLE held_console = INVALID_HANDLE_VALUE;

// Opens the console input and sets processed input alone: no line editing and no echo,
// while Ctrl-C still arrives as a control event. INVALID_HANDLE_VALUE when the process
// has no console.
HANDLE enter_key_mode()
{
    const HANDLE console = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) {
        return console;
    }
    DWORD mode = 0;
    if (GetConsoleMode(console, &mode)) {
        saved_mode = mode;
        changed_console.store(console);
        SetConsoleMode(console, ENABLE_PROCESSED_INPUT);
    }
    return console;
}

void leave_key_mode(HANDLE console)
{
    if (changed_console.load() == console) {
        SetConsoleMode(console, saved_mode);
        changed_console.store(nullptr);
    }
    CloseHandle(console);
}

int read_one_byte(HANDLE console)
{
    unsigned char byte = 0;
    DWORD got = 0;
    return ReadFile(console, &byte, 1, &got, nullptr) && got == 1 ? byte : -1;
}

// The wide read takes the key as typed, not through the console's code page, which has no
// form for most characters.
int read_one_unit(HANDLE console)
{
    wchar_t unit = 0;
    DWORD got = 0;
    const int key = ReadConsoleW(console, &unit, 1, &got, nullptr) && got == 1 ? static_cast<int>(unit) : -1;
    unit = 0;
    return key;
}

// A line feed that follows the carriage return of Enter is passed over: the key is the
// one after it.
int read_key(HANDLE console, int (*read_one)(HANDLE))
{
    int key = read_one(console);
    if (key == '\n') {
        const int next = read_one(console);
        if (next >= 0) {
            key = next;
        }
    }
    return key;
}

int key_from_console(int (*read_one)(HANDLE))
{
    if (held_console != INVALID_HANDLE_VALUE) {
        return read_key(held_console, read_one);
    }
    const HANDLE console = enter_key_mode();
    if (console == INVALID_HANDLE_VALUE) {
        return -1;
    }
    const int key = read_key(console, read_one);
    leave_key_mode(console);
    return key;
}

}  // namespace

void console_keys_begin()
{
    if (held_console == INVALID_HANDLE_VALUE) {
        held_console = enter_key_mode();
    }
}

void console_keys_end()
{
    if (held_console != INVALID_HANDLE_VALUE) {
        leave_key_mode(held_console);
        held_console = INVALID_HANDLE_VALUE;
    }
}

int console_key()
{
    return key_from_console(read_one_byte);
}

int console_text_key()
{
    return key_from_console(read_one_unit);
}

bool console_text_keys_are_utf16()
{
    return true;
}

void signal_safe_restore_console()
{
    const HANDLE console = changed_console.load();
    if (console) {
        SetConsoleMode(console, saved_mode);
    }
}

void console_streams_buffer()
{
    for (std::FILE* stream : {stdout, stderr}) {
        if (_isatty(_fileno(stream))) {
            std::setvbuf(stream, nullptr, _IOFBF, 4096);
        }
    }
}
