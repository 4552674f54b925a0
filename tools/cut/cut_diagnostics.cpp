// tolcut's clean-up when a run ends early: the output being made and every output placed
// are removed.
#include "tools/cut/cut_diagnostics.h"

#include <cstdio>
#include <cstdlib>

#include "core/run/diagnostics.h"
#include "core/run/interrupts.h"
#include "core/run/memory_context.h"
#include "core/run/run_state.h"
#include "core/run/status.h"
#include "platform/platform.h"
#include "tools/cut/output_names.h"

cut_made_outputs made_outputs;

namespace {

const std::string no_output;

// Signal-safe: deletes the index file and the output archives from the highest number down,
// each only while its name still holds it. The names are built in the buffer prepared
// before any of these files was created.
void remove_outputs()
{
    if (made_outputs.index_created) {
        remove_made_file(index_file_path(), made_outputs.index_identity);
    }
    for (std::sig_atomic_t number = made_outputs.archives_created; number > 0; --number) {
        remove_made_file(output_archive_path(static_cast<std::uint64_t>(number)),
                         made_outputs.archive_identities[number - 1]);
    }
}

}  // namespace

void prepare_output_identities(std::uint64_t archive_count)
{
    memory_context guard("was computing split");
    made_outputs.archive_identities = new file_identity[archive_count];
}

void watch_output(std::FILE* stream, const std::string& temp)
{
    run.temp_file.name = temp;
    run.temp_file.stream = stream;
    interrupt_watch_temp(temp.c_str(), file_descriptor(stream));
}

int close_output_stream(std::FILE* stream)
{
    run.temp_file.stream = nullptr;
    return interrupt_close_temp(stream);
}

void forget_output()
{
    run.temp_file.stream = nullptr;
    interrupt_forget_temp();
    run.temp_file.name.reset();
}

const std::string& output_temp_name()
{
    return run.temp_file.name ? *run.temp_file.name : no_output;
}

namespace {

void clean_up()
{
    // Closed before it is deleted: some systems refuse to delete a file that is open.
    if (std::FILE* stream = run.temp_file.stream) {
        static_cast<void>(close_output_stream(stream));
    }
    interrupt_remove_temp();
    interrupt_forget_temp();
    remove_outputs();
}

void clean_up_on_interrupt()
{
    interrupt_remove_temp();
    remove_outputs();
}

}  // namespace

const program_ending cut_ending{"tolcut", clean_up, clean_up_on_interrupt};
