// The new-handler and the scoped context it reports.
#include "core/run/memory_context.h"

#include <new>

#include "core/run/diagnostics.h"
#include "core/run/status.h"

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
