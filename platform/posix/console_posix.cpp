// Reading one key from the controlling terminal with termios, for the password prompt, and
// the buffers of the standard streams on a terminal.
#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/platform.h"

namespace {

// The mode to put back and the terminal it belongs to, kept where the interrupt path can
// reach them while a key is awaited; -1 when the mode is not changed. A handler may only
// touch lock-free state: the descriptor is published only after the mode is saved.
struct termios saved_mode;
volatile std::sig_atomic_t changed_descriptor = -1;

// Echo and line editing off, so each key arrives as it is typed and nothing of a password
// shows; signals stay on for Ctrl-C. CR is no longer turned into LF, so that Enter arrives
// as a carriage return, as on other consoles.
struct termios key_mode(const struct termios& old)
{
    struct termios mode = old;
    mode.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL | ICANON));
    mode.c_lflag |= ISIG;
    mode.c_iflag &= static_cast<tcflag_t>(~ICRNL);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    return mode;
}

int read_one_byte(int descriptor)
{
    unsigned char byte = 0;
    ssize_t got;
    do {
        got = ::read(descriptor, &byte, 1);
    } while (got < 0 && errno == EINTR);
    return got == 1 ? byte : -1;
}

// A line feed that a read begins with is passed over and the key is the byte after it: a
// terminal that sends CR LF for Enter must not end the next line with the LF.
int read_key(int descriptor)
{
    int key = read_one_byte(descriptor);
    if (key == '\n') {
        const int next = read_one_byte(descriptor);
        if (next >= 0) {
            key = next;
        }
    }
    return key;
}

// The terminal held in key mode between console_keys_begin and console_keys_end; -1 when
// none is held.
int held_descriptor = -1;

// Opens the terminal and puts it in key mode. The saved mode is in place before the
// terminal changes, so an interrupt at any moment finds what to put back. -1 when there
// is no terminal.
int enter_key_mode()
{
    const int descriptor = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        return -1;
    }
    struct termios old;
    if (::tcgetattr(descriptor, &old) == 0) {
        saved_mode = old;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        changed_descriptor = descriptor;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        const struct termios mode = key_mode(old);
        ::tcsetattr(descriptor, TCSANOW, &mode);
    }
    return descriptor;
}

void leave_key_mode(int descriptor)
{
    if (changed_descriptor == descriptor) {
        // TCSANOW keeps keys typed ahead; they were received without echo.
        ::tcsetattr(descriptor, TCSANOW, &saved_mode);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        changed_descriptor = -1;
    }
    ::close(descriptor);
}

}  // namespace

void console_keys_begin()
{
    if (held_descriptor < 0) {
        held_descriptor = enter_key_mode();
    }
}

void console_keys_end()
{
    if (held_descriptor >= 0) {
        leave_key_mode(held_descriptor);
        held_descriptor = -1;
    }
}

int console_key()
{
    if (held_descriptor >= 0) {
        return read_key(held_descriptor);
    }
    const int descriptor = enter_key_mode();
    if (descriptor < 0) {
        return -1;
    }
    const int key = read_key(descriptor);
    leave_key_mode(descriptor);
    return key;
}

// A terminal gives the bytes as typed, in its own encoding (UTF-8 nearly everywhere).
int console_text_key()
{
    return console_key();
}

bool console_text_keys_are_utf16()
{
    return false;
}

void signal_safe_restore_console()
{
    const int descriptor = changed_descriptor;
    if (descriptor >= 0) {
        ::tcsetattr(descriptor, TCSANOW, &saved_mode);
    }
}

// The C library buffers a line on a terminal and writes standard error whole per call.
void console_streams_buffer() {}
