// Stand-ins for a program's fatal_error and warn, so that core routines can be unit tested.
#include "tests/support/test_diagnostics.h"

#include "core/run/diagnostics.h"
#include "core/run/status.h"

namespace {
std::vector<std::string> warnings;
}

void fatal_error(status_code status, const char* context)
{
    throw fatal_exit{status, context ? context : ""};
}

void warn(const char* first, const char* second)
{
    warnings.push_back(std::string(first ? first : "") + (second ? second : ""));
}

std::vector<std::string> take_warnings()
{
    std::vector<std::string> taken;
    taken.swap(warnings);
    return taken;
}
