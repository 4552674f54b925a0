// End-to-end tests of tolseal's checked decryption: an entry is written decrypted only when
// its decrypted data match its CRC-32, so that no wrong password and no damage ever turns
// an entry into garbage; everything else is copied byte for byte as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "core/run/status.h"
#include "tests/support/environment_setting.h"
#include "tests/support/program_paths.h"
#include "tests/support/pty_session.h"
#include "tests/support/robustness_checks.h"
#include "tests/support/run_program.h"
#include "tests/support/zip_builder.h"

namespace {

const std::string right = "right";

// The traditional cipher, written here from the format's description so that the fixtures
// do not come from the program under test.
struct test_cipher {
    std::uint32_t key0 = 0x12345678;
    std::uint32_t key1 = 0x23456789;
    std::uint32_t key2 = 0x34567890;

    static std::uint32_t crc_step(std::uint32_t crc, unsigned char byte)
    {
        std::uint32_t c = (crc ^ byte) & 0xFF;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) ? 0xEDB88320U ^ (c >> 1) : c >> 1;
        }
        return c ^ (crc >> 8);
    }
    explicit test_cipher(const std::string& password)
    {
        for (const char c : password) {
            update(static_cast<unsigned char>(c));
        }
    }
    void update(unsigned char plain)
    {
        key0 = crc_step(key0, plain);
        key1 = (key1 + (key0 & 0xFF)) * 134775813u + 1;
        key2 = crc_step(key2, static_cast<unsigned char>(key1 >> 24));
    }
    unsigned char mask() const
    {
        const std::uint32_t t = (key2 & 0xFFFF) | 2;
        return static_cast<unsigned char>((t * (t ^ 1)) >> 8);
    }
    std::string encode(const std::string& plain)
    {
        std::string out;
        for (const char c : plain) {
            out += static_cast<char>(static_cast<unsigned char>(c) ^ mask());
            update(static_cast<unsigned char>(c));
        }
        return out;
    }
    std::string decode(const std::string& coded)
    {
        std::string out;
        for (const char c : coded) {
            const auto plain = static_cast<unsigned char>(static_cast<unsigned char>(c) ^ mask());
            out += static_cast<char>(plain);
            update(plain);
        }
        return out;
    }
};

unsigned char check_byte(const raw_entry& entry)
{
    return static_cast<unsigned char>(entry.data_descriptor ? entry.dos_time >> 8 : *entry.crc >> 24);
}

// The entry encrypted with `password`: a fixed encryption header whose last byte is the
// entry's check byte, then its data.
raw_entry sealed(raw_entry entry, const std::string& password)
{
    if (!entry.crc) {
        entry.crc = raw_crc32(entry.data);
    }
    if (!entry.plain_size) {
        entry.plain_size = entry.data.size();
    }
    std::string header = "0123456789";
    header += '\0';
    header += static_cast<char>(check_byte(entry));
    entry.flags |= 1;
    entry.data = test_cipher(password).encode(header + entry.data);
    return entry;
}

// Whether the password's check byte fits the sealed entry.
bool check_byte_fits(const raw_entry& entry, const std::string& password)
{
    const std::string header = test_cipher(password).decode(entry.data.substr(0, 12));
    return static_cast<unsigned char>(header[11]) == check_byte(entry);
}

// A password other than the right one whose check byte fits the entry, found by search:
// about one in 256 does.
std::string wrong_but_fitting(const raw_entry& entry)
{
    for (int n = 0;; ++n) {
        const std::string password = "wrong " + std::to_string(n);
        if (check_byte_fits(entry, password)) {
            return password;
        }
    }
}

std::string text_of(std::size_t size, unsigned seed)
{
    static const char* const words[] = {"archive ", "entry ", "password ", "deflate ", "header\n", "data ", "crc "};
    std::string out;
    while (out.size() < size) {
        seed = seed * 1103515245u + 12345u;
        out += words[(seed >> 16) % 7];
    }
    out.resize(size);
    return out;
}

// Deflated by zlib through Python: raw deflate data, as ZIP entries hold them.
raw_entry deflated(const std::string& name, const std::string& plain, const scratch_dir& dir)
{
    raw_write_file(dir.file("plain.tmp"), plain);
    const run_result made = run_python(R"(
import sys, zlib
c = zlib.compressobj(9, zlib.DEFLATED, -15)
open(sys.argv[2], 'wb').write(c.compress(open(sys.argv[1], 'rb').read()) + c.flush())
)",
                                       {dir.file("plain.tmp"), dir.file("deflated.tmp")});
    EXPECT_EQ(made.status, 0) << describe(made);
    raw_entry entry = raw_stored(name, raw_read_file(dir.file("deflated.tmp")));
    entry.method = 8;
    entry.crc = raw_crc32(plain);
    entry.plain_size = plain.size();
    std::filesystem::remove(dir.file("plain.tmp"));
    std::filesystem::remove(dir.file("deflated.tmp"));
    return entry;
}

