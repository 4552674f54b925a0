// The entry workers: positioned reads of each entry's data, the cipher, and positioned
// writes of its local header, encryption header, data and descriptor.
#include "tools/seal/entry_workers.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "core/archive_state.h"
#include "core/memory_context.h"
#include "core/progress.h"
#include "core/status.h"
#include "platform/platform.h"
#include "tools/seal/crypt_engine.h"

namespace {

const char* failure_context(entry_work work)
{
    switch (work) {
    case entry_work::encrypt:
        return "was encrypting an entry";
    case entry_work::decrypt:
        return "was decrypting an entry";
    case entry_work::copy:
        break;
    }
    return "was copying an entry";
}

entry_result failure(int status, const char* context)
{
    return entry_result{status, context, errno, false};
}

entry_result mismatch()
{
    return entry_result{ZE_OK, nullptr, 0, true};
}

// The output of one entry gathered into whole blocks, so that a small entry, headers and
// all, is one write.
struct output_block {
    unsigned char* bytes;
    std::size_t size;
    std::size_t used = 0;
    std::uint64_t position;  // where bytes[0] goes in the output archive
};

bool block_flush(output_block& block, std::FILE* stream)
{
    if (block.used == 0) {
        return true;
    }
    if (file_write_at(stream, block.bytes, block.used, block.position) != 0) {
        return false;
    }
    block.position += block.used;
    block.used = 0;
    return true;
}

// A record is far smaller than a block, so after a flush it always fits.
bool block_add(output_block& block, std::FILE* stream, const void* record, std::size_t length)
{
    if (block.size - block.used < length && !block_flush(block, stream)) {
        return false;
    }
    std::memcpy(block.bytes + block.used, record, length);
    block.used += length;
    return true;
}

bool block_add(output_block& block, std::FILE* stream, const std::string& record)
{
    return block_add(block, stream, record.data(), record.size());
}

// Reads exactly `count` bytes at `offset`: the input ending first is status 2, as for a
// copy that meets the end of the archive.
int read_exactly(std::FILE* stream, void* buffer, std::size_t count, std::uint64_t offset)
{
    const std::int64_t got = file_read_at(stream, buffer, count, offset);
    if (got < 0) {
        return ZE_READ;
    }
    return static_cast<std::size_t>(got) == count ? ZE_OK : ZE_EOF;
}

// The keys of one entry, overwritten however its writing ends.
struct entry_keys {
    cipher_keys state;
    ~entry_keys() { keys_clear(state); }
};

entry_result write_entry(const entry_workers& workers, const entry_output& output, copy_buffer& buffer,
                         entry_verifier& verifier)
{
    const char* context = failure_context(output.work);
    const char* write_context = "write error on zip file";
    output_block block{reinterpret_cast<unsigned char*>(buffer.bytes.get()), buffer.size, 0, output.offset};
    entry_keys keys;
    std::uint64_t input_at = output.data_offset;
    if (!block_add(block, workers.output, output.local_header.bytes)) {
        return failure(ZE_WRITE, write_context);
    }
    unsigned char header[CRYPT_HEADER_SIZE];
    if (output.work == entry_work::encrypt) {
        if (!make_crypt_header(keys.state, workers.password, output.check, header)) {
            return entry_result{ZE_COMPERR, "no secure random source for the encryption header", 0};
        }
        if (!block_add(block, workers.output, header, sizeof header)) {
            return failure(ZE_WRITE, write_context);
        }
    } else if (output.work == entry_work::decrypt) {
        if (const int status = read_exactly(workers.input.get(), header, sizeof header, input_at)) {
            return failure(status, context);
        }
        keys_init(keys.state, workers.password);
        decode_bytes(keys.state, header, sizeof header);
        input_at += sizeof header;
    }
    const bool verify = output.work == entry_work::decrypt && output.verify;
    if (verify) {
        verifier_begin(verifier, output.method, output.crc, output.uncompressed_size);
    }
    std::uint64_t left = output.data_size;
    while (left > 0) {
        if (workers.stopping.load(std::memory_order_relaxed)) {
            return entry_result{ZE_ABORT, context, 0};
        }
        if (block.used == block.size && !block_flush(block, workers.output)) {
            return failure(ZE_WRITE, write_context);
        }
        const std::size_t room = block.size - block.used;
        const std::size_t length = left < room ? static_cast<std::size_t>(left) : room;
        unsigned char* data = block.bytes + block.used;
        if (const int status = read_exactly(workers.input.get(), data, length, input_at)) {
            return failure(status, context);
        }
        if (output.work == entry_work::encrypt) {
            encode_bytes(keys.state, data, length);
        } else if (output.work == entry_work::decrypt) {
            decode_bytes(keys.state, data, length);
        }
        if (verify) {
            verifier_feed(verifier, data, length);
            if (verifier.out_of_memory) {
                return entry_result{ZE_MEM, "entry check", 0};
            }
            if (verifier.failed) {
                // The entry is copied instead; the rest of its data would change nothing.
                return mismatch();
            }
        }
        block.used += length;
        input_at += length;
        left -= length;
        progress_add(length);
    }
    if (!block_add(block, workers.output, output.descriptor.bytes) || !block_flush(block, workers.output)) {
        return failure(ZE_WRITE, write_context);
    }
    return verify && !verifier_matches(verifier) ? mismatch() : entry_result{};
}

// The next entry to write, or false when there is none and none will come.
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

void work(entry_workers& workers, copy_buffer& buffer, entry_verifier& verifier)
{
    std::size_t index = 0;
    while (take_entry(workers, index)) {
        worker_slot& slot = workers.slots[index % workers.slots.size()];
        const entry_result result = write_entry(workers, slot.output, buffer, verifier);
        {
            const std::lock_guard<std::mutex> hold(workers.lock);
            slot.result = result;
            slot.done = true;
        }
        workers.entry_done.notify_one();
    }
}

}  // namespace

