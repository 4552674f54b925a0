// Out of memory ends the run with status 4 and the context of the scope that was allocating.
#pragma once

// Installs the new-handler that turns a failed allocation into fatal_error(4, context).
void install_memory_handler();

// While it lives, a failed allocation names `context` in the fatal line.
struct memory_context {
    explicit memory_context(const char* context);
    ~memory_context();
    memory_context(const memory_context&) = delete;
    memory_context& operator=(const memory_context&) = delete;

    const char* previous;
};
