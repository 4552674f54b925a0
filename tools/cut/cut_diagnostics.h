// tolcut's name and clean-up, which main registers first, and the state of the outputs made
// that the clean-up acts on.
#pragma once

#include <csignal>
#include <cstdio>
#include <string>

#include "core/run/diagnostics.h"
#include "platform/platform.h"

// Each output is made under a temporary name beside its own and takes its name only when
// complete. The counters say which outputs have taken their names (set together with the
// rename, and never reset), so that a failure at any later point removes every file the
// run has made and nothing else: a file that stood under an output's name before the run
// stays until a complete output replaces it.
// Each placed output is removed only while its name still holds it, as it was when it was
// closed: a file that took its name since (on another disk the user swapped in at a disk
// prompt, say) stays, and a warning names it.
// Kept out of the run-wide state: the interrupt handler reads it, and a handler may only
// touch lock-free state such as these sig_atomic_t counters. An identity is stored with the
// interrupts held, before the counter that lets the handler read it.
struct cut_made_outputs {
    volatile std::sig_atomic_t index_created = 0;
    volatile std::sig_atomic_t archives_created = 0;
    file_identity index_identity;
    file_identity* archive_identities = nullptr;  // of archives 1 to archives_created
};

extern cut_made_outputs made_outputs;

extern const program_ending cut_ending;

// Room for the identities of `archive_count` output archives, made before the first is
// created. Never released: an interrupt while the process ends must still find them.
void prepare_output_identities(std::uint64_t archive_count);

// The index file or output archive being made under its temporary name `temp`, which the
// clean-up closes and removes. Then: its stream closed (what fclose returned), the file
// still there; and the file renamed to its name or removed.
void watch_output(std::FILE* stream, const std::string& temp);
[[nodiscard]] int close_output_stream(std::FILE* stream);
void forget_output();

// The temporary name of the output being made, "" when there is none.
const std::string& output_temp_name();
