// The in-memory model of the archive being read: its entries and the process-wide state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/model/entry_text.h"

struct file_closer {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// One archive member, as its central directory header describes it. Names, extra field
// and comment are entry texts: those read from the central directory borrow their bytes
// from archive.texts. Their lengths are their sizes, which after a character-set
// conversion are the lengths of the converted bytes. The table of a large archive holds a
// million of these, so each field is one that a central entry needs.
struct zip_entry {
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t local_offset = 0;
    std::uint32_t dos_time = 0;         // time in the low 16 bits, date in the high 16
    std::uint32_t crc = 0;
    std::uint32_t disk_start = 0;
    std::uint32_t external_attr = 0;
    std::uint16_t version_made_by = 0;  // high byte host system, low byte version * 10
    std::uint16_t version_needed = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t name_length = 0;      // length of the name in the header it came from
    std::uint16_t internal_attr = 0;
    std::uint16_t local_flags = 0;      // flags of the local header; 0 for central entries

    // The name and comment were converted from the OEM code page when read, so the
    // writers convert them back; nothing else is converted on writing.
    bool oem_text = false;
    // stored_name is a new name given by tolmemo, no longer the name that was listed: the
    // first text of a pair (arena_text_pair) whose second is the listed name. Only the
    // rename sets it, together with that pair.
    bool renamed = false;

    entry_text stored_name;    // the name the header writers write, in the local character set
    entry_text central_extra;
    entry_text comment;
    optional_text utf8_name;

    // The listed name (shown, matched, never changed) is the name as read. A renamed entry
    // keeps it in the arena room of its new name, so that no entry pays for the room of a
    // name it rarely has, and a copy of the entry keeps it too.
    const entry_text& listed_name() const { return renamed ? pair_second(stored_name) : stored_name; }
};

// What the listing of a million entries costs beyond its texts: keep it at eleven words.
static_assert(sizeof(zip_entry) <= 88, "zip_entry grew: the entry table of a large archive grows with it");

// A record made from a local header: the local extra field is its own.
struct local_entry : zip_entry {
    entry_text local_extra;
};

// The room an entry's record has in its file: from its local header up to the next entry's
// local header on the same disk or the central directory, whichever comes first.
struct entry_room {
    std::uint32_t disk = 0;
    std::uint64_t offset = 0;  // of the entry's local header
    std::uint64_t limit = 0;   // where its record must end at the latest
    std::size_t entry = 0;     // the entry's index in archive.entries
    std::size_t next = 0;      // the index of the entry at the limit; none when the directory is
};
constexpr std::size_t room_ends_at_directory = static_cast<std::size_t>(-1);
constexpr std::uint64_t room_unbounded = static_cast<std::uint64_t>(-1);

// How the readers treat names in UTF-8 (archive_state::unicode_mismatch, a value the
// mismatch warning prints). unicode_warn reads them, and passes over a UTF-8 path field
// whose check fails after a warning; unicode_skip passes over UTF-8 path fields, and the
// central reader over the UTF-8 flag too. No program sets it.
constexpr int unicode_warn = 1;
constexpr int unicode_skip = 3;

// The process-wide state of the archive being read, with the places the command line gives
// for its new archive (out_path, temp_path). The archive being written is an output_archive.
struct archive_state {
    std::string archive_name;             // from the command line, normalised
    std::string in_path;                  // path of the archive's last file
    std::optional<std::string> out_path;  // where the finished archive goes (in-place tools)
    bool has_output_option = false;       // the program can write its archive elsewhere
    file_ptr in_file;
    std::uint32_t total_disks = 1;
    std::uint32_t current_disk = 0;
    std::map<std::uint32_t, std::uint64_t> disk_sizes;  // input files' sizes once measured
    text_arena texts;                     // the central directory's texts, before entries
    std::vector<zip_entry> entries;       // in central-directory order
    std::string archive_comment;
    std::uint64_t first_entry_offset = 0; // bytes of disk 0 before the first entry
    // Where the central headers that were read lie in the last file: from the first one up
    // to the record that closed them.
    std::uint64_t directory_read_start = 0;
    std::uint64_t directory_read_end = 0;
    std::uint32_t directory_read_disk = 0;  // the disk of directory_read_start
    std::uint64_t directory_first_header = 0;  // where the first central header was found there
    // Each entry's room, sorted by disk and offset, once a program that copies entry data
    // has checked the layout; empty before.
    std::vector<entry_room> entry_rooms;       // in entry order
    std::vector<std::size_t> entry_room_order;  // the rooms by position; none when that is entry order
    // A digital signature record closes the central directory. It signs the directory's
    // bytes, which no new archive keeps, so it is never copied.
    bool directory_signed = false;
    int unicode_mismatch = unicode_warn;
    bool names_edited = false;
    std::optional<std::string> temp_path;

    std::uint64_t entry_count() const { return entries.size(); }
};

extern archive_state archive;

// The entry data of every entry of the archive: the total of a run's progress line.
std::uint64_t entries_data_total();

// The archive path as the programs use it: backslashes become slashes, and ".zip" is
// added when the last path component has no dot.
std::string normalize_archive_name(const std::string& path);

// The archive argument of a command line, normalised into archive.archive_name: "-" and a
// second archive end the run (ZE_PARMS).
void take_archive_argument(const std::string& argument);

// Ends the run (ZE_PARMS) when the command line named no archive.
void require_archive_argument();
