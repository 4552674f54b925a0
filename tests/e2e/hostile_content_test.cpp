// Archives whose content is chosen to hurt the user: names and comments that would steer the
// terminal or the listing, entries that alias or overlap, Zip64 look-alikes and methods that
// lie. Every program runs on each; what they print must be inert, each ends with the status
// its row gives, and a refusal writes nothing and leaves the archive as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "core/run/status.h"
#include "tests/support/robustness_checks.h"
#include "tests/support/target_platform.h"
#include "tests/support/zip_builder.h"

namespace fs = std::filesystem;

namespace {

struct hostile_case {
    std::string name;
    file_tree files;           // the archive's files in the working directory (a.zip, ...)
    expected_end list;         // tolmemo a.zip
    expected_end rewrite;      // tolmemo -w a.zip, fed the listing (below, or what tolmemo printed)
    expected_end report;       // tolcut -t a.zip
    expected_end cut;          // tolcut -b out -n 100000000 a.zip
    expected_end seal;         // tolseal --password-file pw a.zip
    expected_end unseal;       // tolseal -d --password-file pw a.zip
    std::string listing = {};  // the listing for tolmemo -w; empty: the one tolmemo printed
    // After a successful tolmemo -w with the unchanged listing the archive is byte for byte
    // as it was (false where the rewrite is meant to change something).
    bool rewrite_keeps_bytes = true;
    // Texts that must appear in what a program printed (stdout and stderr together): an
    // escape, a line end of its own, a warning.
    std::vector<std::string> shown = {};
};

std::ostream& operator<<(std::ostream& stream, const hostile_case& c)
{
    return stream << c.name;
}

const expected_end ok{ZE_OK, ""};

expected_end fails(status_code status, const std::string& context = "a.zip")
{
    return {status, context};
}

file_tree single(const std::string& bytes)
{
    return {{"a.zip", bytes}};
}

std::string archive_of(const std::vector<raw_entry>& entries, const std::string& comment = {})
{
    raw_archive archive;
    archive.entries = entries;
    archive.comment = comment;
    return raw_bytes(archive);
}

// Where output could act on a terminal: a C0 control other than LF and TAB, DEL, and on a
// UTF-8 terminal (the POSIX programs) a C1 control, a bidi or invisible format control, or
// bytes that are not UTF-8 at all. Returns what was found, or "" when the text is inert.
std::string active_bytes(const std::string& text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) {
            return "control byte " + std::to_string(c) + " at " + std::to_string(i);
        }
    }
    if (windows_programs()) {
        return "";
    }
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = c < 0x80 ? 1 : c >= 0xC2 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xF0 && c < 0xF5 ? 4 : 0;
        if (length == 0 || i + length > text.size()) {
            return "a byte that is not UTF-8 at " + std::to_string(i);
        }
        std::uint32_t code = length == 1 ? c : c & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return "a byte that is not UTF-8 at " + std::to_string(i);
            }
            code = (code << 6) | (next & 0x3F);
        }
        const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
        const bool c1 = code >= 0x80 && code <= 0x9F;
        const bool format = code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
                            (code >= 0x2066 && code <= 0x2069);
        if (overlong || c1 || format) {
            return "code point " + std::to_string(code) + " at " + std::to_string(i);
        }
        i += length;
    }
    return "";
}

void expect_inert(const run_result& result, const std::string& what)
{
    EXPECT_EQ(active_bytes(result.out), "") << what << " standard output:\n" << result.out;
    EXPECT_EQ(active_bytes(result.err), "") << what << " standard error:\n" << result.err;
}

