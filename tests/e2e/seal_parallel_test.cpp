// End-to-end tests of tolseal's entry workers: the archive written on several threads is the
// one the one-thread run writes (apart from the random bytes of each encryption header),
// with the same terminal output, the same failures and the same interrupt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <ostream>

#include "core/run/status.h"
#include "tests/support/environment_setting.h"
#include "tests/support/program_paths.h"
#include "tests/support/pty_session.h"
#include "tests/support/run_program.h"
#include "tests/support/zip_builder.h"

namespace {

const std::string password = "parallel pass";

// The test build of tolseal reads TOLSEAL_THREADS for its number of entry workers; 1 is the
// one-thread run.
struct threads_setting : environment_setting {
    explicit threads_setting(int threads) : environment_setting("TOLSEAL_THREADS", std::to_string(threads)) {}
};

struct seal_run {
    int status = -1;
    std::string text;
};

std::ostream& operator<<(std::ostream& stream, const seal_run& run)
{
    return stream << "status " << run.status << ", terminal:\n" << run.text;
}

// Runs tolseal in `directory` with `threads` workers on a terminal and types the password
// at each prompt.
seal_run seal(int threads, const std::string& directory, const std::vector<std::string>& args, int prompts)
{
    const threads_setting setting(threads);
    pty_session session(tolseal_threads, args, directory);
    for (int i = 0; i < prompts; ++i) {
        EXPECT_TRUE(session.answer("password: ", password + "\r")) << session.text();
    }
    EXPECT_TRUE(session.finish());
    return seal_run{session.status, session.text()};
}

seal_run encrypt(int threads, const std::string& directory, const std::string& in, const std::string& out)
{
    return seal(threads, directory, {"-O", out, in}, 2);
}

seal_run decrypt(int threads, const std::string& directory, const std::string& in, const std::string& out)
{
    return seal(threads, directory, {"-d", "-O", out, in}, 1);
}

// Names of the entries that are encrypted already: bytes that no password opens.
const std::vector<std::string> sealed_names = {"sealed/streamed", "sealed/plain"};

// Many entries of many sizes, from none to several MiB, some with data descriptors and
// comments, two encrypted already (one with a descriptor), a stub and an archive comment.
raw_archive varied_archive()
{
    raw_archive archive;
    archive.preamble = "#!/bin/sh\necho self-extracting stub\nexit 0\n";
    archive.entries.push_back(raw_stored("empty", ""));
    archive.entries.push_back(raw_stored("one-byte", "x"));
    archive.entries.push_back(raw_stored("dir/", ""));
    raw_entry big = raw_stored("big/three-mib.bin", raw_noise(3u << 20, 1));
    big.comment = "the big one";
    archive.entries.push_back(big);
    for (int i = 0; i < 40; ++i) {
        const std::size_t size = static_cast<std::size_t>(i * i * 37 % 70000);
        raw_entry small = raw_stored("small/" + std::to_string(i) + ".dat", raw_noise(size, 100 + i));
        small.data_descriptor = i % 3 == 0;
        if (i % 4 == 1) {
            small.comment = "comment " + std::to_string(i);
        }
        archive.entries.push_back(small);
        if (i == 20) {
            raw_entry streamed = raw_stored("big/streamed.bin", raw_noise((2u << 20) + 333, 2));
            streamed.data_descriptor = true;
            archive.entries.push_back(streamed);
        }
    }
    raw_entry sealed_streamed = raw_stored(sealed_names[0], raw_noise(100, 3));
    sealed_streamed.flags = 1;
    sealed_streamed.data_descriptor = true;
    archive.entries.push_back(sealed_streamed);
    raw_entry sealed_plain = raw_stored(sealed_names[1], raw_noise(40, 4));
    sealed_plain.flags = 1;
    archive.entries.insert(archive.entries.begin() + 10, sealed_plain);
    archive.entries.push_back(raw_stored("last", "the end\n"));
    archive.comment = "archive comment";
    return archive;
}

// Compares two encrypted archives with the bytes of each entry that tolseal encrypted
// blanked out: its encryption header and its data, which the random bytes of the header
// change throughout. The entries' headers, places and copies, the central directory and
// the end records remain.
const char* const compare_script = R"(
import struct, sys, zipfile
sealed = sys.argv[3:]
def blanked(path):
    raw = bytearray(open(path, 'rb').read())
    count = 0
    for i in zipfile.ZipFile(path).infolist():
        if i.filename not in sealed:
            o = i.header_offset
            n, x = struct.unpack('<HH', raw[o + 26:o + 30])
            raw[o + 30 + n + x:o + 30 + n + x + i.compress_size] = bytes(i.compress_size)
            count += 1
    return bytes(raw), count
(a, count), (b, _) = blanked(sys.argv[1]), blanked(sys.argv[2])
print('same' if a == b else 'different', count)
)";

