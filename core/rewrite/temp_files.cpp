// Temporary file names, exclusive creation and whole-file byte copies.
#include "core/rewrite/temp_files.h"

#include <cerrno>
#include <ctime>

#include "core/io/copy_buffer.h"
#include "core/model/archive_state.h"
#include "core/run/diagnostics.h"
#include "core/run/status.h"
#include "core/text/numbers.h"
#include "platform/platform.h"

namespace {

constexpr int temp_name_attempts = 100;

bool ends_in_separator(const std::string& path)
{
    const unsigned char last = last_char(path.c_str());
    return last == '/' || last == ':' || last == '\\';
}

// Stays empty when no temp path is set, so the name is then relative to the current directory; a
// path "work" becomes "work/", while "work/" is kept.
std::string temp_prefix()
{
    std::string prefix;
    if (archive.temp_path) {
        prefix = *archive.temp_path;
        if (!ends_in_separator(prefix)) {
            prefix += '/';
        }
    }
    return prefix;
}

std::string eight_digits(std::int64_t seconds)
{
    char digits[16];
    // The mask keeps the low 32 bits, so the name part is eight hex digits even where long is
    // wider: 0x100000001 gives "00000001".
    std::snprintf(digits, sizeof digits, "%08lx", static_cast<unsigned long>(seconds & 0xFFFFFFFF));
    return digits;
}

}  // namespace

temp_archive create_temp_file(const std::string& prefix, bool usual_permissions)
{
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    temp_archive temp;
    for (int attempt = 0; attempt < temp_name_attempts; ++attempt) {
        temp.name = prefix + eight_digits(now + attempt);
        temp.stream = create_new_file(temp.name.c_str(), usual_permissions);
        // Only a name already taken is worth another try, with the next second's digits; any other
        // error ends the loop with a null stream, errno and the last name tried.
        if (temp.stream || errno != EEXIST) {
            break;
        }
    }
    return temp;
}

temp_archive create_temp_archive()
{
    return create_temp_file(temp_prefix());
}

status_code copy_file_bytes(std::FILE* from, std::FILE* to, std::uint64_t count)
{
    const copy_buffer buffer = make_copy_buffer(count, "fcopy");
    // A count of all ones means copy until the end of the file.
    const bool to_end = count == ~std::uint64_t{0};
    std::uint64_t copied = 0;
    while (to_end || copied < count) {
        std::size_t request = buffer.size;
        // Trims the last read: with a buffer of 10 and a count of 25, the requests are 10, 10 and
        // 5.
        if (!to_end && count - copied < request) {
            request = static_cast<std::size_t>(count - copied);
        }
        const std::size_t got = std::fread(buffer.bytes.get(), 1, request, from);
        if (got == 0) {
            return std::ferror(from) ? ZE_READ : ZE_OK;
        }
        if (std::fwrite(buffer.bytes.get(), 1, got, to) != got) {
            std::fprintf(run.message_stream, " fcopy: write error\n");
            // Callers whose target is the archive itself or a copy beside it turn this into
            // ZE_WRITE.
            return ZE_TEMP;
        }
        copied += got;
    }
    return ZE_OK;
}

bool same_file_contents(const file_status_record& a, const file_status_record& b)
{
    // Device and number detect another file under the same name; size and time detect a change
    // within the same file.
    return a.device == b.device && a.number == b.number && a.size == b.size && a.modified == b.modified;
}
