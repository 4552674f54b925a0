// End-to-end tests of tolseal's AES: what it writes opens in 7-Zip, bsdtar and ziptool and
// decrypts back to the same compressed bytes; what they write decrypts to the original
// files; a damaged entry or a wrong password leaves the entry as it was.
#include <gtest/gtest.h>

#include <gcrypt.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/run/status.h"
#include "tests/support/environment_setting.h"
#include "tests/support/program_paths.h"
#include "tests/support/robustness_checks.h"
#include "tests/support/run_program.h"
#include "tests/support/zip_builder.h"

namespace {

const std::string right = "right";
// For the salt 01 02 .. 10 and AES-256, this password's verifier is that of "right": found
// once by a search over "wrongN", so that only the authentication code can catch it.
const std::string colliding = "wrong215831";

const std::string wrong_line = " (wrong password--just copying)\n";
const std::string unauthentic_line = " (authentication failed--just copying)\n";
const std::string nothing_decrypted = "tolseal error: Nothing to do! (no entry could be decrypted: wrong password?)\n";
const std::string code_warning =
    "tolseal warning: authentication code does not match (damaged entry)--just copying: ";

// ---- AES written here with libgcrypt from the format's description, so that the fixtures
// do not come from the program under test.

std::string pbkdf2(const std::string& password, const std::string& salt, std::size_t size)
{
    static const bool ready = gcry_check_version(nullptr) != nullptr;
    EXPECT_TRUE(ready);
    std::string out(size, '\0');
    const gpg_error_t failed = gcry_kdf_derive(password.data(), password.size(), GCRY_KDF_PBKDF2, GCRY_MD_SHA1,
                                               salt.data(), salt.size(), 1000, size, out.data());
    EXPECT_EQ(failed, 0u);
    return out;
}

// salt | verifier | ciphertext | code of `data` under `password`.
std::string aes_data(const std::string& password, const std::string& salt, const std::string& data)
{
    const std::size_t key_size = salt.size() * 2;
    const std::string keys = pbkdf2(password, salt, 2 * key_size + 2);
    const int algorithm = key_size == 16 ? GCRY_CIPHER_AES128 : key_size == 24 ? GCRY_CIPHER_AES192 : GCRY_CIPHER_AES256;
    gcry_cipher_hd_t cipher = nullptr;
    gcry_cipher_open(&cipher, algorithm, GCRY_CIPHER_MODE_ECB, 0);
    gcry_cipher_setkey(cipher, keys.data(), key_size);
    std::string text = data;
    for (std::size_t at = 0; at < text.size(); at += 16) {
        unsigned char block[16] = {};
        std::uint64_t counter = at / 16 + 1;
        for (int i = 0; i < 8; ++i) {
            block[i] = static_cast<unsigned char>(counter >> (8 * i));
        }
        gcry_cipher_encrypt(cipher, block, 16, nullptr, 0);
        for (std::size_t i = 0; i < 16 && at + i < text.size(); ++i) {
            text[at + i] = static_cast<char>(text[at + i] ^ block[i]);
        }
    }
    gcry_cipher_close(cipher);
    gcry_mac_hd_t mac = nullptr;
    gcry_mac_open(&mac, GCRY_MAC_HMAC_SHA1, 0, nullptr);
    gcry_mac_setkey(mac, keys.data() + key_size, key_size);
    gcry_mac_write(mac, text.data(), text.size());
    char code[20];
    std::size_t length = sizeof code;
    gcry_mac_read(mac, code, &length);
    gcry_mac_close(mac);
    return salt + keys.substr(2 * key_size, 2) + text + std::string(code, 10);
}

std::string fixed_salt(std::size_t size)
{
    std::string salt;
    for (std::size_t i = 1; i <= size; ++i) {
        salt.push_back(static_cast<char>(i));
    }
    return salt;
}

std::string aes_block_of(std::uint16_t vendor, std::uint8_t strength, std::uint16_t method)
{
    std::string data;
    raw_put16(data, vendor);
    data += "AE";
    data.push_back(static_cast<char>(strength));
    raw_put16(data, method);
    return raw_extra_block(0x9901, data);
}

// A stored entry of `plain`, AES-256 encrypted with `password` and the fixed salt: AE-1
// with its CRC, or AE-2 with 0.
raw_entry aes_stored(const std::string& name, const std::string& plain, int vendor,
                     const std::string& password = right)
{
    raw_entry entry = raw_stored(name, aes_data(password, fixed_salt(16), plain));
    entry.method = 99;
    entry.flags = 1;
    entry.version_needed = 51;
    entry.crc = vendor == 1 ? raw_crc32(plain) : 0;
    entry.plain_size = plain.size();
    entry.local_extra = entry.central_extra = aes_block_of(static_cast<std::uint16_t>(vendor), 3, 0);
    return entry;
}

// An entry marked for another strong encryption (flag bits 0 and 6).
raw_entry strong_entry()
{
    raw_entry strong = raw_stored("strong.bin", "salt and verifier, then ciphertext and its MAC");
    strong.flags = 0x0041;
    return strong;
}

std::string text_of(std::size_t size, int seed)
{
    std::string text;
    while (text.size() < size) {
        text += "line " + std::to_string(seed) + " of the entry, number " + std::to_string(text.size()) + "\n";
    }
    text.resize(size);
    return text;
}

// Each entry's record as Python reads it, one line per entry: name, method, flags, CRC,
// sizes, version needed, the AES blocks of both headers (hex) and the stored data (hex).
const char* const records_script = R"(import struct, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
raw = open(sys.argv[1], 'rb').read()
def aes(extra):
    at = 0
    while at + 4 <= len(extra):
        tag, size = struct.unpack('<HH', extra[at:at + 4])
        if tag == 0x9901:
            return extra[at + 4:at + 4 + size].hex()
        at += 4 + size
    return '-'
for i in z.infolist():
    o = i.header_offset
    n, e = struct.unpack('<HH', raw[o + 26:o + 30])
    local_extra = raw[o + 30 + n:o + 30 + n + e]
    start = o + 30 + n + e
    data = raw[start:start + i.compress_size]
    print(i.filename, i.compress_type, i.flag_bits, i.CRC, i.compress_size, i.file_size, i.extract_version,
          aes(i.extra), aes(local_extra), data.hex())
)";

