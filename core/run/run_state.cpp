// The one run-wide state beside the archive state.
#include "core/run/run_state.h"

run_state run;