// ---- The cases, one family each -----------------------------------------------------------
// Names and comments shown and listed: terminal controls, bidi, overlong UTF-8, marker texts.
std::vector<hostile_case> name_cases()
{
    const expected_end no_encrypted = fails(ZE_NONE, "no encrypted files");
    // A name flagged UTF-8, which every build converts to the characters it stands for.
    const auto flagged = [](const std::string& name) {
        raw_entry entry = raw_stored(name, "data");
        entry.flags = 0x0800;
        return entry;
    };
    const auto named = [&](const std::string& row, const std::vector<raw_entry>& entries,
                           std::vector<std::string> shown) {
        return hostile_case{row, single(archive_of(entries)), ok, ok, ok, ok, ok, no_encrypted, {}, true,
                            std::move(shown)};
    };
    std::vector<hostile_case> cases;
    cases.push_back(named("terminal_controls_in_a_name",
                          {raw_stored("a\x1b]0;pwned\x07\x1b[2J\rb.txt", "data")},
                          {"a#U001b]0;pwned#U0007#U001b[2J#U000db.txt"}));
    cases.push_back(named("bidi_override_in_a_name", {flagged("bidi\xE2\x80\xAEtxt.exe")}, {"bidi#U202etxt.exe"}));
    // Overlong forms are no UTF-8: the name keeps its bytes, with the warning.
    const std::string c0 = shown_raw_byte(0xC0);
    cases.push_back(named("overlong_utf8_escape_in_a_name",
                          {flagged("esc\xC0\x9B[2J"), flagged("report.pdf\xC0\x80.exe")},
                          {"illegal UTF-8 name: esc" + c0 + shown_raw_byte(0x9B) + "[2J",
                           "report.pdf" + c0 + shown_raw_byte(0x80) + ".exe"}));
    // DEL, a C1 CSI and a bidi override in comments are left out of the listing, and an
    // unchanged listing keeps the comments' bytes.
    hostile_case comments{"controls_in_comments",
                          single(archive_of({raw_stored("a.txt", "data", "x\x7f\xC2\x9B" "2Jy")},
                                            "top\xE2\x80\xAE" "end")),
                          ok, ok, ok, ok, ok, no_encrypted};
    if (!windows_programs()) {
        comments.shown = {"\nx2Jy\n", "\ntopend\n"};
    }
    cases.push_back(comments);
    cases.push_back(named("marker_texts_as_names",
                          {raw_stored("(zip file comment below this line)", "one"),
                           raw_stored("(comment above this line)", "two"), raw_stored("last.txt", "three")},
                          {"@ #U0028zip file comment below this line)\n", "@ #U0028comment above this line)\n"}));
    cases.push_back(named("name_with_a_fake_rename_line",
                          {raw_stored("readme.txt\n@=evil.exe\n@\n@ (zip file comment below this line)", "x"),
                           raw_stored("readme.txt", "genuine")},
                          {"@ readme.txt#U000a@=evil.exe#U000a@#U000a@ (zip file comment below this line)\n"}));
    cases.push_back(named("name_ending_in_cr", {raw_stored("notes.txt\r", "data")}, {"@ notes.txt#U000d\n"}));
    cases.push_back(named("emoji_in_a_name", {flagged("rocket\xF0\x9F\x9A\x80.txt")},
                          {windows_programs() ? "rocket#U+01f680.txt" : "rocket\xF0\x9F\x9A\x80.txt"}));
    cases.push_back(named("bytes_that_are_not_utf8_in_a_name", {raw_stored("caf\xE9.txt", "data")},
                          {"caf" + shown_raw_byte(0xE9) + ".txt"}));
    cases.push_back(named("blanks_signs_and_escape_look_alikes_in_names",
                          {raw_stored("=x", "1"), raw_stored("@y", "2"), raw_stored(" lead", "3"),
                           raw_stored("trail ", "4"), raw_stored("#U0041#X41#U+01f600#", "5")},
                          {"@ =x\n", "@ @y\n", "@ #U0020lead\n", "@ trail#U0020\n",
                           // In a code page that lacks U+1F600 its escape stands for itself.
                           windows_programs() ? "@ #U0023U0041#U0023X41#U+01f600#\n"
                                              : "@ #U0023U0041#U0023X41#U0023U+01f600#\n"}));
    return cases;
}

// A refusal of the archive by every program that copies entry data; the listing reads it.
hostile_case copy_refused(const std::string& name, file_tree files, std::vector<std::string> shown)
{
    const expected_end refused = fails(ZE_FORM);
    return {name, std::move(files), ok, refused, refused, refused, refused, fails(ZE_NONE, "no encrypted files"), {},
            true, std::move(shown)};
}

