// Split input archives: disk file names and the dialogue for a split file that is missing.
#include "core/io/split_input.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/io/copy_buffer.h"
#include "core/io/out_write.h"
#include "core/model/archive_state.h"
#include "core/run/diagnostics.h"
#include "core/run/memory_context.h"
#include "core/run/progress.h"
#include "core/run/status.h"
#include "platform/platform.h"

std::string split_in_name(const std::string& path, std::uint32_t d)
{
    const std::uint64_t number = static_cast<std::uint64_t>(d) + 1;
    if (number == archive.total_disks) {
        memory_context guard("base path");
        return path;
    }
    if (number > 99999) {
        fatal_error(ZE_BIG, "More than 99999 splits needed");
    }
    memory_context guard("split path");
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "z%02lu", static_cast<unsigned long>(number));
    const std::size_t keep = path.size() >= 3 ? path.size() - 3 : path.size();
    return path.substr(0, keep) + suffix;
}

namespace {

constexpr std::size_t reply_buffer_size = 5034;

// One reply from standard input without its line feed; none at the end of input.
bool read_reply(std::string& reply)
{
    std::fflush(run.message_stream);
    char buffer[reply_buffer_size];
    progress_pause(true);
    const bool replied = std::fgets(buffer, sizeof buffer, stdin) != nullptr;
    progress_pause(false);
    if (!replied) {
        return false;
    }
    reply.assign(buffer);
    if (const auto newline = reply.find('\n'); newline != std::string::npos) {
        reply.erase(newline);
    }
    return true;
}

bool is_path_separator(char c)
{
    return c == '/' || c == '\\' || c == ':';
}

// Position just after the last slash, backslash or colon, or 0 when there is none.
std::size_t after_last_separator(const std::string& path)
{
    for (std::size_t i = path.size(); i > 0; --i) {
        if (is_path_separator(path[i - 1])) {
            return i;
        }
    }
    return 0;
}

bool can_open(const std::string& name)
{
    file_ptr file(std::fopen(name.c_str(), "rb"));
    return file != nullptr;
}

void report_not_found(const std::string& name)
{
    std::fprintf(run.message_stream, "\nCould not find or open\n");
    std::fprintf(run.message_stream, "  %s\n", name.c_str());
}

}  // namespace

status_code prompt_missing_split(std::uint32_t d)
{
    memory_context guard("split path");
    std::string name = split_in_name(archive.in_path, d);
    const std::string base = archive.in_path.substr(after_last_separator(archive.in_path));

    progress_erase();
    std::fprintf(run.message_stream, "\n\nCould not find:\n");
    std::fprintf(run.message_stream, "  %s\n", name.c_str());
    bool found = false;
    for (;;) {
        std::fprintf(run.message_stream, "\nHit c      (change path to where this split file is)");
        std::fprintf(run.message_stream, "\n    q      (abort archive - quit)");
        std::fprintf(run.message_stream, found ? "\n or ENTER  (continue with this split): "
                                           : "\n or ENTER  (try reading this split again): ");
        std::string reply;
        // The end of input answers like "q", so the dialogue can never repeat for ever.
        if (!read_reply(reply)) {
            return ZE_ABORT;
        }
        const int first = std::tolower(static_cast<unsigned char>(reply.empty() ? '\0' : reply[0]));
        if (first == 'q') {
            return ZE_ABORT;
        }
        if (first == 'c') {
            std::fprintf(run.message_stream,
                         "\nEnter path where this split is (ENTER = same dir, . = current dir)");
            std::fprintf(run.message_stream, "\n: ");
            if (!read_reply(reply)) {
                return ZE_ABORT;
            }
            found = false;
            if (reply.empty()) {
                reply = name;
            }
        }
        if (reply.empty()) {
            if (can_open(name)) {
                std::fprintf(run.message_stream, "\nFound:  %s\n", name.c_str());
                return ZE_OK;
            }
            report_not_found(name);
            continue;
        }
        // The reply names a directory: only the text up to its last separator counts.
        if (reply == ".") {
            reply.clear();
        }
        reply.erase(after_last_separator(reply));
        archive.in_path = reply + base;
        name = split_in_name(archive.in_path, d);
        if (can_open(name)) {
            found = true;
            std::fprintf(run.message_stream, "Found:  %s\n", name.c_str());
        } else {
            report_not_found(name);
        }
    }
}

