// Starts a program for a test and lets the test act on it while it runs (signals, file checks).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "tests/support/run_program.h"

struct started_program {
    pid_t pid = -1;
    int out_fd = -1;  // read ends of the child's standard output and standard error
    int err_fd = -1;
    bool windows = false;  // a Windows build: its output has CR LF line ends
};

// Starts `program` in a session of its own, in `directory`, with standard input read from
// `input_path`. Throws std::runtime_error when the child cannot be set up.
started_program launch_program(const std::string& program, const std::vector<std::string>& args,
                               const std::string& directory, const std::string& input_path = "/dev/null");

// Collects the child's output until it ends, then its status; kills it after the timeout.
run_result finish_program(started_program& child, int timeout_seconds = 30);

// Whether the child has ended, without reaping it.
bool has_ended(pid_t pid);

// Calls `ready` every millisecond until it returns true (true) or the timeout passes (false).
bool wait_until(const std::function<bool()>& ready, int timeout_ms);
