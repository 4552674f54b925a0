// The buffer of a byte copy: large blocks for large copies, small ones for small copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// The copy is bound by its system calls, one per block each way, so large copies move
// 1 MiB a block; a copy of fewer bytes gets a buffer of just that size.
constexpr std::size_t copy_block_limit = std::size_t{1} << 20;

struct copy_buffer {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
};

// A buffer for copying `count` bytes (all bits set: up to the end of a file), not filled.
copy_buffer make_copy_buffer(std::uint64_t count, const char* context);
