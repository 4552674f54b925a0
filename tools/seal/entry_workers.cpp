// The entry workers and the writer: positioned reads of each entry's data, the cipher and
// the check of decrypted data on the workers, and one thread that writes the local headers,
// encryption headers, data and descriptors in archive order. Writers on several threads
// would wait on each other at the file system's lock of the one output file.
#include "tools/seal/entry_workers.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "core/format/zip_format.h"
#include "core/model/archive_state.h"
#include "core/run/memory_context.h"
#include "core/run/progress.h"
#include "core/run/status.h"
#include "platform/platform.h"
#include "tools/seal/cipher/cipher.h"

namespace {

// Bytes in flight: four chunks a worker, at most this many bytes in all. A chunk holds a
// block of data and room for ordinary headers besides, so that an entry of whole blocks
// takes no chunk more than its blocks.
constexpr std::size_t flight_limit = std::size_t{64} << 20;
constexpr std::size_t chunks_per_worker = 4;
constexpr std::size_t chunk_size = copy_block_limit + (std::size_t{64} << 10);

const char* const write_context = "write error on zip file";

entry_result failure(status_code status, const char* context)
{
    return entry_result{status, context, errno, false, false};
}

entry_result mismatch(bool code_failed = false)
{
    return entry_result{ZE_OK, nullptr, 0, true, code_failed};
}

worker_slot& slot_of(entry_workers& workers, std::size_t index)
{
    return workers.slots[index % workers.slots.size()];
}

// ---- Chunks ------------------------------------------------------------------------------

// A free chunk for entry `index`, or no_chunk when the run stops. An entry the writer is
// not at yet leaves the last free chunk alone, so that the entry it is at always goes on.
// The worker of that entry waits on a condition of its own, so that a freed chunk wakes
// one worker that may take it, never all of them.
std::size_t chunk_take(entry_workers& workers, std::size_t index)
{
    std::unique_lock<std::mutex> hold(workers.lock);
    while (!workers.stopping.load() && workers.free_chunks.size() <= (index == workers.writing ? 0u : 1u)) {
        if (index == workers.writing) {
            ++workers.front_waiters;
            workers.front_chunk_free.wait(hold);
            --workers.front_waiters;
        } else {
            ++workers.chunk_waiters;
            workers.chunk_free.wait(hold);
            --workers.chunk_waiters;
        }
    }
    if (workers.stopping.load()) {
        return no_chunk;
    }
    const std::size_t chunk = workers.free_chunks.back();
    workers.free_chunks.pop_back();
    return chunk;
}

// Under lock, after a chunk is freed: the worker of the writer's entry may take any chunk,
// the others all but the last.
void wake_chunk_takers(entry_workers& workers)
{
    if (workers.front_waiters > 0) {
        workers.front_chunk_free.notify_one();
    }
    if (workers.chunk_waiters > 0 && workers.free_chunks.size() > 1) {
        workers.chunk_free.notify_one();
    }
}

// Under lock, once the writer has moved on: the worker of its new entry may be waiting
// among the others.
void wake_new_front(entry_workers& workers)
{
    if (workers.chunk_waiters > 0) {
        workers.chunk_free.notify_all();
    }
}

// Under lock.
void chunk_free(entry_workers& workers, std::size_t chunk)
{
    workers.chunks[chunk].used = 0;
    workers.chunks[chunk].next = no_chunk;
    workers.free_chunks.push_back(chunk);
}

void chunk_release(entry_workers& workers, std::size_t chunk)
{
    const std::lock_guard<std::mutex> hold(workers.lock);
    chunk_free(workers, chunk);
    wake_chunk_takers(workers);
}

// Under lock.
void wake_writer(entry_workers& workers)
{
    if (workers.writer_waiting) {
        workers.chunk_ready.notify_one();
    }
}

// Hands a filled chunk of entry `index` to the writer.
void chunk_pass(entry_workers& workers, std::size_t index, std::size_t chunk)
{
    const std::lock_guard<std::mutex> hold(workers.lock);
    worker_slot& slot = slot_of(workers, index);
    if (slot.last == no_chunk) {
        slot.first = chunk;
    } else {
        workers.chunks[slot.last].next = chunk;
    }
    slot.last = chunk;
    wake_writer(workers);
}

// The output of one entry, gathered chunk by chunk; a small entry, headers and all, is one
// chunk.
struct entry_cursor {
    entry_workers& workers;
    std::size_t index;
    std::uint64_t position;     // where the next byte goes in the output archive
    std::size_t chunk = no_chunk;

