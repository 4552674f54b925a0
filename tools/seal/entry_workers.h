// Planned entries made by several threads at once and written by one, in archive order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/io/copy_buffer.h"
#include "core/model/archive_state.h"
#include "tools/seal/entry_plan.h"
#include "tools/seal/entry_verify.h"

// How the writing of an entry ended: ZE_OK, or the status and context that the run
// ends with, and the system's error number of the read or write that failed.
struct entry_result {
    status_code status = ZE_OK;
    const char* context = nullptr;
    int error_number = 0;
    bool mismatch = false;  // ZE_OK, but the decrypted data do not match the entry's CRC-32
    bool code_failed = false;  // a mismatch of the AES authentication code
};

constexpr std::size_t no_chunk = ~std::size_t{0};

// A block of output bytes on its way from a worker to the writer.
struct output_chunk {
    copy_buffer storage;
    std::size_t used = 0;
    std::uint64_t position = 0;   // where its first byte goes in the output archive
    std::size_t next = no_chunk;  // the entry's next chunk
};

struct worker_slot {
    entry_plan plan;
    entry_result result;           // the worker's, then the writer's
    std::size_t first = no_chunk;  // under lock: its chunks that wait for the writer
    std::size_t last = no_chunk;
    bool produced = false;         // under lock: its worker is through with it
    bool done = false;             // under lock: its bytes are in the file, or it failed
};

// The workers, the writer and their queue. The planning thread plans entry after entry
// into the slots and publishes each; a worker takes the first published entry nobody has
// taken and makes its bytes into chunks, which the writer writes in archive order with
// large sequential writes. Entry i lives in slots[i % slots.size()], so no more entries
// are planned ahead than there are slots, and no more bytes are in flight than the chunks
// hold.
struct entry_workers {
    const char* password = nullptr;
    file_ptr input;  // the workers' own stream on the archive: the planning may close its own
    std::FILE* output = nullptr;
    std::mutex lock;
    std::condition_variable work_ready;   // for the workers: an entry published, or the end
    std::condition_variable chunk_free;   // for the workers: a chunk free, or the writer moved on
    std::condition_variable front_chunk_free;  // for the worker of the writer's entry: a chunk free
    std::condition_variable chunk_ready;  // for the writer: a chunk, or an entry produced
    std::condition_variable entry_done;   // for the planning thread
    std::size_t published = 0;            // under lock: entries below it may be taken
    std::size_t taken = 0;                // under lock
    std::size_t writing = 0;              // under lock: the entry the writer is at
    bool all_published = false;           // under lock
    std::size_t chunk_waiters = 0;        // under lock: workers waiting for a chunk
    std::size_t front_waiters = 0;        // under lock: the same, of the writer's entry
    bool writer_waiting = false;          // under lock
    std::atomic<bool> stopping{false};
    std::vector<worker_slot> slots;
    std::vector<output_chunk> chunks;
    std::vector<std::size_t> free_chunks;  // under lock
    std::vector<std::unique_ptr<entry_verifier>> verifiers;  // one per worker
    copy_buffer staging;                   // the writer's, to gather small chunks
    unsigned thread_count = 0;
    std::vector<std::thread> threads;      // the workers, then the writer
};

// Starts `count` workers and the writer, reading the archive (one file) with positioned
// reads and writing `output`, the output archive's stream, with `window` slots. Slots,
// chunks and buffers are made here, so that no worker allocates: an allocation that fails
// ends the run on the thread that made it. The number of workers that started, fewer when the system gives no
// more threads; 0 when the archive cannot be opened again or no writer starts.
unsigned workers_start(entry_workers& workers, std::FILE* output, const char* password, unsigned count,
                       std::size_t window);

// The slot to plan entry `index` into. Entry index - window must have been waited for.
entry_plan& workers_slot(entry_workers& workers, std::size_t index);

// Entry `index`, the next in order, is planned and may be written.
void workers_publish(entry_workers& workers, std::size_t index);

// No more entries will be published.
void workers_finish(entry_workers& workers);

// Whether entry `index`, once published, is written or has failed; without waiting.
bool workers_done(entry_workers& workers, std::size_t index);

// Waits until entry `index`, which must be published, is written or has failed.
entry_result workers_wait(entry_workers& workers, std::size_t index);

// Tells the workers and the writer to stop after the block at hand and waits until every
// one has ended; the chunks in flight are dropped.
void workers_stop(entry_workers& workers);

// Starts the stopped workers and writer again, with entry `index` the next to be
// published: the entries from there on are planned and written anew. False when they do
// not start.
bool workers_resume(entry_workers& workers, std::size_t index);