// Per entry: its flags 1 and 8, and its data bytes in hex; an entry that is not encrypted
// is also read by zipfile, which checks its CRC-32.
const char* const entries_script = R"(
import struct, sys, zipfile
raw = open(sys.argv[1], 'rb').read()
z = zipfile.ZipFile(sys.argv[1])
for i in z.infolist():
    o = i.header_offset
    n, x = struct.unpack('<HH', raw[o + 26:o + 30])
    if not i.flag_bits & 1:
        z.read(i)
    print(i.filename, i.flag_bits & 9, raw[o + 30 + n + x:o + 30 + n + x + i.compress_size].hex())
)";

struct entry_bytes {
    int flags = 0;
    std::string data;  // hex
};

std::map<std::string, entry_bytes> entries_of(const std::string& path)
{
    const run_result result = run_python(entries_script, {path});
    EXPECT_EQ(result.status, 0) << describe(result);
    std::map<std::string, entry_bytes> entries;
    std::istringstream lines(result.out);
    std::string name;
    entry_bytes bytes;
    while (lines >> name >> bytes.flags) {
        std::getline(lines, bytes.data);
        bytes.data.erase(0, bytes.data.find_first_not_of(' '));
        entries[name] = bytes;
    }
    return entries;
}

std::string hex_of(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out += digits[static_cast<unsigned char>(c) >> 4];
        out += digits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

std::string unhex(const std::string& hex)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return out;
}

// The terminal's text as the output, and the status.
run_result decrypt(const std::string& program, const std::string& directory, const std::string& password,
                   const std::string& in, const std::string& out, int timeout_ms = 30000)
{
    pty_session session(program, {"-d", "-O", out, in}, directory);
    EXPECT_TRUE(session.answer("password: ", password + "\r")) << session.text();
    EXPECT_TRUE(session.finish(timeout_ms)) << session.text();
    run_result result;
    result.status = session.status;
    result.out = session.text();
    return result;
}

// Every entry of `out` is either `in`'s entry decrypted with `password` (when named in
// `decrypted`) or `in`'s entry byte for byte.
void expect_entries(const std::string& in, const std::string& out, const std::string& password,
                    const std::vector<std::string>& decrypted)
{
    const auto before = entries_of(in);
    const auto after = entries_of(out);
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [name, was] : before) {
        ASSERT_EQ(after.count(name), 1u) << name;
        const entry_bytes& now = after.at(name);
        if (std::find(decrypted.begin(), decrypted.end(), name) != decrypted.end()) {
            EXPECT_EQ(now.flags, 0) << name;
            EXPECT_EQ(now.data, hex_of(test_cipher(password).decode(unhex(was.data)).substr(12))) << name;
        } else {
            EXPECT_EQ(now.flags & 1, 1) << name;
            EXPECT_EQ(now.data, was.data) << name << " is not the input's";
        }
    }
}

