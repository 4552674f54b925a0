// The output writer and its counters of position and central directory headers.
#include "core/io/out_write.h"

#include <cstdio>

#include "core/model/archive_state.h"
#include "core/run/diagnostics.h"
#include "core/run/progress.h"
#include "core/run/status.h"

std::uint32_t out_write(const void* data, std::uint32_t length, int kind)
{
    if (kind == KIND_CENTRAL_HEADER) {
        if (archive.cd_start_disk == -1) {
            archive.cd_start_disk = archive.out_disk;
            archive.cd_start_offset = archive.out_disk_offset;
        }
        ++archive.cd_entries_this_disk;
        ++archive.cd_entries_total;
    }
    if (length == 0) {
        return 0;
    }
    const auto written = static_cast<std::uint32_t>(std::fwrite(data, 1, length, archive.out_file));
    archive.out_disk_offset += written;
    if (written < length && std::ferror(archive.out_file)) {
        fatal_error(ZE_WRITE, "write error on zip file");
    }
    if (kind == KIND_ENTRY_DATA) {
        progress_add(written);
    }
    return written;
}

void out_reset()
{
    archive.out_disk = 0;
    archive.out_disk_offset = 0;
    archive.cd_start_disk = -1;
    archive.cd_start_offset = 0;
    archive.cd_entries_this_disk = 0;
    archive.cd_entries_total = 0;
}