// Entries whose records alias, overlap or reach into the central directory.
std::vector<hostile_case> layout_cases()
{
    std::vector<hostile_case> cases;
    // 2,000 central headers for one local header: each copy would write its data again.
    raw_archive one;
    one.entries = {raw_stored("zeros.bin", std::string(4096, '\0'))};
    const std::string one_bytes = raw_bytes(one);
    const raw_layout one_layout = raw_build(one);
    const std::string header =
        one_bytes.substr(one_layout.central_start, one_layout.central_end - one_layout.central_start);
    std::string aliases = one_bytes.substr(0, one_layout.central_start);
    for (int i = 0; i < 2000; ++i) {
        aliases += header;
    }
    aliases += raw_end_record(0, 0, 2000, 2000, static_cast<std::uint32_t>(header.size() * 2000),
                              static_cast<std::uint32_t>(one_layout.central_start), 0);
    cases.push_back(copy_refused("two_thousand_aliases_of_one_entry", single(aliases),
                                 {"entries overlap (one's record runs into the other's): zeros.bin and zeros.bin"}));

    // The second entry's local header lies inside the first entry's data.
    raw_archive inner;
    inner.entries = {raw_stored("b.txt", "inner")};
    const std::string inner_record = raw_bytes(inner).substr(0, raw_build(inner).central_start);
    raw_archive nested;
    nested.entries = {raw_stored("a.txt", inner_record), raw_stored("b.txt", "inner")};
    std::string nested_bytes = raw_bytes(nested);
    raw_set32(nested_bytes, raw_build(nested).central_offsets[1] + 42, 30 + 5);
    cases.push_back(copy_refused("entry_data_hold_the_next_local_header", single(nested_bytes),
                                 {"entries overlap (one's record runs into the other's): a.txt and b.txt"}));

    // The second entry's local header lies inside the first one's local extra field: only
    // the local header's own lengths show that the first record runs into the second.
    raw_archive in_extra;
    in_extra.entries = {raw_stored("a.txt", "data"), raw_stored("b.txt", "inner")};
    in_extra.entries[0].local_extra = raw_extra_block(0x6666, inner_record);
    std::string in_extra_bytes = raw_bytes(in_extra);
    raw_set32(in_extra_bytes, raw_build(in_extra).central_offsets[1] + 42, 30 + 5 + 4);
    const expected_end copy_fails = fails(ZE_FORM, "was copying an entry");
    cases.push_back({"local_extra_field_holds_the_next_local_header", single(in_extra_bytes), ok, copy_fails,
                     fails(ZE_FORM), fails(ZE_FORM), fails(ZE_FORM, "was encrypting an entry"),
                     fails(ZE_NONE, "no encrypted files"), {}, true,
                     {"entries overlap (one's record runs into the other's): a.txt and b.txt"}});

    // Data that go on into the central directory, still within the file.
    raw_archive long_data;
    long_data.entries = {raw_stored("a.txt", "data")};
    std::string long_bytes = raw_bytes(long_data);
    raw_set32(long_bytes, raw_build(long_data).central_offsets[0] + 20, 4 + 16);
    cases.push_back(copy_refused("entry_data_reach_into_the_central_directory", single(long_bytes),
                                 {"entry's record does not end before the central directory: a.txt"}));

    // A split archive: c.txt at the offset of a.txt on another disk is no alias, d.txt
    // inside c.txt on the same disk is. Split archives are not rewritten in place.
    raw_archive split;
    split.entries = {raw_stored("a.txt", "first"), raw_stored("b.txt", "second"), raw_stored("c.txt", "third"),
                     raw_stored("d.txt", "fourth")};
    const raw_layout whole = raw_build(split);
    split.split_at = {whole.local_offsets[2]};
    const raw_layout split_layout = raw_build(split);
    std::string last_file = split_layout.files[1];
    raw_set32(last_file, split_layout.central_offsets[3] - split.split_at[0] + 42, 10);
    const expected_end not_in_place = fails(ZE_PARMS);
    cases.push_back({"split_entries_overlap_on_one_disk", {{"a.z01", split_layout.files[0]}, {"a.zip", last_file}}, ok,
                     not_in_place, fails(ZE_FORM), fails(ZE_FORM), not_in_place, not_in_place, {}, true,
                     {"entries overlap (one's record runs into the other's): c.txt and d.txt"}});
    return cases;
}

