// Reading a password from the console, one key at a time and without echo.
#pragma once

#include <cstddef>

// Shows `prompt` on standard error and reads one line into `buffer` (of `size` bytes, at
// most size - 1 bytes), without its line end. With `as_utf8` (a password for AES) a console
// that gives typed text as UTF-16 (Windows) is read so and the line stored in UTF-8;
// otherwise, and on every other console, the bytes are stored as typed. A line that is too
// long (counted in stored bytes) is refused and asked for again. False when no console
// input can be read; a line holding a NUL byte or a lone UTF-16 surrogate ends the run with
// ZE_PARMS.
bool read_password(const char* prompt, char* buffer, std::size_t size, bool as_utf8 = false);
