// Replacing the archive: one rename where possible, a copy beside it across devices, an
// overwrite in place for an archive with other links; and the attributes the new one keeps.
#include "core/rewrite/archive_replace.h"

#include <cerrno>

#include "core/model/archive_state.h"
#include "core/rewrite/temp_files.h"
#include "core/run/diagnostics.h"
#include "core/run/interrupts.h"
#include "core/run/status.h"
#include "core/text/numbers.h"
#include "platform/platform.h"

kept_attributes file_mode_get(const char* name, bool take_owner)
{
    kept_attributes attributes;
    attributes.known = file_status(name, attributes.source) == 0;
    attributes.take_owner = take_owner;
    return attributes;
}

bool file_mode_set(std::FILE* stream, const kept_attributes& attributes)
{
    return attributes.known && file_permissions_apply(stream, attributes.source, attributes.take_owner) == 0;
}

namespace {

// The directory part of a path, separator included: "" for a name in the current directory.
std::string directory_prefix(const std::string& path)
{
    const char* text = path.c_str();
    const char* slash = find_last_char(text, '/');
    const char* colon = find_last_char(text, ':');
    const char* last = slash && (!colon || slash > colon) ? slash : colon;
    return last ? path.substr(0, static_cast<std::size_t>(last - text) + 1) : std::string();
}

status_code copy_status_to_result(status_code copy_status)
{
    return copy_status == ZE_OK || copy_status == ZE_TEMP ? ZE_WRITE : copy_status;
}

std::FILE* open_finished(const std::string& src, const char* mode)
{
    std::FILE* from = std::fopen(src.c_str(), mode);
    if (!from) {
        std::fprintf(run.message_stream, " replace: can't open %s\n", src.c_str());
    }
    return from;
}

// The old archive has other names that must see the new contents, so it is overwritten
// in place, through the stream of the file that was read. Only once the new archive is
// on the disk and the room for its length is reserved does the old one begin to change:
// every failure before that leaves it whole. `made` is the temporary archive as it was
// closed: it is removed afterwards only while its name still holds it.
status_code replace_in_place(std::FILE* dest_stream, const std::string& src, const file_identity& made)
{
    file_ptr from(open_finished(src, "r+b"));
    if (!from) {
        return ZE_TEMP;
    }
    file_status_record finished;
    if (file_sync(from.get()) != 0 || file_stream_status(from.get(), finished) != 0) {
        return ZE_TEMP;
    }
    if (file_reserve(dest_stream, finished.size) < 0 || file_seek(dest_stream, 0, SEEK_SET) != 0) {
        return ZE_WRITE;
    }
    // An interrupt from here on must leave the new archive, soon the only whole copy,
    // under its temporary name.
    interrupt_keep_temp();
    const status_code copy_status = copy_file_bytes(from.get(), dest_stream, ~std::uint64_t{0});
    if (copy_status != ZE_OK || file_truncate(dest_stream, finished.size) != 0 || file_sync(dest_stream) != 0) {
        return copy_status_to_result(copy_status);
    }
    interrupt_forget_temp();
    from.reset();
    remove_made_file(src.c_str(), made);
    return ZE_OK;
}

// The rename puts the new file at `dest` in one step; the interrupt path sees either the
// watched temporary files or none, never a name that was just renamed away.
int rename_into_place(const std::string& from, const std::string& dest, std::FILE*& dest_stream)
{
    file_lock_before_rename(dest_stream);
    interrupts_hold();
    const int renamed = rename_replacing(from.c_str(), dest.c_str());
    if (renamed == 0) {
        interrupt_forget_copy();
        interrupt_forget_temp();
    }
    interrupts_release();
    return renamed;
}

// `dest` lies on another device: the new archive is copied into an exclusive temporary
// file in its directory, flushed, given its attributes and renamed over it, so that `dest`
// is the old archive or the new one at every moment. A failure removes only the copy.
status_code replace_across_devices(const std::string& dest, const std::string& src, const file_identity& made,
                                   const kept_attributes& attributes, std::FILE*& dest_stream)
{
    file_ptr from(open_finished(src, "rb"));
    if (!from) {
        return ZE_TEMP;
    }
    interrupts_hold();
    const temp_archive copy = create_temp_file(directory_prefix(dest));
    if (copy.stream) {
        interrupt_watch_copy(copy.name.c_str(), file_descriptor(copy.stream));
    }
    interrupts_release();
    if (!copy.stream) {
        return ZE_CREAT;
    }
    file_ptr to(copy.stream);
    status_code status = copy_file_bytes(from.get(), to.get(), ~std::uint64_t{0});
    // As for the temporary archive: failing that, the copy stays owner-only.
    static_cast<void>(file_mode_set(to.get(), attributes));
    if (status == ZE_OK && file_sync(to.get()) != 0) {
        status = ZE_WRITE;
    }
    const bool closed = interrupt_close_copy(to.release()) == 0;
    if (status == ZE_OK && !closed) {
        status = ZE_WRITE;
    }
    if (status == ZE_OK && rename_into_place(copy.name, dest, dest_stream) != 0) {
        status = ZE_CREAT;
    }
    if (status != ZE_OK) {
        interrupt_discard_copy();
        return status == ZE_CREAT ? status : copy_status_to_result(status);
    }
    from.reset();
    remove_made_file(src.c_str(), made);
    return ZE_OK;
}

}  // namespace

status_code replace(const std::string& dest, const std::string& src, const kept_attributes& attributes,
                    std::FILE*& dest_stream)
{
    file_status_record record;
    if (file_status(dest.c_str(), record) == 0) {
        // The old archive stays in place until the new one takes its name, so there is no
        // moment without it; an archive the user may not write is still refused.
        if (!file_writable(dest.c_str())) {
            return ZE_CREAT;
        }
    }
    const file_identity made = interrupt_temp_identity();
    if (dest_stream && file_stream_status(dest_stream, record) == 0 && record.links > 1) {
        return replace_in_place(dest_stream, src, made);
    }
    switch (rename_into_place(src, dest, dest_stream)) {
    case 0:
        return ZE_OK;
    case 1:
        return replace_across_devices(dest, src, made, attributes, dest_stream);
    default:
        return ZE_CREAT;
    }
}
