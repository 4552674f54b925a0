// tolmemo's name and its clean-up when a run ends early, which main registers first.
#pragma once

#include "core/run/diagnostics.h"

extern const program_ending memo_ending;