struct record {
    std::string name;
    int method = 0;
    int flags = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressed = 0;
    std::uint64_t size = 0;
    int version = 0;
    std::string central_aes;
    std::string local_aes;
    std::string data;
};

std::map<std::string, record> records_of(const std::string& archive)
{
    const run_result listed = run_python(records_script, {archive});
    EXPECT_EQ(listed.status, 0) << describe(listed);
    std::map<std::string, record> records;
    for (const std::string& line : lines_of(listed.out)) {
        std::istringstream in(line);
        record r;
        in >> r.name >> r.method >> r.flags >> r.crc >> r.compressed >> r.size >> r.version >> r.central_aes >>
            r.local_aes >> r.data;
        records[r.name] = r;
    }
    return records;
}

// Input archives made by Python's zipfile: stored noise, deflated text, a file under 20
// bytes, an empty file, a folder; written through a stream that cannot seek, so that each
// entry has a data descriptor.
const char* const make_input_script = R"(import sys, zipfile, random
class stream:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
random.seed(7)
z = zipfile.ZipFile(stream(open(sys.argv[1], 'wb')), 'w')
z.writestr('noise.bin', bytes(random.getrandbits(8) for _ in range(150000)))
z.writestr('text.txt', ''.join('line %d of the text\n' % i for i in range(5000)), zipfile.ZIP_DEFLATED)
z.writestr('small.txt', 'nineteen bytes ....')
z.writestr('empty', '')
z.writestr('folder/', '')
z.writestr('folder/in.txt', 'in the folder, long enough for AE-1', zipfile.ZIP_DEFLATED)
z.close()
)";

void make_input(const scratch_dir& dir, const std::string& name)
{
    const run_result made = run_python(make_input_script, {dir.file(name)});
    ASSERT_EQ(made.status, 0) << describe(made);
}

run_result seal(const scratch_dir& dir, std::vector<std::string> args, int threads = 0)
{
    raw_write_file(dir.file("pw"), right + "\n");
    args.insert(args.begin(), {"--password-file", dir.file("pw")});
    run_options options;
    options.directory = dir.path;
    options.timeout_seconds = 120;
    if (threads == 0) {
        return run_program(tolseal, args, options);
    }
    const environment_setting setting("TOLSEAL_THREADS", std::to_string(threads));
    return run_program(tolseal_threads, args, options);
}

// What every other program sees in an archive tolseal encrypted: 7-Zip tests it clean,
// bsdtar extracts the original files (its status checked: with a wrong password it leaves
// files of zeros), ziptool gives each file's bytes.
// Each entry's index in the archive.
std::map<std::string, int> indexes_of(const std::string& archive)
{
    const run_result listed = run_python(R"(import sys, zipfile
for n, i in enumerate(zipfile.ZipFile(sys.argv[1]).infolist()):
    print(i.filename, n)
)",
                                         {archive});
    EXPECT_EQ(listed.status, 0) << describe(listed);
    std::map<std::string, int> indexes;
    for (const std::string& line : lines_of(listed.out)) {
        indexes[line.substr(0, line.find(' '))] = std::stoi(line.substr(line.find(' ') + 1));
    }
    return indexes;
}

void expect_others_open(const scratch_dir& dir, const std::string& archive, const std::map<std::string, std::string>& files)
{
    const auto indexes = indexes_of(archive);
    const run_result tested = run_program("7zz", {"t", "-p" + right, archive});
    EXPECT_EQ(tested.status, 0) << tested.out;
    const std::string out = dir.file("bsdtar-" + std::filesystem::path(archive).stem().string());
    std::filesystem::create_directories(out);
    const run_result extracted = run_program("bsdtar", {"-x", "--passphrase", right, "-C", out, "-f", archive});
    EXPECT_EQ(extracted.status, 0) << describe(extracted);
    for (const auto& [name, bytes] : files) {
        EXPECT_EQ(raw_read_file(out + "/" + name), bytes) << "bsdtar: " << name;
        const run_result cat =
            run_program("ziptool", {archive, "set_password", right, "cat", std::to_string(indexes.at(name))});
        EXPECT_EQ(cat.status, 0) << name << ": " << describe(cat);
        EXPECT_EQ(cat.out, bytes) << "ziptool: " << name;
    }
}