    ~entry_cursor()
    {
        if (chunk != no_chunk) {
            chunk_release(workers, chunk);
        }
    }
    output_chunk& current() { return workers.chunks[chunk]; }
};

// Makes room for at least one byte in the cursor's chunk, passing a full one on. False
// when the run stops.
bool cursor_room(entry_cursor& cursor)
{
    if (cursor.chunk != no_chunk && cursor.current().used < cursor.current().storage.size) {
        return true;
    }
    if (cursor.chunk != no_chunk) {
        chunk_pass(cursor.workers, cursor.index, cursor.chunk);
        cursor.chunk = no_chunk;
    }
    cursor.chunk = chunk_take(cursor.workers, cursor.index);
    if (cursor.chunk == no_chunk) {
        return false;
    }
    cursor.current().position = cursor.position;
    return true;
}

// Appends a record of the entry's output. False when the run stops.
bool cursor_add(entry_cursor& cursor, const void* record, std::size_t length)
{
    const auto* bytes = static_cast<const unsigned char*>(record);
    while (length > 0) {
        if (!cursor_room(cursor)) {
            return false;
        }
        output_chunk& chunk = cursor.current();
        const std::size_t part = std::min(length, chunk.storage.size - chunk.used);
        std::memcpy(chunk.storage.bytes.get() + chunk.used, bytes, part);
        chunk.used += part;
        cursor.position += part;
        bytes += part;
        length -= part;
    }
    return true;
}

// The last chunk goes to the writer.
void cursor_end(entry_cursor& cursor)
{
    if (cursor.chunk != no_chunk && cursor.current().used > 0) {
        chunk_pass(cursor.workers, cursor.index, cursor.chunk);
        cursor.chunk = no_chunk;
    }
}

// ---- Workers -----------------------------------------------------------------------------

// Reads exactly `count` bytes at `offset`: the input ending first is ZE_EOF, as for a
// copy that meets the end of the archive.
status_code read_exactly(std::FILE* stream, void* buffer, std::size_t count, std::uint64_t offset)
{
    if (count == 0) {
        return ZE_OK;
    }
    const std::int64_t got = file_read_at(stream, buffer, count, offset);
    if (got < 0) {
        return ZE_READ;
    }
    return static_cast<std::size_t>(got) == count ? ZE_OK : ZE_EOF;
}

// The keys of one entry, overwritten however its making ends.
struct entry_keys {
    cipher_state state;
    ~entry_keys() { cipher_state_release(state); }
};

// Makes the bytes of entry `index` into chunks for the writer: its local header, its
// cipher's header, its data (read, and encrypted, decrypted and checked, or copied), its
// cipher's trailer and its descriptor.
entry_result make_entry(entry_workers& workers, std::size_t index, entry_verifier& verifier)
{
    const entry_plan& plan = slot_of(workers, index).plan;
    const char* context = plan_context(plan);
    const entry_result stopped{ZE_ABORT, context, 0, false, false};
    entry_cursor cursor{workers, index, plan.offset};
    entry_keys keys;
    entry_transform transform{plan, keys.state, verifier};
    std::uint64_t input_at = plan.data_offset;
    if (!cursor_add(cursor, plan.local_header.bytes.data(), plan.local_header.bytes.size())) {
        return stopped;
    }
    unsigned char header[cipher_header_limit];
    if (!transform_begin(transform, workers.password, header)) {
        return entry_result{ZE_COMPERR, "no secure random source for the encryption header", 0, false, false};
    }
    if (!cursor_add(cursor, header, plan.header_out)) {
        return stopped;
    }
    std::uint64_t left = plan.data_size;
    while (left > 0) {
        if (workers.stopping.load(std::memory_order_relaxed) || !cursor_room(cursor)) {
            return stopped;
        }
        output_chunk& chunk = cursor.current();
        const std::size_t room = chunk.storage.size - chunk.used;
        const std::size_t length = left < room ? static_cast<std::size_t>(left) : room;
        auto* data = reinterpret_cast<unsigned char*>(chunk.storage.bytes.get()) + chunk.used;
        if (const status_code status = read_exactly(workers.input.get(), data, length, input_at)) {
            return failure(status, context);
        }
        if (!transform_block(transform, data, length)) {
            if (verifier.out_of_memory) {
                return entry_result{ZE_MEM, "entry check", 0, false, false};
            }
            // The entry is copied instead; the rest of its data would change nothing.
            return mismatch();
        }
        chunk.used += length;
        cursor.position += length;
        input_at += length;
        left -= length;
        progress_add(length);
    }
    unsigned char trailer[cipher_trailer_limit];
    if (const status_code status = read_exactly(workers.input.get(), trailer, plan.trailer_in, input_at)) {
        return failure(status, context);
    }
    const bool matched = transform_end(transform, trailer);
    if (!cursor_add(cursor, trailer, plan.trailer_out) ||
        !cursor_add(cursor, plan.descriptor.bytes.data(), plan.descriptor.bytes.size())) {
        return stopped;
    }
    if (!matched && verifier.out_of_memory) {
        return entry_result{ZE_MEM, "entry check", 0, false, false};
    }
    if (!matched) {
        return mismatch(transform.code_failed);
    }
    cursor_end(cursor);
    return entry_result{};
}

// The next entry to make, or false when there is none and none will come.
bool take_entry(entry_workers& workers, std::size_t& index)
{
    std::unique_lock<std::mutex> hold(workers.lock);
    workers.work_ready.wait(hold, [&] {
        return workers.stopping.load() || workers.taken < workers.published || workers.all_published;
    });
    if (workers.stopping.load() || workers.taken >= workers.published) {
        return false;
    }
    index = workers.taken++;
    return true;
}

void work(entry_workers& workers, entry_verifier& verifier)
{
    std::size_t index = 0;
    while (take_entry(workers, index)) {
        const entry_result result = make_entry(workers, index, verifier);
        const std::lock_guard<std::mutex> hold(workers.lock);
        worker_slot& slot = slot_of(workers, index);
        slot.result = result;
        slot.produced = true;
        wake_writer(workers);
    }
}

// ---- The writer --------------------------------------------------------------------------

// Chunks that follow each other in the file go out in one write through the staging
// buffer; a large chunk goes out by itself.
struct writer_state {
    entry_workers& workers;
    std::size_t staged = 0;
    std::uint64_t staged_at = 0;
    std::size_t staged_from = 0;  // the entry of the first staged byte
    entry_result failed;          // a write failed: every entry from there on ends with it
    std::size_t signalled = 0;    // entries below it are marked done
};

void writer_flush(writer_state& writer)
{
    if (writer.staged > 0 && writer.failed.status == ZE_OK &&
        file_write_at(writer.workers.output, writer.workers.staging.bytes.get(), writer.staged, writer.staged_at) != 0) {
        writer.failed = failure(ZE_WRITE, write_context);
    }
    writer.staged = 0;
}

void writer_put(writer_state& writer, const output_chunk& chunk, std::size_t index)
{
    const std::size_t room = writer.workers.staging.size;
    if (writer.staged > 0 && (writer.staged_at + writer.staged != chunk.position || writer.staged + chunk.used > room)) {
        writer_flush(writer);
    }
    if (writer.failed.status != ZE_OK) {
        return;
    }
    if (writer.staged == 0 && chunk.used >= room / 2) {
        if (file_write_at(writer.workers.output, chunk.storage.bytes.get(), chunk.used, chunk.position) != 0) {
            writer.failed = failure(ZE_WRITE, write_context);
        }
        return;
    }
    if (writer.staged == 0) {
        writer.staged_at = chunk.position;
        writer.staged_from = index;
    }
    std::memcpy(writer.workers.staging.bytes.get() + writer.staged, chunk.storage.bytes.get(), chunk.used);
    writer.staged += chunk.used;
}

// Under lock: the entries the writer has gone past whose bytes are all in the file now are
// done.
void writer_signal(writer_state& writer)
{
    entry_workers& workers = writer.workers;
    const std::size_t written = writer.staged > 0 ? writer.staged_from : workers.writing;
    bool any = false;
    for (; writer.signalled < written; ++writer.signalled) {
        worker_slot& slot = slot_of(workers, writer.signalled);
        if (writer.failed.status != ZE_OK && slot.result.status == ZE_OK) {
            slot.result = writer.failed;
        }
        slot.done = true;
        any = true;
    }
    if (any) {
        workers.entry_done.notify_one();
    }
}

bool writer_has_work(entry_workers& workers)
{
    if (workers.writing >= workers.published) {
        return false;
    }
    const worker_slot& slot = slot_of(workers, workers.writing);
    return slot.first != no_chunk || slot.produced;
}

void write_entries(entry_workers& workers)
{
    writer_state writer{workers, 0, 0, 0, entry_result{}, 0};
    std::unique_lock<std::mutex> hold(workers.lock);
    writer.signalled = workers.writing;
    for (;;) {
        if (!workers.stopping.load() && !writer_has_work(workers)) {
            // Nothing to write at the moment: what is staged goes out, and the entries it
            // ends are done.
            hold.unlock();
            writer_flush(writer);
            hold.lock();
            writer_signal(writer);
            workers.writer_waiting = true;
            workers.chunk_ready.wait(hold, [&] {
                return workers.stopping.load() || writer_has_work(workers) ||
                       (workers.all_published && workers.writing >= workers.published);
            });
            workers.writer_waiting = false;
        }
        if (workers.stopping.load() || !writer_has_work(workers)) {
            break;
        }
        worker_slot& slot = slot_of(workers, workers.writing);
        if (slot.first != no_chunk) {
            const std::size_t chunk = slot.first;
            slot.first = workers.chunks[chunk].next;
            if (slot.first == no_chunk) {
                slot.last = no_chunk;
            }
            const std::size_t index = workers.writing;
            hold.unlock();
            writer_put(writer, workers.chunks[chunk], index);
            hold.lock();
            chunk_free(workers, chunk);
            wake_chunk_takers(workers);
            writer_signal(writer);
            continue;
        }
        // The entry is produced and written: the writer moves on, which lets the worker of
        // the next entry take the last free chunk.
        ++workers.writing;
        wake_new_front(workers);
        writer_signal(writer);
    }
    hold.unlock();
    writer_flush(writer);
    hold.lock();
    if (!workers.stopping.load()) {
        writer_signal(writer);
    }
}

unsigned start_threads(entry_workers& workers)
{
    interrupts_hold();
    try {
        for (unsigned i = 0; i < workers.thread_count; ++i) {
            workers.threads.emplace_back(work, std::ref(workers), std::ref(*workers.verifiers[i]));
        }
        if (!workers.threads.empty()) {
            workers.threads.emplace_back(write_entries, std::ref(workers));
        }
    } catch (const std::system_error&) {
        // The system has no more threads to give: those that started do all the work, but
        // without a writer nothing is written at all.
    }
    interrupts_release();
    if (workers.threads.size() < 2) {
        // Every started thread waits for work or for the writer, which never came.
        workers_stop(workers);
        return 0;
    }
    return static_cast<unsigned>(workers.threads.size() - 1);
}

}  // namespace

