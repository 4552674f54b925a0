// Damaged archives under every program that reads one: truncated files, lengths, offsets and
// counts that lie, Zip64 records that lack values, disk numbers beyond the set, end records
// inside comments and a split file that is missing. Each case gives what each program must
// end with; every run must also end by itself, without a signal or a sanitizer report, with
// a known status, the input files unchanged and nothing half made left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/run/status.h"
#include "tests/support/in_place_checks.h"
#include "tests/support/robustness_checks.h"
#include "tests/support/zip_builder.h"

namespace fs = std::filesystem;

namespace {

struct damaged_case {
    std::string name;
    file_tree files;              // the archive's files, as they lie in the working directory
    bool split = false;           // tolseal writes with -O, since a split set is not updated
    expected_end list;            // tolmemo a.zip
    expected_end rewrite;         // tolmemo -w a.zip, with the listing tolmemo printed
    expected_end report;          // tolcut -t a.zip
    expected_end cut;             // tolcut -b out a.zip
    expected_end seal;            // tolseal a.zip, on a terminal where it asks for the password
    std::string output_warning = {};  // a warning that the programs' new archives deserve too
};

std::ostream& operator<<(std::ostream& stream, const damaged_case& c)
{
    return stream << c.name;
}

// ---- The sound archives the cases damage ------------------------------------------------

// Three entries: a plain one with a comment, one with a data descriptor, one with extra
// fields in both headers; and an archive comment.
raw_archive sound_archive()
{
    raw_archive archive;
    archive.entries.push_back(raw_stored("alpha.txt", raw_repeated("alpha data\n", 4), "first comment"));
    raw_entry described = raw_stored("beta/gamma.txt", raw_repeated("described ", 20));
    described.data_descriptor = true;
    archive.entries.push_back(described);
    raw_entry extra = raw_stored("delta.bin", std::string("\x00\x01\x02\x03 binary", 11), "last");
    extra.local_extra = raw_extra_block(0x5455, std::string("\x03\x00\x00\x00\x00", 5));
    extra.central_extra = raw_extra_block(0x5455, std::string("\x03\x00\x00\x00\x00", 5));
    archive.entries.push_back(extra);
    archive.comment = "archive comment";
    return archive;
}

raw_archive zip64_archive()
{
    raw_archive archive = sound_archive();
    archive.zip64 = true;
    archive.entries[0].zip64 = true;
    return archive;
}

// The entries in a.z01, the central directory and end records in a.zip.
raw_archive split_archive()
{
    raw_archive archive = sound_archive();
    archive.split_at = {raw_build(archive).central_start};
    return archive;
}

file_tree files_of(const raw_archive& archive)
{
    const raw_layout layout = raw_build(archive);
    file_tree files;
    for (std::size_t i = 0; i < layout.files.size(); ++i) {
        files[raw_split_name("a.zip", i, layout.files.size())] = layout.files[i];
    }
    return files;
}

file_tree single(const std::string& bytes)
{
    return {{"a.zip", bytes}};
}

// The sound archive's bytes with one change made by `edit`, which gets the layout.
std::string edited(const raw_archive& archive, const std::function<void(std::string&, const raw_layout&)>& edit)
{
    const raw_layout layout = raw_build(archive);
    std::string bytes = raw_bytes(archive);
    edit(bytes, layout);
    return bytes;
}

// ---- Expected ends ----------------------------------------------------------------------

const expected_end ok{ZE_OK, ""};

expected_end fails(status_code status, const std::string& context = "a.zip")
{
    return {status, context};
}

// The reader refuses the archive: every program ends with the status, naming the archive.
damaged_case refused(const std::string& name, file_tree files, status_code status)
{
    const expected_end end = fails(status);
    return {name, std::move(files), false, end, end, end, end, end};
}

// The directory reads, but an entry's local record does not: tolmemo lists it, and each
// program that copies or measures the entry fails with the status.
damaged_case entry_fails(const std::string& name, file_tree files, status_code status)
{
    return {name, std::move(files), false, ok, fails(status, "was copying an entry"), fails(status), fails(status),
            fails(status, "was encrypting an entry")};
}

// An entry's record would run into the central directory (or lie beyond its start): the
// directory reads, and every program that copies or measures entries refuses the archive
// before it reads any local header.
damaged_case layout_fails(const std::string& name, file_tree files)
{
    const expected_end end = fails(ZE_FORM);
    return {name, std::move(files), false, ok, end, end, end, end};
}

damaged_case readable(const std::string& name, file_tree files)
{
    return {name, std::move(files), false, ok, ok, ok, ok, ok};
}

// ---- The cases ----------------------------------------------------------------------------

struct cut_point {
    std::string name;
    std::uint64_t at;
    std::size_t entry;  // the entry whose local record it falls in, or none
    status_code status;         // what reading that entry's local record then gives
};

constexpr std::size_t no_entry = ~std::size_t{0};

// Where the records of an archive begin and end, and a few points inside each. A point in
// a local record tells what its reading meets: the signature cut (ZE_FORM, no entry
// there), the header cut (ZE_EOF), or the data cut (ZE_OK: the header itself is whole).
std::vector<cut_point> cut_points(const raw_archive& archive)
{
    const raw_layout layout = raw_build(archive);
    const std::uint64_t size = raw_bytes(archive).size();
    std::vector<cut_point> points;
    auto add_record = [&](const std::string& what, std::uint64_t start, std::uint64_t end, std::size_t entry,
                          std::uint64_t header_end) {
        std::vector<std::pair<std::string, std::uint64_t>> at = {
            {"_start", start}, {"_plus_1", start + 1}, {"_plus_4", start + 4}, {"_minus_1", end - 1}};
        if (end - start > 12) {
            at.insert(at.begin() + 3, {"_middle", start + (end - start) / 2});
        }
        for (const auto& [suffix, position] : at) {
            const status_code status = position < start + 4 ? ZE_FORM : position < header_end ? ZE_EOF : ZE_OK;
            points.push_back({what + suffix, position, entry, status});
        }
    };
    for (std::size_t i = 0; i < archive.entries.size(); ++i) {
        const raw_entry& entry = archive.entries[i];
        const std::uint64_t end = i + 1 < archive.entries.size() ? layout.local_offsets[i + 1] : layout.central_start;
        std::uint64_t header_end = layout.local_offsets[i] + 30 + entry.name.size() + entry.local_extra.size();
        header_end += entry.zip64 ? 20 : 0;
        add_record("entry" + std::to_string(i + 1), layout.local_offsets[i], end, i, header_end);
    }
    for (std::size_t i = 0; i < archive.entries.size(); ++i) {
        const std::uint64_t end =
            i + 1 < archive.entries.size() ? layout.central_offsets[i + 1] : layout.central_end;
        add_record("central" + std::to_string(i + 1), layout.central_offsets[i], end, no_entry, 0);
    }
    if (layout.zip64_end_offset) {
        add_record("zip64_end", *layout.zip64_end_offset, *layout.zip64_end_offset + 56, no_entry, 0);
        add_record("zip64_locator", *layout.zip64_end_offset + 56, layout.end_offset, no_entry, 0);
    }
    add_record("end_record", layout.end_offset, layout.end_offset + 22, no_entry, 0);
    add_record("archive_comment", layout.end_offset + 22, size, no_entry, 0);
    return points;
}

// The whole archive cut short: without its end record nothing can be read; cut inside the
// end record it is cut short; cut inside the comment the comment is missing bytes.
std::vector<damaged_case> truncated_cases()
{
    std::vector<damaged_case> cases;
    for (const bool zip64 : {false, true}) {
        const raw_archive archive = zip64 ? zip64_archive() : sound_archive();
        const raw_layout layout = raw_build(archive);
        const std::string bytes = raw_bytes(archive);
        for (const cut_point& point : cut_points(archive)) {
            const status_code status = point.at >= layout.end_offset + 22 ? ZE_EOF : ZE_FORM;
            cases.push_back(refused(std::string(zip64 ? "zip64_" : "") + "truncated_at_" + point.name,
                                    single(bytes.substr(0, point.at)), status));
        }
    }
    return cases;
}

// The entries' split file cut short while the central directory, in a.zip, is whole: the
// reader succeeds (tolmemo -w refuses to update a split set in place), and every program
// that reads the local records meets the cut. Data cut short goes on in the next file, as
// split data does, so that the following entry's header is then missing; the last entry's
// data is completed from a.zip and nothing can tell.
std::vector<damaged_case> split_truncated_cases()
{
    std::vector<damaged_case> cases;
    const raw_archive archive = split_archive();
    const file_tree whole = files_of(archive);
    for (const cut_point& point : cut_points(sound_archive())) {
        if (point.entry == no_entry) {
            continue;
        }
        file_tree files = whole;
        files["a.z01"] = files["a.z01"].substr(0, point.at);
        const bool last = point.entry + 1 == archive.entries.size();
        const status_code status = point.status != ZE_OK ? point.status : last ? ZE_OK : ZE_FORM;
        const expected_end end = status == ZE_OK ? ok : fails(status);
        cases.push_back({"split_truncated_at_" + point.name, files, true, ok, fails(ZE_PARMS), end, end,
                         status == ZE_OK ? ok : fails(status, "was encrypting an entry")});
    }
    return cases;
}

// Central header field offsets (from the header's start).
constexpr std::uint64_t central_compressed = 20;
constexpr std::uint64_t central_name_length = 28;
constexpr std::uint64_t central_extra_length = 30;
constexpr std::uint64_t central_comment_length = 32;
constexpr std::uint64_t central_disk = 34;
constexpr std::uint64_t central_local_offset = 42;
// Local header field offsets.
constexpr std::uint64_t local_name_length = 26;
constexpr std::uint64_t local_extra_length = 28;
// End record field offsets.
constexpr std::uint64_t end_this_disk = 4;
constexpr std::uint64_t end_start_disk = 6;
constexpr std::uint64_t end_total = 10;
constexpr std::uint64_t end_offset_field = 16;
constexpr std::uint64_t end_comment_length = 20;

enum class record { local, central, end };

// The sound archive with one field of one record set to `value` (of `width` bytes).
file_tree with_field(const raw_archive& archive, record where, std::size_t entry, std::uint64_t field, int width,
                     std::uint64_t value)
{
    return single(edited(archive, [=](std::string& bytes, const raw_layout& layout) {
        const std::uint64_t base = where == record::local     ? layout.local_offsets[entry]
                                   : where == record::central ? layout.central_offsets[entry]
                                                              : layout.end_offset;
        if (width == 2) {
            raw_set16(bytes, base + field, static_cast<std::uint16_t>(value));
        } else {
            raw_set32(bytes, base + field, static_cast<std::uint32_t>(value));
        }
    }));
}

std::vector<damaged_case> lying_field_cases()
{
    const raw_archive a = sound_archive();
    const raw_layout layout = raw_build(a);
    const std::uint64_t size = raw_bytes(a).size();
    auto central = [&](std::size_t entry, std::uint64_t field, int width, std::uint64_t value) {
        return with_field(a, record::central, entry, field, width, value);
    };
    auto end_field = [&](std::uint64_t field, int width, std::uint64_t value) {
        return with_field(a, record::end, 0, field, width, value);
    };
    std::vector<damaged_case> cases;

    // Offsets and sizes past the end of the file. An entry there, or whose data would run
    // past the end, lies in or after the central directory of a one-file archive: refused
    // from the directory alone, before any byte is copied, by tolcut -t as well.
    cases.push_back(layout_fails("local_offset_past_end", central(1, central_local_offset, 4, size + 100)));
    cases.push_back(layout_fails("local_offset_far_past_end", central(2, central_local_offset, 4, 0x7FFFFFF0)));
    cases.push_back(
        layout_fails("local_offset_all_ones_without_zip64", central(0, central_local_offset, 4, 0xFFFFFFFF)));
    cases.push_back(layout_fails("local_offset_at_the_central_directory",
                                central(0, central_local_offset, 4, layout.central_start)));
    cases.push_back(layout_fails("compressed_size_past_end", central(2, central_compressed, 4, 0x100000)));
    cases.push_back(layout_fails("compressed_size_near_4GiB", central(0, central_compressed, 4, 0xFFFFFFFE)));
    cases.push_back(refused("central_offset_past_end", end_field(end_offset_field, 4, size + 1000), ZE_FORM));
    cases.push_back(refused("central_offset_at_first_entry", end_field(end_offset_field, 4, 0), ZE_FORM));
    cases.push_back(refused("central_offset_all_ones", end_field(end_offset_field, 4, 0xFFFFFFFF), ZE_FORM));

    // Counts that disagree with the directory; none announced is an empty archive.
    cases.push_back(refused("more_entries_announced", end_field(end_total, 2, 5), ZE_FORM));
    cases.push_back(refused("fewer_entries_announced", end_field(end_total, 2, 2), ZE_FORM));
    cases.push_back(refused("all_ones_entries_announced", end_field(end_total, 2, 0xFFFF), ZE_FORM));
    cases.push_back(refused("no_entries_announced", end_field(end_total, 2, 0), ZE_NAME));

    // Name, extra-field and comment lengths past the end.
    cases.push_back(refused("last_name_length_past_end", central(2, central_name_length, 2, 0xFFFF), ZE_EOF));
    cases.push_back(refused("last_extra_length_past_end", central(2, central_extra_length, 2, 0xFFFF), ZE_EOF));
    cases.push_back(refused("last_comment_length_past_end", central(2, central_comment_length, 2, 0xFFFF), ZE_EOF));
    cases.push_back(refused("first_name_swallows_the_next_header", central(0, central_name_length, 2, 60), ZE_FORM));
    cases.push_back(refused("zero_length_name", central(1, central_name_length, 2, 0), ZE_FORM));
    cases.push_back(refused("archive_comment_length_past_end", end_field(end_comment_length, 2, 200), ZE_EOF));
    // No record fits the end of the file, so the last one counts, with a shorter comment.
    cases.push_back(readable("archive_comment_length_short", end_field(end_comment_length, 2, 3)));
    auto local = [&](std::size_t entry, std::uint64_t field, int width, std::uint64_t value) {
        return with_field(a, record::local, entry, field, width, value);
    };
    cases.push_back(entry_fails("local_name_length_past_end", local(2, local_name_length, 2, 0xFFFF), ZE_EOF));
    cases.push_back(entry_fails("local_extra_length_past_end", local(2, local_extra_length, 2, 0xFFFF), ZE_EOF));
    cases.push_back(entry_fails("local_signature_missing", local(1, 0, 4, 0x04034B58), ZE_FORM));
    cases.push_back(refused("local_signature_inside_the_directory", central(1, 0, 4, 0x04034B50), ZE_FORM));

    // Disk numbers beyond the set. A split file that is not there is asked for, and the end
    // of input answers the dialogue as a quit; an in-place update of a split set is refused.
    cases.push_back(entry_fails("entry_on_a_disk_beyond_the_set", central(1, central_disk, 2, 5), ZE_ABORT));
    cases.push_back(refused("directory_on_a_disk_beyond_the_set", end_field(end_start_disk, 2, 7), ZE_FORM));
    for (const auto& [name, disk] : {std::pair<std::string, std::uint64_t>{"end_record_on_disk_four_of_one", 3},
                                     {"end_record_on_the_last_possible_disk", 0xFFFF}}) {
        damaged_case c = refused(name, end_field(end_this_disk, 2, disk), ZE_ABORT);
        c.rewrite = c.seal = fails(ZE_PARMS);
        cases.push_back(c);
    }
    return cases;
}

// Zip64 end records and blocks that lack values or point where nothing is.
std::vector<damaged_case> zip64_cases()
{
    const raw_archive a = zip64_archive();
    const raw_layout layout = raw_build(a);
    const std::uint64_t record = *layout.zip64_end_offset;
    const std::uint64_t locator = record + 56;
    auto at = [&](std::uint64_t position, int width, std::uint64_t value) {
        return single(edited(a, [=](std::string& bytes, const raw_layout&) {
            if (width == 2) {
                raw_set16(bytes, position, static_cast<std::uint16_t>(value));
            } else if (width == 4) {
                raw_set32(bytes, position, static_cast<std::uint32_t>(value));
            } else {
                raw_set64(bytes, position, value);
            }
        }));
    };
    // The first entry's central Zip64 block: its two sizes and its offset.
    const std::uint64_t block = layout.central_offsets[0] + 46 + a.entries[0].name.size();
    std::vector<damaged_case> cases;
    // A block too short for the offset leaves it at 0xFFFFFFFF, where no header is; one that
    // claims more bytes than its field holds is read as far as the field goes.
    cases.push_back(layout_fails("zip64_block_holds_one_value_of_three", at(block + 2, 2, 8)));
    cases.push_back(layout_fails("zip64_block_holds_no_value", at(block + 2, 2, 0)));
    cases.push_back(readable("zip64_block_runs_past_its_field", at(block + 2, 2, 0xFFF0)));
    cases.push_back(layout_fails("zip64_block_offset_past_end", at(block + 4 + 16, 8, 1ULL << 40)));
    // A size past the end of the file, however large, is never a copy of the rest of it.
    cases.push_back(layout_fails("zip64_block_size_past_end", at(block + 4 + 8, 8, 1ULL << 33)));
    cases.push_back(layout_fails("zip64_block_size_just_below_all_ones", at(block + 4 + 8, 8, ~0ULL - 15)));
    cases.push_back(layout_fails("zip64_block_size_all_ones", at(block + 4 + 8, 8, ~0ULL)));
    // The end records: a record found a little away from where the locator says is
    // compensated for; anything else is refused.
    cases.push_back(readable("zip64_record_elsewhere_than_the_locator_says", at(locator + 8, 8, record + 7)));
    cases.push_back(refused("zip64_record_signature_missing", at(record, 4, 0x12345678), ZE_FORM));
    cases.push_back(refused("zip64_record_offset_past_end", at(locator + 8, 8, 1ULL << 50), ZE_FORM));
    // 5.1 is the version of AES entries, which are read; a higher one is refused.
    cases.push_back(readable("zip64_record_needs_version_5_1", at(record + 14, 2, 51)));
    cases.push_back(refused("zip64_record_needs_version_5_2", at(record + 14, 2, 52), ZE_FORM));
    // The version's high byte names the host, as in every other header.
    cases.push_back(readable("zip64_record_needs_version_4_5_of_host_3", at(record + 14, 2, 0x032D)));
    cases.push_back(readable("zip64_record_needs_version_5_1_of_host_3", at(record + 14, 2, 0x0333)));
    cases.push_back(refused("zip64_record_needs_version_6_3_of_host_3", at(record + 14, 2, 0x033F), ZE_FORM));
    cases.push_back(refused("zip64_entry_count_disagrees", at(record + 32, 8, 7), ZE_FORM));
    cases.push_back(refused("zip64_directory_offset_past_end", at(record + 48, 8, 1ULL << 40), ZE_FORM));
    cases.push_back(refused("zip64_directory_on_a_disk_beyond_the_set", at(record + 20, 4, 9), ZE_FORM));
    // A locator that counts no disk is one archive. One that counts more disks than there
    // are sends the reader to a.z01 for the Zip64 record, which the end of input gives up
    // on, unless the program would update a split set in place.
    cases.push_back(readable("zip64_locator_counts_no_disk", at(locator + 16, 4, 0)));
    damaged_case many_disks = refused("zip64_locator_counts_many_disks", at(locator + 16, 4, 70000), ZE_ABORT);
    many_disks.rewrite = many_disks.seal = fails(ZE_PARMS);
    cases.push_back(many_disks);
    cases.push_back(refused("zip64_record_on_a_missing_disk", at(locator + 4, 4, 2), ZE_ABORT));
    // The end record's disk fields at 0xFFFF too: the locator's one disk is what counts.
    const std::uint64_t end = layout.end_offset;
    cases.push_back(readable("zip64_end_record_all_at_limits", single(edited(a, [=](std::string& bytes, const raw_layout&) {
                                 raw_set16(bytes, end + 4, 0xFFFF);
                                 raw_set16(bytes, end + 6, 0xFFFF);
                             }))));
    // Bytes that look like a locator at the end of the last entry's name, just before an end
    // record that needs no Zip64 record: the end record alone describes the archive. The
    // name, and with it the fake locator, stays the last bytes of every new directory.
    auto named_with = [](const std::string& fake) {
        raw_archive named = sound_archive();
        named.entries[2].name += fake;
        named.entries[2].comment.clear();
        named.entries[2].central_extra.clear();
        return named;
    };
    for (const auto& [label, fake] :
         {std::pair<std::string, std::string>{"zip64_locator_faked_in_a_name", raw_zip64_locator(0, 0, 1)},
          {"zip64_locator_faked_in_a_name_without_nul_bytes",
           raw_zip64_locator(0x01010101, 0x0101010101010101, 0x01010102)}}) {
        damaged_case c = readable(label, files_of(named_with(fake)));
        c.output_warning = "Zip64 EOCDR not found where the locator points - reading the end record alone: ";
        cases.push_back(c);
    }
    // An end record that needs the Zip64 record the locator points to is still refused.
    raw_archive needing = named_with(raw_zip64_locator(0, 0, 1));
    needing.entry_count = 0xFFFF;
    cases.push_back(refused("zip64_locator_faked_before_an_end_record_at_its_limit", files_of(needing), ZE_FORM));
    return cases;
}

// End of central directory signatures where they do not belong. Of the records in the
// search window the one that reaches the end of the file counts.
std::vector<damaged_case> inner_end_record_cases()
{
    std::vector<damaged_case> cases;
    raw_archive in_comment = sound_archive();
    in_comment.comment = "see " + raw_end_record(0, 0, 0, 0, 0, 0, 0) + " there";
    cases.push_back(readable("end_record_inside_the_archive_comment", files_of(in_comment)));
    raw_archive fitting_in_comment = sound_archive();
    // A record in the comment whose own comment length also reaches the end of the file.
    fitting_in_comment.comment = "x" + raw_end_record(0, 0, 1, 1, 46, 0, 2) + "yz";
    cases.push_back(readable("fitting_end_record_inside_the_archive_comment", files_of(fitting_in_comment)));
    raw_archive in_entry_comment = sound_archive();
    in_entry_comment.entries[1].comment = raw_end_record(0, 0, 9, 9, 0, 0, 0);
    cases.push_back(readable("end_record_inside_an_entry_comment", files_of(in_entry_comment)));
    raw_archive in_data = sound_archive();
    in_data.entries[0].data = "PK\x05\x06" + raw_end_record(0, 0, 1, 1, 10, 0, 0);
    cases.push_back(readable("end_record_inside_entry_data", files_of(in_data)));
    raw_archive half = sound_archive();
    half.comment = "PK\x05\x06";
    cases.push_back(readable("end_signature_alone_as_the_comment", files_of(half)));
    raw_archive after = sound_archive();
    after.after_end = raw_end_record(0, 0, 0, 0, 0, 0, 0);
    cases.push_back(refused("empty_end_record_after_the_archive", files_of(after), ZE_NAME));
    // A digital signature record closes the directory as an end record does; anywhere else
    // in the directory it is a record that does not belong there.
    const std::string signature = std::string("PK\x05\x05\x06\x00", 6) + "signed";
    for (const bool zip64 : {false, true}) {
        raw_archive signed_archive = zip64 ? zip64_archive() : sound_archive();
        signed_archive.after_central = signature;
        const std::string name = std::string(zip64 ? "zip64_" : "") + "digital_signature_after_the_directory";
        cases.push_back(readable(name, files_of(signed_archive)));
    }
    raw_archive inside = sound_archive();
    inside.entries[0].after_central = signature;
    cases.push_back(refused("digital_signature_inside_the_directory", files_of(inside), ZE_FORM));
    return cases;
}

// A split file that is not there, with the end of input at the dialogue that asks for it.
std::vector<damaged_case> missing_split_cases()
{
    std::vector<damaged_case> cases;
    // The directory is in a.zip, so only the programs that read entries need a.z01, and
    // each asks for it when it comes to the first entry.
    file_tree entries_missing = files_of(split_archive());
    entries_missing.erase("a.z01");
    cases.push_back({"split_with_the_entries_file_missing", entries_missing, true, ok, fails(ZE_PARMS),
                     fails(ZE_ABORT), fails(ZE_ABORT), fails(ZE_ABORT, "was encrypting an entry")});
    raw_archive directory_split = sound_archive();
    const raw_layout layout = raw_build(directory_split);
    directory_split.split_at = {layout.central_offsets[1] + 10};
    file_tree directory_missing = files_of(directory_split);
    directory_missing.erase("a.z01");
    damaged_case c = refused("split_with_the_directory_start_missing", directory_missing, ZE_ABORT);
    c.split = true;
    c.rewrite = fails(ZE_PARMS);
    cases.push_back(c);
    // The splits fall inside the data of the second and third entries.
    raw_archive three = sound_archive();
    three.split_at = {layout.local_offsets[1] + 50, layout.local_offsets[2] + 52};
    file_tree middle_missing = files_of(three);
    middle_missing.erase("a.z02");
    cases.push_back({"three_file_set_with_the_middle_missing", middle_missing, true, ok, fails(ZE_PARMS),
                     fails(ZE_ABORT), fails(ZE_ABORT), fails(ZE_ABORT, "was encrypting an entry")});
    return cases;
}

std::vector<damaged_case> all_cases()
{
    std::vector<damaged_case> cases;
    for (auto make : {truncated_cases, split_truncated_cases, lying_field_cases, zip64_cases, inner_end_record_cases,
                      missing_split_cases}) {
        const std::vector<damaged_case> more = make();
        cases.insert(cases.end(), more.begin(), more.end());
    }
    return cases;
}

// ---- The runner -------------------------------------------------------------------------

class damaged_archive : public testing::TestWithParam<damaged_case> {
protected:
    scratch_dir dir;

