// The one-thread run: the plan of each entry written as soon as it is made, its data read on
// from where the plan left the input.
#include "tools/seal/serial_entries.h"

#include <cstdio>
#include <optional>
#include <string>

#include "core/io/copy_buffer.h"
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

status_code write_record_bytes(const record_buffer& record, int kind)
{
    const auto length = static_cast<std::uint32_t>(record.bytes.size());
    return out_write(record.bytes.data(), length, kind) == length ? ZE_OK : ZE_TEMP;
}

status_code write_bytes(const unsigned char* bytes, std::size_t count)
{
    const auto length = static_cast<std::uint32_t>(count);
    return out_write(bytes, length, KIND_ENTRY_DATA) == length ? ZE_OK : ZE_TEMP;
}

// The data of an encryption or decryption, read in blocks, passed through the transform and
// written, then the cipher's trailer. Stops once a decryption's data cannot match: `matched`
// is then false.
status_code write_transformed_data(entry_transform& transform, bool& matched)
{
    const entry_plan& plan = transform.plan;
    std::uint64_t left = plan.data_size;
    const copy_buffer buffer = make_copy_buffer(left, "entry data buffer");
    auto* block = reinterpret_cast<unsigned char*>(buffer.bytes.get());
    while (left > 0) {
        const std::size_t length = left < buffer.size ? static_cast<std::size_t>(left) : buffer.size;
        if (const status_code status = read_in_bytes(block, length)) {
            return status;
        }
        matched = transform_block(transform, block, length);
        if (!matched) {
            if (transform.verifier.out_of_memory) {
                fatal_error(ZE_MEM, "entry check");
            }
            return ZE_OK;
        }
        if (const status_code status = write_bytes(block, length)) {
            return status;
        }
        left -= length;
    }
    unsigned char trailer[cipher_trailer_limit];
    if (const status_code status = read_in_bytes(trailer, plan.trailer_in)) {
        return status;
    }
    matched = transform_end(transform, trailer);
    return write_bytes(trailer, plan.trailer_out);
}

// Writes the planned entry where the output stands: its local header, its cipher's header,
// its data and its descriptor. A copy's data go through the byte copy of the split input.
// ZE_OK, with `matched` false when a decryption's data did not match; else the status that
// ends the run. No random bytes for an encryption header end it at once (ZE_COMPERR).
status_code write_entry(const entry_plan& plan, const char* password, bool& matched)
{
    matched = true;
    if (const status_code status = write_record_bytes(plan.local_header, KIND_LOCAL_HEADER)) {
        return status;
    }
    entry_transform transform{plan, secrets.keys, main_thread_verifier()};
    unsigned char header[cipher_header_limit];
    if (!transform_begin(transform, password, header)) {
        fatal_error(ZE_COMPERR, "no secure random source for the encryption header");
    }
    if (const status_code status = write_bytes(header, plan.header_out)) {
        return status;
    }
    status_code status = ZE_OK;
    if (plan.work == entry_work::copy) {
        status = copy_in_bytes(plan.data_size);
        if (status == ZE_ABORT) {
            fatal_error(ZE_ABORT, "Could not find split");
        }
    } else {
        status = write_transformed_data(transform, matched);
    }
    if (status != ZE_OK || !matched) {
        return status;
    }
    return write_record_bytes(plan.descriptor, KIND_OTHER_RECORD);
}

// The entry planned and written; a decryption whose data do not match is planned again as a
// copy, which takes the place of what was written of it. The copy is never shorter, so no
// byte of the decrypted form is left after its end.
void process_entry(const seal_task& task, zip_entry& entry, entry_plan& plan)
{
    const entry_work work = work_for(entry, task.decrypt);
    announce(entry, work);
    std::optional<zip_entry> as_read;
    if (work == entry_work::decrypt) {
        as_read = entry;
    }
    status_code status = plan_entry(task, entry, archive.out_disk_offset, plan);
    bool matched = true;
    if (status == ZE_OK) {
        status = write_entry(plan, task.password, matched);
    }
    if (status == ZE_OK && !matched) {
        if (file_seek(archive.out_file, static_cast<std::int64_t>(plan.offset), SEEK_SET) != 0) {
            fatal_error(ZE_TEMP, plan_context(plan));
        }
        archive.out_disk_offset = plan.offset;
        status = plan_copy_instead(entry, *as_read, task.password, plan);
        if (status == ZE_OK) {
            status = write_entry(plan, task.password, matched);
        }
    }
    if (status != ZE_OK) {
        fatal_error(status, plan_context(plan));
    }
    note_entry_written(plan, entry);
    if (work == entry_work::decrypt) {
        report_decryption(plan.outcome, entry);
        check_standard_output();
    }
}

}  // namespace

void process_entries_one_by_one(const seal_task& task)
{
    entry_plan plan;
    for (zip_entry& entry : archive.entries) {
        process_entry(task, entry, plan);
    }
}
