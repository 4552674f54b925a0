// Keeping the password out of core files, debuggers and swap.
#include <cstddef>
#include <cstdint>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "platform/platform.h"

void protect_secrets(void* bytes, std::size_t count)
{
#ifdef __linux__
    // Not dumpable: no core file, and only a privileged process may attach a debugger or
    // read the process's memory through /proc.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
    // Where the system's settings dump even such a process, a limit of 0 stops the file.
    const struct rlimit none = {0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    // Some systems lock only from a page boundary.
    const long page = ::sysconf(_SC_PAGESIZE);
    const auto start = reinterpret_cast<std::uintptr_t>(bytes);
    const std::uintptr_t first = page > 0 ? start & ~static_cast<std::uintptr_t>(page - 1) : start;
    ::mlock(reinterpret_cast<void*>(first), count + (start - first));
}