    // A fresh working directory holding the case's files.
    std::string fresh(const std::string& name)
    {
        return planted_folder(dir, name, GetParam().files);
    }
};

// A new archive that a program made must list without complaint, or with the one warning
// that it carries over from its input.
void expect_readable(const std::string& path, const std::string& what, const std::string& warning)
{
    const run_result listed = run_program(tolmemo, {path});
    EXPECT_EQ(listed.status, ZE_OK) << what << " " << path << ": " << describe(listed);
    EXPECT_EQ(listed.err, warning.empty() ? "" : "tolmemo warning: " + warning + path + "\n") << what << " " << path;
}

TEST_P(damaged_archive, every_program_ends_cleanly_with_its_status)
{
    const damaged_case& c = GetParam();
    const file_tree before = c.files;

    // tolmemo lists it.
    const std::string list_dir = fresh("list");
    run_options options;
    options.directory = list_dir;
    const run_result list = run_program(tolmemo, {"a.zip"}, options);
    expect_clean_end(list, "tolmemo");
    expect_end(list.status, list.err, "tolmemo", c.list, "tolmemo");
    expect_files(list_dir, before, 1, "tolmemo");

    // tolmemo -w reads back what it listed.
    const std::string rewrite_dir = fresh("rewrite");
    options.directory = rewrite_dir;
    options.input = list.out;
    const run_result rewrite = run_program(tolmemo, {"-w", "a.zip"}, options);
    expect_clean_end(rewrite, "tolmemo -w");
    expect_end(rewrite.status, rewrite.err, "tolmemo", c.rewrite, "tolmemo -w");
    expect_files(rewrite_dir, before, rewrite.status, "tolmemo -w");
    if (rewrite.status == ZE_OK) {
        options.input.clear();
        const run_result again = run_program(tolmemo, {"a.zip"}, options);
        EXPECT_EQ(again.status, ZE_OK) << describe(again);
        EXPECT_EQ(again.out, list.out) << "the rewritten archive lists as the listing said";
        expect_listing_round_trip_keeps_bytes(read_whole(rewrite_dir + "/a.zip"), "tolmemo -w again");
    }
    options.input.clear();
    // A comment edit in place gives what the whole rewrite gives.
    expect_in_place_as_full_rewrite(before, "tolmemo -w with an edited comment");

    // tolcut reports, then splits into a folder of its own.
    const std::string report_dir = fresh("report");
    options.directory = report_dir;
    const run_result report = run_program(tolcut, {"-t", "a.zip"}, options);
    expect_clean_end(report, "tolcut -t");
    expect_end(report.status, report.out, "tolcut", c.report, "tolcut -t");
    expect_files(report_dir, before, 1, "tolcut -t");

    const std::string cut_dir = fresh("cut");
    fs::create_directory(cut_dir + "/out");
    file_tree cut_before = before;
    cut_before["out/"] = "";
    options.directory = cut_dir;
    // A limit large enough for entries that claim more bytes than the file holds.
    const run_result cut = run_program(tolcut, {"-b", "out", "-n", "100000000", "a.zip"}, options);
    expect_clean_end(cut, "tolcut");
    expect_end(cut.status, cut.out, "tolcut", c.cut, "tolcut");
    expect_files(cut_dir, cut_before, cut.status, "tolcut");
    if (cut.status == ZE_OK) {
        EXPECT_FALSE(fs::is_empty(cut_dir + "/out")) << "tolcut made no archive";
        for (const auto& made : fs::directory_iterator(cut_dir + "/out")) {
            expect_readable(made.path().string(), "tolcut's output", c.output_warning);
        }
    }

    // tolseal: without a terminal it fails at the password prompt unless it failed before;
    // where it gets that far, it runs again on a terminal and is given the password.
    const std::string seal_dir = fresh("seal");
    options.directory = seal_dir;
    std::vector<std::string> seal_args = {"a.zip"};
    if (c.split) {
        seal_args = {"-O", "new.zip", "a.zip"};
    }
    const run_result seal = run_program(tolseal, seal_args, options);
    expect_clean_end(seal, "tolseal");
    expect_files(seal_dir, before, seal.status == ZE_OK ? 1 : seal.status, "tolseal");
    const bool at_prompt =
        seal.status == ZE_PARMS && seal.out.find("stderr is not a tty") != std::string::npos;
    if (!at_prompt) {
        expect_end(seal.status, seal.out, "tolseal", c.seal, "tolseal");
        return;
    }
    const std::string terminal_dir = fresh("terminal");
    const terminal_run sealed = seal_on_terminal(terminal_dir, seal_args);
    EXPECT_TRUE(sealed.prompted) << describe(sealed);
    expect_clean_end(sealed, "tolseal on a terminal");
    expect_end(sealed.status, sealed.text, "tolseal", c.seal, "tolseal on a terminal");
    expect_files(terminal_dir, before, sealed.status, "tolseal on a terminal");
    if (sealed.status == ZE_OK) {
        expect_readable(terminal_dir + "/" + (c.split ? "new.zip" : "a.zip"), "tolseal's archive", c.output_warning);
    }
}

INSTANTIATE_TEST_SUITE_P(cases, damaged_archive, testing::ValuesIn(all_cases()),
                         [](const testing::TestParamInfo<damaged_case>& info) { return info.param.name; });

}  // namespace
