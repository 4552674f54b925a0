// Reading the password from a file or an open descriptor, for scripts that have no terminal.
#pragma once

#include <cstddef>
#include <string>

// Where a password comes from instead of the terminal: a file ("-" for standard input) or a
// descriptor number, both as given on the command line.
struct password_source {
    enum class kind { terminal, file, descriptor } from = kind::terminal;
    std::string argument;
};

// Reads the first line of the source into `buffer` (of `size` bytes), without its line end
// (LF or CR LF). A source that cannot be read, holds no line, or whose line is empty, too
// long or holds a NUL byte ends the run with ZE_PARMS; the buffer is cleared first.
void read_password_source(const password_source& source, char* buffer, std::size_t size);
