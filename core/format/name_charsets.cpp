// Which character set an entry's name and comment are in, as read and as written back, and
// the UTF-8 path block that carries a name in UTF-8 beside it.
#include "core/format/name_charsets.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "core/format/extra_fields.h"
#include "core/format/record_cursor.h"
#include "core/format/text_convert.h"
#include "core/format/zip_format.h"
#include "core/run/diagnostics.h"
#include "core/run/memory_context.h"
#include "core/run/status.h"
#include "core/text/numbers.h"
#include "platform/platform.h"

// Names and comments are held in the local character set. The reader converts them from the
// OEM code page when its rule says they were written in it, and keeps that fact on the
// entry (oem_text); the writers convert back exactly those, so that an unchanged entry of
// any host is written with the bytes it was read with.
//
// The two rules differ because of what each header carries. Some archivers for Unix, at
// versions 2.5, 2.6 and 4.0, mark their entries as made on MS-DOS while they write the names
// in the system's own character set; such an entry shows itself by a Unix mode in the high
// half of the external attributes. Only the central header has external attributes, so the
// central rule can keep as OEM the MS-DOS entries of those versions that have no such mode,
// while the local rule, with no attributes to look at, takes every MS-DOS entry of those
// versions as not OEM and leaves its name's bytes as they are.

