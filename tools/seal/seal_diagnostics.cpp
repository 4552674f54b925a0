// tolseal's clean-up when a run ends early: the secrets overwritten and the temporary
// archive removed.
#include "tools/seal/seal_diagnostics.h"

#include "core/rewrite/archive_rewrite.h"
#include "core/run/interrupts.h"

seal_secrets secrets;

namespace {

void clean_up()
{
    wipe_secrets();
    remove_temporary_archive();
}

void clean_up_on_interrupt()
{
    interrupt_remove_temp();
    wipe_secrets();
}

}  // namespace

const program_ending seal_ending{"tolseal", clean_up, clean_up_on_interrupt};

// Volatile stores, so that the compiler cannot drop them as writes nobody reads.
void wipe_bytes(char* bytes, std::size_t count)
{
    volatile char* p = bytes;
    for (std::size_t i = 0; i < count; ++i) {
        p[i] = 0;
    }
}

void wipe_secrets()
{
    wipe_bytes(secrets.password, sizeof secrets.password);
    wipe_bytes(secrets.verify, sizeof secrets.verify);
    wipe_bytes(secrets.new_password, sizeof secrets.new_password);
    wipe_bytes(secrets.new_verify, sizeof secrets.new_verify);
    wipe_bytes(reinterpret_cast<char*>(secrets.typed_units), sizeof secrets.typed_units);
    cipher_state_clear(secrets.keys);
}