unsigned workers_start(entry_workers& workers, std::FILE* output, const char* password, unsigned count,
                       std::size_t window)
{
    workers.password = password;
    workers.input.reset(std::fopen(archive.in_path.c_str(), "rb"));
    if (!workers.input) {
        return 0;
    }
    workers.output = output;
    {
        memory_context guard("entry data buffer");
        workers.slots.resize(window);
        const std::size_t chunk_count =
            std::max<std::size_t>(2, std::min(chunks_per_worker * count, flight_limit / chunk_size));
        workers.chunks.resize(chunk_count);
        workers.free_chunks.reserve(chunk_count);
        for (std::size_t i = 0; i < chunk_count; ++i) {
            workers.chunks[i].storage = make_copy_buffer(chunk_size, "entry data buffer");
            workers.free_chunks.push_back(i);
        }
        workers.staging = make_copy_buffer(copy_block_limit, "entry data buffer");
        for (unsigned i = 0; i < count; ++i) {
            workers.verifiers.push_back(make_entry_verifier());
        }
        workers.threads.reserve(count + 1);
    }
    workers.thread_count = count;
    // Bytes the stream still holds (the preamble) reach the file before the writer writes.
    std::fflush(workers.output);
    return start_threads(workers);
}

bool workers_resume(entry_workers& workers, std::size_t index)
{
    workers.stopping.store(false);
    workers.published = index;
    workers.taken = index;
    workers.writing = index;
    workers.all_published = false;
    return start_threads(workers) > 0;
}

