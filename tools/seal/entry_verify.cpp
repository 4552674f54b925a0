// Checking decrypted entry data against the entry's CRC-32, without keeping what inflating
// them gives: memory stays at zlib's window and one sink block, whatever the entry's size.
#include "tools/seal/entry_verify.h"

#include <zlib.h>

#include "core/format/zip_format.h"
#include "core/run/diagnostics.h"
#include "core/run/memory_context.h"
#include "core/run/status.h"

namespace {

constexpr std::size_t sink_size = std::size_t{64} << 10;
// zlib counts in 32-bit lengths.
constexpr std::size_t zlib_chunk = std::size_t{1} << 30;

}  // namespace

// The z_stream stays where it was made: zlib's state points back at it.
struct inflate_state_holder {
    z_stream stream{};
    ~inflate_state_holder() { inflateEnd(&stream); }
};

void inflate_state_release::operator()(inflate_state_holder* holder) const
{
    delete holder;
}

bool method_verifiable(std::uint16_t method)
{
    return method == method_stored || method == method_deflated;
}

std::unique_ptr<entry_verifier> make_entry_verifier()
{
    memory_context guard("entry check");
    auto verifier = std::make_unique<entry_verifier>();
    verifier->sink = std::make_unique<unsigned char[]>(sink_size);
    std::unique_ptr<inflate_state_holder, inflate_state_release> inflater(new inflate_state_holder);
    // Raw deflate data, as ZIP entries hold them: no zlib header or trailer.
    if (inflateInit2(&inflater->stream, -MAX_WBITS) != Z_OK) {
        fatal_error(ZE_MEM, "entry check");
    }
    verifier->inflater = std::move(inflater);
    return verifier;
}

void verifier_begin(entry_verifier& verifier, std::uint16_t method, std::uint32_t crc, std::uint64_t size)
{
    verifier.deflated = method == method_deflated;
    verifier.crc = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
    verifier.expected_crc = crc;
    verifier.size = 0;
    verifier.expected_size = size;
    verifier.failed = false;
    verifier.ended = false;
    verifier.out_of_memory = false;
    if (verifier.deflated) {
        inflateReset(&verifier.inflater->stream);
    }
}

namespace {

// Counts bytes of the entry's uncompressed data; more than the entry's size fails at once.
void take_plain(entry_verifier& verifier, const unsigned char* data, std::size_t count)
{
    verifier.size += count;
    if (verifier.size > verifier.expected_size) {
        verifier.failed = true;
        return;
    }
    verifier.crc = static_cast<std::uint32_t>(crc32(verifier.crc, data, static_cast<uInt>(count)));
}

void inflate_chunk(entry_verifier& verifier, const unsigned char* data, std::size_t count)
{
    z_stream& stream = verifier.inflater->stream;
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(count);
    do {
        stream.next_out = verifier.sink.get();
        stream.avail_out = static_cast<uInt>(sink_size);
        const int result = inflate(&stream, Z_NO_FLUSH);
        take_plain(verifier, verifier.sink.get(), sink_size - stream.avail_out);
        if (verifier.failed) {
            return;
        }
        switch (result) {
        case Z_OK:
            break;
        case Z_STREAM_END:
            // Bytes after the end of the stream take no part in the entry's data.
            verifier.ended = true;
            return;
        case Z_BUF_ERROR:
            // Nothing more to do with this input.
            return;
        case Z_MEM_ERROR:
            verifier.out_of_memory = true;
            verifier.failed = true;
            return;
        default:
            verifier.failed = true;
            return;
        }
    } while (stream.avail_in > 0 || stream.avail_out == 0);
}

}  // namespace

void verifier_feed(entry_verifier& verifier, const unsigned char* data, std::size_t count)
{
    while (count > 0 && !verifier.failed && !verifier.ended) {
        const std::size_t length = count < zlib_chunk ? count : zlib_chunk;
        if (verifier.deflated) {
            inflate_chunk(verifier, data, length);
        } else {
            take_plain(verifier, data, length);
        }
        data += length;
        count -= length;
    }
}

bool verifier_matches(const entry_verifier& verifier)
{
    return !verifier.failed && (!verifier.deflated || verifier.ended) && verifier.size == verifier.expected_size &&
           verifier.crc == verifier.expected_crc;
}