// A case's title as a test name: letters and digits kept, anything else an underscore.
std::string test_name(const std::string& title)
{
    std::string name;
    for (const char c : title) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

struct verify_case {
    std::string title;
    // Writes in.zip into the directory and returns the password to type.
    std::function<std::string(const scratch_dir&)> make;
    std::string lines;                   // what follows the prompt
    std::vector<std::string> decrypted;  // the entries written decrypted
};

std::ostream& operator<<(std::ostream& stream, const verify_case& c)
{
    return stream << c.title;
}

// An archive of sealed entries.
std::string write_sealed(const scratch_dir& dir, const std::vector<raw_entry>& entries)
{
    raw_archive archive;
    for (const raw_entry& entry : entries) {
        archive.entries.push_back(sealed(entry, right));
    }
    raw_write(archive, dir.file("in.zip"));
    return right;
}

enum class sibling { none, before, after };

// Made by 7-Zip with the right password: bz.txt compressed with bzip2, and, when asked, a
// deflated sibling before it (a.txt) or after it (sibling.txt): 7-Zip keeps the entries in
// the order of their names.
std::string write_7zip_bzip2(const scratch_dir& dir, sibling where)
{
    const char* const sibling_name = where == sibling::before ? "a.txt" : "sibling.txt";
    raw_write_file(dir.file("bz.txt"), text_of(20000, 7));
    raw_write_file(dir.file(sibling_name), text_of(9000, 8));
    run_options options;
    options.directory = dir.path;
    const auto add = [&](const char* method, const char* file) {
        const run_result added = run_program(
            "7zz", {"a", "-tzip", std::string("-mm=") + method, "-mem=ZipCrypto", "-p" + right, "in.zip", file},
            options);
        EXPECT_EQ(added.status, 0) << added.out << added.err;
    };
    add("BZip2", "bz.txt");
    if (where != sibling::none) {
        add("Deflate", sibling_name);
    }
    std::filesystem::remove(dir.file("bz.txt"));
    std::filesystem::remove(dir.file(sibling_name));
    return right;
}

const std::string wrong_line = " (wrong password--just copying)\n";

const std::string no_entry_decrypted = "no entry could be decrypted: wrong password?";

// The last line of a decryption that decrypted nothing because the password was refused.
std::string wrong_password_failure()
{
    return fatal("tolseal", "Nothing to do!", no_entry_decrypted);
}

const std::string damaged_warning = "tolseal warning: data do not match their CRC-32 (damaged entry)--just copying: ";

// An entry that says it is bzip2 data, which nothing here reads: its bytes are arbitrary.
raw_entry unread_bzip2(const std::string& name)
{
    raw_entry entry = raw_stored(name, text_of(500, 9));
    entry.method = 12;
    entry.plain_size = 2000;
    entry.crc = 0x12345678;
    return entry;
}

// The extra block of an AES entry: vendor version 2, vendor "AE", 256-bit keys, deflated.
const std::string aes_block = raw_extra_block(0x9901, std::string("\x02\x00" "AE" "\x03\x08\x00", 7));

const std::string aes_line = " (AES encryption--just copying)\n";

std::vector<verify_case> verify_cases()
{
    std::vector<verify_case> cases;
    // Each of these is sealed with the right password, so its check byte fits and its data
    // decrypt: still only the traditional entry, last, may be decrypted. The method 99 entry
    // first, whose data are no AES data, fails its AES verifier: a wrong password; the AES
    // blocks of entries of another method are copied as AES entries.
    cases.push_back({"AES and strong encryption beside a traditional entry",
                     [](const scratch_dir& dir) {
                         raw_entry aes = raw_stored("aes.bin", text_of(700, 12));
                         aes.method = 99;
                         aes.local_extra = aes_block;
                         aes.central_extra = aes_block;
                         raw_entry central_field = deflated("central.txt", text_of(4000, 13), dir);
                         central_field.central_extra = aes_block;
                         raw_entry local_field = raw_stored("local.txt", text_of(900, 14));
                         local_field.local_extra = aes_block;
                         raw_entry flagged = raw_stored("flagged.txt", text_of(800, 15));
                         flagged.flags = 0x0040;
                         return write_sealed(dir, {aes, central_field, local_field, flagged,
                                                   raw_stored("t.txt", text_of(600, 16))});
                     },
                     "decrypting: aes.bin" + wrong_line + "decrypting: central.txt" + aes_line +
                         "decrypting: local.txt" + aes_line +
                         "decrypting: flagged.txt (strong encryption--just copying)\ndecrypting: t.txt\n",
                     {"t.txt"}});
    cases.push_back({"stored and deflated, right password",
                     [](const scratch_dir& dir) {
                         return write_sealed(dir, {raw_stored("s.txt", text_of(5000, 1)),
                                                   deflated("d.txt", text_of(70000, 2), dir)});
                     },
                     "decrypting: s.txt\ndecrypting: d.txt\n", {"s.txt", "d.txt"}});
    for (const bool stored_fits : {true, false}) {
        cases.push_back({stored_fits ? "wrong password whose check byte fits a stored entry"
                                     : "wrong password whose check byte fits a deflated entry",
                         [stored_fits](const scratch_dir& dir) {
                             const raw_entry s = sealed(raw_stored("s.txt", text_of(5000, 1)), right);
                             const raw_entry d = sealed(deflated("d.txt", text_of(70000, 2), dir), right);
                             std::string password = wrong_but_fitting(stored_fits ? s : d);
                             raw_archive archive;
                             archive.entries = {s, d};
                             raw_write(archive, dir.file("in.zip"));
                             return password;
                         },
                         "decrypting: s.txt" + wrong_line + "decrypting: d.txt" + wrong_line, {}});
    }
    cases.push_back({"deflated entry damaged after encryption, a verified sibling after it",
                     [](const scratch_dir& dir) {
                         raw_entry bad = sealed(deflated("bad.txt", text_of(70000, 3), dir), right);
                         bad.data[bad.data.size() / 2] ^= 0x10;
                         raw_archive archive;
                         archive.entries = {bad, sealed(raw_stored("good.txt", "good data\n"), right)};
                         raw_write(archive, dir.file("in.zip"));
                         return right;
                     },
                     "decrypting: bad.txt\n" + damaged_warning + "bad.txt\ndecrypting: good.txt\n", {"good.txt"}});
    cases.push_back({"stored entry damaged in its last byte, nothing else to prove the password",
                     [](const scratch_dir& dir) {
                         raw_entry bad = sealed(raw_stored("bad.txt", text_of(3000, 4)), right);
                         bad.data.back() ^= 0x01;
                         raw_archive archive;
                         archive.entries = {bad};
                         raw_write(archive, dir.file("in.zip"));
                         return right;
                     },
                     "decrypting: bad.txt" + wrong_line, {}});
    for (const bool wrong : {false, true}) {
        cases.push_back({wrong ? "data descriptor entry, wrong password whose check byte fits"
                               : "data descriptor entry, right password",
                         [wrong](const scratch_dir& dir) {
                             raw_entry streamed = deflated("streamed.txt", text_of(30000, 5), dir);
                             streamed.data_descriptor = true;
                             streamed = sealed(streamed, right);
                             raw_archive archive;
                             archive.entries = {streamed};
                             raw_write(archive, dir.file("in.zip"));
                             return wrong ? wrong_but_fitting(streamed) : right;
                         },
                         // Its local header has no CRC, which the reading reports.
                         "decrypting: streamed.txttolseal warning: Local Entry CRC does not match CD: "
                         "streamed.txt\n" + (wrong ? wrong_line : "\n"),
                         wrong ? std::vector<std::string>{} : std::vector<std::string>{"streamed.txt"}});
    }
    cases.push_back({"Zip64 entry, right password",
                     [](const scratch_dir& dir) {
                         raw_entry big = deflated("zip64.txt", text_of(40000, 6), dir);
                         big.zip64 = true;
                         return write_sealed(dir, {big});
                     },
                     "decrypting: zip64.txt\n", {"zip64.txt"}});
    cases.push_back({"bzip2 entry made by 7-Zip, alone",
                     [](const scratch_dir& dir) { return write_7zip_bzip2(dir, sibling::none); },
                     "decrypting: bz.txt\ntolseal warning: not verified (method 12), no entry proved the "
                     "password--just copying: bz.txt\n",
                     {}});
    cases.push_back({"bzip2 entry made by 7-Zip, a verified sibling after it",
                     [](const scratch_dir& dir) { return write_7zip_bzip2(dir, sibling::after); },
                     "decrypting: bz.txt\ntolseal warning: not verified (method 12): bz.txt\n"
                     "decrypting: sibling.txt\n",
                     {"bz.txt", "sibling.txt"}});
    cases.push_back({"bzip2 entry made by 7-Zip, a verified sibling before it",
                     [](const scratch_dir& dir) { return write_7zip_bzip2(dir, sibling::before); },
                     "decrypting: a.txt\ndecrypting: bz.txt\ntolseal warning: not verified (method 12): bz.txt\n",
                     {"a.txt", "bz.txt"}});
    // An empty entry matches its CRC under most passwords whose check byte fits.
    cases.push_back({"an empty entry proves no password for a bzip2 entry",
                     [](const scratch_dir& dir) {
                         return write_sealed(dir, {raw_stored("empty", ""), unread_bzip2("bz.bin")});
                     },
                     "decrypting: empty\ndecrypting: bz.bin\ntolseal warning: not verified (method 12), no entry "
                     "proved the password--just copying: bz.bin\n",
                     {"empty"}});
    // The copy's warning comes where it comes on one thread, though the search for a proof
    // read other entries before it.
    cases.push_back({"bzip2 entry whose local header has another name",
                     [](const scratch_dir& dir) {
                         raw_entry bz = unread_bzip2("bz.bin");
                         bz.local_name = "other.bin";
                         raw_entry bad = raw_stored("bad.txt", text_of(300, 11));
                         bad.crc = 0x0BADC0DE;
                         return write_sealed(dir, {bz, bad});
                     },
                     "decrypting: bz.bintolseal warning: Local Entry name does not match CD: bz.bin\n\n"
                     "tolseal warning: not verified (method 12), no entry proved the password--just copying: bz.bin\n"
                     "decrypting: bad.txt" + wrong_line,
                     {}});
    return cases;
}

class SealVerify : public testing::TestWithParam<verify_case> {};

// Each case on one thread and on four: the same lines, the same archive, the entries as the
// case says, and the input untouched. A case that decrypts nothing while the password failed
// an entry ends with status 12 after the lines, and writes no archive.
TEST_P(SealVerify, EntriesAreDecryptedOnlyWhenTheirDataMatch)
{
    const verify_case& c = GetParam();
    scratch_dir dir;
    const std::string password = c.make(dir);
    const std::string input = raw_read_file(dir.file("in.zip"));
    const bool refused = c.decrypted.empty() && c.lines.find(wrong_line) != std::string::npos;
    std::string first_output;
    for (const int threads : {1, 4}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        // The test build of tolseal takes its number of entry workers from TOLSEAL_THREADS.
        const environment_setting setting("TOLSEAL_THREADS", std::to_string(threads));
        const run_result run = decrypt(tolseal_threads, dir.path, password, "in.zip", "out.zip");
        if (refused) {
            EXPECT_EQ(run.status, ZE_NONE) << run.out;
            EXPECT_EQ(run.out, "Enter password: \n" + c.lines + wrong_password_failure());
            EXPECT_FALSE(std::filesystem::exists(dir.file("out.zip")));
            continue;
        }
        EXPECT_EQ(run.status, ZE_OK) << run.out;
        // A run that decrypts nothing says so after the entry lines.
        EXPECT_EQ(run.out, "Enter password: \n" + c.lines +
                               (c.decrypted.empty() ? no_entry_decrypted + "\n" : ""));
        expect_entries(dir.file("in.zip"), dir.file("out.zip"), password, c.decrypted);
        const std::string output = raw_read_file(dir.file("out.zip"));
        if (threads == 1) {
            first_output = output;
        } else {
            EXPECT_EQ(output, first_output) << "four threads wrote another archive";
        }
        std::filesystem::remove(dir.file("out.zip"));
    }
    EXPECT_EQ(raw_read_file(dir.file("in.zip")), input);
}

INSTANTIATE_TEST_SUITE_P(Cases, SealVerify, testing::ValuesIn(verify_cases()),
                         [](const testing::TestParamInfo<verify_case>& info) { return test_name(info.param.title); });

// A password whose check byte fits none of the entries, found by search.
std::string refused_by_all(const std::vector<raw_entry>& entries)
{
    for (int n = 0;; ++n) {
        const std::string password = "refused " + std::to_string(n);
        if (std::none_of(entries.begin(), entries.end(),
                         [&](const raw_entry& entry) { return check_byte_fits(entry, password); })) {
            return password;
        }
    }
}

void write_entries(const scratch_dir& dir, const std::vector<raw_entry>& entries)
{
    raw_archive archive;
    archive.entries = entries;
    archive.comment = "kept";
    raw_write(archive, dir.file("in.zip"));
}

struct wrong_password_case {
    std::string title;
    // Writes in.zip into the directory and returns the password to give.
    std::function<std::string(const scratch_dir&)> make;
    std::string out;                     // the entry lines, and warnings
    std::vector<std::string> decrypted;  // the entries written decrypted
    bool refused;  // status 12 after the lines, the archive as it was, no new file
};

std::ostream& operator<<(std::ostream& stream, const wrong_password_case& c)
{
    return stream << c.title;
}

std::vector<wrong_password_case> wrong_password_cases()
{
    std::vector<wrong_password_case> cases;
    cases.push_back({"every entry refuses the password",
                     [](const scratch_dir& dir) {
                         const std::vector<raw_entry> entries = {sealed(raw_stored("s.txt", text_of(900, 1)), right),
                                                                 sealed(deflated("d.txt", text_of(9000, 2), dir), right)};
                         write_entries(dir, entries);
                         return refused_by_all(entries);
                     },
                     "decrypting: s.txt" + wrong_line + "decrypting: d.txt" + wrong_line, {}, true});
    // An AES entry (whose data here are no AES data) refuses the password too, strong
    // encryption is never given it, and a plain entry is only copied: none of them makes
    // the run a success.
    cases.push_back({"a refused entry beside AES, strong and plain entries",
                     [](const scratch_dir& dir) {
                         raw_entry aes = raw_stored("aes.bin", text_of(700, 3));
                         aes.method = 99;
                         aes.flags = 1;
                         aes.local_extra = aes_block;
                         aes.central_extra = aes_block;
                         raw_entry strong = raw_stored("strong.bin", text_of(500, 4));
                         strong.flags = 0x0041;
                         const raw_entry t = sealed(raw_stored("t.txt", text_of(600, 5)), right);
                         write_entries(dir, {aes, strong, raw_stored("plain.txt", "plain\n"), t});
                         return refused_by_all({t});
                     },
                     "decrypting: aes.bin" + wrong_line + "decrypting: strong.bin (strong encryption--just copying)\n" +
                         "   copying: plain.txt\ndecrypting: t.txt" + wrong_line,
                     {}, true});
    cases.push_back({"one entry of two decrypts",
                     [](const scratch_dir& dir) {
                         write_entries(dir, {sealed(raw_stored("one.txt", text_of(800, 6)), "first"),
                                             sealed(raw_stored("two.txt", text_of(800, 7)), "second")});
                         return std::string("first");
                     },
                     "decrypting: one.txt\ndecrypting: two.txt" + wrong_line, {"one.txt"}, false});
    // The bzip2 entry fits the password, which nothing proves; the other entry refuses it.
    cases.push_back({"a refused entry beside one whose method cannot be checked",
                     [](const scratch_dir& dir) {
                         const raw_entry other = sealed(raw_stored("t.txt", text_of(600, 8)), right);
                         const std::string password = refused_by_all({other});
                         write_entries(dir, {sealed(unread_bzip2("bz.bin"), password), other});
                         return password;
                     },
                     "decrypting: bz.bin\ntolseal warning: not verified (method 12), no entry proved the "
                     "password--just copying: bz.bin\ndecrypting: t.txt" + wrong_line,
                     {}, true});
    // No entry refused the password: the run succeeds as before, with the summary line.
    cases.push_back({"only an entry whose method cannot be checked",
                     [](const scratch_dir& dir) {
                         write_entries(dir, {sealed(unread_bzip2("bz.bin"), right)});
                         return right;
                     },
                     "decrypting: bz.bin\ntolseal warning: not verified (method 12), no entry proved the "
                     "password--just copying: bz.bin\n",
                     {}, false});
    return cases;
}

struct file_identity {
    std::string bytes;
    ino_t inode = 0;
    std::filesystem::file_time_type written;
};

file_identity identity_of(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return {raw_read_file(path), status.st_ino, std::filesystem::last_write_time(path)};
}

class SealWrongPassword : public testing::TestWithParam<wrong_password_case> {};

// Each case in place and with -O, on one thread and on four. A run that decrypts no entry
// while the password was refused by one ends with status 12 and leaves no file changed or
// made; any other run writes its archive with status 0.
TEST_P(SealWrongPassword, DecryptingNothingLeavesTheArchiveAsItWas)
{
    const wrong_password_case& c = GetParam();
    scratch_dir dir;
    const std::string password = c.make(dir);
    const std::string input = raw_read_file(dir.file("in.zip"));
    scratch_dir kept;
    raw_write_file(kept.file("in.zip"), input);
    for (const bool in_place : {true, false}) {
        for (const int threads : {1, 4}) {
            SCOPED_TRACE(std::string(in_place ? "in place" : "-O") + ", threads " + std::to_string(threads));
            raw_write_file(dir.file("in.zip"), input);
            // An old time, so that any rewrite shows.
            std::filesystem::last_write_time(dir.file("in.zip"),
                                             std::filesystem::last_write_time(dir.file("in.zip")) - std::chrono::hours(48));
            const file_identity before = identity_of(dir.file("in.zip"));
            const environment_setting setting("TOLSEAL_THREADS", std::to_string(threads));
            std::vector<std::string> args = {"-d", "--password-file", "-", "in.zip"};
            if (!in_place) {
                args.insert(args.begin() + 3, {"-O", "out.zip"});
            }
            run_options options;
            options.directory = dir.path;
            options.input = password + "\n";
            const run_result run = run_program(tolseal_threads, args, options);
            const std::string written = dir.file(in_place ? "in.zip" : "out.zip");
            if (c.refused) {
                EXPECT_EQ(run.status, ZE_NONE) << describe(run);
                EXPECT_EQ(run.out, c.out + wrong_password_failure());
                EXPECT_EQ(run.err, "");
                const file_identity after = identity_of(dir.file("in.zip"));
                EXPECT_EQ(after.bytes, before.bytes);
                EXPECT_EQ(after.inode, before.inode);
                EXPECT_EQ(after.written, before.written);
                EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"in.zip"});
                continue;
            }
            EXPECT_EQ(run.status, ZE_OK) << describe(run);
            EXPECT_EQ(run.out, c.out);
            EXPECT_EQ(run.err, c.decrypted.empty() ? no_entry_decrypted + "\n" : "");
            expect_entries(kept.file("in.zip"), written, password, c.decrypted);
            const std::vector<std::string> names =
                in_place ? std::vector<std::string>{"in.zip"} : std::vector<std::string>{"in.zip", "out.zip"};
            EXPECT_EQ(names_in(dir.path), names);
            if (!in_place) {
                EXPECT_EQ(raw_read_file(dir.file("in.zip")), input);
                std::filesystem::remove(dir.file("out.zip"));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SealWrongPassword, testing::ValuesIn(wrong_password_cases()),
                         [](const testing::TestParamInfo<wrong_password_case>& info) {
                             return test_name(info.param.title);
                         });

std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// `count` small text files named PREFIX0.txt, PREFIX1.txt, ... in the folder files of `dir`,
// of `size` bytes and up to `spread` more.
void write_many_files(const scratch_dir& dir, const std::string& prefix, int count, std::size_t size,
                      std::size_t spread)
{
    std::filesystem::create_directory(dir.file("files"));
    for (int i = 0; i < count; ++i) {
        raw_write_file(dir.file("files/" + prefix + std::to_string(i) + ".txt"),
                       text_of(size + static_cast<std::size_t>(i) % spread, static_cast<unsigned>(i)));
    }
}

// A user's mistyped password on 1,500 small files encrypted by 7-Zip: some check bytes fit
// (about one entry in 256), yet every entry is refused, on all cores and on one, and the
// run ends with status 12 without a new archive; the right password then decrypts them all.
TEST(SealVerifyExample, WrongPasswordChangesNoEntryOfManyFiles)
{
    const int files = 1500;
    scratch_dir dir;
    write_many_files(dir, "note", files, 200, 700);
    run_options options;
    options.directory = dir.file("files");
    const run_result made = run_program("7zz", {"a", "-tzip", "-mem=ZipCrypto", "-p" + right, "../in.zip", "."},
                                        options);
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    const std::string input = raw_read_file(dir.file("in.zip"));

    for (const bool all_cores : {true, false}) {
        SCOPED_TRACE(all_cores ? "all cores" : "one thread");
        std::optional<environment_setting> setting;
        if (!all_cores) {
            setting.emplace("TOLSEAL_THREADS", "1");
        }
        const run_result run =
            decrypt(all_cores ? tolseal : tolseal_threads, dir.path, "wrong", "in.zip", "out.zip", 180000);
        ASSERT_EQ(run.status, ZE_NONE) << run.out;
        EXPECT_EQ(count_of(run.out, wrong_line), static_cast<std::size_t>(files)) << run.out;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.zip")));
        EXPECT_EQ(raw_read_file(dir.file("in.zip")), input);
    }
    const run_result run = decrypt(tolseal, dir.path, right, "in.zip", "out.zip", 180000);
    ASSERT_EQ(run.status, ZE_OK) << run.out;
    EXPECT_EQ(run.out.find("wrong password"), std::string::npos) << run.out;
    const run_result tested = run_program("7zz", {"t", dir.file("out.zip")});
    EXPECT_EQ(tested.status, 0) << tested.out;
    EXPECT_EQ(raw_read_file(dir.file("in.zip")), input);
}

// Per entry: its name, and its local header, data and descriptor (up to the next record)
// in hex.
const char* const records_script = R"(
import sys, zipfile
raw = open(sys.argv[1], 'rb').read()
z = zipfile.ZipFile(sys.argv[1])
infos = sorted(z.infolist(), key=lambda i: i.header_offset)
ends = [i.header_offset for i in infos[1:]] + [z.start_dir]
for i, end in zip(infos, ends):
    print(i.filename, raw[i.header_offset:end].hex())
)";

std::map<std::string, std::string> records_of(const std::string& path)
{
    const run_result result = run_python(records_script, {path});
    EXPECT_EQ(result.status, 0) << describe(result);
    std::map<std::string, std::string> records;
    std::istringstream lines(result.out);
    std::string name;
    std::string hex;
    while (lines >> name >> hex) {
        records[name] = hex;
    }
    return records;
}

// 7-Zip's AES entries (AE-2, CRC 0), many, beside one entry of the traditional cipher
// (mixed.zip) or one unencrypted entry (open.zip), all with one password. Decryption with
// the right password opens every one, their CRC-32 computed, and Python's zipfile reads the
// result unencrypted; with a wrong password, and in an encryption, each AES entry keeps its
// local record and data byte for byte. On one thread and on four; 7-Zip tests the result.
TEST(SealStrongEncryption, AesEntriesOf7ZipAreDecryptedOrKeptByteForByte)
{
    const int files = 1500;
    scratch_dir dir;
    write_many_files(dir, "aes", files, 100, 300);
    raw_write_file(dir.file("traditional.txt"), text_of(3000, 1));
    raw_write_file(dir.file("open.txt"), text_of(2000, 2));
    run_options in_files;
    in_files.directory = dir.file("files");
    run_options here;
    here.directory = dir.path;
    const auto seven_zip = [](const std::vector<std::string>& args, const run_options& options) {
        const run_result made = run_program("7zz", args, options);
        ASSERT_EQ(made.status, 0) << made.out << made.err;
    };
    seven_zip({"a", "-tzip", "-mem=AES256", "-p" + right, "../aes.zip", "."}, in_files);
    std::filesystem::copy_file(dir.file("aes.zip"), dir.file("mixed.zip"));
    std::filesystem::copy_file(dir.file("aes.zip"), dir.file("open.zip"));
    seven_zip({"a", "-tzip", "-mem=ZipCrypto", "-p" + right, "mixed.zip", "traditional.txt"}, here);
    seven_zip({"a", "-tzip", "open.zip", "open.txt"}, here);
    raw_write_file(dir.file("pw"), right + "\n");
    raw_write_file(dir.file("wrong"), "wrong\n");

    struct row {
        const char* archive;
        bool decrypt;
        const char* password_file;
        std::string aes_end;     // how each AES entry's line ends
        bool kept;               // the AES entries keep their records
        std::string other_line;  // the line of the entry that is not AES
        std::string err;
        int status = ZE_OK;  // a wrong password that decrypts nothing: ZE_NONE, no archive
    };
    const std::vector<row> rows = {
        {"mixed.zip", true, "pw", "\n", false, "decrypting: traditional.txt\n", ""},
        {"mixed.zip", true, "wrong", wrong_line, true, "decrypting: traditional.txt" + wrong_line, "", ZE_NONE},
        {"aes.zip", true, "wrong", wrong_line, true, "", "", ZE_NONE},
        {"open.zip", false, "pw", "\n", true, "encrypting: open.txt\n", ""},
    };
    for (const row& r : rows) {
        const auto before = records_of(dir.file(r.archive));
        for (const int threads : {1, 4}) {
            const std::string where = std::string(r.archive) + (r.decrypt ? " -d " : " ") + r.password_file +
                                      ", threads " + std::to_string(threads);
            const environment_setting setting("TOLSEAL_THREADS", std::to_string(threads));
            std::vector<std::string> args = {"--password-file", r.password_file, "-O", "out.zip", r.archive};
            if (r.decrypt) {
                args.insert(args.begin(), "-d");
            }
            run_options options = here;
            options.timeout_seconds = 180;
            const run_result run = run_program(tolseal_threads, args, options);
            ASSERT_EQ(run.status, r.status) << where << ": " << describe(run);
            const std::string announced = r.decrypt ? "decrypting: aes" : "   copying: aes";
            EXPECT_EQ(count_of(run.out, announced), static_cast<std::size_t>(files)) << where << "\n" << run.out;
            if (r.aes_end != "\n") {
                EXPECT_EQ(count_of(run.out, r.aes_end), static_cast<std::size_t>(files) + (r.archive[0] == 'm'))
                    << where;
            }
            if (!r.other_line.empty()) {
                EXPECT_NE(run.out.find(r.other_line), std::string::npos) << where << "\n" << run.out;
            }
            EXPECT_EQ(run.err, r.err) << where;
            if (r.status != ZE_OK) {
                EXPECT_TRUE(run.out.ends_with(wrong_password_failure())) << where << "\n" << run.out;
                EXPECT_FALSE(std::filesystem::exists(dir.file("out.zip"))) << where;
                continue;
            }
            const auto after = records_of(dir.file("out.zip"));
            ASSERT_EQ(after.size(), before.size()) << where;
            std::size_t unchanged = 0;
            for (const auto& [name, record] : before) {
                if (name.rfind("aes", 0) == 0 && after.count(name) && after.at(name) == record) {
                    ++unchanged;
                }
            }
            EXPECT_EQ(unchanged, r.kept ? static_cast<std::size_t>(files) : 0u) << where;
            if (!r.kept) {
                const run_result read = run_program(
                    "python3", {"-c", "import sys, zipfile\n"
                                      "z = zipfile.ZipFile(sys.argv[1])\n"
                                      "bad = [i.filename for i in z.infolist() if i.flag_bits & 1 or i.compress_type == 99]\n"
                                      "assert not bad, bad\n"
                                      "assert z.testzip() is None\n",
                                dir.file("out.zip")});
                EXPECT_EQ(read.status, 0) << where << ": " << read.err;
            }
            const run_result tested = run_program("7zz", {"t", "-p" + right, dir.file("out.zip")});
            EXPECT_EQ(tested.status, 0) << where << ": " << tested.out;
            std::filesystem::remove(dir.file("out.zip"));
        }
    }
}

TEST(SealStrongEncryption, EncryptingLeavesStrongEntriesAlone)
{
    scratch_dir dir;
    raw_entry local_field = raw_stored("local.bin", text_of(900, 21));
    local_field.local_extra = aes_block;
    raw_entry flagged = raw_stored("flagged.bin", text_of(500, 22));
    flagged.flags = 0x0040;
    raw_archive archive;
    archive.entries = {local_field, flagged, raw_stored("plain.txt", text_of(700, 23))};
    raw_write(archive, dir.file("in.zip"));
    raw_write_file(dir.file("pw"), right + "\n");
    const auto before = records_of(dir.file("in.zip"));
    for (const int threads : {1, 4}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const environment_setting setting("TOLSEAL_THREADS", std::to_string(threads));
        run_options options;
        options.directory = dir.path;
        const run_result run =
            run_program(tolseal_threads, {"--password-file", "pw", "-O", "out.zip", "in.zip"}, options);
        ASSERT_EQ(run.status, ZE_OK) << describe(run);
        EXPECT_EQ(run.out, "encrypting: local.bin\n"
                           "tolseal warning: local header shows AES encryption--just copying: local.bin\n"
                           "   copying: flagged.bin\n"
                           "encrypting: plain.txt\n");
        const auto after = records_of(dir.file("out.zip"));
        EXPECT_EQ(after.at("local.bin"), before.at("local.bin"));
        EXPECT_EQ(after.at("flagged.bin"), before.at("flagged.bin"));
        EXPECT_NE(after.at("plain.txt"), before.at("plain.txt"));
        const run_result tested = run_program("7zz", {"t", "-p" + right, dir.file("out.zip"), "plain.txt"});
        EXPECT_EQ(tested.status, 0) << tested.out;
        std::filesystem::remove(dir.file("out.zip"));
    }
}

}  // namespace
