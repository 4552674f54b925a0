// The paths of the built programs that the end-to-end tests run.
#pragma once

#include <string>

// Inline, so that a table of cases at namespace scope in any test file may name them.
inline const std::string tolmemo = TOLMEMO_PATH;
inline const std::string tolcut = TOLCUT_PATH;
inline const std::string tolseal = TOLSEAL_PATH;
// The test build of tolseal: TOLSEAL_THREADS in its environment sets its worker count.
inline const std::string tolseal_threads = TOLSEAL_THREADS_PATH;
// The test build of tolmemo: TOLMEMO_FULL_REWRITE in its environment makes it always
// rewrite the whole archive; TOLMEMO_STOP="<step> <signal>" raises the signal at that step
// of its write in place.
inline const std::string tolmemo_steps = TOLMEMO_STEPS_PATH;
