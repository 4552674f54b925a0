// The platform layer: everything the core and the programs need from the operating system.
// Only the files under platform/<system>/ include system headers that one system alone has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// ---- Character sets -------------------------------------------------------------------
// The local character set is the one names are held in; the OEM set is the MS-DOS one.

// Length in bytes of the local character that starts at `text` (at least 1; 1 at a NUL).
int local_char_length(const char* text);

// Converts one UTF-16 unit to the local character set, appending to `out`. Returns false
// (appending nothing) when the local set has no exact counterpart for it.
[[nodiscard]] bool wide_unit_to_local(std::uint32_t unit, std::string& out);

// OEM code page to local character set, byte string to byte string.
std::string oem_to_local(std::string_view oem);

// Local character set to OEM code page. A character the OEM set lacks becomes "_" and
// sets *lossy (when given).
std::string local_to_oem(std::string_view local, bool* lossy);

// Local character set to UTF-8.
std::string local_to_utf8(std::string_view local);

// The local character at text[at]: its length in bytes and its code point. Length 0 when
// the bytes there are not a character of the local set whose exact conversion back gives
// the same bytes (a byte that no one would decode alike, shown as a byte, not a character).
struct local_char {
    std::size_t length = 0;
    std::uint32_t code_point = 0;
};
local_char local_char_at(std::string_view text, std::size_t at);

// Appends the local bytes of one code point and returns true when the local set holds
// exactly that character; else appends nothing and returns false.
[[nodiscard]] bool code_point_to_local(std::uint32_t code_point, std::string& out);

// ---- Files ----------------------------------------------------------------------------

struct file_status_record {
    std::uint32_t mode = 0;   // 0x4000 directory, 0x0100 owner read, 0x0080 owner write
    std::uint32_t permissions = 0;  // all permission bits where the system has them
    std::uint64_t links = 0;
    std::uint64_t size = 0;
    std::uint32_t owner = 0;  // user and group where the system has them
    std::uint32_t group = 0;
    // Which file it is and when its contents last changed, to tell whether a name still
    // holds the file that was read: device (volume) and file number, modification time.
    std::uint64_t device = 0;
    std::uint64_t number = 0;
    std::int64_t modified = 0;
};

// 0 and the record filled, or -1 when the path cannot be queried. Follows links.
[[nodiscard]] int file_status(const char* path, file_status_record& record);

// The same for the file an open stream writes or reads.
[[nodiscard]] int file_stream_status(std::FILE* stream, file_status_record& record);

// 64-bit positioning of standard streams. Seek returns 0 or -1; tell returns -1 on failure.
[[nodiscard]] int file_seek(std::FILE* stream, std::int64_t offset, int origin);
std::int64_t file_tell(std::FILE* stream);

// Creates a new file for binary writing, readable and writable by the owner alone, or with
// `usual_permissions` as a file created by name would be (0666 less the umask). Fails
// (nullptr, errno EEXIST) when anything of that name exists, a symbolic link included.
std::FILE* create_new_file(const char* path, bool usual_permissions = false);

// Renames in one atomic step, replacing `to` (a link at `to` is replaced, not followed).
// 0; 1 when the two are on different devices; -1 for any other failure.
[[nodiscard]] int rename_replacing(const char* from, const char* to);

// Whether the user may write the file.
bool file_writable(const char* path);

// Gives the stream's file the permissions of `source` (a record of file_status): the
// permission bits rwx for owner, group and others; with `take_owner` also its owner and
// group where the program may; the setuid and setgid bits only when the file then has the
// owner and group of `source`. Windows has the read-only state alone. 0 or -1.
[[nodiscard]] int file_permissions_apply(std::FILE* stream, const file_status_record& source, bool take_owner);

// Opens the existing file at `path` for reading and writing, with an exclusive advisory
// lock that no other program taking it can hold at the same time; closing the stream
// releases it. 0 with the stream; 1 when another program holds the lock; -1 (errno) when
// the file cannot be opened or locked.
[[nodiscard]] int file_open_locked(const char* path, std::FILE*& stream);

// Called just before a locked file is replaced by a rename. POSIX holds the lock through
// the rename; Windows, which cannot rename over an open file, closes the stream here.
void file_lock_before_rename(std::FILE*& stream);

// Flushes the stream and makes its file's bytes durable on the disk. 0 or -1.
[[nodiscard]] int file_sync(std::FILE* stream);

// Reserves room on its file system for the stream's file to hold `length` bytes, without
// changing its size or bytes. 0; 1 when the file system cannot reserve room ahead; -1
// (errno) when there is not the room.
[[nodiscard]] int file_reserve(std::FILE* stream, std::uint64_t length);

// Flushes the stream and cuts its file to `length` bytes. 0 or -1.
[[nodiscard]] int file_truncate(std::FILE* stream, std::uint64_t length);

// ---- Several threads on one file --------------------------------------------------------
// The entry workers of tolseal read and write one file each from several threads at once
// (on Windows, ReadFile and WriteFile with an OVERLAPPED offset).

