// Output names: the directory prefix, a base cut from the archive name, the zero-padded number.
#include "tools/cut/output_names.h"

#include <atomic>
#include <csignal>
#include <cstring>

#include "core/run/diagnostics.h"
#include "core/run/memory_context.h"
#include "core/run/status.h"
#include "core/text/numbers.h"
#include "platform/platform.h"

namespace {

constexpr int max_digits = 7;
constexpr std::size_t max_base_length = 8;
constexpr std::size_t max_name_length = 12;  // base, digits and ".zip" together
constexpr char index_file_name[] = "tolcut.idx";

// Written once before any output file is created; the clean-up reads it afterwards, from
// a signal handler too, so it never changes size. The path buffer is never released: an
// interrupt while the process ends (static destruction, a sanitizer's leak check) must
// still find the names of the files it removes.
struct output_naming {
    char* path = nullptr;  // the prefix, then the name of the file at hand
    std::size_t name_start = 0;
    char base[max_base_length + 1] = {};
    std::size_t base_length = 0;
    int digits = 0;
};

output_naming naming;
volatile std::sig_atomic_t naming_ready = 0;
char no_path[1] = {};

// A byte copy with no library call, for the signal handler's use; returns the end.
char* copy_bytes(char* out, const char* from, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = from[i];
    }
    return out + count;
}

int decimal_digits(std::uint64_t value)
{
    int digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

// The base from the last path component: whole characters up to its first "." or up to
// `room` bytes. A base cut short just before a digit would run into the archive number,
// so its last character becomes "_" (or "-" when it already is "_").
std::string output_base(const std::string& archive_name, std::size_t room)
{
    const char* name = archive_name.c_str();
    if (const char* slash = find_last_char(name, '/')) {
        name = slash + 1;
    }
    const char* at = name;
    const char* last_start = name;
    while (*at && *at != '.') {
        const auto length = static_cast<std::size_t>(local_char_length(at));
        if (static_cast<std::size_t>(at - name) + length > room) {
            break;
        }
        last_start = at;
        at += length;
    }
    if (at == name) {
        return "_";
    }
    std::string base(name, at);
    if (*at >= '0' && *at <= '9') {
        const bool underscore = at - last_start == 1 && *last_start == '_';
        base.resize(static_cast<std::size_t>(last_start - name));
        base += underscore ? '-' : '_';
    }
    return base;
}

}  // namespace

void prepare_output_names(const std::optional<std::string>& directory, const std::string& archive_name,
                          std::uint64_t archive_count)
{
    std::string prefix;
    {
        memory_context guard("was making output file names");
        if (directory && !directory->empty()) {
            prefix = *directory;
            if (last_char(prefix.c_str()) != '/') {
                prefix += '/';
            }
        }
        naming.path = new char[prefix.size() + max_name_length + 1];
    }
    std::memcpy(naming.path, prefix.data(), prefix.size());
    naming.name_start = prefix.size();

    naming.digits = decimal_digits(archive_count);
    if (naming.digits > max_digits) {
        fatal_error(ZE_PARMS, "way too many zip files must be made");
    }
    const std::string base =
        output_base(archive_name, max_base_length - static_cast<std::size_t>(naming.digits));
    std::memcpy(naming.base, base.data(), base.size());
    naming.base_length = base.size();
    // The handler may read the names only once all of them are in place.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    naming_ready = 1;
}

const char* output_archive_path(std::uint64_t number)
{
    if (!naming_ready) {
        return no_path;
    }
    char* out = copy_bytes(naming.path + naming.name_start, naming.base, naming.base_length);
    for (int i = naming.digits - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + number % 10);
        number /= 10;
    }
    copy_bytes(out + naming.digits, ".zip", sizeof ".zip");
    return naming.path;
}

const char* index_file_path()
{
    if (!naming_ready) {
        return no_path;
    }
    copy_bytes(naming.path + naming.name_start, index_file_name, sizeof index_file_name);
    return naming.path;
}

std::string output_directory()
{
    return naming_ready ? std::string(naming.path, naming.name_start) : std::string();
}