// The contents of the archive's unencrypted files, as Python reads them.
std::map<std::string, std::string> contents_of(const std::string& archive)
{
    const run_result read = run_python(R"(import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
for i in z.infolist():
    if not i.is_dir() and not i.flag_bits & 1:
        sys.stdout.write('%s %s\n' % (i.filename, z.read(i).hex()))
)",
                                       {archive});
    EXPECT_EQ(read.status, 0) << describe(read);
    std::map<std::string, std::string> files;
    for (const std::string& line : lines_of(read.out)) {
        const std::size_t space = line.find(' ');
        std::string bytes;
        for (std::size_t i = space + 1; i + 1 < line.size(); i += 2) {
            bytes.push_back(static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16)));
        }
        files[line.substr(0, space)] = bytes;
    }
    return files;
}

// ---- Our AES in the other programs, and back ------------------------------------------

// The entries' lines of a run's output, without the warnings among them (each local CRC of
// 0 before a data descriptor has one).
std::string entry_lines(const std::string& out)
{
    std::string kept;
    for (const std::string& line : lines_of(out)) {
        if (line.rfind("tolseal warning: ", 0) != 0) {
            kept += line + "\n";
        }
    }
    return kept;
}

// At each strength, on one thread and on four: every file gets method 99, the AES block in
// both headers (AE-1 from 20 bytes, AE-2 with CRC 0 below), version 5.1 and no descriptor;
// the folder stays plain. The other programs open it; -d gives back each entry's method,
// CRC, sizes and compressed bytes as they were.
TEST(SealAes, EachStrengthOpensElsewhereAndDecryptsToTheSameBytes)
{
    scratch_dir dir;
    make_input(dir, "in.zip");
    const auto original = records_of(dir.file("in.zip"));
    const auto files = contents_of(dir.file("in.zip"));
    ASSERT_EQ(original.size(), 6u);
    const std::string lines = "encrypting: noise.bin\nencrypting: text.txt\nencrypting: small.txt\n"
                              "encrypting: empty\n   copying: folder/\nencrypting: folder/in.txt\n";
    for (const int strength : {1, 2, 3}) {
        const std::string cipher = "aes" + std::to_string(64 + 64 * strength);
        for (const int threads : {1, 4}) {
            const std::string where = cipher + ", threads " + std::to_string(threads);
            const std::string sealed = dir.file(cipher + "-" + std::to_string(threads) + ".zip");
            const run_result encrypted = seal(dir, {"-e", cipher, "-O", sealed, "in.zip"}, threads);
            ASSERT_EQ(encrypted.status, ZE_OK) << where << ": " << describe(encrypted);
            EXPECT_EQ(entry_lines(encrypted.out), lines) << where;
            for (const auto& [name, r] : records_of(sealed)) {
                const record& before = original.at(name);
                if (name == "folder/") {
                    EXPECT_EQ(r.flags & 1, 0) << where;
                    continue;
                }
                const int vendor = before.size >= 20 ? 1 : 2;
                char block[15];
                std::snprintf(block, sizeof block, "0%d004145%02x%02x00", vendor, strength, before.method);
                EXPECT_EQ(r.method, 99) << where << ": " << name;
                EXPECT_EQ(r.flags & 0x09, 1) << where << ": " << name;
                EXPECT_EQ(r.central_aes, block) << where << ": " << name;
                EXPECT_EQ(r.local_aes, block) << where << ": " << name;
                EXPECT_GE(r.version, 51) << where << ": " << name;
                EXPECT_EQ(r.crc, vendor == 1 ? before.crc : 0u) << where << ": " << name;
                EXPECT_EQ(r.compressed, before.compressed + 16 + 4 * static_cast<unsigned>(strength)) << where;
                EXPECT_EQ(r.size, before.size) << where << ": " << name;
            }
            if (threads == 1) {
                expect_others_open(dir, sealed, files);
            }
            const std::string opened = dir.file(cipher + "-" + std::to_string(threads) + "-d.zip");
            const run_result decrypted = seal(dir, {"-d", "-O", opened, sealed}, threads);
            ASSERT_EQ(decrypted.status, ZE_OK) << where << ": " << describe(decrypted);
            EXPECT_EQ(decrypted.err, "") << where;
            for (const auto& [name, r] : records_of(opened)) {
                const record& before = original.at(name);
                EXPECT_EQ(r.method, before.method) << where << ": " << name;
                EXPECT_EQ(r.flags & 0x09, 0) << where << ": " << name;
                EXPECT_EQ(r.crc, before.crc) << where << ": " << name;
                EXPECT_EQ(r.compressed, before.compressed) << where << ": " << name;
                EXPECT_EQ(r.size, before.size) << where << ": " << name;
                EXPECT_EQ(r.central_aes + r.local_aes, "--") << where << ": " << name;
                EXPECT_LT(r.version, 51) << where << ": " << name;
                EXPECT_EQ(r.data, before.data) << where << ": " << name;
            }
        }
    }
}

// ---- Other programs' AES --------------------------------------------------------------

struct foreign_case {
    const char* name;
    std::vector<std::vector<std::string>> make;  // commands run in the folder of the files
    std::vector<std::string> copied;             // AE-2 entries whose CRC cannot be computed
};

