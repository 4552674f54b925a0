// tolmemo's clean-up when a run ends early: the write in place taken back while it still
// can be, and the temporary archive of a full rewrite removed.
#include "tools/memo/memo_diagnostics.h"

#include "core/rewrite/archive_rewrite.h"
#include "core/run/interrupts.h"
#include "tools/memo/directory_in_place.h"

namespace {

void clean_up()
{
    directory_in_place_undo();
    remove_temporary_archive();
}

void clean_up_on_interrupt()
{
    directory_in_place_undo();
    interrupt_remove_temp();
}

}  // namespace

const program_ending memo_ending{"tolmemo", clean_up, clean_up_on_interrupt};
