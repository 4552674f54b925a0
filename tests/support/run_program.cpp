// Child processes for tests: fork and exec, pipes drained with poll, a deadline, a kill.
#include "tests/support/run_program.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/target_platform.h"

namespace {

using steady = std::chrono::steady_clock;

struct pipe_pair {
    int read_end = -1;
    int write_end = -1;
};

pipe_pair make_pipe()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    return {fds[0], fds[1]};
}

void close_fd(int& fd)
{
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// Only async-signal-safe calls between fork and exec: the argument vector is built before.
[[noreturn]] void exec_child(const std::vector<char*>& argv, const run_options& options,
                             int input_fd, int out_fd, int err_fd, int report_fd)
{
    setsid();
    std::signal(SIGPIPE, SIG_DFL);
    if (options.input_kind == stdin_source::closed) {
        close(0);
    } else {
        dup2(input_fd, 0);
    }
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    if (options.directory && chdir(options.directory->c_str()) != 0) {
        const int error = errno;
        (void)!write(report_fd, &error, sizeof error);
        _exit(127);
    }
    execvp(argv[0], argv.data());
    const int error = errno;
    (void)!write(report_fd, &error, sizeof error);
    _exit(127);
}

int remaining_ms(steady::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Feeds the input and collects both outputs until they end or the deadline passes.
// Returns false on timeout.
bool pump(const std::string& input, int& in_fd, int& out_fd, int& err_fd, run_result& result,
          steady::time_point deadline)
{
    std::size_t written = 0;
    if (input.empty()) {
        close_fd(in_fd);
    }
    char buffer[65536];
    while (out_fd >= 0 || err_fd >= 0) {
        pollfd fds[3];
        nfds_t count = 0;
        for (const int fd : {out_fd, err_fd}) {
            if (fd >= 0) {
                fds[count++] = {fd, POLLIN, 0};
            }
        }
        if (in_fd >= 0) {
            fds[count++] = {in_fd, POLLOUT, 0};
        }
        const int ready = poll(fds, count, remaining_ms(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            if (fds[i].fd == in_fd) {
                const ssize_t n = write(in_fd, input.data() + written, input.size() - written);
                if (n > 0) {
                    written += static_cast<std::size_t>(n);
                }
                if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
                    close_fd(in_fd);  // also when the child stopped reading (EPIPE)
                }
                continue;
            }
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            std::string& sink = fds[i].fd == out_fd ? result.out : result.err;
            if (n > 0) {
                sink.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close_fd(fds[i].fd == out_fd ? out_fd : err_fd);
            }
        }
    }
    close_fd(in_fd);
    return true;
}

// Waits for the child until the deadline; kills its whole session after that.
void reap(pid_t pid, bool in_time, steady::time_point deadline, run_result& result)
{
    int wait_status = 0;
    while (in_time) {
        const pid_t done = waitpid(pid, &wait_status, WNOHANG);
        if (done == pid) {
            break;
        }
        if (steady::now() >= deadline) {
            in_time = false;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!in_time) {
        result.timed_out = true;
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        waitpid(pid, &wait_status, 0);
    }
    if (WIFEXITED(wait_status)) {
        result.status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        result.signal = WTERMSIG(wait_status);
    }
}

// One run of the program; `windows` is set when it runs through the Windows loader.
run_result run_once(const std::string& program, const std::vector<std::string>& args, const run_options& options,
                    bool& windows)
{
    // A child that stops reading its input must not take the test process down with it.
    static const bool sigpipe_ignored = [] {
        std::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)sigpipe_ignored;

    std::vector<std::string> words = program_command(program);
    windows = words.size() > 1 || words[0] != program;
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    pipe_pair input = make_pipe();
    pipe_pair out = make_pipe();
    if (options.output_path) {
        close_fd(out.read_end);
        close_fd(out.write_end);
        out.write_end = open(options.output_path->c_str(), O_WRONLY | O_CLOEXEC);
        if (out.write_end < 0) {
            throw std::runtime_error("open " + *options.output_path + ": " + std::strerror(errno));
        }
    } else if (options.output_pipe_closed) {
        close_fd(out.read_end);
    }
    pipe_pair err = make_pipe();
    pipe_pair report = make_pipe();
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    if (pid == 0) {
        exec_child(argv, options, input.read_end, out.write_end, err.write_end, report.write_end);
    }
    close_fd(input.read_end);
    close_fd(out.write_end);
    close_fd(err.write_end);
    close_fd(report.write_end);
    // A blocking write of a large input would stall while the child waits for us to read.
    fcntl(input.write_end, F_SETFL, fcntl(input.write_end, F_GETFL) | O_NONBLOCK);

    run_result result;
    int exec_error = 0;
    if (read(report.read_end, &exec_error, sizeof exec_error) == static_cast<ssize_t>(sizeof exec_error)) {
        result.started = false;
        result.err = "cannot run " + program + ": " + std::strerror(exec_error);
    }
    close_fd(report.read_end);

    const auto deadline = steady::now() + std::chrono::seconds(options.timeout_seconds);
    const bool in_time = pump(options.input, input.write_end, out.read_end, err.read_end, result, deadline);
    close_fd(input.write_end);
    close_fd(out.read_end);
    close_fd(err.read_end);
    reap(pid, in_time, deadline, result);
    if (windows) {
        result.out = plain_line_ends(result.out);
        result.err = plain_line_ends(result.err);
    }
    return result;
}

}  // namespace

run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       const run_options& options)
{
    bool windows = false;
    run_result result = run_once(program, args, options, windows);
    // Under Wine, now and then a program ends with status 1 and not a byte of output before
    // any of its code ran (in a few milliseconds, where a start takes a few hundred): Wine
    // could not start it. The programs themselves never end with status 1 and always say why
    // they fail, so such a run is started once more, and said to be.
    if (windows && result.started && !result.timed_out && result.signal == 0 && result.status == 1 &&
        result.out.empty() && result.err.empty()) {
        std::fprintf(stderr, "Wine did not start %s (status 1, no output): started again\n", program.c_str());
        result = run_once(program, args, options, windows);
    } else if (windows && result.started && !result.timed_out && wine_loader_failed_at_exit(result.status, result.err)) {
        // Wine's own loader failed in the exit routine of its Unix process, after the
        // program had ended: the status is Wine's, not the program's.
        std::fprintf(stderr, "Wine's loader failed at exit of %s (status 127, ld.so assertion): started again\n",
                     program.c_str());
        result = run_once(program, args, options, windows);
    }
    return result;
}

run_result run_python(const std::string& script, const std::vector<std::string>& args,
                      const run_options& options)
{
    const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    std::vector<std::string> all{"-c", script};
    all.insert(all.end(), args.begin(), args.end());
    return run_program(python, all, options);
}

std::string describe(const run_result& result)
{
    std::string text;
    if (!result.started) {
        text = "not started";
    } else if (result.timed_out) {
        text = "killed after the timeout";
    } else if (result.signal != 0) {
        text = "ended by signal " + std::to_string(result.signal);
    } else {
        text = "exit status " + std::to_string(result.status);
    }
    return text + "; stderr:\n" + result.err;
}

scratch_dir::scratch_dir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tol-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    }
    path = pattern;
}

scratch_dir::~scratch_dir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::vector<std::string> names_in(const std::string& directory)
{
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(directory)) {
        names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::set<std::string> files_in(const std::string& directory)
{
    const std::vector<std::string> names = names_in(directory);
    return {names.begin(), names.end()};
}

run_result run_in(const std::string& directory, const std::string& program, const std::vector<std::string>& args,
                  run_options options)
{
    options.directory = directory;
    return run_program(program, args, options);
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}