// 7-Zip (AE-2, CRC 0) at each strength with Deflate, and with BZip2 and LZMA, whose AE-2
// entries are copied with a warning; ziptool (AE-2 with real CRCs); bsdtar (AE-1 with
// descriptors, version 2.0). Decrypted, Python reads every other file as it was.
TEST(SealAes, DecryptsWhatOtherProgramsWrite)
{
    const std::vector<foreign_case> cases = {
        {"7zz-aes128", {{"7zz", "a", "-tzip", "-mem=AES128", "-p" + right, "../out.zip", "."}}, {}},
        {"7zz-aes192", {{"7zz", "a", "-tzip", "-mem=AES192", "-p" + right, "../out.zip", "."}}, {}},
        {"7zz-aes256", {{"7zz", "a", "-tzip", "-mem=AES256", "-p" + right, "../out.zip", "."}}, {}},
        {"7zz-bzip2", {{"7zz", "a", "-tzip", "-mem=AES256", "-mm=BZip2", "-p" + right, "../out.zip", "."}}, {"12"}},
        {"7zz-lzma", {{"7zz", "a", "-tzip", "-mem=AES256", "-mm=LZMA", "-p" + right, "../out.zip", "."}}, {"14"}},
        {"ziptool",
         {{"7zz", "a", "-tzip", "../out.zip", "."},
          {"ziptool", "../out.zip", "set_file_encryption", "0", "AES-128", right, "set_file_encryption", "1",
           "AES-256", right, "set_file_encryption", "2", "AES-192", right}},
         {}},
        {"bsdtar",
         {{"bsdtar", "--format", "zip", "--options", "zip:encryption=aes256", "--passphrase", right, "-cf", "../out.zip",
           "big.txt", "short.txt", "noise.bin"}},
         {}},
    };
    for (const foreign_case& c : cases) {
        scratch_dir dir;
        std::filesystem::create_directories(dir.file("files"));
        std::map<std::string, std::string> files = {{"big.txt", text_of(60000, 1)},
                                                    {"short.txt", "short"},
                                                    {"noise.bin", raw_noise(5000, 3)}};
        for (const auto& [name, bytes] : files) {
            raw_write_file(dir.file("files/" + name), bytes);
        }
        run_options in_files;
        in_files.directory = dir.file("files");
        for (const auto& command : c.make) {
            const run_result made =
                run_program(command[0], std::vector<std::string>(command.begin() + 1, command.end()), in_files);
            ASSERT_EQ(made.status, 0) << c.name << ": " << describe(made) << made.out;
        }
        const auto before = records_of(dir.file("out.zip"));
        const run_result run = seal(dir, {"-d", "out.zip"});
        ASSERT_EQ(run.status, ZE_OK) << c.name << ": " << describe(run);
        const auto after = records_of(dir.file("out.zip"));
        std::size_t copies = 0;
        for (const auto& [name, r] : after) {
            if (r.method == 99) {
                // Copied: only an entry of a method whose CRC cannot be computed here.
                EXPECT_EQ(r.data, before.at(name).data) << c.name << ": " << name;
                const std::string method = std::to_string(std::stoi(r.central_aes.substr(10, 2), nullptr, 16));
                EXPECT_NE(std::find(c.copied.begin(), c.copied.end(), method), c.copied.end()) << c.name;
                EXPECT_NE((run.out + run.err).find("AES entry of method " + method +
                                       ": its CRC cannot be computed here--just copying: " + name),
                          std::string::npos)
                    << c.name << ": " << run.out << run.err;
                ++copies;
                continue;
            }
            EXPECT_EQ(r.flags & 1, 0) << c.name << ": " << name;
        }
        EXPECT_EQ(copies > 0, !c.copied.empty()) << c.name;
        if (c.copied.empty()) {
            EXPECT_EQ(contents_of(dir.file("out.zip")), files) << c.name;
        }
    }
}

// ---- Damage and wrong passwords -------------------------------------------------------

struct damage_case {
    const char* name;
    std::function<void(raw_entry&)> damage;  // of the entry's fixture, stored AES-256
    std::string password;
    std::string line_end;         // how the damaged entry's line ends
    std::string warning;          // the warning after it, alone in its archive
    std::string warning_proven;   // the same after a sound AES entry proved the password
};

// Every damage copies the entry byte for byte, on one thread and on four: the code catches
// changed ciphertext and a changed code, the CRC-32 of AE-1 wrong data under a sound code; a
// wrong password fails the verifier, a colliding one the code. Alone, a bad code says the
// authentication failed; after a sound entry it is damage.
TEST(SealAes, DamageAndWrongPasswordsLeaveTheEntryAsItWas)
{
    const std::string plain = text_of(3000, 5);
    const std::string damaged_crc = "tolseal warning: data do not match their CRC-32 (damaged entry)--just copying: x.txt\n";
    const auto flip = [](std::size_t at) {
        return [at](raw_entry& e) { e.data[at] = static_cast<char>(e.data[at] ^ 0x01); };
    };
    const std::vector<damage_case> cases = {
        {"ciphertext", flip(18 + 100), right, unauthentic_line, "", code_warning + "x.txt\n"},
        {"code", flip(18 + 3000 + 9), right, unauthentic_line, "", code_warning + "x.txt\n"},
        {"crc", [](raw_entry& e) { e.crc = *e.crc ^ 1; }, right, "\n", damaged_crc, damaged_crc},
        {"wrong password", [](raw_entry&) {}, "wrong", wrong_line, "", ""},
        {"colliding password", [](raw_entry&) {}, colliding, unauthentic_line, "", ""},
    };
    for (const damage_case& c : cases) {
        for (const bool proven : {false, true}) {
            if (proven && c.password != right) {
                continue;
            }
            for (const int threads : {1, 4}) {
                const std::string where =
                    std::string(c.name) + (proven ? ", proven" : "") + ", threads " + std::to_string(threads);
                scratch_dir dir;
                raw_entry target = aes_stored("x.txt", plain, 1);
                c.damage(target);
                raw_archive archive;
                if (proven) {
                    archive.entries.push_back(aes_stored("sound.txt", text_of(500, 6), 1));
                }
                archive.entries.push_back(target);
                archive.entries.push_back(raw_stored("plain.txt", "plain"));
                raw_write(archive, dir.file("in.zip"));
                raw_write_file(dir.file("given"), c.password + "\n");
                run_options options;
                options.directory = dir.path;
                const environment_setting setting("TOLSEAL_THREADS", std::to_string(threads));
                const run_result run =
                    run_program(tolseal_threads, {"-d", "--password-file", "given", "-O", "out.zip", "in.zip"}, options);
                const std::string line_end = proven && c.line_end == unauthentic_line ? "\n" : c.line_end;
                const std::string& warning = proven ? c.warning_proven : c.warning;
                // Refused by its only encrypted entry, the password decrypts nothing: the run
                // fails and makes no archive.
                const bool refused = !proven && line_end == wrong_line;
                EXPECT_EQ(run.out, std::string(proven ? "decrypting: sound.txt\n" : "") + "decrypting: x.txt" + line_end +
                                       warning + "   copying: plain.txt\n" + (refused ? nothing_decrypted : ""))
                    << where;
                ASSERT_EQ(run.status, refused ? ZE_NONE : ZE_OK) << where << ": " << describe(run);
                if (refused) {
                    EXPECT_FALSE(std::filesystem::exists(dir.file("out.zip"))) << where;
                } else {
                    EXPECT_EQ(records_of(dir.file("out.zip")).at("x.txt").data,
                              records_of(dir.file("in.zip")).at("x.txt").data)
                        << where;
                }
            }
        }
    }
}

