// tolcut's clean-up state, which its fatal_error and interrupt_handler act on.
#pragma once

#include <csignal>
#include <cstdio>

// Both counters are set before the file is created and never reset, so that a failure at
// any later point removes every file the run has made, the one being written included.
struct cut_cleanup {
    volatile std::sig_atomic_t index_created = 0;
    volatile std::sig_atomic_t archives_created = 0;
};

extern cut_cleanup cleanup;

// The index file or output archive being written, which the clean-up closes before it
// deletes the files.
void watch_output(std::FILE* stream);
void forget_output();
