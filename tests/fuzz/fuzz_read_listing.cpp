// Fuzz target: any bytes as the edited listing that tolmemo -w reads, against a small archive.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/archive_state.h"
#include "core/diagnostics.h"
#include "tests/support/test_diagnostics.h"
#include "tools/memo/listing_reader.h"

namespace {

zip_entry named(const char* name, const char* comment)
{
    zip_entry entry;
    entry.stored_name = name;
    entry.comment = comment;
    return entry;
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
    return 0;
}