// The last central header of a small archive with `tail` as its extra field (one block of
// an unknown kind holding the bytes), which then lie right before the end record.
raw_archive with_tail_before_end_record(const std::string& tail)
{
    raw_archive archive;
    archive.entries = {raw_stored("a.txt", "alpha"), raw_stored("b.txt", "beta")};
    archive.entries[1].central_extra = raw_extra_block(0x6666, tail);
    return archive;
}

// Zip64 records that are not what they seem: signatures inside names, offsets beyond the file.
std::vector<hostile_case> zip64_cases()
{
    std::vector<hostile_case> cases;
    const std::string alone = "reading the end record alone: ";
    const hostile_case readable = {"", {}, ok, ok, ok, ok, ok, fails(ZE_NONE, "no encrypted files")};

    // A locator that sends the reader to disk 6 of 7 of an archive of one file.
    hostile_case other_disk = readable;
    other_disk.name = "zip64_locator_bytes_name_another_disk";
    other_disk.files = single(raw_bytes(with_tail_before_end_record(raw_zip64_locator(5, 10, 7))));
    other_disk.shown = {"Zip64 EOCDR not found where the locator points - " + alone};
    cases.push_back(other_disk);

    // A Zip64 end record and its locator, which announce 2^33 entries in a directory that
    // the record lies within.
    std::string record;
    raw_put32(record, 0x06064B50);
    raw_put64(record, 44);
    raw_put16(record, 45);
    raw_put16(record, 45);
    raw_put32(record, 0);
    raw_put32(record, 0);
    raw_put64(record, 1ULL << 33);
    raw_put64(record, 1ULL << 33);
    const std::string placeholder = "x" + record + std::string(16 + 20, '\0');
    const raw_layout place = raw_build(with_tail_before_end_record(placeholder));
    std::string fields;
    raw_put64(fields, 100);
    raw_put64(fields, place.central_start);
    const std::uint64_t record_at = place.central_offsets[1] + 46 + 5 + 4 + 1;
    hostile_case inner_record = readable;
    inner_record.name = "zip64_end_record_bytes_before_the_end_record";
    const std::string tail = "x" + record + fields + raw_zip64_locator(0, record_at, 1);
    inner_record.files = single(raw_bytes(with_tail_before_end_record(tail)));
    inner_record.shown = {"Zip64 EOCDR does not describe the directory before it - " + alone};
    cases.push_back(inner_record);

    // A real Zip64 archive whose directory offset lies far beyond the file.
    raw_archive far;
    far.entries = {raw_stored("a.txt", "alpha")};
    far.zip64 = true;
    std::string far_bytes = raw_bytes(far);
    raw_set64(far_bytes, *raw_build(far).zip64_end_offset + 48, 1ULL << 62);
    const expected_end beyond = fails(ZE_FORM);
    cases.push_back({"zip64_directory_offset_beyond_the_file", single(far_bytes), beyond, beyond, beyond, beyond,
                     beyond, beyond, {}, true, {"central directory offset beyond the end of the file: "}});
    return cases;
}

// An entry encrypted in another way than the traditional cipher: encrypted (flag bit 0)
// unless `flags` says otherwise, data that are not a traditional encryption header.
raw_entry strong_entry(const std::string& name, std::uint16_t method, std::uint16_t flags = 0x0001)
{
    raw_entry entry = raw_stored(name, "salt and verifier, then ciphertext and its MAC");
    entry.method = method;
    entry.flags = flags;
    entry.crc = 0;
    entry.plain_size = 100;
    return entry;
}

// The extra block of an AES entry: vendor version 2, vendor "AE", 256-bit keys, deflated.
const std::string aes_block = raw_extra_block(0x9901, std::string("\x02\x00" "AE" "\x03\x08\x00", 7));

