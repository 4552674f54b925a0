// The pseudo-terminal session: openpty, a child that makes the terminal its controlling
// one, and non-blocking reads of everything it writes.
#include "tests/support/pty_session.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/target_platform.h"

namespace {

using steady = std::chrono::steady_clock;

int left_ms(steady::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void exec_child(int slave, int master, const std::vector<char*>& argv, const char* directory)
{
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (slave > 2) {
        close(slave);
    }
    close(master);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGPIPE, SIG_DFL);
    if (chdir(directory) != 0) {
        _exit(126);
    }
    execvp(argv[0], argv.data());
    _exit(127);
}

}  // namespace

pty_session::pty_session(const std::string& program, const std::vector<std::string>& args,
                         const std::string& directory)
    : program(program), directory(directory)
{
    // Wine's console takes the terminal's size, and breaks lines at its width: wide enough
    // that no line of a test is broken, tall enough that nothing scrolls.
    struct winsize size{};
    size.ws_row = 200;
    size.ws_col = 250;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    tcgetattr(slave, &initial);
    command = program_command(program);
    windows = command.size() > 1 || command[0] != program;
    command.insert(command.end(), args.begin(), args.end());
    start();
}

void pty_session::start()
{
    std::vector<char*> argv;
    for (std::string& word : command) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid = fork();
    if (pid < 0) {
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    if (pid == 0) {
        exec_child(slave, master, argv, directory.c_str());
    }
}

pty_session::~pty_session()
{
    if (!ended && pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    close(master);
    close(slave);
}

namespace {

// Appends what the terminal has for us; waits up to `timeout_ms` for the first byte.
void read_available(int master, std::string& output, int timeout_ms)
{
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, timeout_ms) <= 0) {
        return;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) {
            return;
        }
        output.append(buffer, static_cast<std::size_t>(got));
    }
}

// What Wine's console shows of `output`. It draws what each write brings between "hide
// cursor" and "show cursor" (a single blank as "erase to the end of the line" and "cursor
// right"), and a line end as CR CR LF. An escape sequence not yet complete at the end is left out.
std::string console_text(const std::string& output)
{
    std::string shown;
    for (std::size_t i = 0; i < output.size();) {
        const char c = output[i];
        if (c == '\r') {
            ++i;
        } else if (c != '\x1b') {
            shown += c;
            ++i;
        } else if (i + 1 < output.size() && output[i + 1] == '[') {
            std::size_t end = i + 2;
            while (end < output.size() && (output[end] < 0x40 || output[end] > 0x7E)) {
                ++end;
            }
            if (end == output.size()) {
                break;
            }
            if (output[end] == 'C') {
                const std::string count = output.substr(i + 2, end - i - 2);
                shown.append(count.empty() ? 1 : std::stoul(count), ' ');
            }
            i = end + 1;
        } else {
            i += 2;
        }
    }
    return shown;
}

}  // namespace

// Under Wine, now and then a program on a terminal gets no console: what it writes is never
// drawn and it cannot read a key, so it ends with a failure before the terminal has seen a
// byte. The programs always say why they fail, and Wine's console draws that within a
// moment of the end, so such a run is started once more, and said to be.
bool pty_session::start_again_without_console()
{
    siginfo_t info{};
    if (!windows || started_again || !output.empty() ||
        waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != pid ||
        info.si_code != CLD_EXITED || info.si_status == 0) {
        return false;
    }
    const auto drawn = steady::now() + std::chrono::seconds(2);
    while (output.empty() && steady::now() < drawn) {
        read_available(master, output, 100);
    }
    if (!output.empty()) {
        return false;
    }
    waitpid(pid, nullptr, 0);
    std::fprintf(stderr, "Wine gave %s no console (status %d, no output): started again\n", program.c_str(),
                 info.si_status);
    started_again = true;
    start();
    return true;
}

bool pty_session::wait_for(const std::string& wanted, int timeout_ms)
{
    const auto deadline = steady::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const std::string shown = windows ? text() : output;
        if (const auto at = shown.find(wanted, seen); at != std::string::npos) {
            seen = at + wanted.size();
            return true;
        }
        if (start_again_without_console()) {
            continue;
        }
        if (steady::now() >= deadline) {
            return false;
        }
        read_available(master, output, std::min(left_ms(deadline), 20));
    }
}

