// Temporary archive names, exclusive creation, replace, whole-file copy and the mode word.
#include "core/temp_files.h"

#include <cerrno>
#include <ctime>
#include <vector>

#include "core/archive_state.h"
#include "core/copy_buffer.h"
#include "core/diagnostics.h"
#include "core/interrupts.h"
#include "core/memory_context.h"
#include "core/numbers.h"
#include "core/status.h"
#include "platform/platform.h"

namespace {

constexpr int temp_name_attempts = 100;

bool ends_in_separator(const std::string& path)
{
    const unsigned char last = last_char(path.c_str());
    return last == '/' || last == ':' || last == '\\';
}

}  // namespace

std::string make_temp_name(std::int64_t seconds)
{
    std::string name;
    if (archive.temp_path) {
        name = *archive.temp_path;
        if (!ends_in_separator(name)) {
            name += '/';
        }
    }
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08lx", static_cast<unsigned long>(seconds & 0xFFFFFFFF));
    return name + digits;
}

temp_archive create_temp_archive()
{
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    temp_archive temp;
    for (int attempt = 0; attempt < temp_name_attempts; ++attempt) {
        temp.name = make_temp_name(now + attempt);
        temp.stream = create_new_file(temp.name.c_str());
        if (temp.stream || errno != EEXIST) {
            break;
        }
    }
    return temp;
}

int fcopy(std::FILE* from, std::FILE* to, std::uint64_t count)
{
    const copy_buffer buffer = make_copy_buffer(count, "fcopy");
    const bool to_end = count == ~std::uint64_t{0};
    std::uint64_t copied = 0;
    while (to_end || copied < count) {
        std::size_t request = buffer.size;
        if (!to_end && count - copied < request) {
            request = static_cast<std::size_t>(count - copied);
        }
        const std::size_t got = std::fread(buffer.bytes.get(), 1, request, from);
        if (got == 0) {
            return std::ferror(from) ? ZE_READ : ZE_OK;
        }
        if (std::fwrite(buffer.bytes.get(), 1, got, to) != got) {
            std::fprintf(message_stream, " fcopy: write error\n");
            return ZE_TEMP;
        }
        copied += got;
    }
    return ZE_OK;
}

namespace {

// Writes the temporary archive's bytes over `dest` in place, for a destination that has
// other links (they see the new contents) or that lies on another device.
int replace_by_copy(const std::string& dest, const std::string& src)
{
    file_ptr from(std::fopen(src.c_str(), "rb"));
    if (!from) {
        std::fprintf(message_stream, " replace: can't open %s\n", src.c_str());
        return ZE_TEMP;
    }
    // The old archive is about to be overwritten: an interrupt from here on must leave the
    // new one, soon the only whole copy, under its temporary name.
    interrupt_keep_temp();
    file_ptr to(std::fopen(dest.c_str(), "wb"));
    if (!to) {
        return ZE_CREAT;
    }
    const int copy_status = fcopy(from.get(), to.get(), ~std::uint64_t{0});
    from.reset();
    const bool closed = std::fclose(to.release()) == 0;
    if (!closed || copy_status != ZE_OK) {
        std::remove(dest.c_str());
        return copy_status == ZE_OK || copy_status == ZE_TEMP ? ZE_WRITE : copy_status;
    }
    interrupt_forget_temp();
    std::remove(src.c_str());
    return ZE_OK;
}

}  // namespace

int replace(const std::string& dest, const std::string& src)
{
    file_status_record record;
    if (file_status(dest.c_str(), record) == 0) {
        // The old archive stays in place until the new one takes its name, so there is no
        // moment without it; an archive the user may not write is still refused.
        if (!file_writable(dest.c_str())) {
            return ZE_CREAT;
        }
        if (record.links > 1) {
            return replace_by_copy(dest, src);
        }
    }
    switch (rename_replacing(src.c_str(), dest.c_str())) {
    case 0:
        return ZE_OK;
    case 1:
        return replace_by_copy(dest, src);
    default:
        return ZE_CREAT;
    }
}

std::uint32_t file_mode_get(const char* name)
{
    file_status_record record;
    if (file_status(name, record) != 0) {
        return 0;
    }
    return record.mode | record.permissions;
}

int file_mode_set(const char* name, std::uint32_t mode)
{
    return file_mode_apply(name, mode);
}

void erase_file(const char* name)
{
    std::remove(name);
}
