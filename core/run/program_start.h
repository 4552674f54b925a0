// The opening of each program's main.
#pragma once

#include <cstdio>

#include "core/run/diagnostics.h"

// Registers `program` before anything may fail; with no arguments (`argc` below 2) prints
// the help and ends the run with ZE_OK; else starts the program with `messages` as its
// message stream (start_program).
void open_program(const program_ending& program, int argc, void (*print_help)(), std::FILE* messages);
