// The new-handler and the scoped context it reports.
#include "core/memory_context.h"

#include <new>

#include "core/diagnostics.h"
#include "core/status.h"

namespace {

[[noreturn]] void out_of_memory()
{
    fatal_error(ZE_MEM, run.memory_context);
}

}  // namespace

void install_memory_handler()
{
    std::set_new_handler(out_of_memory);
}
