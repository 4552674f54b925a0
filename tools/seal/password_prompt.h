// Reading a password from the console, one key at a time and without echo.
#pragma once

#include <cstddef>

// Shows `prompt` on standard error and reads one line into `buffer` (of `size` bytes, at
// most size - 1 characters), without its line end. A line that is too long is refused and
// asked for again. False when no console input can be read; a line holding a NUL byte
// ends the run with ZE_PARMS.
bool read_password(const char* prompt, char* buffer, std::size_t size);
