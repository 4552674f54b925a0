// The gate between the positioned reads and writes of other threads and the interrupt
// path, which closes handles: a closed handle's value can come back from the next open, so
// a call that looked up the old value would read or write another file.
#pragma once

#include <atomic>

#include <windows.h>

inline std::atomic<int> positioned_calls_under_way{0};
inline std::atomic<bool> positioned_calls_stopped{false};

// A positioned call begins: false when the interrupt path has stopped them.
inline bool positioned_call_begin()
{
    positioned_calls_under_way.fetch_add(1);
    if (positioned_calls_stopped.load()) {
        positioned_calls_under_way.fetch_sub(1);
        return false;
    }
    return true;
}

inline void positioned_call_end()
{
    positioned_calls_under_way.fetch_sub(1);
}

// Signal-safe: no positioned call begins from here on. True once none is under way; false
// when one still is after a while (its thread is stuck, or it is this one), and then no
// handle may be closed.
inline bool positioned_calls_stop()
{
    positioned_calls_stopped.store(true);
    for (int waited = 0; waited < 2000; ++waited) {
        if (positioned_calls_under_way.load() == 0) {
            return true;
        }
        Sleep(1);
    }
    return false;
}
