// End-to-end tests of tolmemo's listing: the output format, odd and damaged archives, the
// command line, split archives and their dialogue, and archives made by other programs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "core/run/status.h"
#include "tests/support/program_paths.h"
#include "tests/support/robustness_checks.h"
#include "tests/support/run_program.h"
#include "tests/support/target_platform.h"
#include "tests/support/zip_builder.h"

namespace {

// Both lines begin with a bare "@", which a listed comment cannot do: an at sign inside a comment
// comes out as "\@". That keeps these marker lines apart from comment text, even from a comment
// line starting with "@home".
const std::string end_line = "@ (comment above this line)\n";
const std::string archive_line = "@ (zip file comment below this line)\n";

// The prompt ends without a line feed, so whatever the program prints next follows on the same
// line. Expected texts append the next message directly, and messages that start on a fresh line
// bring their own leading "\n".
const std::string menu_try =
    "\nHit c      (change path to where this split file is)"
    "\n    q      (abort archive - quit)"
    "\n or ENTER  (try reading this split again): ";
// The same dialogue once the split has been found: just the ENTER line differs, since ENTER now
// accepts the split instead of looking for it again.
const std::string menu_continue =
    "\nHit c      (change path to where this split file is)"
    "\n    q      (abort archive - quit)"
    "\n or ENTER  (continue with this split): ";

// Adds the closing line feed itself. Texts that already end in "\n", such as the one about an
// unexpected signature, therefore expect an empty line after the message.
std::string warning(const std::string& text)
{
    return "tolmemo warning: " + text + "\n";
}

// An empty entry whose host and attributes the caller picks. The high byte of `version_made_by` is
// the host and the low byte the version times ten, so 0x0B32 is host 11, version 5.0. Both,
// together with the attributes, decide whether names and comments are taken as CP437.
raw_entry dos_entry(const std::string& name, std::uint16_t version_made_by, std::uint32_t external_attr,
                    const std::string& comment = "")
{
    raw_entry made = raw_stored(name, "", comment);
    made.version_made_by = version_made_by;
    made.external_attr = external_attr;
    return made;
}

// The archive "a.zip" with two plain entries, the base of many cases.
raw_archive two_entries()
{
    raw_archive archive;
    // `two_entries_listing` spells out what these two entries must list as, so the two have to
    // change together. One entry has a comment and the other has none, which covers both shapes of
    // an entry in the listing.
    archive.entries = {raw_stored("first.txt", "1\n", "one"), raw_stored("second.txt", "2\n")};
    return archive;
}
// The comment "one" has no line feed of its own and gets one. The second entry has no comment, so
// its end line follows its name at once, and without an archive comment nothing comes after
// `archive_line`.
const std::string two_entries_listing =
    "@ first.txt\none\n" + end_line + "@ second.txt\n" + end_line + archive_line;

using setup_fn = std::function<void(const scratch_dir&)>;

// Nothing is written until the case runs and calls the returned function with its own directory.
setup_fn archive_file(const raw_archive& archive, const std::string& name = "a.zip")
{
    // The archive is captured by copy, and must be: case lists push a case, change the same
    // `raw_archive` and push it again, as with `zip64` and its versions 46 and 47. Each case keeps
    // the state it was pushed with.
    return [archive, name](const scratch_dir& dir) { raw_write(archive, dir.file(name)); };
}

// For files that a `raw_archive` does not describe, such as plain text, an empty file or an
// archive cut off in the middle of a record.
setup_fn bytes_file(const std::string& bytes, const std::string& name = "a.zip")
{
    return [bytes, name](const scratch_dir& dir) { raw_write_file(dir.file(name), bytes); };
}

// One run of tolmemo in a fresh directory: what is made there, how it is called, what it
// must print and return.
struct memo_case {
    // Becomes part of the test's name, so it may hold just letters, digits and underscores and
    // must be unique within its list.
    std::string name;
    // May be null, in which case the directory stays empty; the test checks for that before
    // calling it.
    setup_fn setup;
    std::vector<std::string> args;
    // What the program reads from standard input: the answers to the split dialogue. An empty
    // string means end of input at the first question.
    std::string input;
    status_code status;
    // Compared whole, as is `err`, so the order of messages and each line end count as part of the
    // expectation.
    std::string out;
    std::string err;
};

// Lets the test framework name a case by its label in failure reports instead of dumping the bytes
// of the struct.
std::ostream& operator<<(std::ostream& stream, const memo_case& c)
{
    return stream << c.name;
}

std::vector<memo_case> format_cases()
{
    std::vector<memo_case> cases;

    raw_archive comments;
    // The names say what each comment tests. "@" and "\" each gain a backslash, so "\\share" with
    // two backslashes lists with four. Carriage returns and the control bytes shown here vanish,
    // while tab, line feed and bytes above 0x7F stay. A comment that already ends in a line feed
    // gets no second one. The last name shows that names, unlike comments, are not escaped.
    comments.entries = {
        raw_stored("escapes.txt", "", "a@b\\c"),
        raw_stored("line-start.txt", "", "@home\n\\\\share\n"),
        raw_stored("crlf.txt", "", "one\r\ntwo\r\n"),
        raw_stored("control.txt", "", "x\x01y\x1b\tz\x7f\xE9\x1f"),
        raw_stored("only-control.txt", "", std::string("\x01\x02\r\0", 4)),
        raw_stored("no-lf.txt", "", "last line"),
        raw_stored("none.txt", ""),
        raw_stored("@name with @ and \\.txt", "", "n"),
    };
    comments.comment = "Archive @ note\r\nsecond \\ line";
    // The comment made of control bytes alone is empty once cleaned and lists like a missing one,
    // without a blank line. The archive comment goes through the same escaping and cleaning as
    // entry comments.
    cases.push_back({"comments_are_escaped_and_cleaned", archive_file(comments), {"a.zip"}, "", ZE_OK,
                     "@ escapes.txt\na\\@b\\\\c\n" + end_line +
                         "@ line-start.txt\n\\@home\n\\\\\\\\share\n" + end_line +
                         "@ crlf.txt\none\ntwo\n" + end_line +
                         "@ control.txt\nxy\tz\xE9\n" + end_line +
                         "@ only-control.txt\n" + end_line +
                         "@ no-lf.txt\nlast line\n" + end_line +
                         "@ none.txt\n" + end_line +
                         "@ @name with @ and \\.txt\nn\n" + end_line +
                         archive_line + "Archive \\@ note\nsecond \\\\ line\n",
                     ""});

    raw_archive plain;
    plain.entries = {raw_stored("a.txt", "x")};
    cases.push_back({"no_archive_comment_ends_with_its_line", archive_file(plain), {"a.zip"}, "", ZE_OK,
                     "@ a.txt\n" + end_line + archive_line, ""});

    // Flag bit 11: UTF-8, never taken for CP437, whatever the host says. Names list in the
    // local character set; comments are bytes and list as they are.
    raw_archive utf8;
    // Code page 1252 lacks c-acute, c-circumflex and e-macron (for the Windows builds).
    const std::string latin = "\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC4\x87\xC3\xA7\xC4\x89"
                              "\xC3\xA9\xC3\xA8\xC3\xAA\xC3\xAB\xC4\x93";
    // The first three are sound UTF-8 of two and four bytes. The fourth holds an encoded surrogate
    // half (ED A0 80) and the fifth a lead byte 0xC3 followed by "(", which is no continuation
    // byte; both are illegal.
    const std::vector<std::string> names = {"caf\xC3\xA9/men\xC3\xBC.txt", latin, "smile-\xF0\x9F\x98\x80.txt",
                                            "half-\xED\xA0\x80.txt", "bad-\xC3(.txt"};
    for (const std::string& name : names) {
        // Version 0x0014 would mean CP437 names without the flag, as the `oem` archive below
        // shows. Using it here proves that flag bit 11 takes precedence over the host.
        raw_entry flagged = dos_entry(name, 0x0014, 0);
        flagged.flags = 0x0800;
        utf8.entries.push_back(flagged);
    }
    // The literal is split before the last "e" because a hex escape takes in every hex digit that
    // follows; "\xA9e" would be read as one escape. Other strings here are split for the same
    // reason.
    utf8.entries[0].comment = "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e";
    // An illegal name does not stop the listing: its bytes are shown one by one, a warning goes to
    // stderr and the status stays `ZE_OK`. The character beyond the basic plane needs its own
    // expectation for Windows, where it is listed as an escape.
    cases.push_back({"utf8_flagged_names", archive_file(utf8), {"a.zip"}, "", ZE_OK,
                     "@ " + local_text("caf\xC3\xA9/men\xC3\xBC.txt") + "\n" +
                         "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e\n" + end_line +
                         "@ " + local_text(latin) + "\n" + end_line +
                         "@ smile-" + (windows_programs() ? "#U+01f600" : "\xF0\x9F\x98\x80") + ".txt\n" + end_line +
                         "@ half-" + shown_raw_byte(0xED) + shown_raw_byte(0xA0) + shown_raw_byte(0x80) + ".txt\n" +
                         end_line + "@ bad-" + shown_raw_byte(0xC3) + "(.txt\n" + end_line + archive_line,
                     warning("illegal UTF-8 name: half-" + shown_raw_byte(0xED) + shown_raw_byte(0xA0) +
                             shown_raw_byte(0x80) + ".txt") +
                         warning("illegal UTF-8 name: bad-" + shown_raw_byte(0xC3) + "(.txt")});

    // Which hosts and versions mean CP437 names and comments (0x81 is u-umlaut, 0x82 e-acute).
    raw_archive oem;
    // Reading the table with its expected output: host 0 converts at version 2.0 whatever the
    // attributes, but at 2.5 just where the upper half of the attributes is zero; 2.6 and 4.0 with
    // that half set are kept. Host 6 converts, host 11 converts at version 5.0 and not at 2.0, and
    // host 3 keeps its bytes.
    oem.entries = {
        dos_entry("dos20-\x81", 0x0014, 0, "\x82"),
        dos_entry("dos20attr-\x81", 0x0014, 0x81A40000),
        dos_entry("dos25-\x81", 0x0019, 0x00000020),
        dos_entry("dos25attr-\x81", 0x0019, 0x81A40000),
        dos_entry("dos26attr-\x81", 0x001A, 0x81A40000),
        dos_entry("dos40attr-\x81", 0x0028, 0x81A40000),
        dos_entry("hpfs-\x81", 0x0614, 0),
        dos_entry("ntfs50-\x81", 0x0B32, 0),
        dos_entry("ntfs20-\x81", 0x0B14, 0),
        dos_entry("unix-\x81", 0x031E, 0x81A40000, "\x82"),
        // Box drawing and Greek, which code page 1252 lacks (for the Windows builds).
        dos_entry("box-\xC4\xB3\xDA greek-\xE0\xE3\xEA", 0x0014, 0, "\xC9\xCD\xBB"),
    };
    // A comment follows the decision made for its entry: 0x82 becomes e-acute for "dos20" and
    // stays the byte 0x82 for "unix". A kept name is written through `shown_raw_byte`, because
    // names may need an escape on the target where comments are passed on as bytes.
    cases.push_back({"cp437_names_by_host_and_version", archive_file(oem), {"a.zip"}, "", ZE_OK,
                     "@ dos20-" + local_text("\xC3\xBC") + "\n" + local_text("\xC3\xA9") + "\n" + end_line +
                         "@ dos20attr-" + local_text("\xC3\xBC") + "\n" + end_line +
                         "@ dos25-" + local_text("\xC3\xBC") + "\n" + end_line +
                         "@ dos25attr-" + shown_raw_byte(0x81) + "\n" + end_line +
                         "@ dos26attr-" + shown_raw_byte(0x81) + "\n" + end_line +
                         "@ dos40attr-" + shown_raw_byte(0x81) + "\n" + end_line +
                         "@ hpfs-" + local_text("\xC3\xBC") + "\n" + end_line +
                         "@ ntfs50-" + local_text("\xC3\xBC") + "\n" + end_line +
                         "@ ntfs20-" + shown_raw_byte(0x81) + "\n" + end_line +
                         "@ unix-" + shown_raw_byte(0x81) + "\n\x82\n" + end_line +
                         "@ box-" + local_text("\xE2\x94\x80\xE2\x94\x82\xE2\x94\x8C greek-") +
                         local_text("\xCE\xB1\xCF\x80\xCE\xA9") + "\n" +
                         local_text("\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97") + "\n" + end_line + archive_line,
                     ""});

    // A UTF-8 path block never changes the listed name; a stale one is reported on stderr.
    raw_archive paths;
    // Three relations between a name and its path block: a block that matches but spells another
    // name, one that agrees with the CP437 reading of the name, and one left over from an earlier
    // name.
    paths.entries = {raw_stored("plain-name.txt", ""), dos_entry("\x81.txt", 0x0014, 0), raw_stored("renamed.txt", "")};
    paths.entries[0].central_extra = raw_utf8_path_block("plain-name.txt", "\xC3\xBCn\xC3\xAF.txt");
    paths.entries[1].central_extra = raw_utf8_path_block("\x81.txt", "\xC3\xBC.txt");
    // The block carries the CRC of "old.txt", so it does not match "renamed.txt" and must be
    // ignored. Another extra block comes first, so the path block is found only by walking the
    // extra field. The explicit length 5 keeps the zero bytes in the string.
    paths.entries[2].central_extra =
        raw_extra_block(0x5455, std::string("\x01\0\0\0\0", 5)) +
        raw_utf8_path_block("renamed.txt", "old.txt", raw_crc32("old.txt"));
    // The first entry still lists as "plain-name.txt" although its block is valid. The mismatch
    // line has no "tolmemo warning:" prefix, so it is written out instead of going through
    // `warning`.
    cases.push_back({"utf8_path_blocks", archive_file(paths), {"a.zip"}, "", ZE_OK,
                     "@ plain-name.txt\n" + end_line + "@ " + local_text("\xC3\xBC.txt") + "\n" + end_line +
                         "@ renamed.txt\n" + end_line + archive_line,
                     "unicode_mismatch = 1\n" +
                         warning("Unicode does not match path - ignoring Unicode: renamed.txt")});
    return cases;
}

std::vector<memo_case> layout_cases()
{
    std::vector<memo_case> cases;

    raw_archive stub = two_entries();
    stub.preamble = "#!/bin/sh\necho self-extracting\nexit 0\n";
    cases.push_back({"stub_before_first_entry", archive_file(stub), {"a.zip"}, "", ZE_OK,
                     two_entries_listing, ""});

    // A stub put in front afterwards: the Zip64 end record is searched for and found.
    raw_archive late_stub = stub;
    // The recorded offsets stay as they were without the stub and are thus too small by its
    // length. In the case before this one they count the stub, and no message is expected.
    late_stub.offsets_include_preamble = false;
    late_stub.zip64 = true;
    cases.push_back({"stub_added_later_with_zip64_is_compensated", archive_file(late_stub), {"a.zip"}, "", ZE_OK,
                     two_entries_listing,
                     warning("Zip64 EOCDR not found where expected - compensating") +
                         warning("(bytes may have been added before the archive)")});

    // Without Zip64 the unadjusted directory offset is used; here it points at a local header.
    raw_archive shifted;
    // Both entries must take the same number of bytes for the next steps to work. Each is a
    // 30-byte local header, a 6-byte name and 2 bytes of data, so 38 bytes; the second entry
    // starts at 38 and the directory at 76.
    shifted.entries = {raw_stored("e1.txt", "11"), raw_stored("e2.txt", "22")};
    const raw_layout plain_layout = raw_build(shifted);
    // A preamble as long as one entry moves the second local header from 38 to 76, exactly where
    // the unadjusted offset says the directory starts. The reader finds a local header's signature
    // there, and its message gives 76 + 4 = 80.
    shifted.preamble = std::string(plain_layout.local_offsets[1], 'S');
    shifted.offsets_include_preamble = false;
    // Messages give the position just after the signature.
    const std::uint64_t second_local = raw_build(shifted).local_offsets[1] + 4;
    // The text passed to `warning` ends in its own "\n", so an empty line separates the first
    // message from the second.
    cases.push_back({"stub_added_later_without_zip64", archive_file(shifted), {"a.zip"}, "", ZE_FORM, "",
                     warning("unexpected signature on disk 0 at " + std::to_string(second_local) + "\n") +
                         warning("archive not in correct format: a.zip") +
                         fatal("tolmemo", "Zip file structure invalid", "a.zip")});

    raw_archive zip64 = two_entries();
    zip64.zip64 = true;
    zip64.comment = "z";
    cases.push_back({"zip64_end_records", archive_file(zip64), {"a.zip"}, "", ZE_OK,
                     two_entries_listing + "z\n", ""});
    // Version 46 stands for 4.6, the highest one accepted; 47 in the next case is the first one
    // refused. The pair pins the limit from both sides.
    zip64.zip64_version_needed = 46;
    cases.push_back({"zip64_version_46_accepted", archive_file(zip64), {"a.zip"}, "", ZE_OK,
                     two_entries_listing + "z\n", ""});
    zip64.zip64_version_needed = 47;
    cases.push_back({"zip64_version_47_refused", archive_file(zip64), {"a.zip"}, "", ZE_FORM, "",
                     warning("This archive requires version 4.7") +
                         warning("only archives up to version 4.6 can be read") +
                         fatal("tolmemo", "Zip file structure invalid", "a.zip")});

    // An end record inside the archive comment that also reaches the end of the file: the
    // real record comes first and wins. With stray bytes after the archive no record fits
    // and the last one (the fake, announcing no entries) is taken.
    raw_archive fake_end = two_entries();
    // The fake record announces a comment of 3 bytes and "end" supplies them, so it ends exactly
    // where the file does, just like the real one. In the listing its signature numbers, zeros and
    // length are control bytes and are dropped, which leaves "PKend".
    fake_end.comment = "see: " + raw_end_record(0, 0, 0, 0, 0, 0, 3) + "end";
    cases.push_back({"end_record_in_comment_real_one_wins", archive_file(fake_end), {"a.zip"}, "", ZE_OK,
                     two_entries_listing + "see: PKend\n", ""});
    // With two more bytes neither record's comment reaches the end of the file. The fake one is
    // then used, and since it announces no entries the result is `ZE_NAME` and not a format error.
    fake_end.after_end = "!!";
    cases.push_back({"end_record_in_comment_none_fits_last_wins", archive_file(fake_end), {"a.zip"}, "", ZE_NAME,
                     "", fatal("tolmemo", "Missing or empty zip file", "a.zip")});

    // A lone end record is accepted even though its comment length does not account for the 14
    // bytes behind it, and no message is given.
    raw_archive trailing = two_entries();
    trailing.after_end = "trailing bytes";
    cases.push_back({"bytes_after_the_end_record", archive_file(trailing), {"a.zip"}, "", ZE_OK,
                     two_entries_listing, ""});

    raw_archive data_signature = two_entries();
    // The signature and 18 zero bytes make a complete 22-byte end record inside the file data. It
    // does not reach the end of the file, while the real record does.
    data_signature.entries[1].data = "PK\x05\x06" + std::string(18, '\0') + "more data";
    cases.push_back({"end_signature_in_stored_data", archive_file(data_signature), {"a.zip"}, "", ZE_OK,
                     two_entries_listing, ""});

    raw_archive stray = two_entries();
    // Stray bytes both after the last central header and between the two headers. They are skipped
    // without a warning as long as they hold no signature; `local_header_inside_central_directory`
    // shows what happens when they do.
    stray.after_central = "stray bytes";
    stray.entries[0].after_central = "padding";
    cases.push_back({"bytes_between_records_are_skipped", archive_file(stray), {"a.zip"}, "", ZE_OK,
                     two_entries_listing, ""});

    raw_archive described = two_entries();
    // Neither the descriptor after the first entry's data nor the Zip64 form of the second entry
    // may change the listing.
    described.entries[0].data_descriptor = true;
    described.entries[1].zip64 = true;
    cases.push_back({"data_descriptor_and_zip64_entry", archive_file(described), {"a.zip"}, "", ZE_OK,
                     two_entries_listing, ""});
    return cases;
}

// Standard output is expected to stay empty in each of these, also where the first entry is sound
// and the fault comes later. A listing must therefore not start before the whole directory has
// been read and accepted.
std::vector<memo_case> failure_cases()
{
    std::vector<memo_case> cases;
    const std::string invalid = "Zip file structure invalid";

    // The null setup leaves the directory empty. The name has no dot, so ".zip" is added before
    // the file is opened, and the message gives the completed name.
    cases.push_back({"missing_archive", nullptr, {"missing"}, "", ZE_OPEN, "",
                     "tolmemo error: No such file or directory\n" +
                         fatal("tolmemo", "File not found or no read permission", "missing.zip")});

    // An empty file and plain text give the same messages, because what counts is that no end
    // signature is found.
    const std::string not_zip = warning("missing end signature--probably not a zip file (did you") +
                                warning("remember to use binary mode when you transferred it?)") +
                                fatal("tolmemo", invalid, "a.zip");
    cases.push_back({"not_a_zip_file", bytes_file("just some text\n"), {"a.zip"}, "", ZE_FORM, "", not_zip});
    cases.push_back({"empty_file", bytes_file(""), {"a.zip"}, "", ZE_FORM, "", not_zip});

    // An archive without entries is well formed, so it ends with `ZE_NAME` and not with `ZE_FORM`,
    // even though it has a comment that could be listed.
    raw_archive empty;
    empty.comment = "nothing in here";
    cases.push_back({"no_entries_but_a_comment", archive_file(empty), {"a.zip"}, "", ZE_NAME, "",
                     fatal("tolmemo", "Missing or empty zip file", "a.zip")});

    raw_archive local_between = two_entries();
    // A bare local header of 4 + 26 = 30 bytes, placed right before the second central header.
    local_between.entries[0].after_central = "PK\x03\x04" + std::string(26, '\0');
    // The stray header starts 30 bytes before the second central header, and the message gives the
    // position after its 4-byte signature, so 26 bytes before that header.
    const std::uint64_t stray_local = raw_build(local_between).central_offsets[1] - 30 + 4;
    cases.push_back({"local_header_inside_central_directory", archive_file(local_between), {"a.zip"}, "", ZE_FORM,
                     "",
                     warning("unexpected signature on disk 0 at " + std::to_string(stray_local) + "\n") +
                         warning("archive not in correct format: a.zip") + fatal("tolmemo", invalid, "a.zip")});

    // Overrides the count in the end record while the directory still holds two entries. The
    // mismatch can show only after the last header has been read.
    raw_archive miscount = two_entries();
    miscount.entry_count = 3;
    cases.push_back({"announced_count_differs", archive_file(miscount), {"a.zip"}, "", ZE_FORM, "",
                     warning("expected 3 entries but found 2") + fatal("tolmemo", invalid, "a.zip")});

    raw_archive nameless = two_entries();
    nameless.entries[1].name = "";
    cases.push_back({"zero_length_name", archive_file(nameless), {"a.zip"}, "", ZE_FORM, "",
                     warning("zero-length name for entry #2") + fatal("tolmemo", invalid, "a.zip")});

    // The central header is cut after 10 bytes; the end record follows right after.
    const raw_archive sound = two_entries();
    const raw_layout layout = raw_build(sound);
    const std::string whole = raw_bytes(sound);
    // Keeps the 4-byte signature and 10 of the 42 bytes that follow it in a central header, then
    // the 22-byte end record. That leaves 32 bytes where 42 are needed, so the read runs into the
    // end of the file. The result is `ZE_EOF`, not `ZE_FORM`.
    cases.push_back({"central_directory_cut_short",
                     bytes_file(whole.substr(0, layout.central_start + 14) + whole.substr(layout.end_offset)),
                     {"a.zip"}, "", ZE_EOF, "",
                     warning("reading central directory: unexpected end of file") +
                         fatal("tolmemo", "Unexpected end of zip file", "a.zip")});

    // Leaves 14 of the record's 22 bytes. The signature is still found, so the message is about a
    // short record and not about a missing signature.
    cases.push_back({"end_record_cut_short", bytes_file(whole.substr(0, layout.end_offset + 14)), {"a.zip"},
                     "", ZE_FORM, "",
                     warning("end of central directory record cut short: a.zip") + fatal("tolmemo", invalid, "a.zip")});
    return cases;
}

std::vector<memo_case> command_line_cases()
{
    std::vector<memo_case> cases;
    const setup_fn archive = archive_file(two_entries());
    const auto parms = [](const std::string& context) {
        return fatal("tolmemo", "Invalid command arguments", context);
    };
    cases.push_back({"dash_is_refused", archive, {"-"}, "", ZE_PARMS, "", parms("zip file cannot be stdin")});
    cases.push_back({"unknown_option", archive, {"-x", "a.zip"}, "", ZE_PARMS, "", parms("unknown option")});
    // "b.zip" is never made, but the complaint is about the arguments and not about a missing
    // file: the command line is judged before the second name is opened.
    cases.push_back({"two_archive_names", archive, {"a.zip", "b.zip"}, "", ZE_PARMS, "",
                     parms("can only specify one zip file")});
    cases.push_back({"options_without_archive", archive, {"-q"}, "", ZE_PARMS, "",
                     parms("need to specify zip file")});
    // The second "-b" stands where the first one expects its path. It is refused and not taken as
    // a directory of that name.
    cases.push_back({"second_b_while_pending", archive, {"-b", "-b"}, "", ZE_PARMS, "",
                     parms("use -b before zip file name")});
    cases.push_back({"name_without_dot_gets_zip", archive, {"a"}, "", ZE_OK, two_entries_listing, ""});
    // No "tmp" directory exists. Listing must succeed regardless, since it writes no temporary
    // archive, and the final snapshot confirms that none is left.
    cases.push_back({"b_directory_before_archive", archive, {"-b", "tmp", "a"}, "", ZE_OK,
                     two_entries_listing, ""});
    cases.push_back({"b_directory_after_archive", archive, {"a", "-b", "tmp"}, "", ZE_OK,
                     two_entries_listing, ""});
    cases.push_back({"quiet_still_lists", archive, {"-q", "a.zip"}, "", ZE_OK, two_entries_listing, ""});
    return cases;
}

// Three entries over a.z01, a.z02 and a.zip; the central directory starts in a.z02.
raw_archive three_way_split()
{
    raw_archive archive;
    archive.entries = {raw_stored("one.txt", "1", "first"), raw_stored("two.txt", "2"),
                       raw_stored("three.txt", "3")};
    archive.comment = "split";
    // The layout is computed while the archive is still in one piece, because the split points are
    // offsets in the whole archive. The third entry's local header then opens a.z02 and the second
    // central header opens a.zip, so the directory itself crosses a file border.
    const raw_layout layout = raw_build(archive);
    archive.split_at = {layout.local_offsets[2], layout.central_offsets[1]};
    return archive;
}
const std::string three_way_listing = "@ one.txt\nfirst\n" + end_line + "@ two.txt\n" + end_line +
                                      "@ three.txt\n" + end_line + archive_line + "split\n";

// a.zip in the working directory, the whole set (a.z01 and a.zip) in parts/.
void split_elsewhere(const scratch_dir& dir)
{
    // Writes all three files here first. They are copied to parts/ and only then is a.z02 removed,
    // since the copy needs it. a.z01 stays in the working directory, so a.z02 is the one split
    // that has to be asked for.
    raw_write(three_way_split(), dir.file("a.zip"));
    std::filesystem::create_directory(dir.file("parts"));
    for (const char* name : {"a.z01", "a.z02", "a.zip"}) {
        std::filesystem::copy_file(dir.file(name), dir.file(std::string("parts/") + name));
    }
    std::filesystem::remove(dir.file("a.z02"));
}

std::vector<memo_case> split_cases()
{
    std::vector<memo_case> cases;
    cases.push_back({"split_archive_read_across_files", archive_file(three_way_split()), {"a.zip"}, "", ZE_OK,
                     three_way_listing, ""});

    // The dialogue goes to stderr, which keeps a listing sent to a file free of prompts. `quit`
    // follows the prompt on the same line because the prompt has no line feed.
    const std::string asked = "\n\nCould not find:\n  a.z02\n" + menu_try;
    const std::string quit = warning("could not find split: a.z02") + fatal("tolmemo", "Interrupted", "a.zip");
    cases.push_back({"missing_split_quit", split_elsewhere, {"a.zip"}, "q\n", ZE_ABORT, "", asked + quit});
    // End of input counts as quitting, with the same messages and status. Without that rule a run
    // without a terminal would ask for ever.
    cases.push_back({"missing_split_end_of_input", split_elsewhere, {"a.zip"}, "", ZE_ABORT, "", asked + quit});
    // An empty line means ENTER: the split is looked for again, reported in other words and asked
    // for again. The input then ends, which aborts.
    cases.push_back({"missing_split_retry_then_end_of_input", split_elsewhere, {"a.zip"}, "\n", ZE_ABORT, "",
                     asked + "\nCould not find or open\n  a.z02\n" + menu_try + quit});
    // Three answers: "C", accepted in upper case too, the new directory, and an empty line that
    // confirms the split found there. The listing must equal the one of the complete set.
    cases.push_back({"missing_split_found_in_other_directory", split_elsewhere, {"a.zip"}, "C\nparts/\n\n", ZE_OK,
                     three_way_listing,
                     asked + "\nEnter path where this split is (ENTER = same dir, . = current dir)\n: " +
                         "Found:  parts/a.z02\n" + menu_continue + "\nFound:  parts/a.z02\n"});
    return cases;
}

std::string case_name(const testing::TestParamInfo<memo_case>& info)
{
    return info.param.name;
}

// Every file below `dir` with its bytes: listing must neither change nor add a file.
std::map<std::string, std::string> snapshot(const scratch_dir& dir)
{
    // Keyed by path, so an added, removed, renamed or altered file makes two snapshots differ.
    // Only regular files are recorded; a new empty directory would go unnoticed.
    std::map<std::string, std::string> files;
    for (const auto& item : std::filesystem::recursive_directory_iterator(dir.path)) {
        if (item.is_regular_file()) {
            files[item.path().string()] = raw_read_file(item.path().string());
        }
    }
    return files;
}

class memo_listing : public testing::TestWithParam<memo_case> {};

TEST_P(memo_listing, prints_and_exits_as_expected)
{
    const memo_case& c = GetParam();
    scratch_dir dir;
    if (c.setup) {
        c.setup(dir);
    }
    // Taken after the setup and before the run, so the comparison at the end covers exactly what
    // the program did.
    const auto before = snapshot(dir);
    run_options options;
    options.directory = dir.path;
    options.input = c.input;
    const run_result result = run_program(tolmemo, c.args, options);
    // Stops the test here, since status and output of a run that was cut off for taking too long
    // say nothing.
    ASSERT_FALSE(result.timed_out) << "tolmemo hung";
    EXPECT_EQ(result.status, c.status) << describe(result);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    // Compares inside `EXPECT_TRUE` so that a failure does not print the binary contents of the
    // archives.
    EXPECT_TRUE(snapshot(dir) == before) << "files were changed or left behind";
}

// Each list gets its own prefix in the test names, so a case name has to be unique only within its
// list.
INSTANTIATE_TEST_SUITE_P(format, memo_listing, testing::ValuesIn(format_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(layout, memo_listing, testing::ValuesIn(layout_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(failure, memo_listing, testing::ValuesIn(failure_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(command_line, memo_listing, testing::ValuesIn(command_line_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(split, memo_listing, testing::ValuesIn(split_cases()), case_name);

// For runs that must succeed without a word on stderr. It uses `EXPECT_EQ` because the framework's
// `ASSERT_` macros cannot be used in a function that returns a value.
run_result run_memo(const std::vector<std::string>& args)
{
    const run_result result = run_program(tolmemo, args);
    EXPECT_EQ(result.status, ZE_OK) << describe(result);
    EXPECT_EQ(result.err, "");
    return result;
}

TEST(memo_texts, help_without_arguments_and_with_h)
{
    // Starts at the second line of the output. The first line is checked only for pointing to
    // "-L", which is why the line count below is one more than this list.
    const std::vector<std::string> expected = {
        "",
        "TolMemo 3.0 (July 5th 2008)",
        "Usage:  tolmemo [-w] [-q] [-b path] zipfile",
        "  the default action is to write the comments in zipfile to stdout",
        "  -w   write the zipfile comments from stdin",
        "  -b   use \"path\" for the temporary zip file",
        "  -q   quieter operation, suppress some informational messages",
        "  -h   show this help    -v   show version info    -L   show software license",
        "  -l   same as -L        --help, --version  same as -h, -v",
        "  --   ends the options, so that zipfile may begin with \"-\"",
        "",
        "Example:",
        "     tolmemo foo.zip > foo.tmp",
        "     ed foo.tmp",
        "     ... then you edit the comments, save, and exit ...",
        "     tolmemo -w foo.zip < foo.tmp",
        "",
        "  \"@ name\" can be followed by an \"@=newname\" line to change the name",
    };
    const run_result bare = run_memo({});
    const std::vector<std::string> lines = lines_of(bare.out);
    // Must stop the test on failure, as the lines after it read `lines[0]` and the last byte of
    // the output.
    ASSERT_EQ(lines.size(), expected.size() + 1) << bare.out;
    EXPECT_NE(lines[0].find("-L"), std::string::npos) << lines[0];
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected);
    EXPECT_EQ(bare.out.back(), '\n');

    // A help letter ends the run before the letters and arguments after it.
    EXPECT_EQ(run_memo({"-h"}).out, bare.out);
    // "w" follows "h" in the same argument and the archive named does not exist. The run still
    // succeeds with the plain help, so neither was acted on.
    EXPECT_EQ(run_memo({"-hw", "missing.zip"}).out, bare.out);
}

TEST(memo_texts, version)
{
    const std::vector<std::string> lines = lines_of(run_memo({"-v"}).out);
    // The build line breaks before the target system and is followed by an empty line.
    ASSERT_EQ(lines.size(), 13U);
    EXPECT_EQ(lines[1], "This is TolMemo 3.0 (July 5th 2008), by Brantle.");
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[7], "");
    // Compiler and target system vary from build to build, so this line is checked by its
    // beginning and the next one only for not being empty.
    EXPECT_EQ(lines[8].rfind("Compiled with ", 0), 0U) << lines[8];
    EXPECT_NE(lines[9], "");
    EXPECT_EQ(lines[10], "");
    EXPECT_EQ(lines[11], "TolMemo special compilation options:");
    EXPECT_EQ(lines[12], "\t[none]");
}

TEST(memo_texts, licence_with_upper_and_lower_l)
{
    const run_result upper = run_memo({"-L"});
    // The text is pinned by its number of lines alone; what the second check adds is that both
    // letters print the same bytes.
    EXPECT_EQ(lines_of(upper.out).size(), 54U);
    EXPECT_EQ(run_memo({"-l"}).out, upper.out);
}

// More entries than the end record's 16-bit count can hold: Zip64 end records carry it.
TEST(memo_large, more_than_65535_entries)
{
    // A 16-bit count would wrap to 70000 - 65536 = 4464, so a reader that trusted it would find
    // far more entries than announced.
    constexpr int count = 70000;
    raw_archive archive;
    std::string expected;
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%05d", i);
        archive.entries.push_back(raw_stored(name, ""));
        expected += "@ " + std::string(name) + "\n" + end_line;
    }
    expected += archive_line;
    scratch_dir dir;
    raw_write(archive, dir.file("big.zip"));

    const run_result result = run_program(tolmemo, {dir.file("big.zip")});
    ASSERT_EQ(result.status, ZE_OK) << describe(result);
    EXPECT_EQ(result.err, "");
    const std::vector<std::string> lines = lines_of(result.out);
    // Two lines for each entry, its name and its end line, plus the archive line: 2 * 70000 + 1 =
    // 140001. The last name is therefore the third line from the end.
    ASSERT_EQ(lines.size(), 2U * count + 1);
    EXPECT_EQ(lines.front(), "@ f00000");
    EXPECT_EQ(lines[lines.size() - 3], "@ f69999");
    // The length and the outer lines are checked first because this full comparison reports no
    // difference on failure; printing 140001 lines would help nobody.
    EXPECT_TRUE(result.out == expected) << "the listing differs from the expected one";
}

// Archives made by other programs list exactly as Python's zipfile reads them.
// Lists as tolmemo does; the names in the code page given after the archive, with "#U" and
// four hex digits for a character it lacks, "_" beyond the basic plane.
const char* const zipfile_listing_script = R"(
import codecs, sys, zipfile

codecs.register_error('escape', lambda e: (''.join(
    '_' if ord(c) > 0xFFFF else '#U%04x' % ord(c) for c in e.object[e.start:e.end]), e.end))

def listed(text):
    out, last = bytearray(), 10
    for byte in text:
        if byte in (0x40, 0x5C):
            out.append(0x5C)
        if byte < 0x20 and byte not in (9, 10):
            continue
        out.append(byte)
        last = byte
    if last != 10:
        out.append(10)
    return bytes(out)

with zipfile.ZipFile(sys.argv[1]) as archive:
    out = bytearray()
    for info in archive.infolist():
        out += b'@ ' + info.filename.encode(sys.argv[2], 'escape') + b'\n' + listed(info.comment)
        out += b'@ (comment above this line)\n'
    out += b'@ (zip file comment below this line)\n' + listed(archive.comment)
    sys.stdout.buffer.write(bytes(out))
)";

const char* const zipfile_maker_script = R"(
import sys, zipfile

with zipfile.ZipFile(sys.argv[1], 'w') as archive:
    archive.comment = b'Made by zipfile\r\nwith @ and \\ inside'
    archive.writestr('docs/readme.txt', b'hello\n')
    archive.writestr('caf\u00e9/men\u00fc.txt', b'soup of the day\n' * 20,
                     compress_type=zipfile.ZIP_DEFLATED)
    archive.writestr('no-comment.txt', b'')
    # Entry comments go into the central directory, which is written when the file closes.
    archive.getinfo('docs/readme.txt').comment = b'First line\r\nSecond @ line\r\n'
    archive.getinfo('caf\u00e9/men\u00fc.txt').comment = 'Cr\u00e8me br\u00fbl\u00e9e'.encode('utf-8')
)";

struct archive_maker {
    std::string name;
    // Empty for the maker that runs in Python. The test is skipped only when a program named here
    // cannot be started; otherwise a failing maker is a failing test.
    std::string program;
    std::function<run_result(const scratch_dir&)> make;  // writes x.zip in the directory
};

std::ostream& operator<<(std::ostream& stream, const archive_maker& maker)
{
    return stream << maker.name;
}

void make_source_tree(const scratch_dir& dir)
{
    std::filesystem::create_directories(dir.file("src/caf\xC3\xA9"));
    // An empty directory can appear in an archive only as an entry of its own, since no file path
    // implies it.
    std::filesystem::create_directories(dir.file("src/empty"));
    raw_write_file(dir.file("src/readme.txt"), "hello\n");
    raw_write_file(dir.file("src/caf\xC3\xA9/men\xC3\xBC.txt"), "soup\n");
}

std::vector<archive_maker> archive_makers()
{
    return {
        {"zipfile", "",
         [](const scratch_dir& dir) { return run_python(zipfile_maker_script, {dir.file("x.zip")}); }},
        {"sevenzip", "7zz",
         [](const scratch_dir& dir) {
             make_source_tree(dir);
             // "-mcu=on" makes 7-Zip store names beyond ASCII as UTF-8, so that the name the test
             // looks for can be read back.
             return run_in(dir.path, "7zz", {"a", "-tzip", "-mcu=on", "x.zip", "src"});
         }},
        {"bsdtar", "bsdtar",
         [](const scratch_dir& dir) {
             make_source_tree(dir);
             return run_in(dir.path, "bsdtar", {"-c", "-f", "x.zip", "--format", "zip", "src"});
         }},
        {"ziptool", "ziptool",
         [](const scratch_dir& dir) {
             // The commands are carried out in order, and the numbers 0 and 1 are entry indexes.
             // Both files have to be added before their comments are set.
             return run_in(dir.path, "ziptool",
                           {"-n", "x.zip", "add", "readme.txt", "hello", "add", "caf\xC3\xA9/men\xC3\xBC.txt",
                            "soup", "set_file_comment", "0", "a @ note\r\nline two", "set_file_comment", "1",
                            "cr\xC3\xA8me", "set_archive_comment", "zip \\ comment"});
         }},
    };
}

class memo_interop : public testing::TestWithParam<archive_maker> {};

TEST_P(memo_interop, lists_what_zipfile_reads)
{
    const archive_maker& maker = GetParam();
    scratch_dir dir;
    const run_result made = maker.make(dir);
    if (!made.started && !maker.program.empty()) {
        GTEST_SKIP() << maker.program << " is not installed";
    }
    ASSERT_EQ(made.status, 0) << describe(made);

    // Names list in the local character set: UTF-8, or the Windows code page 1252.
    const run_result reference =
        run_python(zipfile_listing_script, {dir.file("x.zip"), windows_programs() ? "cp1252" : "utf-8"});
    ASSERT_EQ(reference.status, 0) << describe(reference);
    // Guards the final comparison: if the script printed nothing, an empty listing would match it.
    // The next check makes sure that the accented name really is in the archive; it searches for
    // the end of the path, so it fits with and without the leading "src/".
    ASSERT_NE(reference.out.find("@ "), std::string::npos);
    EXPECT_NE(reference.out.find(local_text("caf\xC3\xA9/men\xC3\xBC.txt") + "\n"), std::string::npos)
        << reference.out;

    const run_result listed = run_program(tolmemo, {dir.file("x.zip")});
    EXPECT_EQ(listed.status, ZE_OK) << describe(listed);
    EXPECT_EQ(listed.err, "");
    EXPECT_EQ(listed.out, reference.out);
}

std::string maker_name(const testing::TestParamInfo<archive_maker>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(made_by, memo_interop, testing::ValuesIn(archive_makers()), maker_name);

// Names of an MS-DOS host under the system code pages that a locale gives the Windows
// programs (Wine takes them from LANG): a name is converted only where its bytes come back
// from the conversion, else kept and listed with "#X" escapes, and in every code page the
// unchanged listing fed back leaves the archive byte for byte, the "/" after a lead byte too.
// The POSIX programs read no locale: every row lists as UTF-8 there.
struct code_page_case {
    // Set as `LC_ALL` for the run; its first five characters also become the test's name.
    std::string locale;
    std::string first;   // the listed names under Windows
    std::string second;
};

class memo_code_pages : public testing::TestWithParam<code_page_case> {};

TEST_P(memo_code_pages, unchanged_listing_keeps_the_archive)
{
    const code_page_case& c = GetParam();
    // Set for the programs this test starts, and put back for the tests after it.
    struct locale_guard {
        // Holds the previous value of `LC_ALL`, with an empty string for a variable that was not
        // set; the destructor then removes it instead of setting it. Being a destructor, it also
        // runs when an `ASSERT_` leaves the test early.
        std::string name;
        explicit locale_guard(const std::string& locale)
        {
            const char* old = std::getenv("LC_ALL");
            // Copied before `setenv` is called, because that call may invalidate the text `getenv`
            // points to.
            name = old ? old : "";
            setenv("LC_ALL", locale.c_str(), 1);
        }
        ~locale_guard() { name.empty() ? unsetenv("LC_ALL") : setenv("LC_ALL", name.c_str(), 1); }
    } guard(c.locale);

    raw_archive archive;
    // Host 0 makes these CP437 names: 0x87 is c-cedilla, 0x84 a-umlaut, and 0x82 in the comment
    // e-acute. In code page 932 the byte 0x84 begins a pair, but "/" cannot complete it, so a
    // careless conversion could swallow the separator.
    archive.entries = {dos_entry("fran\x87" "ais.txt", 0x0014, 0, "caf\x82"), dos_entry("x\x84/y.txt", 0x0014, 0)};
    scratch_dir dir;
    raw_write(archive, dir.file("a.zip"));
    const std::string before = raw_read_file(dir.file("a.zip"));
    run_options options;
    options.directory = dir.path;
    const run_result list = run_program(tolmemo, {"a.zip"}, options);
    ASSERT_EQ(list.status, ZE_OK) << describe(list);
    // Line ends are evened out only for the checks below. What is fed back later is `list.out` as
    // it was printed, since that is what a user's saved listing would hold.
    const std::string listed = windows_programs() ? plain_line_ends(list.out) : list.out;
    const std::string first = windows_programs() ? c.first : "fran\xC3\xA7" "ais.txt";
    const std::string second = windows_programs() ? c.second : "x\xC3\xA4/y.txt";
    EXPECT_EQ(listed.substr(0, listed.find('\n') + 1), "@ " + first + "\n") << listed;
    EXPECT_NE(listed.find("\n@ " + second + "\n"), std::string::npos) << listed;

    // Reuses the options, so the rewrite runs in the same directory. Names and comment were
    // converted for the listing and have to be converted back to the same CP437 bytes for the
    // comparison at the end to hold.
    options.input = list.out;
    const run_result rewrite = run_program(tolmemo, {"-w", "a.zip"}, options);
    ASSERT_EQ(rewrite.status, ZE_OK) << describe(rewrite);
    EXPECT_TRUE(raw_read_file(dir.file("a.zip")) == before) << "the unchanged listing changed the archive";
}

// Under 1252 both names convert. Under 932 the first keeps its byte 0x87 and the second needs an
// escape. Under 65001, which is UTF-8, neither byte is valid on its own and both are escaped. The
// names are cut to "en_US" and the like because test names may not contain "." or "-".
INSTANTIATE_TEST_SUITE_P(
    locales, memo_code_pages,
    testing::Values(code_page_case{"en_US.UTF-8", "fran\xE7" "ais.txt", "x\xE4/y.txt"},  // 1252 and 437
                    code_page_case{"fr_FR.UTF-8", "fran\xE7" "ais.txt", "x\xE4/y.txt"},  // 1252 and 850
                    code_page_case{"ja_JP.UTF-8", "fran\x87" "ais.txt", "x#X84/y.txt"},   // 932
                    code_page_case{"hi_IN.UTF-8", "fran#X87ais.txt", "x#X84/y.txt"}),      // 65001
    [](const testing::TestParamInfo<code_page_case>& info) { return info.param.locale.substr(0, 5); });

}  // namespace
