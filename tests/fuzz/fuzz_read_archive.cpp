// Fuzz target: any bytes as an archive, alone and as the last file of a split set.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/format/read_archive.h"
#include "core/model/archive_state.h"
#include "core/run/diagnostics.h"
#include "core/run/status.h"
#include "tests/support/test_diagnostics.h"

namespace {

std::string directory;

void write_file(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    file_ptr file(std::fopen(path.c_str(), "wb"));
    if (file && size > 0) {
        std::fwrite(data, 1, size, file.get());
    }
}

void read_as(const std::string& path)
{
    archive = archive_state{};
    archive.archive_name = path;
    archive.in_path = path;
    try {
        // The reader ends in a status of the table, which the programs print with its
        // message, or in a fatal error.
        const status_code status = read_archive();
        if (status != ZE_OK && *status_message(status) == '\0') {
            std::fprintf(stderr, "read archive: status %d, which has no message\n", static_cast<int>(status));
            std::abort();
        }
    } catch (const fatal_exit&) {
        // A fatal error ends a run; for the fuzzer it ends one input.
    }
    take_warnings();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The missing-split dialogue reads standard input: the end of input answers it.
    std::freopen("/dev/null", "r", stdin);
    run.message_stream = std::fopen("/dev/null", "w");
    char pattern[] = "/tmp/fuzz-read-archive-XXXXXX";
    directory = ::mkdtemp(pattern);
    // A first split file, so that a split set can be followed into it.
    const std::uint8_t disk0[] = {'P', 'K', 3, 4, 20, 0, 0, 0, 0, 0};
    write_file(directory + "/a.z01", disk0, sizeof disk0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = directory + "/a.zip";
    write_file(path, data, size);
    read_as(path);
    return 0;
}
