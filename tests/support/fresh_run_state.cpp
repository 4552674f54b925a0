// For unit tests: every test starts with the archive state and the run-wide state of a
// program that has just started, and with no warning left from the test before it.
#include <gtest/gtest.h>

#include "core/model/archive_state.h"
#include "core/run/run_state.h"
#include "tests/support/test_diagnostics.h"

namespace {

struct fresh_run_state : ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        archive = archive_state{};
        run = run_state{};
        take_warnings();
    }
};

// Registered before main runs, so that no test of the binary can start without it.
const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new fresh_run_state);
    return true;
}();

}  // namespace
