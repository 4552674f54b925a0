// Copy buffers sized for the copy they serve.
#include "core/io/copy_buffer.h"

#include "core/run/memory_context.h"

// Caps the count at one block: 5000 gives 5000 bytes, all bits set gives 1 MiB.
copy_buffer make_copy_buffer(std::uint64_t count, const char* context)
{
    memory_context guard(context);
    copy_buffer buffer;
    buffer.size = count < copy_block_limit ? static_cast<std::size_t>(count) : copy_block_limit;
    // A zero count still gets one byte, never an empty buffer.
    if (buffer.size == 0) {
        buffer.size = 1;
    }
    buffer.bytes = std::make_unique_for_overwrite<char[]>(buffer.size);
    return buffer;
}