namespace {

// Host (high byte) and version (low byte) of version made by.
unsigned host_of(std::uint16_t version_made_by)
{
    return version_made_by >> 8;
}

unsigned version_of(std::uint16_t version_made_by)
{
    return version_made_by & 0xFF;
}

// The versions whose MS-DOS entries may have come from Unix.
bool unix_as_dos_version(unsigned version)
{
    return version == 25 || version == 26 || version == 40;
}

// The hosts other than MS-DOS whose names are OEM: OS/2 HPFS, and Windows NTFS at 5.0.
bool other_oem_host(unsigned host, unsigned version)
{
    return host == 6 || (host == 11 && version == 50);
}

// A converted text replaces the one read only where the conversion changed it, so the
// common unchanged name keeps its bytes; a changed one goes into the arena too, so that
// the name forms made from it share its bytes as well.
void take_converted(entry_text& text, const std::string& converted)
{
    if (text != converted) {
        text = arena_text(archive.texts, converted);
    }
}

// A local name flagged UTF-8 is UTF-8 and keeps its bytes as its UTF-8 name, so the header
// writer writes it back unchanged; one that is not valid UTF-8 stays as read.
void take_flagged_local_name(local_entry& local)
{
    local.utf8_name = local.stored_name;
    if (auto converted = utf8_to_local_string(local.stored_name.c_str())) {
        local.stored_name = std::move(*converted);
    }
}

// Rewrites the UTF-8 path block of the header being written, where it has one.
void refresh_utf8_path_block(zip_entry& entry, local_entry* local)
{
    if (local) {
        if (find_extra_block(utf8_path_block_id, local->local_extra)) {
            write_utf8_path_local(*local);
        }
    } else if (find_extra_block(utf8_path_block_id, entry.central_extra)) {
        write_utf8_path_central(entry);
    }
}

// The local form of an OEM text, when the conversion is exact both ways: converted back, it
// gives the same bytes. Where the system's OEM code page cannot decode a byte (a UTF-8 OEM
// code page, a double-byte one whose lead byte has no fitting trail), the text is kept as
// read, so that the writers, which convert back only converted texts, give back its bytes.
std::optional<std::string> exact_oem_to_local(std::string_view oem)
{
    const bool ascii = std::all_of(oem.begin(), oem.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string local = oem_to_local(oem);
    if (!ascii && local_to_oem(local, nullptr) != oem) {
        return std::nullopt;
    }
    return local;
}

}  // namespace

bool central_texts_are_oem(const zip_entry& entry)
{
    // A name flagged UTF-8 is UTF-8 whatever host made it.
    if (entry.flags & flag_utf8) {
        return false;
    }
    const unsigned host = host_of(entry.version_made_by);
    const unsigned version = version_of(entry.version_made_by);
    if (host == 0) {
        const bool unix_attributes = (entry.external_attr >> 16) != 0;
        return !(unix_attributes && unix_as_dos_version(version));
    }
    return other_oem_host(host, version);
}

bool local_name_is_oem(std::uint16_t version_made_by)
{
    const unsigned host = host_of(version_made_by);
    const unsigned version = version_of(version_made_by);
    if (host == 0) {
        return !unix_as_dos_version(version);
    }
    return other_oem_host(host, version);
}

void convert_central_texts(zip_entry& entry)
{
    if (archive.unicode_mismatch != unicode_skip) {
        if (entry.flags & flag_utf8) {
            entry.utf8_name = entry.stored_name;
            if (auto local = utf8_to_local_string(entry.stored_name.c_str())) {
                take_converted(entry.stored_name, *local);
            } else {
                warn("illegal UTF-8 name: ", entry.utf8_name->c_str());
            }
        } else {
            read_utf8_path_central(entry);
        }
    }
    if (central_texts_are_oem(entry)) {
        // Name and comment share the one fact: both are converted, or neither.
        const auto name = exact_oem_to_local(entry.stored_name);
        const auto comment = name ? exact_oem_to_local(entry.comment) : std::nullopt;
        if (name && comment) {
            take_converted(entry.stored_name, *name);
            take_converted(entry.comment, *comment);
            entry.oem_text = true;
        }
    }
}

void convert_local_name_by_local_rule(const zip_entry& central, local_entry& local)
{
    if (central.flags & flag_utf8) {
        take_flagged_local_name(local);
        return;
    }
    if (archive.unicode_mismatch != unicode_skip) {
        read_utf8_path_local(local);
    }
    if (local_name_is_oem(central.version_made_by)) {
        if (auto name = exact_oem_to_local(local.stored_name)) {
            local.stored_name = std::move(*name);
            local.oem_text = true;
        }
    }
}

// The copy compares the local name with the central one and writes both headers from the
// entry, so the local name must be in the character set the central name was taken to be.
void convert_local_name_as_central(const zip_entry& entry, local_entry& local)
{
    local.oem_text = entry.oem_text;
    if (entry.flags & flag_utf8) {
        take_flagged_local_name(local);
    } else {
        read_utf8_path_local(local);
    }
    if (local.oem_text) {
        local.stored_name = oem_to_local(local.stored_name);
    }
}

std::string oem_form(const zip_entry& entry, std::string_view text, const char* what)
{
    if (!entry.oem_text) {
        return std::string(text);
    }
    bool lossy = false;
    std::string oem = local_to_oem(text, &lossy);
    if (lossy && what) {
        warn(what, entry.listed_name().c_str());
    }
    return oem;
}

std::string_view name_as_written(zip_entry& entry, local_entry* local, const char* oem_context,
                                 std::string& converted)
{
    if (entry.utf8_name) {
        if (entry.flags & flag_utf8) {
            // A UTF-8 path block that a renamed entry keeps names the new name too.
            if (entry.renamed) {
                refresh_utf8_path_block(entry, local);
            }
            return entry.utf8_name->view();
        }
        if (local) {
            write_utf8_path_local(*local);
        } else {
            write_utf8_path_central(entry);
        }
    } else {
        entry.flags &= static_cast<std::uint16_t>(~flag_utf8);
        entry.local_flags &= static_cast<std::uint16_t>(~flag_utf8);
    }
    if (!entry.oem_text) {
        return entry.stored_name.view();
    }
    // The local header and the central header write the same name: one warning for it,
    // from the central header, whose entry has the name to show.
    memory_context guard(oem_context);
    converted = oem_form(entry, entry.stored_name,
                         !local ? "name has characters that code page 437 lacks, written with _: " : nullptr);
    return converted;
}

std::string_view comment_as_written(const zip_entry& entry, std::string& converted)
{
    if (!entry.oem_text) {
        return entry.comment.view();
    }
    memory_context guard("putcentral oem comment");
    converted = oem_form(entry, entry.comment,
                         "comment has characters that code page 437 lacks, written with _: ");
    return converted;
}

namespace {

// The CRC-32 of a name up to its first NUL, as the UTF-8 path block records it.
std::uint32_t name_crc(const char* name)
{
    return crc32_update(0, reinterpret_cast<const unsigned char*>(name), std::strlen(name));
}

void read_utf8_path(zip_entry& entry, std::string_view extra, bool central)
{
    entry.utf8_name.reset();
    const auto position = find_extra_block(utf8_path_block_id, extra);
    if (!position) {
        return;
    }
    record_cursor data = cursor_over(block_data(extra, *position));
    const std::uint8_t version = cursor_u8(data);
    const std::uint32_t crc = cursor_u32(data);
    if (cursor_short(data)) {
        return;  // too short to hold a version and a CRC: ignored
    }
    if (version > 1) {
        warn("Unicode Path Extra Field version > 1 - skipping", entry.stored_name.c_str());
        return;
    }
    if (crc != name_crc(entry.stored_name.c_str())) {
        if (central) {
            std::fprintf(run.message_stream, "unicode_mismatch = %d\n", archive.unicode_mismatch);
        }
        warn("Unicode does not match path - ignoring Unicode: ", entry.stored_name.c_str());
        return;
    }
    if (cursor_left(data) == 0) {
        entry.utf8_name = entry.stored_name;
    } else {
        entry.utf8_name = entry_text(cursor_bytes(data, cursor_left(data)));
    }
}

std::string utf8_path_block(const zip_entry& entry)
{
    const entry_text& utf8 = *entry.utf8_name;
    // The CRC is of the name the header holds: the UTF-8 name itself under the UTF-8 flag.
    std::string written;
    {
        memory_context guard("write Unicode");
        written = (entry.flags & flag_utf8) ? utf8.str() : oem_form(entry, entry.stored_name, nullptr);
    }
    record_buffer block{block_header(utf8_path_block_id, utf8.size() + 5)};
    block.bytes.push_back(1);
    append_u32(name_crc(written.c_str()), block);
    append_bytes(utf8.data(), utf8.size(), block);
    return std::move(block.bytes);
}

}  // namespace

void read_utf8_path_central(zip_entry& entry)
{
    read_utf8_path(entry, entry.central_extra, true);
}

void read_utf8_path_local(local_entry& local)
{
    read_utf8_path(local, local.local_extra, false);
}

void write_utf8_path_local(local_entry& entry)
{
    memory_context guard(entry.local_extra.empty() ? "UTF-8 Path local extra field"
                                                   : "UTF-8 Path Extra Field");
    place_extra_block(entry.local_extra, utf8_path_block_id, utf8_path_block(entry));
}

void write_utf8_path_central(zip_entry& entry)
{
    memory_context guard(entry.central_extra.empty() ? "UTF-8 Path cen extra field"
                                                     : "UTF-8 Path Extra Field");
    place_extra_block(entry.central_extra, utf8_path_block_id, utf8_path_block(entry));
}