// Methods and flags: strong encryption that the traditional cipher must not touch.
std::vector<hostile_case> method_cases()
{
    const expected_end all_encrypted = fails(ZE_NONE, "all files encrypted already");
    const std::string aes_copy = " (AES encryption--just copying)\n";
    std::vector<hostile_case> cases;
    raw_entry aes = strong_entry("aes.bin", 99);
    aes.local_extra = aes_block;
    aes.central_extra = aes_block;
    // An AES entry whose data are no AES data: its verifier does not fit the password.
    cases.push_back({"aes_method", single(archive_of({aes})), ok, ok, ok, ok, all_encrypted,
                     fails(ZE_NONE, "no entry could be decrypted: wrong password?"), {}, true,
                     {"decrypting: aes.bin (wrong password--just copying)\n"}});
    raw_entry central_field = strong_entry("field.bin", 8);
    central_field.central_extra = aes_block;
    raw_entry local_field = strong_entry("local.bin", 0);
    local_field.local_extra = aes_block;
    cases.push_back({"aes_field_with_another_method", single(archive_of({central_field, local_field})), ok, ok, ok,
                     ok, all_encrypted, ok, {}, true,
                     {"decrypting: field.bin" + aes_copy, "decrypting: local.bin" + aes_copy}});
    cases.push_back({"strong_encryption_flag", single(archive_of({strong_entry("strong.bin", 0, 0x0041)})), ok, ok,
                     ok, ok, all_encrypted, ok, {}, true,
                     {"decrypting: strong.bin (strong encryption--just copying)\n"}});
    // Without flag bit 0 it is not encrypted for -d, and still never encrypted again.
    cases.push_back({"strong_encryption_without_encryption_flag",
                     single(archive_of({strong_entry("strong.bin", 0, 0x0040), strong_entry("aes.bin", 99, 0)})), ok,
                     ok, ok, ok, all_encrypted, fails(ZE_NONE, "no encrypted files")});
    // Only its local header tells: encrypting finds it there and leaves the entry alone.
    raw_entry unflagged = strong_entry("local.bin", 0, 0);
    unflagged.local_extra = aes_block;
    cases.push_back({"aes_field_in_the_local_header_of_an_unencrypted_entry", single(archive_of({unflagged})), ok, ok,
                     ok, ok, ok, fails(ZE_NONE, "no encrypted files"), {}, true,
                     {"encrypting: local.bin\ntolseal warning: local header shows AES encryption--just copying: "
                      "local.bin\n"}});
    return cases;
}

// Renames that would give two entries one name, or a name no reader shows.
std::vector<hostile_case> rename_cases()
{
    std::vector<hostile_case> cases;
    const auto renamed = [](const std::string& name, const std::vector<raw_entry>& entries, const std::string& listing,
                            const std::string& refusal) {
        hostile_case c{name, single(archive_of(entries)), ok, fails(ZE_NOTE, refusal), ok, ok, ok,
                       fails(ZE_NONE, "no encrypted files")};
        c.listing = listing;
        return c;
    };
    cases.push_back(renamed("rename_onto_another_entry", {raw_stored("a.txt", "a"), raw_stored("b.txt", "b")},
                            "@ a.txt\n@=b.txt\n@\n", "line 2: another entry is named \"b.txt\""));
    cases.push_back(renamed("two_renames_onto_one_name", {raw_stored("a.txt", "a"), raw_stored("b.txt", "b")},
                            "@ a.txt\n@=c.txt\n@\n@ b.txt\n@=c.txt\n@\n", "line 2: another entry is named \"c.txt\""));
    cases.push_back(renamed("rename_onto_a_name_two_entries_share",
                            {raw_stored("d.txt", "1"), raw_stored("d.txt", "2"), raw_stored("e.txt", "3")},
                            "@ e.txt\n@=d.txt\n@\n", "line 2: another entry is named \"d.txt\""));
    return cases;
}