// The same archive and the same terminal output from one thread and from four: equal but
// for the encrypted bytes, which decrypt to equal archives.
TEST(SealParallel, EncryptionMatchesTheOneThreadRun)
{
    scratch_dir dir;
    const raw_archive archive = varied_archive();
    raw_write(archive, dir.file("a.zip"));
    const seal_run one = encrypt(1, dir.path, "a.zip", "one.zip");
    ASSERT_EQ(one.status, ZE_OK) << one;
    const seal_run four = encrypt(4, dir.path, "a.zip", "four.zip");
    ASSERT_EQ(four.status, ZE_OK) << four;
    EXPECT_EQ(four.text, one.text);
    EXPECT_NE(one.text.find("   copying: sealed/streamed\n"), std::string::npos) << one;
    EXPECT_EQ(raw_read_file(dir.file("a.zip")), raw_bytes(archive));

    const run_result compared = run_python(
        compare_script, {dir.file("one.zip"), dir.file("four.zip"), sealed_names[0], sealed_names[1]});
    EXPECT_EQ(compared.out, "same " + std::to_string(archive.entries.size() - sealed_names.size()) + "\n")
        << describe(compared);
    const run_result tested = run_program("7zz", {"t", "-p" + password, dir.file("four.zip"), "-x!sealed"});
    EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
    EXPECT_NE(tested.out.find("Everything is Ok"), std::string::npos) << tested.out;

    ASSERT_EQ(decrypt(1, dir.path, "one.zip", "one-plain.zip").status, ZE_OK);
    ASSERT_EQ(decrypt(1, dir.path, "four.zip", "four-plain.zip").status, ZE_OK);
    EXPECT_EQ(raw_read_file(dir.file("four-plain.zip")), raw_read_file(dir.file("one-plain.zip")));
    EXPECT_EQ(names_in(dir.path),
              (std::vector<std::string>{"a.zip", "four-plain.zip", "four.zip", "one-plain.zip", "one.zip"}));
}

// Decryption is deterministic, so the archives are equal byte for byte; entries the
// password does not open are copied unchanged, with their descriptors.
TEST(SealParallel, DecryptionMatchesTheOneThreadRun)
{
    scratch_dir dir;
    const raw_archive archive = varied_archive();
    raw_write(archive, dir.file("a.zip"));
    ASSERT_EQ(encrypt(1, dir.path, "a.zip", "sealed.zip").status, ZE_OK);

    const seal_run one = decrypt(1, dir.path, "sealed.zip", "one.zip");
    ASSERT_EQ(one.status, ZE_OK) << one;
    const seal_run four = decrypt(4, dir.path, "sealed.zip", "four.zip");
    ASSERT_EQ(four.status, ZE_OK) << four;
    EXPECT_EQ(four.text, one.text);
    EXPECT_NE(one.text.find("decrypting: sealed/streamed (wrong password--just copying)\n"), std::string::npos)
        << one;
    EXPECT_NE(one.text.find("decrypting: sealed/plain (wrong password--just copying)\n"), std::string::npos) << one;
    const std::string decrypted = raw_read_file(dir.file("one.zip"));
    EXPECT_EQ(raw_read_file(dir.file("four.zip")), decrypted);
    EXPECT_EQ(decrypted.substr(0, archive.preamble.size()), archive.preamble);

    const run_result read = run_python(R"(
import sys, zipfile
z, plain = zipfile.ZipFile(sys.argv[1]), zipfile.ZipFile(sys.argv[2])
print(z.comment.decode(), all(z.read(n) == plain.read(n) for n in plain.namelist() if n not in sys.argv[3:]))
)",
                                       {dir.file("four.zip"), dir.file("a.zip"), sealed_names[0], sealed_names[1]});
    EXPECT_EQ(read.out, "archive comment True\n") << describe(read);
}