// A changed salt gives other keys: nearly always a verifier that does not fit, else a code
// that does not match; either way the entry stays as it was.
TEST(SealAes, ChangedSaltLeavesTheEntryAsItWas)
{
    scratch_dir dir;
    raw_entry entry = aes_stored("x.txt", text_of(2000, 7), 1);
    entry.data[0] = static_cast<char>(entry.data[0] ^ 0x80);
    raw_archive archive;
    archive.entries = {entry};
    raw_write(archive, dir.file("in.zip"));
    const run_result run = seal(dir, {"-d", "in.zip"});
    // A verifier that does not fit refuses the password, which then decrypts nothing: the
    // run fails and leaves the archive; a code that does not match copies the entry.
    const bool refused = run.out == "decrypting: x.txt" + wrong_line + nothing_decrypted;
    EXPECT_TRUE(refused || run.out == "decrypting: x.txt" + unauthentic_line) << run.out;
    EXPECT_EQ(run.status, refused ? ZE_NONE : ZE_OK) << describe(run);
    EXPECT_NE(raw_read_file(dir.file("in.zip")).find(entry.data), std::string::npos);
}

// ---- Mixed archives, Zip64, directories, the command line ------------------------------

// Plain, traditional (7-Zip's), AES (AE-1 and AE-2), an empty AES file and another strong
// encryption in one archive: -d decrypts both ciphers and leaves the rest; -e aes256
// encrypts only the plain entry.
TEST(SealAes, MixedArchivesTakeEachEntryByItsEncryption)
{
    scratch_dir dir;
    const raw_entry strong = strong_entry();
    raw_archive archive;
    archive.entries = {raw_stored("plain.txt", text_of(700, 1)), aes_stored("ae1.txt", text_of(900, 2), 1),
                       aes_stored("ae2.txt", "short", 2), aes_stored("empty", "", 2), strong};
    raw_write(archive, dir.file("in.zip"));
    run_options in_files;
    in_files.directory = dir.file("files");
    std::filesystem::create_directories(dir.file("files"));
    raw_write_file(dir.file("files/trad.txt"), text_of(800, 3));
    const run_result added = run_program("7zz", {"a", "-tzip", "-mem=ZipCrypto", "-p" + right, "../in.zip", "trad.txt"},
                                         in_files);
    ASSERT_EQ(added.status, 0) << added.out;
    std::filesystem::copy_file(dir.file("in.zip"), dir.file("copy.zip"));

    // 7-Zip may have put the entries in another order.
    const auto sorted_lines = [](const std::string& text) {
        std::vector<std::string> lines = lines_of(text);
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    const run_result opened = seal(dir, {"-d", "in.zip"});
    ASSERT_EQ(opened.status, ZE_OK) << describe(opened);
    EXPECT_EQ(sorted_lines(opened.out),
              sorted_lines("   copying: plain.txt\ndecrypting: ae1.txt\ndecrypting: ae2.txt\ndecrypting: empty\n"
                           "decrypting: strong.bin (strong encryption--just copying)\ndecrypting: trad.txt\n"));
    EXPECT_EQ(opened.err, "");
    const auto records = records_of(dir.file("in.zip"));
    EXPECT_EQ(records.at("strong.bin").flags, 0x41);
    for (const char* name : {"plain.txt", "ae1.txt", "ae2.txt", "empty", "trad.txt"}) {
        EXPECT_EQ(records.at(name).flags & 1, 0) << name;
        EXPECT_EQ(records.at(name).central_aes + records.at(name).local_aes, "--") << name;
    }
    EXPECT_EQ(records.at("ae1.txt").method, 0);
    EXPECT_EQ(contents_of(dir.file("in.zip")).at("ae1.txt"), text_of(900, 2));
    EXPECT_EQ(contents_of(dir.file("in.zip")).at("trad.txt"), text_of(800, 3));
    EXPECT_EQ(records.at("ae2.txt").crc, raw_crc32("short"));
    EXPECT_EQ(records.at("empty").size, 0u);
    EXPECT_EQ(records.at("empty").compressed, 0u);

    const run_result sealed = seal(dir, {"-e", "aes256", "copy.zip"});
    ASSERT_EQ(sealed.status, ZE_OK) << describe(sealed);
    EXPECT_EQ(sorted_lines(sealed.out),
              sorted_lines("encrypting: plain.txt\n   copying: ae1.txt\n   copying: ae2.txt\n   copying: empty\n"
                           "   copying: strong.bin\n   copying: trad.txt\n"));
}

// Zip64 entries keep their Zip64 blocks through encryption and decryption, and the size
// each block holds is the new one.
TEST(SealAes, Zip64EntriesStayZip64)
{
    scratch_dir dir;
    raw_entry big = raw_stored("big.txt", text_of(40000, 1));
    big.zip64 = true;
    raw_archive archive;
    archive.entries = {big, raw_stored("small.txt", "small but longer than twenty bytes")};
    archive.zip64 = true;
    raw_write(archive, dir.file("in.zip"));
    const auto before = records_of(dir.file("in.zip"));
    const run_result sealed = seal(dir, {"-e", "aes192", "-O", "aes.zip", "in.zip"});
    ASSERT_EQ(sealed.status, ZE_OK) << describe(sealed);
    EXPECT_EQ(records_of(dir.file("aes.zip")).at("big.txt").compressed, 40000u + 24);
    const run_result tested = run_program("7zz", {"t", "-p" + right, dir.file("aes.zip")});
    EXPECT_EQ(tested.status, 0) << tested.out;
    const run_result opened = seal(dir, {"-d", "-O", "out.zip", "aes.zip"});
    ASSERT_EQ(opened.status, ZE_OK) << describe(opened);
    const auto after = records_of(dir.file("out.zip"));
    EXPECT_EQ(after.at("big.txt").data, before.at("big.txt").data);
    EXPECT_EQ(after.at("big.txt").compressed, 40000u);
    EXPECT_EQ(contents_of(dir.file("out.zip")), contents_of(dir.file("in.zip")));
}

// A folder stays plain under AES and is no unencrypted entry for "Nothing to do!"; -e with
// -d and a cipher that does not exist are refused.
TEST(SealAes, CommandLineAndNothingToDo)
{
    scratch_dir dir;
    raw_entry folder = raw_stored("folder/", "");
    raw_archive archive;
    archive.entries = {folder, aes_stored("x.txt", text_of(100, 1), 1)};
    raw_write(archive, dir.file("in.zip"));
    struct row {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const std::string parms = "tolseal error: Invalid command arguments (";
    const std::vector<row> rows = {
        {{"-e", "aes256", "in.zip"}, ZE_NONE, "tolseal error: Nothing to do! (all files encrypted already)\n"},
        {{"-e", "aes256", "-d", "in.zip"}, ZE_PARMS, parms + "-e encrypts and -d decrypts: give one of them)\n"},
        {{"--encryption", "aes512", "in.zip"}, ZE_PARMS,
         parms + "unknown encryption: aes512 (zipcrypto, aes128, aes192 or aes256))\n"},
    };
    const std::string bytes = raw_read_file(dir.file("in.zip"));
    for (const row& r : rows) {
        const run_result run = seal(dir, r.args);
        EXPECT_EQ(run.status, r.status) << r.args[0] << " " << r.args[1];
        EXPECT_EQ(run.out + run.err, r.err);
        EXPECT_EQ(raw_read_file(dir.file("in.zip")), bytes);
    }
    // The traditional cipher, as without -e, encrypts a folder as it always did.
    const run_result traditional = seal(dir, {"-e", "zipcrypto", "in.zip"});
    EXPECT_EQ(traditional.status, ZE_OK) << describe(traditional);
    EXPECT_EQ(traditional.out, "encrypting: folder/\n   copying: x.txt\n");
}

// A password typed at the console for AES is its UTF-8 bytes, whatever the console's code
// page (on Windows the console gives UTF-16, which becomes UTF-8), characters beyond U+FFFF
// included; the limit of 80 counts those bytes. 7-Zip opens the result with the same text,
// and a typed password opens an archive made with its UTF-8 bytes.
TEST(SealAes, NonAsciiPasswordTypedAtTheConsoleIsUtf8)
{
    scratch_dir dir;
    const std::string plain = "a file of more than twenty bytes";
    const std::string typed = "p\xc3\xa4ss \xe2\x82\xac\xf0\x9f\x94\x91";  // "päss €" and a key (U+1F511)
    std::string eighty_bytes;
    for (int i = 0; i < 40; ++i) {
        eighty_bytes += "\xc3\xa9";
    }
    const std::string too_long = eighty_bytes + "\xc3\xa9";  // 41 characters, 82 bytes
    struct typed_case {
        const char* what;
        std::vector<std::string> answers;
        std::string password;
        std::string notice;
    };
    for (const typed_case& c : {typed_case{"BMP and a surrogate pair", {typed + "\r", typed + "\r"}, typed, ""},
                                typed_case{"80 bytes after 82", {too_long + "\r", eighty_bytes + "\r", eighty_bytes + "\r"},
                                           eighty_bytes, "(line too long--try again)\n"}}) {
        raw_archive archive;
        archive.entries = {raw_stored("a.txt", plain)};
        raw_write(archive, dir.file("a.zip"));
        const terminal_run sealed = run_on_terminal(tolseal, {"-e", "aes256", "a.zip"}, dir.path, c.answers);
        expect_clean_end(sealed, c.what);
        ASSERT_EQ(sealed.status, ZE_OK) << c.what << ": " << describe(sealed);
        EXPECT_NE(sealed.text.find(c.notice + "Enter password: \nVerify password: \nencrypting: a.txt\n"),
                  std::string::npos)
            << c.what << ": " << sealed.text;
        const run_result tested = run_program("7zz", {"t", "-p" + c.password, dir.file("a.zip")});
        EXPECT_EQ(tested.status, 0) << c.what << ": " << tested.out;
    }

    raw_archive made;
    made.entries = {aes_stored("a.txt", plain, 2, typed)};
    raw_write(made, dir.file("b.zip"));
    const terminal_run opened = run_on_terminal(tolseal, {"-d", "b.zip"}, dir.path, {typed + "\r"});
    expect_clean_end(opened, "decrypting");
    EXPECT_EQ(opened.status, ZE_OK) << describe(opened);
    EXPECT_NE(opened.text.find("decrypting: a.txt\n"), std::string::npos) << opened.text;
    EXPECT_EQ(opened.text.find("wrong password"), std::string::npos) << opened.text;
}

}  // namespace

// ---- Changing the password or the cipher ----------------------------------------------

const std::string new_password = "the new one";

// tolseal --change with the current password `right` and the new one from files.
run_result change(const scratch_dir& dir, std::vector<std::string> args, int threads, const std::string& current = right)
{
    raw_write_file(dir.file("newpw"), new_password + "\n");
    raw_write_file(dir.file("pw"), current + "\n");
    args.insert(args.begin(), {"--change", "--password-file", dir.file("pw"), "--new-password-file", dir.file("newpw")});
    run_options options;
    options.directory = dir.path;
    options.timeout_seconds = 120;
    const environment_setting setting("TOLSEAL_THREADS", std::to_string(threads));
    return run_program(tolseal_threads, args, options);
}

struct change_case {
    const char* label;
    std::vector<std::string> sealed_with;  // the first encryption
    std::vector<std::string> changed_with;
    int method;                            // of the files after the change
    int threads;
};

// Each change on one thread and on four: 7-Zip tests the result clean with the new password
// and refuses the old one, the entries show the new cipher, and decrypted with the new
// password each file is what it was.
TEST(SealChange, NewPasswordAndCipherInOnePass)
{
    const change_case cases[] = {
        {"traditional to AES-256", {}, {"-e", "aes256"}, 99, 1},
        {"traditional to AES-256", {}, {"-e", "aes256"}, 99, 4},
        {"AES to AES, new password", {"-e", "aes128"}, {}, 99, 1},
        {"AES to AES, new password", {"-e", "aes192"}, {}, 99, 4},
        {"AES to the traditional cipher", {"-e", "aes256"}, {"-e", "zipcrypto"}, -1, 1},
        {"AES to the traditional cipher", {"-e", "aes256"}, {"-e", "zipcrypto"}, -1, 4},
    };
    for (const change_case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + ", threads " + std::to_string(c.threads));
        scratch_dir dir;
        make_input(dir, "in.zip");
        const auto files = contents_of(dir.file("in.zip"));
        const auto original = records_of(dir.file("in.zip"));
        std::vector<std::string> first = c.sealed_with;
        first.push_back("in.zip");
        ASSERT_EQ(seal(dir, first).status, ZE_OK);
        std::vector<std::string> args = c.changed_with;
        args.push_back("in.zip");
        const run_result changed = change(dir, args, c.threads);
        ASSERT_EQ(changed.status, ZE_OK) << describe(changed);
        EXPECT_EQ(run_program("7zz", {"t", "-p" + new_password, dir.file("in.zip")}).status, 0);
        EXPECT_NE(run_program("7zz", {"t", "-p" + right, dir.file("in.zip")}).status, 0);
        for (const auto& [name, r] : records_of(dir.file("in.zip"))) {
            if (name == "folder/" && r.flags == 0) {
                continue;  // AES leaves folders plain
            }
            EXPECT_EQ(r.flags & 1, 1) << name;
            EXPECT_EQ(r.flags & 8, 0) << name;
            EXPECT_EQ(r.method, c.method < 0 ? original.at(name).method : c.method) << name;
        }
        raw_write_file(dir.file("newpw-d"), new_password + "\n");
        const run_result opened =
            run_program(tolseal, {"-d", "--password-file", dir.file("newpw-d"), dir.file("in.zip")});
        ASSERT_EQ(opened.status, ZE_OK) << describe(opened);
        EXPECT_EQ(contents_of(dir.file("in.zip")), files);
    }
}

