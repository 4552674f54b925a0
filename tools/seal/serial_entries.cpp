// The one-thread run: the plan of each entry written as soon as it is made, its data read on
// from where the plan left the input.
#include "tools/seal/serial_entries.h"

#include <cstdio>
#include <string>

#include "core/format/zip_format.h"
#include "core/io/out_write.h"
#include "core/io/split_input.h"
#include "core/model/archive_state.h"
#include "core/run/diagnostics.h"
#include "core/run/progress.h"
#include "core/run/status.h"
#include "platform/platform.h"
#include "tools/seal/seal_diagnostics.h"

namespace {

// A line left open (its ending comes once the entry is done) holds the progress line back,
// which would otherwise be drawn over it.
void announce(const zip_entry& entry, entry_work work)
{
    progress_erase();
    const std::string text = entry_announcement(entry, work);
    std::fwrite(text.data(), 1, text.size(), stdout);
    check_standard_output();
    progress_hold(work == entry_work::decrypt);
}

status_code write_bytes(output_archive& out, const void* bytes, std::size_t count, write_kind kind)
{
    const auto length = static_cast<std::uint32_t>(count);
    return out_write(out, bytes, length, kind) == length ? ZE_OK : ZE_TEMP;
}

// Writes the planned entry where `out` stands: its local header, its cipher's header,
// its data and trailer, and its descriptor. A copy's data go through the byte copy of the
// split input. ZE_OK, with `matched` false when a decryption's data did not match; else the
// status that ends the run. No random bytes for an encryption header end it at once.
status_code write_entry(output_archive& out, const entry_plan& plan, const char* password, bool& matched,
                        bool& code_failed)
{
    matched = true;
    code_failed = false;
    const std::string& local_header = plan.local_header.bytes;
    if (const status_code status = write_bytes(out, local_header.data(), local_header.size(), write_kind::local_header)) {
        return status;
    }
    entry_transform transform{plan, secrets.keys, main_thread_verifier()};
    unsigned char header[cipher_header_limit];
    if (!transform_begin(transform, password, header)) {
        fatal_error(ZE_COMPERR, "no secure random source for the encryption header");
    }
    if (const status_code status = write_bytes(out, header, plan.header_out, write_kind::entry_data)) {
        return status;
    }
    status_code status = ZE_OK;
    if (plan.work == entry_work::copy) {
        status = copy_in_bytes(out, plan.data_size);
        if (status == ZE_ABORT) {
            fatal_error(ZE_ABORT, "Could not find split");
        }
    } else {
        status = transform_input(transform, &out, matched);
        code_failed = transform.code_failed;
        cipher_state_release(secrets.keys);
    }
    if (status != ZE_OK || !matched) {
        return status;
    }
    return write_bytes(out, plan.descriptor.bytes.data(), plan.descriptor.bytes.size(), write_kind::other_record);
}

// The entry planned and written; a decryption whose data do not match is planned again as a
// copy, which takes the place of what was written of it. The copy is never shorter, so no
// byte of the decrypted form is left after its end.
void process_entry(output_archive& out, const seal_task& task, zip_entry& entry, entry_plan& plan)
{
    const entry_work work = work_for(entry, task);
    announce(entry, work);
    status_code status = plan_entry(task, entry, out.disk_offset, plan);
    bool matched = true;
    bool code_failed = false;
    if (status == ZE_OK) {
        status = write_entry(out, plan, task.password, matched, code_failed);
    }
    if (status == ZE_OK && !matched) {
        if (file_seek(out.file, static_cast<std::int64_t>(plan.offset), SEEK_SET) != 0) {
            fatal_error(ZE_TEMP, plan_context(plan));
        }
        out.disk_offset = plan.offset;
        status = plan_copy_instead(entry, task.password, code_failed, plan);
        if (status == ZE_OK) {
            status = write_entry(out, plan, task.password, matched, code_failed);
        }
    }
    if (status != ZE_OK) {
        fatal_error(status, plan_context(plan));
    }
    note_entry_written(plan, entry);
    if (work == entry_work::decrypt) {
        report_decryption(plan, entry);
        check_standard_output();
    }
}

}  // namespace

void process_entries_one_by_one(output_archive& out, const seal_task& task)
{
    entry_plan plan;
    for (zip_entry& entry : archive.entries) {
        process_entry(out, task, entry, plan);
    }
}