// An entry whose local header, read only when it is copied, says its record runs into the
// next entry's ends the run where the one-thread run ends it, after the lines of the entries
// before it, with its status and message and without a temporary archive, though later
// entries may have been written already.
TEST(SealParallel, DamagedEntryEndsTheRunAsWithOneThread)
{
    raw_archive archive;
    for (int i = 0; i < 12; ++i) {
        archive.entries.push_back(raw_stored("e" + std::to_string(i), raw_noise(5000 + 1000 * i, i)));
    }
    std::string bytes = raw_bytes(archive);
    const raw_layout layout = raw_build(archive);
    // The local extra field's length: the record of e5 then runs far into e6.
    const auto damage_local_header = [](std::string& zip, std::size_t central_header) {
        const auto byte = [&](std::size_t at) {
            return static_cast<std::uint32_t>(static_cast<unsigned char>(zip[at]));
        };
        const std::size_t field = central_header + 42;
        const std::uint32_t local = byte(field) | byte(field + 1) << 8 | byte(field + 2) << 16 | byte(field + 3) << 24;
        zip[local + 29] = 0x7F;
    };
    damage_local_header(bytes, layout.central_offsets[5]);
    for (const bool decrypting : {false, true}) {
        scratch_dir dir;
        std::string input = bytes;
        if (decrypting) {
            raw_write(archive, dir.file("plain.zip"));
            ASSERT_EQ(encrypt(1, dir.path, "plain.zip", "a.zip").status, ZE_OK);
            std::filesystem::remove(dir.file("plain.zip"));
            // Each entry grew by 12 bytes; the central directory and what follows did not.
            input = raw_read_file(dir.file("a.zip"));
            damage_local_header(input, input.size() - (bytes.size() - layout.central_offsets[5]));
        }
        raw_write_file(dir.file("a.zip"), input);
        const seal_run one = decrypting ? decrypt(1, dir.path, "a.zip", "out.zip") : encrypt(1, dir.path, "a.zip", "out.zip");
        EXPECT_EQ(one.status, ZE_FORM) << one;
        EXPECT_NE(one.text.find("entries overlap (one's record runs into the other's): e5 and e6\n"
                                "tolseal error: Zip file structure invalid (was "),
                  std::string::npos)
            << one;
        for (const int threads : {2, 4}) {
            const seal_run many = decrypting ? decrypt(threads, dir.path, "a.zip", "out.zip")
                                             : encrypt(threads, dir.path, "a.zip", "out.zip");
            EXPECT_EQ(many.status, one.status) << many;
            EXPECT_EQ(many.text, one.text);
        }
        EXPECT_EQ(raw_read_file(dir.file("a.zip")), input);
        EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"a.zip"});
    }
}

// An interrupt while the workers write ends the run with ZE_ABORT and leaves neither the
// temporary archive nor an output behind.
TEST(SealParallel, InterruptWhileTheWorkersWrite)
{
    scratch_dir dir;
    raw_archive archive;
    for (int i = 0; i < 16; ++i) {
        archive.entries.push_back(raw_stored("part" + std::to_string(i), raw_noise(4u << 20, i)));
    }
    raw_write(archive, dir.file("a.zip"));
    const std::string original = raw_read_file(dir.file("a.zip"));
    const threads_setting setting(2);
    pty_session session(tolseal_threads, {"-O", "out.zip", "a.zip"}, dir.path);
    ASSERT_TRUE(session.answer("password: ", password + "\r"));
    ASSERT_TRUE(session.answer("password: ", password + "\r"));
    ASSERT_TRUE(session.wait_for("encrypting: part0")) << session.text();
    session.type("\x03");
    ASSERT_TRUE(session.finish());
    EXPECT_EQ(session.status, ZE_ABORT) << session.text();
    EXPECT_NE(session.text().find("tolseal error: Interrupted (aborting)\n"), std::string::npos) << session.text();
    EXPECT_EQ(session.text().find("encrypting: part15"), std::string::npos) << "the run ended first";
    EXPECT_EQ(raw_read_file(dir.file("a.zip")), original);
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"a.zip"});
}

}  // namespace