entry_plan& workers_slot(entry_workers& workers, std::size_t index)
{
    return slot_of(workers, index).plan;
}

void workers_publish(entry_workers& workers, std::size_t index)
{
    {
        const std::lock_guard<std::mutex> hold(workers.lock);
        worker_slot& slot = slot_of(workers, index);
        slot.result = entry_result{};
        slot.first = no_chunk;
        slot.last = no_chunk;
        slot.produced = false;
        slot.done = false;
        workers.published = index + 1;
    }
    workers.work_ready.notify_one();
    workers.chunk_ready.notify_one();
}

void workers_finish(entry_workers& workers)
{
    {
        const std::lock_guard<std::mutex> hold(workers.lock);
        workers.all_published = true;
    }
    workers.work_ready.notify_all();
    workers.chunk_ready.notify_all();
}

bool workers_done(entry_workers& workers, std::size_t index)
{
    const std::lock_guard<std::mutex> hold(workers.lock);
    return index < workers.published && slot_of(workers, index).done;
}

entry_result workers_wait(entry_workers& workers, std::size_t index)
{
    std::unique_lock<std::mutex> hold(workers.lock);
    worker_slot& slot = slot_of(workers, index);
    // The progress line is drawn on this thread, while the workers count the bytes.
    while (!workers.entry_done.wait_for(hold, std::chrono::milliseconds(100), [&] { return slot.done; })) {
        hold.unlock();
        progress_tick();
        hold.lock();
    }
    return slot.result;
}

void workers_stop(entry_workers& workers)
{
    {
        const std::lock_guard<std::mutex> hold(workers.lock);
        workers.stopping.store(true);
    }
    workers.work_ready.notify_all();
    workers.chunk_free.notify_all();
    workers.front_chunk_free.notify_all();
    workers.chunk_ready.notify_all();
    for (std::thread& thread : workers.threads) {
        thread.join();
    }
    workers.threads.clear();
    // The chunks still queued are dropped; every chunk is free again.
    workers.free_chunks.clear();
    for (std::size_t i = 0; i < workers.chunks.size(); ++i) {
        chunk_free(workers, i);
    }
    for (worker_slot& slot : workers.slots) {
        slot.first = no_chunk;
        slot.last = no_chunk;
    }
}
