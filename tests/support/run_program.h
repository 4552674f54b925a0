// Runs a program for a test: arguments, standard input, captured output, status, timeout.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

enum class stdin_source {
    text,    // the pipe carries run_options::input, then ends
    closed,  // descriptor 0 is closed in the child
};

struct run_options {
    stdin_source input_kind = stdin_source::text;
    std::string input;                   // empty text: the child reads end of input at once
    std::optional<std::string> directory;  // working directory of the child
    // Standard output: a pipe that the test reads (the default), a file opened for writing
    // (such as /dev/full), or a pipe whose reading end is closed before the child starts.
    std::optional<std::string> output_path;
    bool output_pipe_closed = false;
    int timeout_seconds = 30;
};

struct run_result {
    std::string out;
    std::string err;
    int status = -1;       // the exit status when the child exited
    int signal = 0;        // the signal that ended it, or 0
    bool timed_out = false;  // it was killed after the timeout
    bool started = true;     // false when the program could not be run at all
};

// Runs `program` (a path, or a name looked up on PATH) in a session of its own, so that it
// has no controlling terminal. Output is read while the child runs, so no size deadlocks.
run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       const run_options& options = {});

// Runs Python code with /usr/bin/python3 (else python3 from PATH); `args` follow as sys.argv[1:].
run_result run_python(const std::string& script, const std::vector<std::string>& args = {},
                      const run_options& options = {});

// Short text for a test failure message: status or signal or timeout, then stderr.
std::string describe(const run_result& result);

// A fresh directory for one test, removed with everything in it when this goes away.
struct scratch_dir {
    std::string path;

    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;

    std::string file(const std::string& name) const { return path + "/" + name; }
};

// The names of the files and folders in `directory`, sorted.
std::vector<std::string> names_in(const std::string& directory);
// The same names as a set.
std::set<std::string> files_in(const std::string& directory);

// Runs `program` with `args` in `directory`.
run_result run_in(const std::string& directory, const std::string& program, const std::vector<std::string>& args,
                  run_options options = {});

// The lines of `text`, without their line feeds.
std::vector<std::string> lines_of(const std::string& text);