// A mixed archive: the plain entry, the one of another strong encryption and the AES entry of
// another password stay as they are, with their lines; AE-1 and AE-2 entries get AES-256
// and the new password, with the vendor version their size asks for.
TEST(SealChange, MixedArchiveChangesOnlyWhatThePasswordOpens)
{
    scratch_dir dir;
    const raw_entry strong = strong_entry();
    raw_archive archive;
    archive.entries = {raw_stored("plain.txt", text_of(700, 1)), aes_stored("ae1.txt", text_of(900, 2), 1),
                       aes_stored("ae2.txt", "short", 2), aes_stored("other.txt", text_of(300, 4), 1, "other"),
                       strong};
    raw_write(archive, dir.file("in.zip"));
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        std::filesystem::copy_file(dir.file("in.zip"), dir.file("run.zip"), std::filesystem::copy_options::overwrite_existing);
        const run_result changed = change(dir, {"-e", "aes256", "run.zip"}, threads);
        ASSERT_EQ(changed.status, ZE_OK) << describe(changed);
        EXPECT_EQ(entry_lines(changed.out),
                  "   copying: plain.txt\ndecrypting: ae1.txt\ndecrypting: ae2.txt\n"
                  "decrypting: other.txt" + wrong_line + "decrypting: strong.bin (strong encryption--just copying)\n");
        const auto before = records_of(dir.file("in.zip"));
        const auto after = records_of(dir.file("run.zip"));
        for (const char* kept : {"plain.txt", "other.txt", "strong.bin"}) {
            EXPECT_EQ(after.at(kept).data, before.at(kept).data) << kept;
            EXPECT_EQ(after.at(kept).flags, before.at(kept).flags) << kept;
        }
        EXPECT_NE(after.at("ae1.txt").data.substr(0, 32), before.at("ae1.txt").data.substr(0, 32));
        EXPECT_EQ(after.at("ae2.txt").crc, 0u);
        EXPECT_EQ(after.at("ae1.txt").crc, raw_crc32(text_of(900, 2)));
        raw_write_file(dir.file("newpw-d"), new_password + "\n");
        const run_result opened = run_program(tolseal, {"-d", "--password-file", dir.file("newpw-d"), dir.file("run.zip")});
        ASSERT_EQ(opened.status, ZE_OK) << describe(opened);
        const auto files = contents_of(dir.file("run.zip"));
        EXPECT_EQ(files.at("ae1.txt"), text_of(900, 2));
        EXPECT_EQ(files.at("ae2.txt"), "short");
    }
}

