// The opening of each program's main, and the texts of its -h, -v and -L.
#pragma once

#include <cstdio>

#include "core/run/diagnostics.h"

// Registers `program` before anything may fail; with no arguments (`argc` below 2) prints
// the help and ends the run with ZE_OK; else starts the program with `messages` as its
// message stream (start_program).
void open_program(const program_ending& program, int argc, void (*print_help)(), std::FILE* messages);

// The texts a program prints for its -h, -v and -L.
struct program_text_printers {
    void (*help)();
    void (*version)();
    void (*licence)();
};

// For the option ids 'h', 'v' and 'L': prints that text and ends the run with ZE_OK
// (exit_after_text). Any other id returns at once.
void print_text_option(int option_id, const program_text_printers& texts);