std::vector<hostile_case> all_cases()
{
    // An ordinary archive first: what every program does when nothing is hostile.
    std::vector<hostile_case> cases = {{"plain_archive", single(archive_of({raw_stored("a.txt", "data", "note")}, "top")),
                                        ok, ok, ok, ok, ok, fails(ZE_NONE, "no encrypted files")}};
    for (auto family : {name_cases, layout_cases, zip64_cases, method_cases, rename_cases}) {
        for (hostile_case& c : family()) {
            cases.push_back(std::move(c));
        }
    }
    return cases;
}

class hostile_archive : public testing::TestWithParam<hostile_case> {
protected:
    scratch_dir dir;

    std::string fresh(const std::string& name)
    {
        return planted_folder(dir, name, GetParam().files);
    }

    void expect_shown(const std::string& text, const std::string& what)
    {
        for (const std::string& wanted : GetParam().shown) {
            EXPECT_NE(text.find(wanted), std::string::npos) << what << " does not show " << wanted << ":\n" << text;
        }
    }
};

// One program's run in its folder: it ends by itself, prints nothing that could act on a
// terminal, ends as `expected` says (its error line on the program's message stream), and
// leaves the folder as it was unless it succeeded where it may write (`writes`).
struct program_step {
    std::string what;
    std::string program;
    std::vector<std::string> args;
    const expected_end& expected;
    bool messages_on_stdout = true;
    bool writes = true;
};

run_result run_step(const program_step& step, const std::string& folder, const file_tree& before,
                    const std::string& input, std::string& printed)
{
    run_options options;
    options.directory = folder;
    options.input = input;
    const run_result result = run_program(step.program, step.args, options);
    expect_clean_end(result, step.what);
    expect_inert(result, step.what);
    const std::string tool = fs::path(step.program).stem().string();
    expect_end(result.status, step.messages_on_stdout ? result.out : result.err, tool, step.expected, step.what);
    expect_files(folder, before, step.writes ? result.status : 1, step.what);
    printed += result.out + result.err;
    return result;
}

TEST_P(hostile_archive, every_program_keeps_the_user_safe)
{
    const hostile_case& c = GetParam();
    const file_tree& before = c.files;
    std::string printed;

    const run_result list =
        run_step({"tolmemo", tolmemo, {"a.zip"}, c.list, false, false}, fresh("list"), before, "", printed);

    const std::string rewrite_dir = fresh("rewrite");
    const run_result rewrite = run_step({"tolmemo -w", tolmemo, {"-w", "a.zip"}, c.rewrite, false}, rewrite_dir,
                                        before, c.listing.empty() ? list.out : c.listing, printed);
    if (rewrite.status == ZE_OK && c.listing.empty() && c.rewrite_keeps_bytes) {
        EXPECT_EQ(read_whole(rewrite_dir + "/a.zip"), before.at("a.zip")) << "the unchanged listing changed the archive";
    }

    run_step({"tolcut -t", tolcut, {"-t", "a.zip"}, c.report, true, false}, fresh("report"), before, "", printed);

    const std::string cut_dir = fresh("cut");
    fs::create_directory(cut_dir + "/out");
    file_tree cut_before = before;
    cut_before["out/"] = "";
    run_step({"tolcut", tolcut, {"-b", "out", "-n", "100000000", "a.zip"}, c.cut}, cut_dir, cut_before, "", printed);

    for (const bool decrypt : {false, true}) {
        const std::string seal_dir = fresh(decrypt ? "unseal" : "seal");
        raw_write_file(seal_dir + "/pw", "hostile password\n");
        file_tree seal_before = before;
        seal_before["pw"] = "hostile password\n";
        std::vector<std::string> args = {"--password-file", "pw", "a.zip"};
        if (decrypt) {
            args.insert(args.begin(), "-d");
        }
        run_step({decrypt ? "tolseal -d" : "tolseal", tolseal, args, decrypt ? c.unseal : c.seal}, seal_dir,
                 seal_before, "", printed);
    }
    expect_shown(printed, "the programs' output");
}

INSTANTIATE_TEST_SUITE_P(cases, hostile_archive, testing::ValuesIn(all_cases()),
                         [](const testing::TestParamInfo<hostile_case>& info) { return info.param.name; });

}  // namespace
