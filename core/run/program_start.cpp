// The opening of each program's main: registered, its help for a bare command, then started.
#include "core/run/program_start.h"

void open_program(const program_ending& program, int argc, void (*print_help)(), std::FILE* messages)
{
    register_program(program);
    if (argc < 2) {
        print_help();
        exit_after_text();
    }
    start_program(messages);
}
