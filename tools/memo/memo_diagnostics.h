// tolmemo's held warnings: those of a step that may be taken back and done again.
#pragma once

#include <string>

// From here on, warnings are kept in `held` instead of printed; it must live until they are
// released or dropped.
void warnings_hold(std::string& held);

// Prints the kept warnings, in their order, and prints again as they come.
void warnings_release();

// Forgets the kept warnings: the step that made them is done again and warns again.
void warnings_drop();
