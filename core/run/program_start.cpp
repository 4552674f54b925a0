// The opening of each program's main: registered, its help for a bare command, then started;
// and the texts of its -h, -v and -L.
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

void print_text_option(int option_id, const program_text_printers& texts)
{
    void (*print)() = option_id == 'h'   ? texts.help
                      : option_id == 'v' ? texts.version
                      : option_id == 'L' ? texts.licence
                                         : nullptr;
    if (print) {
        print();
        exit_after_text();
    }
}
