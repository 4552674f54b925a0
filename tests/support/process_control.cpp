// A child that the test can watch and signal while it runs: fork and exec, then drain and reap.
#include "tests/support/process_control.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/target_platform.h"

namespace {

using steady = std::chrono::steady_clock;

// Reads errno, so it has to be called straight after the call that failed, before another one can
// change the value.
[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// A passed deadline gives 0 and not a negative number, which poll would take as waiting without
// limit.
int remaining_ms(steady::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// The -1 left behind makes a second call harmless and tells finish_program's loop that this stream
// is done.
void close_fd(int& fd)
{
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

}  // namespace

started_program launch_program(const std::string& program, const std::vector<std::string>& args,
                               const std::string& directory, const std::string& input_path)
{
    std::vector<std::string> words = program_command(program);
    // Any command other than the bare program path, such as one with a launcher word in front,
    // marks a Windows build.
    const bool windows = words.size() > 1 || words[0] != program;
    words.insert(words.end(), args.begin(), args.end());
    // These pointers lead into the strings of `words`, which must not be changed or moved until
    // the child has called exec.
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    // Opened before the child changes directory, so a relative input path counts from the test's
    // own directory.
    const int input = open(input_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0) {
        fail("open " + input_path);
    }
    int out[2];
    int err[2];
    // Close-on-exec keeps the original descriptors out of the new program; the copies that dup2
    // makes on 0, 1 and 2 lack the flag and stay open.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        fail("pipe");
    }
    const pid_t pid = fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        // Only async-signal-safe calls here; everything was prepared before the fork.
        setsid();
        // An ignored signal stays ignored across exec, so the default is put back here.
        std::signal(SIGPIPE, SIG_DFL);
        dup2(input, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (chdir(directory.c_str()) == 0) {
            execvp(argv[0], argv.data());
        }
        // Reached when chdir or exec fails. _exit leaves out the exit handlers and stdio buffers
        // copied from the test process.
        _exit(127);
    }
    close(input);
    // While the parent held a write end, reading the pipe would never come to end of file.
    close(out[1]);
    close(err[1]);
    return {pid, out[0], err[0], windows};
}

run_result finish_program(started_program& child, int timeout_seconds)
{
    run_result result;
    const auto deadline = steady::now() + std::chrono::seconds(timeout_seconds);
    char buffer[65536];
    // Both pipes are drained together, since a child blocked on one full pipe would never close
    // the other. The loop ends when both are closed, not when the child exits.
    while (child.out_fd >= 0 || child.err_fd >= 0) {
        pollfd fds[2];
        nfds_t count = 0;
        for (const int fd : {child.out_fd, child.err_fd}) {
            if (fd >= 0) {
                fds[count++] = {fd, POLLIN, 0};
            }
        }
        const int ready = poll(fds, count, remaining_ms(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // Zero means that the deadline has passed; a poll error other than an interruption is
        // treated as a timeout too.
        if (ready <= 0) {
            result.timed_out = true;
            break;
        }
        for (nfds_t i = 0; i < count; ++i) {
            // A hang-up also sets revents, and the read that follows then returns the remaining
            // bytes or 0 for the end.
            if (fds[i].revents == 0) {
                continue;
            }
            const bool is_out = fds[i].fd == child.out_fd;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (is_out ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close_fd(is_out ? child.out_fd : child.err_fd);
            }
        }
    }
    close_fd(child.out_fd);
    close_fd(child.err_fd);
    if (result.timed_out) {
        // launch_program gave the child its own session, so the negative pid reaches its whole
        // process group. The second kill covers a child that has not yet got as far as setsid.
        kill(-child.pid, SIGKILL);
        kill(child.pid, SIGKILL);
    }
    int wait_status = 0;
    while (waitpid(child.pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(wait_status)) {
        result.status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        result.signal = WTERMSIG(wait_status);
    }
    child.pid = -1;
    if (child.windows) {
        result.out = plain_line_ends(result.out);
        result.err = plain_line_ends(result.err);
    }
    return result;
}

bool has_ended(pid_t pid)
{
    // WNOWAIT leaves the status for finish_program to collect. With WNOHANG a running child leaves
    // si_pid at 0; a failing call, as for a child already reaped, counts as ended.
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
}

bool wait_until(const std::function<bool()>& ready, int timeout_ms)
{
    const auto deadline = steady::now() + std::chrono::milliseconds(timeout_ms);
    // The condition is tested before the deadline, so it is called at least once, even with a
    // timeout of 0.
    while (!ready()) {
        if (steady::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
