// tolmemo's held warnings: those of a step that may be taken back and done again.
#pragma once

// From here on, warnings are kept instead of printed.
void warnings_hold();

// Prints the kept warnings, in their order, and prints again as they come.
void warnings_release();

// Forgets the kept warnings: the step that made them is done again and warns again.
void warnings_drop();
