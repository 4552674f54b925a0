// The scope that is allocating, which the fatal line names when memory runs out (the
// new-handler that start_program installs ends the run with ZE_MEM).
#pragma once

#include "core/run/run_state.h"

// While it lives, a failed allocation names `context` in the fatal line. Inline, because
// the record builders open one for every field they append.
struct memory_context {
    explicit memory_context(const char* context) : previous(run.memory_context)
    {
        run.memory_context = context;
    }
    ~memory_context() { run.memory_context = previous; }
    memory_context(const memory_context&) = delete;
    memory_context& operator=(const memory_context&) = delete;

    const char* previous;
};
