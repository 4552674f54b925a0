// POSIX services for work on several threads: positioned reads and writes, the processors
// the process may use, and the interrupt signals held while threads start.
#include <cerrno>
#include <csignal>
#include <cstdio>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include "platform/platform.h"

namespace {

// The signals that come from outside; faults (SIGSEGV, SIGILL, SIGBUS) and SIGABRT belong
// to the thread that raised them and are never held.
sigset_t interrupt_signals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                             SIGXCPU}) {
        sigaddset(&set, number);
    }
    return set;
}

}  // namespace

std::int64_t file_read_at(std::FILE* stream, void* buffer, std::size_t count, std::uint64_t offset)
{
    auto* bytes = static_cast<char*>(buffer);
    const int descriptor = ::fileno(stream);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(descriptor, bytes + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

int file_write_at(std::FILE* stream, const void* data, std::size_t count, std::uint64_t offset)
{
    if (std::fflush(stream) != 0) {
        return -1;
    }
    const auto* bytes = static_cast<const char*>(data);
    const int descriptor = ::fileno(stream);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t put = ::pwrite(descriptor, bytes + done, count - done, static_cast<off_t>(offset + done));
        if (put <= 0) {
            if (put < 0 && errno == EINTR) {
                continue;
            }
            if (put == 0) {
                errno = EIO;
            }
            return -1;
        }
        done += static_cast<std::size_t>(put);
    }
    return 0;
}

unsigned usable_processor_count()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&set));
    }
    // More processors than the set can name: all that are online.
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

void interrupts_hold()
{
    const sigset_t set = interrupt_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void interrupts_release()
{
    const sigset_t set = interrupt_signals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}
