// tolcut's clean-up state, which its fatal_error and interrupt_handler act on.
#pragma once

#include <csignal>
#include <cstdio>
#include <string>

// Each output is made under a temporary name beside its own and takes its name only when
// complete. The counters say which outputs have taken their names (set together with the
// rename, and never reset), so that a failure at any later point removes every file the
// run has made and nothing else: a file that stood under an output's name before the run
// stays until a complete output replaces it.
// Kept out of the run-wide state: the interrupt handler reads it, and a handler may only
// touch lock-free state such as these sig_atomic_t counters.
struct cut_cleanup {
    volatile std::sig_atomic_t index_created = 0;
    volatile std::sig_atomic_t archives_created = 0;
};

extern cut_cleanup cleanup;

// The index file or output archive being made under its temporary name `temp`, which the
// clean-up closes and removes. Then: its stream closed, the file still there; and the file
// renamed to its name or removed.
void watch_output(std::FILE* stream, const std::string& temp);
void output_closed();
void forget_output();

// The temporary name of the output being made, "" when there is none.
const std::string& output_temp_name();