// Reads up to `count` bytes at `offset` of the stream's file, leaving the stream and its
// buffer alone. The number read, fewer only at the end of the file; -1 on a read error.
[[nodiscard]] std::int64_t file_read_at(std::FILE* stream, void* buffer, std::size_t count, std::uint64_t offset);

// Writes all `count` bytes at `offset` of the stream's file, after flushing what the
// stream holds, and leaves the stream's position alone. 0, or -1 on a write error.
[[nodiscard]] int file_write_at(std::FILE* stream, const void* data, std::size_t count, std::uint64_t offset);

// The number of processors this process may run on (its affinity, which a CPU limit or
// taskset narrows), at least 1.
unsigned usable_processor_count();

// From hold to release the interrupt signals wait on the calling thread. Threads started in
// between inherit that and never take them, so the interrupt handler runs on the thread
// that started them. The main thread also holds them around steps whose state the clean-up
// must see whole (a file made and noted for removal, a file renamed and noted). On Windows
// the console's events wait on their own thread until the release.
void interrupts_hold();
void interrupts_release();

// ---- Program information --------------------------------------------------------------

// The name of the system the programs are built for, as the version text gives it.
const char* system_name();

// ---- Interrupts -----------------------------------------------------------------------
// The handler runs asynchronously: it may only use the signal_safe_* calls below.

void install_interrupt_handler(void (*handler)(int));
int file_descriptor(std::FILE* stream);
void signal_safe_write(int descriptor, const char* text);
void signal_safe_close(int descriptor);
void signal_safe_erase(const char* path);
void signal_safe_truncate(int descriptor, std::uint64_t length);

// Which file a name or a descriptor holds, and its size and last write: whether a name still
// holds the file that the run wrote. The size and time tell files apart also where the file
// system makes its file numbers up (a FAT disk, on which a swapped disk's file may get the
// number of the one that was there).
struct file_identity {
    std::uint64_t device = 0;
    std::uint64_t number = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    bool operator==(const file_identity&) const = default;
};

// Signal-safe. 0 and the identity, or -1. By path: the name itself, never the file a
// symbolic link at it points to.
[[nodiscard]] int signal_safe_path_identity(const char* path, file_identity& identity);
[[nodiscard]] int signal_safe_descriptor_identity(int descriptor, file_identity& identity);
[[noreturn]] void signal_safe_exit(int status);

// Ends the run with `status` once its work is done: every stream is flushed and closed as
// exit() does. On Windows the process then ends by TerminateProcess, past the teardown of
// the system's libraries, which under Wine now and then fails and loses the status.
[[noreturn]] void end_process(int status);

// ---- Console and random bytes ---------------------------------------------------------

// Reads one key from the controlling terminal without echo and without line editing, with
// Ctrl-C still raising the interrupt; Enter arrives as a carriage return. The terminal's
// mode is put back before it returns. The byte (0 to 255), or -1 when there is no terminal
// or nothing can be read from it.
int console_key();

// One key as console_key reads it, as text: on the Windows console a UTF-16 code unit (0 to
// 0xFFFF; a character beyond U+FFFF comes as its two surrogates, one call each), whatever
// the console's code page; elsewhere the byte that console_key gives. -1 as there.
int console_text_key();

// Whether console_text_key gives UTF-16 code units rather than bytes.
bool console_text_keys_are_utf16();

// Holds the terminal in that mode from begin to end, so that no key typed between two
// console_key calls can be echoed while the mode is briefly back.
void console_keys_begin();
void console_keys_end();

// Gives standard output and standard error a buffer where they are a console that the C
// library writes without one, a byte at a time and each byte a call of its own (Windows),
// so that a line goes out in one write; elsewhere they stay as they are. The programs
// flush a line that must be seen at once, as a terminal's line buffer would.
void console_streams_buffer();

// Signal-safe: puts back the terminal mode that console_key changed, when an interrupt
// comes while it waits for a key. Does nothing at any other time.
void signal_safe_restore_console();

// For the rest of the run: no core file of the process, no debugger attached by another
// user, and the pages of `bytes` kept out of swap, each where the system allows it (the
// run goes on without what the system refuses).
void protect_secrets(void* bytes, std::size_t count);
// ---- Descriptors and the terminal ----------------------------------------------------
// Byte-wise reads straight from a descriptor, without a stream buffer that would keep a
// copy of what was read (a password) where nothing clears it.

// Opens `path` for reading. The descriptor, or -1 (errno set).
[[nodiscard]] int descriptor_open_read(const char* path);

// One byte read from the descriptor: 0 to 255, -1 at the end of input, -2 on an error
// (errno set).
[[nodiscard]] int descriptor_read_byte(int descriptor);

void descriptor_close(int descriptor);

// Whether the descriptor is a terminal (a console): where a progress line may be drawn, and
// where typed text is echoed.
bool descriptor_is_terminal(int descriptor);

// Fills `out` with `count` bytes from the system's cryptographic random source. False when
// the source gives none.
[[nodiscard]] bool secure_random_bytes(void* out, std::size_t count);
