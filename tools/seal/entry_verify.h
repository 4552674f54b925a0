// Whether decrypted entry data are the entry's data: the CRC-32 and size of the stored
// bytes, or of the bytes that inflating them gives, which are counted and then dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Whether data of this compression method can be checked here.
bool method_verifiable(std::uint16_t method);

// zlib's inflate state, kept out of the header so that zlib.h stays in one file.
struct inflate_state_holder;
struct inflate_state_release {
    void operator()(inflate_state_holder* holder) const;
};

// One verifier serves entry after entry; its inflate state and its sink are made once.
struct entry_verifier {
    std::unique_ptr<inflate_state_holder, inflate_state_release> inflater;
    std::unique_ptr<unsigned char[]> sink;
    bool deflated = false;
    std::uint32_t crc = 0;
    std::uint32_t expected_crc = 0;
    std::uint64_t size = 0;
    std::uint64_t expected_size = 0;
    bool failed = false;      // the data cannot be the entry's any more
    bool ended = false;       // the deflated stream has ended
    bool out_of_memory = false;
};

// A verifier with its inflate state and sink. Out of memory ends the run (ZE_MEM).
std::unique_ptr<entry_verifier> make_entry_verifier();

// Starts on an entry of `method` (verifiable) whose data should have `crc` and `size`.
void verifier_begin(entry_verifier& verifier, std::uint16_t method, std::uint32_t crc, std::uint64_t size);

// The next decrypted bytes of the entry. Does nothing once the data have failed.
void verifier_feed(entry_verifier& verifier, const unsigned char* data, std::size_t count);

// After the last bytes: whether the data are the entry's. A verifier that ran out of memory
// has out_of_memory set and proves nothing.
bool verifier_matches(const entry_verifier& verifier);
