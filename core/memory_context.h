// Out of memory ends the run with ZE_MEM and the context of the scope that was allocating.
#pragma once

// Installs the new-handler that turns a failed allocation into fatal_error(ZE_MEM, context).
void install_memory_handler();

// The context the new-handler names; set only through memory_context.
extern const char* memory_context_current;

// While it lives, a failed allocation names `context` in the fatal line. Inline, because
// the record builders open one for every field they append.
struct memory_context {
    explicit memory_context(const char* context) : previous(memory_context_current)
    {
        memory_context_current = context;
    }
    ~memory_context() { memory_context_current = previous; }
    memory_context(const memory_context&) = delete;
    memory_context& operator=(const memory_context&) = delete;

    const char* previous;
};
