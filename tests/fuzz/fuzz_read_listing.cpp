// Fuzz target: any bytes as the edited listing that tolmemo -w reads, against a small archive;
// and the same bytes cut into names and comments, whose listing must read back unchanged.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/model/archive_state.h"
#include "core/run/diagnostics.h"
#include "tests/support/test_diagnostics.h"
#include "tools/memo/comment_listing.h"
#include "tools/memo/listing_reader.h"

namespace {

zip_entry named(std::string_view name, std::string_view comment)
{
    zip_entry entry;
    entry.stored_name = name;
    entry.comment = comment;
    return entry;
}

// The next piece of the input: a length byte and up to that many bytes.
std::string_view next_piece(const std::uint8_t* data, std::size_t size, std::size_t& at)
{
    if (at >= size) {
        return {};
    }
    const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
    const std::string_view piece(reinterpret_cast<const char*>(data) + at + 1, length);
    at += length + 1;
    return piece;
}

// Entries whose names and comments are any bytes: the unchanged listing read back renames
// nothing and keeps every comment and the archive comment as they were.
void check_round_trip(const std::uint8_t* data, std::size_t size)
{
    archive = archive_state{};
    std::size_t at = 0;
    while (at < size && archive.entries.size() < 8) {
        const std::string_view name = next_piece(data, size, at);
        archive.entries.push_back(named(name, next_piece(data, size, at)));
    }
    archive.archive_comment = std::string(next_piece(data, size, at));
    const std::vector<zip_entry> before = archive.entries;
    const std::string comment_before = archive.archive_comment;

    char* text = nullptr;
    std::size_t text_size = 0;
    std::FILE* out = open_memstream(&text, &text_size);
    if (!out) {
        return;
    }
    write_listing(out);
    std::fclose(out);
    file_ptr input(fmemopen(text, text_size, "rb"));
    if (input) {
        std::string room;
        read_listing(input.get(), room);
    }
    std::free(text);
    for (std::size_t i = 0; i < before.size(); ++i) {
        const zip_entry& entry = archive.entries[i];
        if (entry.renamed || entry.stored_name != before[i].stored_name || entry.comment != before[i].comment) {
            std::abort();
        }
    }
    if (archive.archive_comment != comment_before) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    run.message_stream = std::fopen("/dev/null", "w");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    archive = archive_state{};
    archive.entries = {named("a.txt", "one"), named("dir/b.txt", ""), named("a.txt", "again")};
    archive.entries[1].utf8_name = "dir/b.txt";
    file_ptr input(fmemopen(const_cast<std::uint8_t*>(data), size, "rb"));
    if (!input) {
        return 0;
    }
    try {
        std::string room;
        read_listing(input.get(), room);
    } catch (const fatal_exit&) {
        // A bad listing ends the run before anything is written: one input done.
    }
    take_warnings();
    try {
        check_round_trip(data, size);
    } catch (const fatal_exit&) {
        std::abort();  // the listing as written is refused
    }
    take_warnings();
    return 0;
}
