// Runs a program on a pseudo-terminal of its own, so that a test can act as the user at
// its prompts and look at the terminal's mode while and after it runs.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>
#include <termios.h>

struct pty_session {
    pid_t pid = -1;
    int master = -1;
    int slave = -1;       // held open by the test, so the terminal's mode stays readable
    std::string output;   // everything the program wrote to the terminal so far
    std::size_t seen = 0; // how far wait_for has matched
    int status = -1;      // the exit status, once it exited
    int signal = 0;       // the signal that ended it, or 0
    bool ended = false;
    bool windows = false; // a Windows build, whose console Wine draws with escape sequences
    // The terminal's mode before the program started. The mode to compare with at the end:
    // mode() read after the constructor may already be the program's own key mode, since
    // the program runs from the fork on.
    struct termios initial{};

    // Starts `program` in `directory` as the session leader of the terminal, with standard
    // input, output and error all on it. Throws std::runtime_error when that fails.
    pty_session(const std::string& program, const std::vector<std::string>& args,
                const std::string& directory);
    ~pty_session();
    pty_session(const pty_session&) = delete;
    pty_session& operator=(const pty_session&) = delete;

    // Reads output until `text` appears after what earlier waits matched. A Windows build
    // that Wine gave no console (it ends with a failure before its console drew a byte) is
    // started once more, and said to be.
    bool wait_for(const std::string& text, int timeout_ms = 10000);

    // Waits until the terminal is in key mode: CR no longer turned into LF, echo and line
    // editing off. For a Windows build, whose own console mode cannot be seen from here,
    // then waits a moment more.
    bool wait_for_key_mode(int timeout_ms = 10000);

    // Writes `keys` to the terminal in one write, as a user's keystrokes.
    void type(const std::string& keys);

    // Waits for the prompt and for key mode, then types `keys`.
    bool answer(const std::string& prompt, const std::string& keys);

    // Types each of `answers` at the next "password: " prompt in turn; false as soon as one
    // prompt never comes.
    bool answer_passwords(const std::vector<std::string>& answers);

    // Reads until the program ends; kills it after the timeout (false). For a Windows build,
    // also until Wine's console has put the terminal's mode back.
    bool finish(int timeout_ms = 30000);

    // The terminal's current mode.
    struct termios mode() const;

    // The output with the terminal's CR LF line ends turned back into LF. For a Windows
    // build, the text that Wine's console drew: its cursor and erase sequences removed and
    // each cursor move to the right taken as that many blanks.
    std::string text() const;

private:
    std::string program;
    std::vector<std::string> command;  // the program (under its runner) and its arguments
    std::string directory;
    bool started_again = false;

    void start();
    bool start_again_without_console();
};