namespace {


// Moves the input on to the next split file. ZE_OK, ZE_ABORT when the user quit, or ZE_EOF
// when there is no further file.
status_code open_next_disk()
{
    ++archive.current_disk;
    if (archive.current_disk >= archive.total_disks) {
        return ZE_EOF;
    }
    std::string name;
    if (open_input_disk(archive.current_disk, name) != ZE_OK) {
        warn("could not find split: ", name.c_str());
        return ZE_ABORT;
    }
    return ZE_OK;
}

}  // namespace

status_code open_input_disk(std::uint32_t d, std::string& name)
{
    name = split_in_name(archive.in_path, d);
    archive.in_file.reset(std::fopen(name.c_str(), "rb"));
    while (!archive.in_file) {
        if (prompt_missing_split(d) != ZE_OK) {
            return ZE_ABORT;
        }
        // The dialogue may have moved in_path to another directory.
        name = split_in_name(archive.in_path, d);
        archive.in_file.reset(std::fopen(name.c_str(), "rb"));
    }
    return ZE_OK;
}

status_code select_input_disk(std::uint32_t d)
{
    archive.current_disk = d;
    if (archive.in_file) {
        return ZE_OK;
    }
    std::string name;
    if (!run.messages_enabled) {
        // Quiet: a missing split file is an error at once, not a question.
        name = split_in_name(archive.in_path, d);
        archive.in_file.reset(std::fopen(name.c_str(), "rb"));
        if (!archive.in_file) {
            fatal_error(ZE_OPEN, name.c_str());
        }
        return ZE_OK;
    }
    return open_input_disk(d, name);
}

status_code copy_in_bytes(output_archive& out, std::uint64_t count)
{
    const copy_buffer buffer = make_copy_buffer(count, "copy_in_bytes");
    std::uint64_t copied = 0;
    while (copied < count) {
        std::size_t request = buffer.size;
        if (count - copied < request) {
            request = static_cast<std::size_t>(count - copied);
        }
        const std::size_t got = std::fread(buffer.bytes.get(), 1, request, archive.in_file.get());
        if (got > 0) {
            if (out_write(out, buffer.bytes.get(), static_cast<std::uint32_t>(got), write_kind::entry_data) != got) {
                std::fprintf(run.message_stream, " fcopy: write error\n");
                return ZE_TEMP;
            }
            copied += got;
            if (copied == count || !std::feof(archive.in_file.get())) {
                continue;
            }
        } else if (std::ferror(archive.in_file.get())) {
            return ZE_READ;
        }
        // The current file has ended and bytes are still wanted: they follow in the next
        // split file. When there is none, the input is short, and that is an error: an
        // output must never promise more data than it holds.
        if (const status_code status = open_next_disk()) {
            return status;
        }
    }
    return ZE_OK;
}

std::optional<std::uint64_t> input_disk_size(std::uint32_t d)
{
    if (const auto known = archive.disk_sizes.find(d); known != archive.disk_sizes.end()) {
        return known->second;
    }
    std::optional<std::uint64_t> size;
    std::FILE* file = archive.in_file.get();
    if (file && d == archive.current_disk) {
        // Measured on the stream the data are read from, which is left where it stood.
        const std::int64_t at = file_tell(file);
        if (at >= 0 && file_seek(file, 0, SEEK_END) == 0) {
            const std::int64_t end = file_tell(file);
            if (file_seek(file, at, SEEK_SET) == 0 && end >= 0) {
                size = static_cast<std::uint64_t>(end);
            }
        }
    } else if (file_status_record status; file_status(split_in_name(archive.in_path, d).c_str(), status) == 0) {
        size = status.size;
    }
    if (size) {
        memory_context guard("input sizes");
        archive.disk_sizes.emplace(d, *size);
    }
    return size;
}

status_code read_in_bytes(void* buffer, std::size_t count)
{
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        done += std::fread(bytes + done, 1, count - done, archive.in_file.get());
        if (done == count) {
            break;
        }
        if (std::ferror(archive.in_file.get())) {
            return ZE_READ;
        }
        if (const status_code status = open_next_disk()) {
            return status;
        }
    }
    return ZE_OK;
}
