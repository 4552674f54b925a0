// Planned entries written by several threads at once, each entry at its place.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/archive_state.h"
#include "core/copy_buffer.h"
#include "tools/seal/entry_crypt.h"
#include "tools/seal/entry_verify.h"

// How the writing of an entry ended: status 0, or the status and context that the run
// ends with, and the system's error number of the read or write that failed.
struct entry_result {
    int status = 0;
    const char* context = nullptr;
    int error_number = 0;
    bool mismatch = false;  // status 0, but the decrypted data do not match the entry's CRC-32
};

struct worker_slot {
    entry_output output;
    entry_result result;
    bool done = false;
};

// The workers and their queue. The planning thread plans entry after entry into the slots
// and publishes each; a worker takes the first published entry nobody has taken, so the
// entries are done about in archive order. Entry i lives in slots[i % slots.size()], so no
// more entries are planned ahead than there are slots.
struct entry_workers {
    const char* password = nullptr;
    file_ptr input;  // the workers' own stream on the archive: the planning may close its own
    std::FILE* output = nullptr;
    std::mutex lock;
    std::condition_variable work_ready;  // for the workers: an entry published, or the end
    std::condition_variable entry_done;  // for the planning thread
    std::size_t published = 0;           // under lock: entries below it may be taken
    std::size_t taken = 0;               // under lock
    bool all_published = false;          // under lock
    std::atomic<bool> stopping{false};
    std::vector<worker_slot> slots;      // done and result under lock
    std::vector<copy_buffer> buffers;    // one per worker
    std::vector<std::unique_ptr<entry_verifier>> verifiers;  // one per worker
    unsigned thread_count = 0;
    std::vector<std::thread> threads;
};

// Starts `count` workers, reading the archive (one file) and writing archive.out_file with
// positioned reads and writes, with `window` slots. Slots and buffers are made here, so
// that no worker allocates: an allocation that fails ends the run on the thread that made
// it. The number of workers that started, fewer when the system gives no more threads;
// 0 when the archive cannot be opened again.
unsigned workers_start(entry_workers& workers, const char* password, unsigned count, std::size_t window);

// The slot to plan entry `index` into. Entry index - window must have been waited for.
entry_output& workers_slot(entry_workers& workers, std::size_t index);

// Entry `index`, the next in order, is planned and may be written.
void workers_publish(entry_workers& workers, std::size_t index);

// No more entries will be published.
void workers_finish(entry_workers& workers);

// Whether entry `index`, once published, is written or has failed; without waiting.
bool workers_done(entry_workers& workers, std::size_t index);

// Waits until entry `index`, which must be published, is written or has failed.
entry_result workers_wait(entry_workers& workers, std::size_t index);

// Tells the workers to stop after the block at hand and waits until every one has ended.
void workers_stop(entry_workers& workers);

// Starts the stopped workers again, with entry `index` the next to be published: the
// entries from there on are planned and written anew. False when no worker starts.
bool workers_resume(entry_workers& workers, std::size_t index);
