// Out of memory ends the run with ZE_MEM and the context of the scope that was allocating.
#pragma once

#include "core/run/run_state.h"

// Installs the new-handler that turns a failed allocation into fatal_error(ZE_MEM, context).
void install_memory_handler();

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