namespace {

unsigned start_threads(entry_workers& workers)
{
    interrupts_hold();
    try {
        for (unsigned i = 0; i < workers.thread_count; ++i) {
            workers.threads.emplace_back(work, std::ref(workers), std::ref(workers.buffers[i]),
                                         std::ref(*workers.verifiers[i]));
        }
    } catch (const std::system_error&) {
        // The system has no more threads to give: those that started do all the work.
    }
    interrupts_release();
    return static_cast<unsigned>(workers.threads.size());
}

}  // namespace

unsigned workers_start(entry_workers& workers, const char* password, unsigned count, std::size_t window)
{
    workers.password = password;
    workers.input.reset(std::fopen(archive.in_path.c_str(), "rb"));
    if (!workers.input) {
        return 0;
    }
    workers.output = archive.out_file;
    {
        memory_context guard("entry data buffer");
        workers.slots.resize(window);
        for (unsigned i = 0; i < count; ++i) {
            workers.buffers.push_back(make_copy_buffer(copy_block_limit, "entry data buffer"));
            workers.verifiers.push_back(make_entry_verifier());
        }
        workers.threads.reserve(count);
    }
    workers.thread_count = count;
    // Bytes the stream still holds (the preamble) reach the file before any worker writes.
    std::fflush(workers.output);
    return start_threads(workers);
}

bool workers_resume(entry_workers& workers, std::size_t index)
{
    workers.stopping.store(false);
    workers.published = index;
    workers.taken = index;
    workers.all_published = false;
    return start_threads(workers) > 0;
}

entry_output& workers_slot(entry_workers& workers, std::size_t index)
{
    return workers.slots[index % workers.slots.size()].output;
}

void workers_publish(entry_workers& workers, std::size_t index)
{
    {
        const std::lock_guard<std::mutex> hold(workers.lock);
        workers.slots[index % workers.slots.size()].done = false;
        workers.published = index + 1;
    }
    workers.work_ready.notify_one();
}

void workers_finish(entry_workers& workers)
{
    {
        const std::lock_guard<std::mutex> hold(workers.lock);
        workers.all_published = true;
    }
    workers.work_ready.notify_all();
}

bool workers_done(entry_workers& workers, std::size_t index)
{
    const std::lock_guard<std::mutex> hold(workers.lock);
    return index < workers.published && workers.slots[index % workers.slots.size()].done;
}

entry_result workers_wait(entry_workers& workers, std::size_t index)
{
    std::unique_lock<std::mutex> hold(workers.lock);
    worker_slot& slot = workers.slots[index % workers.slots.size()];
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
    for (std::thread& thread : workers.threads) {
        thread.join();
    }
    workers.threads.clear();
}
