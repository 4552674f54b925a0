// The new-handler and the scoped context it reports.
#include "core/memory_context.h"

#include <new>

#include "core/diagnostics.h"
#include "core/status.h"

namespace {

const char* current_context = "allocating memory";

[[noreturn]] void out_of_memory()
{
    fatal_error(ZE_MEM, current_context);
}

}  // namespace

void install_memory_handler()
{
    std::set_new_handler(out_of_memory);
}

memory_context::memory_context(const char* context) : previous(current_context)
{
    current_context = context;
}

memory_context::~memory_context()
{
    current_context = previous;
}