struct termios pty_session::mode() const
{
    struct termios current;
    std::memset(&current, 0, sizeof current);
    tcgetattr(slave, &current);
    return current;
}

bool pty_session::wait_for_key_mode(int timeout_ms)
{
    // Keys typed before the terminal is in key mode would reach the program changed: Enter
    // as a line feed, which the key reader passes over, and echoed. A Windows build's
    // terminal is put in key mode by Wine's console, which holds it so all along.
    const auto deadline = steady::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const struct termios now = mode();
        if ((now.c_iflag & ICRNL) == 0 && (now.c_lflag & (ECHO | ICANON)) == 0) {
            break;
        }
        if (steady::now() >= deadline) {
            return false;
        }
        read_available(master, output, 1);
    }
    if (windows) {
        // The program's own console mode, which Wine's console keeps to itself, cannot be
        // seen from here, and keys that come before the program sets it go through the
        // console's line editing (echo included). So the program gets a moment to set it.
        const auto settle = steady::now() + std::chrono::milliseconds(250);
        while (steady::now() < settle) {
            read_available(master, output, left_ms(settle));
        }
    }
    return true;
}

void pty_session::type(const std::string& keys)
{
    std::size_t done = 0;
    while (done < keys.size()) {
        const ssize_t written = write(master, keys.data() + done, keys.size() - done);
        if (written < 0 && errno != EINTR && errno != EAGAIN) {
            return;
        }
        if (written > 0) {
            done += static_cast<std::size_t>(written);
        }
    }
}

bool pty_session::answer(const std::string& prompt, const std::string& keys)
{
    if (!wait_for(prompt) || !wait_for_key_mode()) {
        return false;
    }
    type(keys);
    return true;
}

bool pty_session::answer_passwords(const std::vector<std::string>& answers)
{
    for (const std::string& keys : answers) {
        if (!answer("password: ", keys)) {
            return false;
        }
    }
    return true;
}

bool pty_session::finish(int timeout_ms)
{
    const auto deadline = steady::now() + std::chrono::milliseconds(timeout_ms);
    int wait_status = 0;
    while (!ended) {
        read_available(master, output, 5);
        const pid_t done = waitpid(pid, &wait_status, WNOHANG);
        if (done == pid) {
            ended = true;
        } else if (steady::now() >= deadline) {
            // A program that does not end can be looked at before it is killed; what the
            // look finds goes to its own output, so its status is of no use here.
            if (const char* hook = std::getenv("TOL_HANG_HOOK")) {
                [[maybe_unused]] const int looked = std::system((std::string(hook) + " " + std::to_string(pid)).c_str());
            }
            kill(pid, SIGKILL);
            waitpid(pid, &wait_status, 0);
            ended = true;
            read_available(master, output, 0);
            return false;
        }
    }
    read_available(master, output, 0);
    if (windows) {
        // Wine's console, a process of its own, draws the last output and puts the terminal
        // back a moment after the program has ended.
        const auto console_deadline = steady::now() + std::chrono::seconds(5);
        for (;;) {
            const struct termios now = mode();
            if ((now.c_lflag == initial.c_lflag && now.c_iflag == initial.c_iflag) ||
                steady::now() >= console_deadline) {
                break;
            }
            read_available(master, output, 5);
        }
        // It may still be drawing then: read until it has been quiet for a while.
        const auto quiet_deadline = steady::now() + std::chrono::seconds(2);
        for (std::size_t seen = output.size();;) {
            read_available(master, output, 100);
            if (output.size() == seen || steady::now() >= quiet_deadline) {
                break;
            }
            seen = output.size();
        }
    }
    if (WIFEXITED(wait_status)) {
        status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        signal = WTERMSIG(wait_status);
    }
    return true;
}

std::string pty_session::text() const
{
    if (windows) {
        return console_text(output);
    }
    std::string plain;
    plain.reserve(output.size());
    for (std::size_t i = 0; i < output.size(); ++i) {
        if (output[i] == '\r' && i + 1 < output.size() && output[i + 1] == '\n') {
            continue;
        }
        plain += output[i];
    }
    return plain;
}
