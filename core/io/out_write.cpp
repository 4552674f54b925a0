// The output writer and its counters of position and central directory headers.
#include "core/io/out_write.h"

#include "core/run/diagnostics.h"
#include "core/run/progress.h"
#include "core/run/status.h"

// Counts a central header before its bytes go out and advances the disk offset afterwards, so the
// offset noted for the first header is where that header begins.
std::uint32_t out_write(output_archive& out, const void* data, std::uint32_t length, write_kind kind)
{
    if (kind == write_kind::central_header) {
        if (out.cd_start_disk == -1) {
            out.cd_start_disk = out.disk;
            out.cd_start_offset = out.disk_offset;
        }
        ++out.cd_entries_this_disk;
        ++out.cd_entries_total;
    }
    if (length == 0) {
        return 0;
    }
    const auto written = static_cast<std::uint32_t>(std::fwrite(data, 1, length, out.file));
    out.disk_offset += written;
    // A short write without the stream's error flag is not fatal here: the caller must compare the
    // returned count with `length`.
    if (written < length && std::ferror(out.file)) {
        fatal_error(ZE_WRITE, "write error on zip file");
    }
    if (kind == write_kind::entry_data) {
        progress_add(written);
    }
    return written;
}