// A current password that opens nothing ends with status 12 and the archive as it was; -d
// with --change, and standard input for both passwords, are refused (status 16).
TEST(SealChange, WrongPasswordAndRefusedCommandLines)
{
    scratch_dir dir;
    make_input(dir, "in.zip");
    ASSERT_EQ(seal(dir, {"in.zip"}).status, ZE_OK);
    const std::string bytes = raw_read_file(dir.file("in.zip"));
    for (const int threads : {1, 4}) {
        const run_result wrong = change(dir, {"-e", "aes256", "in.zip"}, threads, "wrong");
        EXPECT_EQ(wrong.status, ZE_NONE) << describe(wrong);
        EXPECT_NE(wrong.out.find(nothing_decrypted), std::string::npos) << wrong.out;
        EXPECT_EQ(raw_read_file(dir.file("in.zip")), bytes);
    }
    raw_write_file(dir.file("pw"), right + "\n");
    const std::vector<std::vector<std::string>> refused = {
        {"--change", "--password-file", "-", "--new-password-file", "-", "in.zip"},
        {"--change", "-d", "--password-file", dir.file("pw"), "in.zip"},
        {"--new-password-file", dir.file("pw"), "--password-file", dir.file("pw"), "in.zip"},
    };
    run_options options;
    options.directory = dir.path;
    for (const auto& args : refused) {
        const run_result run = run_program(tolseal, args, options);
        EXPECT_EQ(run.status, ZE_PARMS) << describe(run);
        EXPECT_EQ(raw_read_file(dir.file("in.zip")), bytes);
    }
}

