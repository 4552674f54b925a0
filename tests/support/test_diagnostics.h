// For unit tests: fatal_error throws this instead of ending the process; warnings are kept.
#pragma once

#include <string>
#include <vector>

#include "core/run/status.h"

struct fatal_exit {
    status_code status;
    std::string context;
};

// Every warning since the last call, each as first text + second text.
std::vector<std::string> take_warnings();