// The last entry's CRC-32 changed where the traditional cipher's check byte does not look:
// its data no longer match, and the change copies it after its longer AES form was written.
// The archive ends at its end records all the same, and the entry keeps its old bytes.
TEST(SealChange, DamagedLastEntryIsCopiedAndTheArchiveEndsAtItsEndRecords)
{
    scratch_dir dir;
    make_input(dir, "in.zip");
    ASSERT_EQ(seal(dir, {"in.zip"}).status, ZE_OK);
    const run_result damaged = run_python(R"(import struct, sys, zipfile
path = sys.argv[1]
raw = bytearray(open(path, 'rb').read())
last = zipfile.ZipFile(path).infolist()[-1]
raw[last.header_offset + 14] ^= 1
central = raw.rfind(b'PK\x01\x02')
raw[central + 16] ^= 1
open(path, 'wb').write(raw)
)",
                                          {dir.file("in.zip")});
    ASSERT_EQ(damaged.status, 0) << describe(damaged);
    const auto before = records_of(dir.file("in.zip"));
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        std::filesystem::copy_file(dir.file("in.zip"), dir.file("run.zip"), std::filesystem::copy_options::overwrite_existing);
        const run_result changed = change(dir, {"-e", "aes256", "run.zip"}, threads);
        ASSERT_EQ(changed.status, ZE_OK) << describe(changed);
        EXPECT_NE(changed.out.find("data do not match their CRC-32 (damaged entry)--just copying: folder/in.txt"),
                  std::string::npos)
            << changed.out;
        const std::string bytes = raw_read_file(dir.file("run.zip"));
        ASSERT_GE(bytes.size(), 22u);
        EXPECT_EQ(bytes.substr(bytes.size() - 22, 4), std::string("PK\x05\x06", 4));
        const auto after = records_of(dir.file("run.zip"));
        EXPECT_EQ(after.at("folder/in.txt").data, before.at("folder/in.txt").data);
        EXPECT_EQ(after.at("text.txt").method, 99);
    }
}
