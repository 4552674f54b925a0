// End-to-end tests of tolseal: encryption and decryption checked by other readers, the
// password prompt on a real terminal, the command line, split input, -O and -b, the
// refusals, and the interrupt at the prompt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/run/status.h"
#include "tests/support/program_paths.h"
#include "tests/support/pty_session.h"
#include "tests/support/robustness_checks.h"
#include "tests/support/run_program.h"
#include "tests/support/target_platform.h"
#include "tests/support/zip_builder.h"

namespace {

const std::string password = "Pass phrase 42";
const std::string both_prompts = "Enter password: \nVerify password: \n";

// Entries whose headers tolseal must write back exactly: a CP437 name from MS-DOS, a name
// that only the central reader takes for CP437 (MS-DOS 2.5), a UTF-8 flagged name, a UTF-8
// path field, comments, an empty file and a directory.
raw_archive sample_archive()
{
    raw_archive archive;
    archive.entries.push_back(raw_stored("plain.txt", raw_repeated("hello, world\n", 300)));
    archive.entries.push_back(raw_stored("empty.txt", ""));
    archive.entries.push_back(raw_stored("dir/", ""));
    raw_entry dos = raw_stored("caf\x82.txt", "dos data");
    dos.version_made_by = 0x0014;
    dos.external_attr = 0;
    dos.comment = "r\x82sum\x82";
    archive.entries.push_back(dos);
    raw_entry dos25 = raw_stored("d25-\x82.txt", "dos 2.5 data");
    dos25.version_made_by = 0x0019;
    dos25.external_attr = 0;
    archive.entries.push_back(dos25);
    raw_entry utf8 = raw_stored("utf8-\xC3\xBC.txt", "utf-8 data");
    utf8.flags = 0x0800;
    archive.entries.push_back(utf8);
    raw_entry path_field = raw_stored("path_field.txt", "path field data");
    const std::string field = raw_utf8_path_block("path_field.txt", "path-\xE2\x82\xAC.txt");
    path_field.local_extra = field;
    path_field.central_extra = field;
    archive.entries.push_back(path_field);
    archive.comment = "archive comment";
    return archive;
}

struct seal_run {
    int status = -1;
    std::string text;  // all the terminal showed, line ends as LF
    std::string raw;   // the bytes the terminal received
    bool finished = false;
    bool prompted = true;  // every answer found its prompt
    bool mode_restored = false;  // the terminal ended in the mode it started in
};

std::ostream& operator<<(std::ostream& stream, const seal_run& run)
{
    return stream << "status " << run.status << (run.finished ? "" : " (killed)")
                  << (run.prompted ? "" : " (a prompt never came)") << ", terminal:\n" << run.text;
}

// Runs tolseal on a terminal of its own in `directory` and types each answer at the next
// password prompt, as soon as the program waits for keys.
seal_run seal_on_terminal(const std::string& directory, const std::vector<std::string>& args,
                          const std::vector<std::string>& answers)
{
    pty_session session(tolseal, args, directory);
    const struct termios before = session.initial;
    seal_run run;
    run.prompted = session.answer_passwords(answers);
    run.finished = session.finish();
    run.status = session.status;
    run.text = session.text();
    run.raw = session.output;
    const struct termios after = session.mode();
    run.mode_restored = after.c_lflag == before.c_lflag && after.c_iflag == before.c_iflag;
    return run;
}

seal_run encrypt(const std::string& directory, std::vector<std::string> args, const std::string& pw = password)
{
    return seal_on_terminal(directory, std::move(args), {pw + "\r", pw + "\r"});
}

seal_run decrypt(const std::string& directory, std::vector<std::string> args, const std::string& pw = password)
{
    args.insert(args.begin(), "-d");
    return seal_on_terminal(directory, std::move(args), {pw + "\r"});
}

// What Python's zipfile sees: per entry the central flags and sizes, the local header's
// flags, sizes and CRC against the central ones, and the data read with the password.
const char* const describe_script = R"(
import struct, sys, zipfile
path, pwd = sys.argv[1], sys.argv[2].encode() if len(sys.argv) > 2 else None
raw = open(path, 'rb').read()
with zipfile.ZipFile(path) as z:
    for i in z.infolist():
        o = i.header_offset
        _, _, flags, _, _, crc, csize, usize, _, _ = struct.unpack('<IHHHIIIIHH', raw[o:o + 30])
        data = z.read(i, pwd=pwd) if pwd or not i.flag_bits & 1 else b''
        print(i.filename, 'flags=%#x' % i.flag_bits, 'local=%#x' % flags,
              'sizes=%d/%d' % (i.compress_size, i.file_size), 'local_sizes=%d/%d' % (csize, usize),
              'crc' if crc == i.CRC else 'local_crc=%#x' % crc, repr(data))
)";

std::string zipfile_view(const std::string& path, const std::optional<std::string>& pw)
{
    std::vector<std::string> args{path};
    if (pw) {
        args.push_back(*pw);
    }
    const run_result result = run_python(describe_script, args);
    EXPECT_EQ(result.status, 0) << describe(result);
    return result.out;
}

std::string zipfile_line(const std::string& name, std::uint16_t flags, std::size_t size, std::size_t data_size,
                         const std::string& data_repr)
{
    char text[160];
    std::snprintf(text, sizeof text, "%s flags=0x%x local=0x%x sizes=%zu/%zu local_sizes=%zu/%zu crc ", name.c_str(),
                  flags, flags, size, data_size, size, data_size);
    return text + data_repr + "\n";
}

// A wrong password passes an entry's check byte once in 256 times, and then the entry is
// "decrypted" into garbage: that is the cipher's nature. Of a few wrong passwords, the first
// that zipfile refuses for every entry is taken, so the run is certain to copy every entry.
std::string password_refused_by_every_entry(const std::string& path)
{
    const run_result result = run_python(R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
def refused(pwd, info):
    try:
        z.open(info, pwd=pwd).close()
    except RuntimeError:
        return True
    return False
for n in range(100):
    pwd = 'wrong %d' % n
    if all(refused(pwd.encode(), i) for i in z.infolist()):
        print(pwd, end='')
        break
)",
                                         {path});
    EXPECT_FALSE(result.out.empty()) << describe(result);
    return result.out;
}

// Whether zipfile refuses `pw` for the entry `name` at its check byte.
bool password_refused(const std::string& path, const std::string& name, const std::string& pw)
{
    const run_result result = run_python(R"(
import sys, zipfile
try:
    zipfile.ZipFile(sys.argv[1]).open(sys.argv[2], pwd=sys.argv[3].encode()).close()
except RuntimeError:
    print('refused', end='')
)",
                                         {path, name, pw});
    return result.out == "refused";
}

// ---- Encryption and decryption, checked by other readers -------------------------------

TEST(SealEncrypt, EveryEntryReadsBackWithThePasswordInOtherReaders)
{
    scratch_dir dir;
    raw_archive archive;
    archive.entries = {raw_stored("a.txt", "alpha\n"), raw_stored("empty", ""), raw_stored("d/", "")};
    raw_entry streamed = raw_stored("streamed.txt", raw_repeated("streamed data ", 100));
    streamed.data_descriptor = true;
    archive.entries.push_back(streamed);
    raw_write(archive, dir.file("a.zip"));

    const seal_run run = encrypt(dir.path, {"a.zip"});
    ASSERT_EQ(run.status, ZE_OK) << run;
    // The local header of an entry with a data descriptor has no CRC, which is reported.
    EXPECT_EQ(run.text, "Enter password: \nVerify password: \nencrypting: a.txt\nencrypting: empty\n"
                        "encrypting: d/\nencrypting: streamed.txt\n"
                        "tolseal warning: Local Entry CRC does not match CD: streamed.txt\n");
    EXPECT_EQ(run.text.find(password), std::string::npos) << "the password was echoed";
    // Each line reaches the terminal in one write: a console draws what each write brings
    // at once, and a line written a character at a time takes a write a character.
    for (const char* line : {"encrypting: streamed.txt", "tolseal warning: Local Entry CRC does not match CD"}) {
        EXPECT_NE(run.raw.find(line), std::string::npos) << line << " in pieces:\n" << run.raw;
    }

    // Every entry is 12 bytes longer, encrypted, and has no data descriptor any more: the
    // local header carries the flags, sizes and CRC itself.
    EXPECT_EQ(zipfile_view(dir.file("a.zip"), password),
              zipfile_line("a.txt", 1, 18, 6, "b'alpha\\n'") + zipfile_line("empty", 1, 12, 0, "b''") +
                  zipfile_line("d/", 1, 12, 0, "b''") +
                  zipfile_line("streamed.txt", 1, 1412, 1400, "b'" + raw_repeated("streamed data ", 100) + "'"));
    expect_7zip_tests_ok(dir.file("a.zip"), password);
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"a.zip"});
}

TEST(SealDecrypt, RoundTripRestoresTheArchiveByteForByte)
{
    scratch_dir dir;
    const std::string path = dir.file("a.zip");
    raw_write(sample_archive(), path);
    const std::string original = raw_read_file(path);

    const seal_run encrypted = encrypt(dir.path, {"a.zip"});
    ASSERT_EQ(encrypted.status, ZE_OK) << encrypted;
    const std::string sealed = raw_read_file(path);
    ASSERT_NE(sealed, original);
    EXPECT_EQ(sealed.size(), original.size() + 12 * sample_archive().entries.size());
    expect_7zip_tests_ok(path, password);

    // A wrong password decrypts no entry and leaves the archive as it is.
    const seal_run wrong = decrypt(dir.path, {"a.zip"}, password_refused_by_every_entry(path));
    ASSERT_EQ(wrong.status, ZE_NONE) << wrong;
    EXPECT_NE(wrong.text.find("decrypting: plain.txt (wrong password--just copying)\n"), std::string::npos) << wrong;
    EXPECT_NE(wrong.text.find("decrypting: dir/ (wrong password--just copying)\n"), std::string::npos) << wrong;
    EXPECT_EQ(raw_read_file(path), sealed);

    const seal_run decrypted = decrypt(dir.path, {"a.zip"});
    ASSERT_EQ(decrypted.status, ZE_OK) << decrypted;
    EXPECT_EQ(decrypted.text.find("wrong password"), std::string::npos) << decrypted;
    EXPECT_EQ(raw_read_file(path), original);
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"a.zip"});
}

TEST(SealDecrypt, SevenZipArchivesDecrypt)
{
    scratch_dir dir;
    std::filesystem::create_directory(dir.file("src"));
    raw_write_file(dir.file("src/text.txt"), raw_repeated("seven zip text\n", 200));
    std::string binary;
    for (int i = 0; i < 70000; ++i) {
        binary += static_cast<char>((i * 7919) >> 3);
    }
    raw_write_file(dir.file("src/data.bin"), binary);
    const run_result made = run_in(dir.file("src"), "7zz", {"a", "-tzip", "-mem=ZipCrypto", "-p" + password,
                                                             "../files.zip", "text.txt", "data.bin"});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    // Written from standard input, an entry has a data descriptor and its check byte is
    // taken from its time.
    run_options piped;
    piped.directory = dir.path;
    piped.input = "piped through 7-Zip\n";
    const run_result streamed = run_program("7zz", {"a", "-tzip", "-mem=ZipCrypto", "-p" + password,
                                                    "-sipiped.txt", "piped.zip"}, piped);
    ASSERT_EQ(streamed.status, 0) << streamed.out << streamed.err;
    ASSERT_NE(zipfile_view(dir.file("piped.zip"), password).find("flags=0x9"), std::string::npos);

    for (const char* name : {"files.zip", "piped.zip"}) {
        const seal_run run = decrypt(dir.path, {name});
        ASSERT_EQ(run.status, ZE_OK) << run;
        EXPECT_EQ(run.text.find("wrong password"), std::string::npos) << run;
    }
    // Decrypted, the entries read without a password, their local headers carry their CRC
    // and the sizes lost 12 bytes each.
    const char* const contents_script = R"(
import struct, sys, zipfile
raw = open(sys.argv[1], 'rb').read()
z = zipfile.ZipFile(sys.argv[1])
for i in z.infolist():
    _, _, flags, _, _, crc, csize, _, _, _ = struct.unpack('<IHHHIIIIHH', raw[i.header_offset:i.header_offset + 30])
    data = z.read(i)
    print(i.filename, '%#x/%#x' % (i.flag_bits, flags), crc == i.CRC, csize == i.compress_size,
          data == open(sys.argv[2] + '/' + i.filename, 'rb').read() if i.filename != 'piped.txt' else data)
)";
    const run_result files = run_python(contents_script, {dir.file("files.zip"), dir.file("src")});
    EXPECT_EQ(files.out, "data.bin 0x0/0x0 True True True\ntext.txt 0x0/0x0 True True True\n") << describe(files);
    const run_result piped_view = run_python(contents_script, {dir.file("piped.zip"), dir.file("src")});
    EXPECT_EQ(piped_view.out, "piped.txt 0x0/0x0 True True b'piped through 7-Zip\\n'\n") << describe(piped_view);
    for (const char* name : {"files.zip", "piped.zip"}) {
        const run_result tested = run_program("7zz", {"t", dir.file(name)});
        EXPECT_EQ(tested.status, 0) << tested.out;
    }
}

// A Zip64 block with sizes that encryption changes takes the new sizes, in the local header
// and in the central one, so that no reader meets the old ones.
TEST(SealZip64, BlocksCarryTheNewSizes)
{
    scratch_dir dir;
    const std::string path = dir.file("a.zip");
    raw_archive archive;
    raw_entry big = raw_stored("zip64.txt", "zip64 data");
    big.zip64 = true;
    archive.entries = {big, raw_stored("small.txt", "small")};
    raw_write(archive, path);

    const char* const blocks_script = R"(
import struct, sys
raw = open(sys.argv[1], 'rb').read()
def zip64(extra):
    at = 0
    while at + 4 <= len(extra):
        tag, size = struct.unpack('<HH', extra[at:at + 4])
        if tag == 1:
            return [struct.unpack('<Q', extra[at + 4 + k:at + 12 + k])[0] for k in range(0, size, 8)]
        at += 4 + size
    return None
o = 0
while raw[o:o + 4] == b'PK\x03\x04':
    csize, usize, n, x = struct.unpack('<IIHH', raw[o + 18:o + 30])
    print('local', raw[o + 30:o + 30 + n].decode(), csize, usize, zip64(raw[o + 30 + n:o + 30 + n + x]))
    o += 30 + n + x + (csize if csize != 0xFFFFFFFF else zip64(raw[o + 30 + n:o + 30 + n + x])[1])
c = raw.index(b'PK\x01\x02')
while raw[c:c + 4] == b'PK\x01\x02':
    csize, usize, n, x, m = struct.unpack('<IIHHH', raw[c + 20:c + 34])
    print('central', raw[c + 46:c + 46 + n].decode(), csize, usize, zip64(raw[c + 46 + n:c + 46 + n + x]))
    c += 46 + n + x + m
)";
    const run_result before = run_python(blocks_script, {path});
    ASSERT_EQ(before.out,
              "local zip64.txt 4294967295 4294967295 [10, 10]\nlocal small.txt 5 5 None\n"
              "central zip64.txt 4294967295 4294967295 [10, 10, 0]\ncentral small.txt 5 5 None\n")
        << describe(before);

    ASSERT_EQ(encrypt(dir.path, {"a.zip"}).status, ZE_OK);
    EXPECT_EQ(run_python(blocks_script, {path}).out,
              "local zip64.txt 22 10 [10, 22]\nlocal small.txt 17 5 None\n"
              "central zip64.txt 22 10 None\ncentral small.txt 17 5 None\n");
    expect_7zip_tests_ok(path, password);

    ASSERT_EQ(decrypt(dir.path, {"a.zip"}).status, ZE_OK);
    EXPECT_EQ(run_python(blocks_script, {path}).out,
              "local zip64.txt 10 10 [10, 10]\nlocal small.txt 5 5 None\n"
              "central zip64.txt 10 10 None\ncentral small.txt 5 5 None\n");
    EXPECT_EQ(zipfile_view(path, std::nullopt),
              zipfile_line("zip64.txt", 0, 10, 10, "b'zip64 data'") + zipfile_line("small.txt", 0, 5, 5, "b'small'"));
}

// ---- The password prompt ------------------------------------------------------------------

struct prompt_case {
    std::string name;
    std::vector<std::string> answers;
    status_code status;
    std::string text;                  // what the terminal shows
    std::optional<std::string> works;  // the password the archive then opens with
};

std::ostream& operator<<(std::ostream& stream, const prompt_case& c)
{
    return stream << c.name;
}

const std::string encrypted_lines = "encrypting: a.txt\nencrypting: b.txt\n";

std::vector<prompt_case> prompt_cases()
{
    const std::string eighty(80, 'p');
    const std::string too_long = "(line too long--try again)\n";
    std::vector<prompt_case> cases = {
        {"different_passwords", {"one\r", "two\r"}, ZE_PARMS, both_prompts +
             fatal("tolseal", "Invalid command arguments", "password verification failed"), std::nullopt},
        {"empty_password", {"\r", "\r"}, ZE_PARMS, both_prompts +
             fatal("tolseal", "Invalid command arguments", "zero length password not allowed"), std::nullopt},
        {"eighty_characters", {eighty + "\r", eighty + "\r"}, ZE_OK, both_prompts + encrypted_lines, eighty},
        {"eighty_one_characters_are_asked_again", {eighty + "q\r", "short\r", "short\r"}, ZE_OK,
         "Enter password: \n" + too_long + both_prompts + encrypted_lines, "short"},
        {"backspace_and_del_edit_the_line", {"abx\x7f\x08" "c\r", "ac\r"}, ZE_OK, both_prompts + encrypted_lines, "ac"},
        {"backspace_at_the_start_does_nothing", {"\x08\x7fpw\r", "pw\r"}, ZE_OK, both_prompts + encrypted_lines, "pw"},
        // A line feed that a read begins with is passed over and the key after it counts:
        // the LF of an Enter sent as CR LF never ends the next line.
        {"enter_as_cr_lf", {"crlf\r\n", "crlf\r\n"}, ZE_OK, both_prompts + encrypted_lines, "crlf"},
        {"line_feed_is_passed_over", {"ab\ncd\r", "abcd\r"}, ZE_OK, both_prompts + encrypted_lines, "abcd"},
    };
    // Wine's console passes a NUL typed on the terminal on to no program.
    if (!windows_programs()) {
        cases.push_back({"nul_byte_in_the_password", {std::string("p\0w\r", 4)}, ZE_PARMS,
                         "Enter password: \n" + fatal("tolseal", "Invalid command arguments", "NUL byte in password"),
                         std::nullopt});
    }
    return cases;
}

class SealPrompt : public testing::TestWithParam<prompt_case> {};

TEST_P(SealPrompt, AnswersDecideTheRun)
{
    const prompt_case& c = GetParam();
    scratch_dir dir;
    raw_archive archive;
    archive.entries = {raw_stored("a.txt", "a"), raw_stored("b.txt", "b")};
    raw_write(archive, dir.file("a.zip"));
    const std::string original = raw_read_file(dir.file("a.zip"));

    const seal_run run = seal_on_terminal(dir.path, {"a.zip"}, c.answers);
    EXPECT_EQ(run.status, c.status) << run;
    EXPECT_TRUE(run.mode_restored);
    EXPECT_EQ(run.text, c.text);
    if (c.works) {
        EXPECT_EQ(zipfile_view(dir.file("a.zip"), *c.works),
                  zipfile_line("a.txt", 1, 13, 1, "b'a'") + zipfile_line("b.txt", 1, 13, 1, "b'b'"));
    } else {
        EXPECT_EQ(raw_read_file(dir.file("a.zip")), original);
    }
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"a.zip"});
}

INSTANTIATE_TEST_SUITE_P(Cases, SealPrompt, testing::ValuesIn(prompt_cases()),
                         [](const testing::TestParamInfo<prompt_case>& info) { return info.param.name; });

TEST(SealPrompt, WithoutATerminalNoPasswordCanBeRead)
{
    scratch_dir dir;
    raw_archive archive;
    archive.entries = {raw_stored("a.txt", "a")};
    raw_write(archive, dir.file("a.zip"));
    const run_result result = run_in(dir.path, tolseal, {"a.zip"});
    EXPECT_EQ(result.status, ZE_PARMS) << describe(result);
    EXPECT_EQ(result.out,
              fatal("tolseal", "Invalid command arguments", "stderr is not a tty (you may never see this message!)"));
    EXPECT_EQ(result.err, "Enter password: \n");
    EXPECT_EQ(raw_read_file(dir.file("a.zip")), raw_bytes(archive));
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"a.zip"});
}

// The interrupt comes while a key is awaited, with the terminal in key mode: the terminal
// gets its mode back, and the temporary archive is removed.
TEST(SealPrompt, InterruptRestoresTheTerminalAndRemovesTheTemporaryArchive)
{
    for (const std::vector<std::string>& typed_before : {std::vector<std::string>{}, {"half\r", "ha"}}) {
        scratch_dir dir;
        raw_archive archive;
        archive.entries = {raw_stored("a.txt", "a")};
        raw_write(archive, dir.file("a.zip"));
        pty_session session(tolseal, {"a.zip"}, dir.path);
        const struct termios before = session.initial;
        for (const std::string& keys : typed_before) {
            ASSERT_TRUE(session.answer("password: ", keys)) << session.text();
        }
        if (typed_before.empty()) {
            ASSERT_TRUE(session.answer("password: ", "")) << session.text();
            EXPECT_EQ(names_in(dir.path).size(), 2u) << "the temporary archive exists at the prompt";
        }
        ASSERT_TRUE(session.wait_for_key_mode());
        session.type("\x03");
        ASSERT_TRUE(session.finish());
        EXPECT_EQ(session.status, ZE_ABORT);
        EXPECT_NE(session.text().find("tolseal error: Interrupted (aborting)\n"), std::string::npos) << session.text();
        const struct termios after = session.mode();
        EXPECT_EQ(after.c_lflag & (ECHO | ICANON | ISIG), ECHO | ICANON | ISIG);
        EXPECT_EQ(after.c_iflag & ICRNL, before.c_iflag & ICRNL);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(raw_read_file(dir.file("a.zip")), raw_bytes(archive));
        EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"a.zip"});
    }
}

// A file of /proc, whose size is not known before it is read.
std::string proc_file(const std::string& path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// While the password may be typed, the process can leave no core file, no other process of
// its user may attach to it or read its memory (a process that is not dumpable has the
// files of its /proc entry owned by root), and the password's pages stay in memory. Root may do all of
// that to any process, so as root the run is made as an unprivileged user.
TEST(SealPrompt, PasswordStaysOutOfCoreFilesOtherProcessesAndSwap)
{
    if (windows_programs()) {
        GTEST_SKIP() << "the state of the process is read from /proc";
    }
    scratch_dir dir;
    raw_archive archive;
    archive.entries = {raw_stored("a.txt", "a")};
    raw_write(archive, dir.file("a.zip"));
    std::string program = tolseal;
    std::vector<std::string> args = {"a.zip"};
    if (geteuid() == 0) {
        ASSERT_EQ(chown(dir.path.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown(dir.file("a.zip").c_str(), 65534, 65534), 0);
        program = "setpriv";
        args = {"--reuid=65534", "--regid=65534", "--clear-groups", tolseal, "a.zip"};
    }
    pty_session session(program, args, dir.path);
    ASSERT_TRUE(session.wait_for("Enter password: ")) << session.text();
    ASSERT_TRUE(session.wait_for_key_mode());

    const std::string proc = "/proc/" + std::to_string(session.pid);
    struct stat info {};
    ASSERT_EQ(stat((proc + "/status").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u) << "the process is dumpable";
    const std::string limits = proc_file(proc + "/limits");
    const std::string core_limit = "Max core file size";
    const std::size_t core = limits.find(core_limit);
    ASSERT_NE(core, std::string::npos) << limits;
    std::istringstream core_line(limits.substr(core + core_limit.size()));
    std::string soft;
    std::string hard;
    core_line >> soft >> hard;
    EXPECT_EQ(soft + " " + hard, "0 0") << limits;
    // AddressSanitizer's run time makes mlock do nothing, and a limit may leave no room.
    struct rlimit lockable {};
    getrlimit(RLIMIT_MEMLOCK, &lockable);
    if (!address_sanitizer && lockable.rlim_cur >= static_cast<rlim_t>(sysconf(_SC_PAGESIZE))) {
        const std::string status = proc_file(proc + "/status");
        const std::size_t locked = status.find("VmLck:");
        ASSERT_NE(locked, std::string::npos) << status;
        EXPECT_GT(std::strtoul(status.c_str() + locked + 6, nullptr, 10), 0u) << "no page is locked";
    }

    session.type("\x03");
    ASSERT_TRUE(session.finish());
    EXPECT_EQ(session.status, ZE_ABORT) << session.text();
    EXPECT_EQ(raw_read_file(dir.file("a.zip")), raw_bytes(archive));
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"a.zip"});
}

// ---- The password from a file or a descriptor -------------------------------------------

run_result seal_with(const std::string& directory, const std::vector<std::string>& args, const std::string& input = "")
{
    run_options options;
    options.directory = directory;
    options.input = input;
    return run_program(tolseal, args, options);
}

// A script encrypts and decrypts without a terminal: only the first line counts, without its
// line end, and nothing is asked for.
TEST(SealPasswordFile, ScriptsEncryptAndDecryptWithoutATerminal)
{
    struct row {
        const char* what;
        std::string file_text;  // written as pw.txt
        std::vector<std::string> source;
        std::string input;
    };
    const std::string eighty(80, 'e');
    const row rows[] = {
        {"file with a LF", password + "\nsecond line\n", {"--password-file", "pw.txt"}, ""},
        {"file with CR LF", password + "\r\n", {"--password-file=pw.txt"}, ""},
        {"last line without its end", password, {"--password-file", "pw.txt"}, ""},
        {"standard input", "", {"--password-file", "-"}, password + "\nnot read\n"},
        {"descriptor 0", "", {"--password-fd", "0"}, password + "\n"},
        {"eighty characters, abbreviated option", eighty + "\n", {"--password-fi", "pw.txt"}, ""},
    };
    for (const row& r : rows) {
        scratch_dir dir;
        raw_write(sample_archive(), dir.file("a.zip"));
        const std::string original = raw_read_file(dir.file("a.zip"));
        if (!r.file_text.empty()) {
            raw_write_file(dir.file("pw.txt"), r.file_text);
        }
        const std::string works = r.file_text.rfind(eighty, 0) == 0 ? eighty : password;

        std::vector<std::string> args = r.source;
        args.push_back("a.zip");
        const run_result sealed = seal_with(dir.path, args, r.input);
        ASSERT_EQ(sealed.status, ZE_OK) << r.what << ": " << describe(sealed);
        EXPECT_EQ(sealed.err, "") << r.what << ": no prompt, no verification";
        EXPECT_NE(sealed.out.find("encrypting: plain.txt\n"), std::string::npos) << r.what << ": " << sealed.out;
        expect_7zip_tests_ok(dir.file("a.zip"), works);

        args.insert(args.begin(), "-d");
        const run_result opened = seal_with(dir.path, args, r.input);
        ASSERT_EQ(opened.status, ZE_OK) << r.what << ": " << describe(opened);
        EXPECT_EQ(opened.err, "") << r.what;
        EXPECT_EQ(raw_read_file(dir.file("a.zip")), original) << r.what;
    }
}

// A descriptor that a shell opened for the program.
TEST(SealPasswordFile, DescriptorOpenedByTheCaller)
{
    if (windows_programs()) {
        GTEST_SKIP() << "descriptors beyond the standard three do not reach a Windows program";
    }
    scratch_dir dir;
    raw_write(sample_archive(), dir.file("a.zip"));
    raw_write_file(dir.file("pw.txt"), password + "\n");
    run_options options;
    options.directory = dir.path;
    const run_result result =
        run_program("/bin/sh", {"-c", "exec \"$0\" \"$@\" 3<pw.txt", tolseal, "--password-fd", "3", "a.zip"}, options);
    ASSERT_EQ(result.status, ZE_OK) << describe(result);
    expect_7zip_tests_ok(dir.file("a.zip"), password);
}

// Standard input on a terminal would echo the password: the prompt is the way there.
TEST(SealPasswordFile, TerminalAsThePasswordFileIsRefused)
{
    scratch_dir dir;
    raw_archive archive;
    archive.entries = {raw_stored("a.txt", "a")};
    raw_write(archive, dir.file("a.zip"));
    const seal_run run = seal_on_terminal(dir.path, {"--password-file", "-", "a.zip"}, {});
    EXPECT_EQ(run.status, ZE_PARMS) << run;
    EXPECT_EQ(run.text, fatal("tolseal", "Invalid command arguments",
                              "password from standard input is a terminal, which would "
                              "show it: leave the option out to be asked for it"));
    EXPECT_EQ(raw_read_file(dir.file("a.zip")), raw_bytes(archive));
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"a.zip"});
}

// Every refusal ends with ZE_PARMS before an entry is written: the archive as it was, no
// temporary archive left.
TEST(SealPasswordFile, RefusalsEndWithStatus16AndWriteNothing)
{
    struct row {
        const char* what;
        std::string file_text;  // written as pw.txt when not empty
        std::vector<std::string> args;
        std::string input;
        std::string context;
    };
    const std::string nul_line = std::string("pass") + '\0' + "word\n";
    std::vector<row> rows = {
        {"missing file", "", {"--password-file", "none.txt", "a.zip"}, "",
         "password file none.txt: No such file or directory"},
        {"empty file", "", {"--password-file", "-", "a.zip"}, "", "password from standard input holds no line"},
        {"empty first line", "\nsecond\n", {"--password-file", "pw.txt", "a.zip"}, "",
         "zero length password not allowed"},
        {"empty line when decrypting", "\n", {"-d", "--password-file", "pw.txt", "sealed.zip"}, "",
         "zero length password not allowed"},
        {"NUL byte", nul_line, {"--password-file", "pw.txt", "a.zip"}, "", "NUL byte in password"},
        {"eighty-one characters", std::string(81, 'x') + "\n", {"--password-file", "pw.txt", "a.zip"}, "",
         "password longer than 80 characters"},
        {"descriptor not a number", "", {"--password-fd", "3x", "a.zip"}, "",
         "invalid descriptor number for --password-fd: 3x"},
        {"two sources", "", {"--password-fd", "0", "--password-file", "-", "a.zip"}, "secret\n",
         "more than one password source"},
    };
    if (!windows_programs()) {
        rows.push_back({"descriptor not open", "", {"--password-fd", "9", "a.zip"}, "",
                        "password descriptor 9: Bad file descriptor"});
    }
    for (const row& r : rows) {
        scratch_dir dir;
        raw_archive plain;
        plain.entries = {raw_stored("a.txt", "a"), raw_stored("b.txt", "b")};
        raw_write(plain, dir.file("a.zip"));
        raw_archive sealed = plain;
        sealed.entries[0].flags = sealed.entries[1].flags = 1;
        raw_write(sealed, dir.file("sealed.zip"));
        if (!r.file_text.empty()) {
            raw_write_file(dir.file("pw.txt"), r.file_text);
        }
        const std::vector<std::string> files = names_in(dir.path);
        const run_result result = seal_with(dir.path, r.args, r.input);
        EXPECT_EQ(result.status, ZE_PARMS) << r.what << ": " << describe(result);
        EXPECT_EQ(result.out, fatal("tolseal", "Invalid command arguments", r.context)) << r.what;
        EXPECT_EQ(result.err, "") << r.what;
        EXPECT_EQ(raw_read_file(dir.file("a.zip")), raw_bytes(plain)) << r.what;
        EXPECT_EQ(raw_read_file(dir.file("sealed.zip")), raw_bytes(sealed)) << r.what;
        EXPECT_EQ(names_in(dir.path), files) << r.what;
    }
}

// A decryption that decrypts nothing because the password fits no entry says so once, after
// the entry lines, and ends with 12, the archive untouched; one that decrypts some entries
// does not.
TEST(SealDecrypt, NoEntryDecryptedIsSummarised)
{
    scratch_dir dir;
    raw_write_file(dir.file("one.txt"), raw_repeated("first password\n", 50));
    raw_write_file(dir.file("two.txt"), raw_repeated("second password\n", 50));
    run_options here;
    here.directory = dir.path;
    // The first password passes two.txt's check byte in one archive of 256; such an archive
    // is made again, so that two.txt is certain to be copied.
    const std::vector<std::pair<std::string, std::string>> members = {{"one.txt", "first"}, {"two.txt", "second"}};
    for (int made = 0; made == 0 || (made < 20 && !password_refused(dir.file("a.zip"), "two.txt", "first")); ++made) {
        std::filesystem::remove(dir.file("a.zip"));
        for (const auto& [name, pw] : members) {
            const run_result added =
                run_program("7zz", {"a", "-tzip", "-mem=ZipCrypto", "-p" + pw, "a.zip", name}, here);
            ASSERT_EQ(added.status, 0) << added.out << added.err;
        }
    }
    const std::string sealed = raw_read_file(dir.file("a.zip"));
    const std::string wrong = password_refused_by_every_entry(dir.file("a.zip"));
    const std::string summary = fatal("tolseal", "Nothing to do!", "no entry could be decrypted: wrong password?");

    const run_result none = seal_with(dir.path, {"-d", "--password-file", "-", "a.zip"}, wrong + "\n");
    EXPECT_EQ(none.status, ZE_NONE) << describe(none);
    EXPECT_EQ(none.out, "decrypting: one.txt (wrong password--just copying)\n"
                        "decrypting: two.txt (wrong password--just copying)\n" + summary);
    EXPECT_EQ(none.err, "");
    EXPECT_EQ(raw_read_file(dir.file("a.zip")), sealed);

    // On a terminal the summary comes after the entry lines too.
    const seal_run typed = decrypt(dir.path, {"a.zip"}, wrong);
    EXPECT_EQ(typed.status, ZE_NONE) << typed;
    EXPECT_EQ(typed.text, "Enter password: \ndecrypting: one.txt (wrong password--just copying)\n"
                          "decrypting: two.txt (wrong password--just copying)\n" + summary);

    const run_result some = seal_with(dir.path, {"-d", "--password-file", "-", "a.zip"}, "first\n");
    EXPECT_EQ(some.status, ZE_OK) << describe(some);
    EXPECT_EQ(some.out, "decrypting: one.txt\ndecrypting: two.txt (wrong password--just copying)\n");
    EXPECT_EQ(some.err, "");
}

// ---- Where the new archive goes ---------------------------------------------------------

// Split files are read whole: the stub before the first entry comes from the first file,
// and entries whose data runs on into the next file are read across it.
TEST(SealSplit, SplitArchiveIsEncryptedIntoANewArchive)
{
    scratch_dir dir;
    raw_archive archive;
    archive.preamble = "#!stub\n";
    archive.entries = {raw_stored("one.txt", raw_repeated("first entry ", 40)),
                       raw_stored("two.txt", raw_repeated("second ", 60)), raw_stored("three.txt", "third")};
    archive.split_at = {200, 600};
    const raw_layout layout = raw_write(archive, dir.file("a.zip"));
    ASSERT_EQ(layout.files.size(), 3u);

    const run_result refused = run_in(dir.path, tolseal, {"a.zip"});
    EXPECT_EQ(refused.status, ZE_PARMS) << describe(refused);
    EXPECT_EQ(refused.out, "tolseal warning: cannot update a split archive (use --out option)\n" +
                               fatal("tolseal", "Invalid command arguments", "a.zip"));

    const seal_run run = encrypt(dir.path, {"-O", "out", "a.zip"});
    ASSERT_EQ(run.status, ZE_OK) << run;
    for (std::size_t i = 0; i < layout.files.size(); ++i) {
        EXPECT_EQ(raw_read_file(raw_split_name(dir.file("a.zip"), i, 3)), layout.files[i]);
    }
    const std::string out = raw_read_file(dir.file("out.zip"));
    EXPECT_EQ(out.substr(0, 7), "#!stub\n");
    EXPECT_EQ(zipfile_view(dir.file("out.zip"), password),
              zipfile_line("one.txt", 1, 492, 480, "b'" + raw_repeated("first entry ", 40) + "'") +
                  zipfile_line("two.txt", 1, 432, 420, "b'" + raw_repeated("second ", 60) + "'") +
                  zipfile_line("three.txt", 1, 17, 5, "b'third'"));
    expect_7zip_tests_ok(dir.file("out.zip"), password);
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"a.z01", "a.z02", "a.zip", "out.zip"}));
}

// The first split file is missing: it is asked for as the entry copy asks for a split file,
// when the first entry needs it or, with a stub before the first entry, when the stub is
// copied; with -q the error names the file.
TEST(SealSplit, MissingFirstFileIsAskedForOrNamed)
{
    for (const std::string stub : {"", "#!stub\n"}) {
        for (const bool quiet : {false, true}) {
            SCOPED_TRACE((quiet ? "-q" : "dialogue") + std::string(stub.empty() ? "" : ", stub"));
            scratch_dir dir;
            raw_archive archive;
            archive.preamble = stub;
            archive.entries = {raw_stored("one.txt", raw_repeated("first ", 50)),
                               raw_stored("two.txt", raw_repeated("second ", 40))};
            archive.split_at = {400};
            const raw_layout layout = raw_write(archive, dir.file("sp.zip"));
            ASSERT_EQ(layout.files.size(), 2u);
            std::filesystem::create_directory(dir.file("away"));
            std::filesystem::rename(dir.file("sp.z01"), dir.file("away/sp.z01"));

            std::vector<std::string> args{"-O", "out", "sp.zip"};
            if (quiet) {
                args.insert(args.begin(), "-q");
            }
            pty_session session(tolseal, args, dir.path);
            ASSERT_TRUE(session.answer("password: ", password + "\r"));
            ASSERT_TRUE(session.answer("password: ", password + "\r"));
            if (!quiet) {
                // Put back while the dialogue waits, then "try reading this split again".
                ASSERT_TRUE(session.wait_for("(try reading this split again): ")) << session.text();
                EXPECT_NE(session.text().find("Could not find:\n  sp.z01\n"), std::string::npos) << session.text();
                std::filesystem::rename(dir.file("away/sp.z01"), dir.file("sp.z01"));
                session.type("\r");
            }
            ASSERT_TRUE(session.finish()) << session.text();
            if (quiet) {
                EXPECT_EQ(session.status, ZE_OPEN) << session.text();
                EXPECT_NE(
                    session.text().find("\n" + fatal("tolseal", "File not found or no read permission", "sp.z01")),
                    std::string::npos)
                    << session.text();
                EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"away", "sp.zip"}));
                continue;
            }
            EXPECT_EQ(session.status, ZE_OK) << session.text();
            const std::string next = stub.empty() ? "two.txt" : "one.txt";
            EXPECT_NE(session.text().find("\nFound:  sp.z01\nencrypting: " + next + "\n"), std::string::npos)
                << session.text();
            EXPECT_EQ(raw_read_file(dir.file("out.zip")).substr(0, stub.size()), stub);
            EXPECT_EQ(zipfile_view(dir.file("out.zip"), password),
                      zipfile_line("one.txt", 1, 312, 300, "b'" + raw_repeated("first ", 50) + "'") +
                          zipfile_line("two.txt", 1, 292, 280, "b'" + raw_repeated("second ", 40) + "'"));
            EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"away", "out.zip", "sp.z01", "sp.zip"}));
        }
    }
}

// With -O the original stays as it was, and its permissions go to the new archive.
TEST(SealOutput, OutputFileIsWrittenAndTheOriginalIsLeftAlone)
{
    scratch_dir dir;
    raw_write(sample_archive(), dir.file("a.zip"));
    const std::string original = raw_read_file(dir.file("a.zip"));
    ASSERT_EQ(chmod(dir.file("a.zip").c_str(), 0640), 0);

    const seal_run run = encrypt(dir.path, {"-O", "new", "a.zip"});
    ASSERT_EQ(run.status, ZE_OK) << run;
    EXPECT_EQ(raw_read_file(dir.file("a.zip")), original);
    struct stat info;
    ASSERT_EQ(stat(dir.file("new.zip").c_str(), &info), 0);
    if (windows_programs()) {
        // Windows has no permission bits: only the read-only state travels, and Wine makes a
        // file read-only by taking its write bits away.
        EXPECT_NE(info.st_mode & 0200, 0u);
    } else {
        EXPECT_EQ(info.st_mode & 07777, 0640u);
    }
    ASSERT_EQ(stat(dir.file("a.zip").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    expect_7zip_tests_ok(dir.file("new.zip"), password);
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"a.zip", "new.zip"}));
}

// Long options by unique beginnings; the temporary archive goes to the -b directory.
TEST(SealOutput, LongOptionsAndTheTemporaryDirectory)
{
    scratch_dir dir;
    raw_write(sample_archive(), dir.file("a.zip"));
    const std::string original = raw_read_file(dir.file("a.zip"));
    std::filesystem::create_directory(dir.file("tmp"));

    const seal_run sealed = encrypt(dir.path, {"--output-file=new.zip", "--temp", "tmp", "a.zip"});
    ASSERT_EQ(sealed.status, ZE_OK) << sealed;
    expect_7zip_tests_ok(dir.file("new.zip"), password);
    const seal_run opened = seal_on_terminal(dir.path, {"new", "--decrypt", "--out", "plain", "-btmp/"}, {password + "\r"});
    ASSERT_EQ(opened.status, ZE_OK) << opened;
    EXPECT_EQ(raw_read_file(dir.file("plain.zip")), original);
    EXPECT_EQ(names_in(dir.file("tmp")), std::vector<std::string>{});
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"a.zip", "new.zip", "plain.zip", "tmp"}));

    // A -b directory that does not exist: the temporary archive cannot be made.
    const run_result missing = run_in(dir.path, tolseal, {"-b", "nowhere", "a.zip"});
    EXPECT_EQ(missing.status, ZE_TEMP) << describe(missing);
    EXPECT_EQ(missing.out.rfind("tolseal error: Temporary file failure (nowhere/", 0), 0u) << missing.out;
    EXPECT_EQ(missing.err, "tolseal error: No such file or directory\n");
}

// An archive the user may not write is refused before any password is asked for. Root may
// write any file, so the run is made as an unprivileged user.
TEST(SealRefusal, ReadOnlyArchiveIsRefusedBeforeThePrompt)
{
    scratch_dir dir;
    const std::string path = dir.file("a.zip");
    raw_archive archive;
    archive.entries = {raw_stored("a.txt", "a")};
    raw_write(archive, path);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    run_options options;
    options.directory = dir.path;
    run_result result;
    if (geteuid() != 0) {
        result = run_program(tolseal, {"a.zip"}, options);
    } else if (windows_programs()) {
        // Wine run by root writes a file whose read-only attribute is set, and it needs a
        // prefix of the user's own; an immutable file is read-only for root as well.
        if (run_program("chattr", {"+i", path}).status != 0) {
            GTEST_SKIP() << "chattr +i is not available to make an archive read-only for root";
        }
        result = run_program(tolseal, {"a.zip"}, options);
        run_program("chattr", {"-i", path});
    } else {
        ASSERT_EQ(chown(dir.path.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        result = run_program("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", tolseal, "a.zip"},
                             options);
        if (!result.started || result.status == 126 || result.status == 127) {
            GTEST_SKIP() << "an unprivileged user cannot run the program here: " << describe(result);
        }
    }
    EXPECT_EQ(result.status, ZE_CREAT) << describe(result);
    EXPECT_EQ(result.out, fatal("tolseal", "Could not create output file", "a.zip"));
    EXPECT_EQ(result.err, "tolseal error: Permission denied\n") << "no prompt comes first";
    EXPECT_EQ(raw_read_file(path), raw_bytes(archive));
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"a.zip"});
}

// A damaged entry ends the run with the reader's status; the archive stays as it was and
// the temporary archive is removed. Data that would run past the directory are refused
// before the password is asked for.
TEST(SealRefusal, DamagedEntriesEndTheRunAndLeaveTheArchive)
{
    struct row {
        const char* what;
        bool decrypt;
        std::string bytes;
        status_code status;
        std::string text;
        bool asks_password = true;
    };
    raw_archive past_end;
    past_end.entries = {raw_stored("a.txt", "a"), raw_stored("b.txt", "b")};
    std::string past_end_bytes = raw_bytes(past_end);
    const raw_layout layout = raw_build(past_end);
    past_end_bytes[layout.central_offsets[1] + 22] = 0x10;  // compressed size 0x100001
    raw_archive short_entry;
    short_entry.entries = {raw_stored("short.txt", "only 11 b.")};
    short_entry.entries[0].flags = 1;
    // An encrypted Zip64 entry whose compressed size has all bits set: never "the rest of
    // the file", and never 12 bytes less than that.
    raw_archive all_ones;
    all_ones.entries = {raw_stored("c.txt", "encrypted data")};
    all_ones.entries[0].flags = 1;
    all_ones.entries[0].zip64 = true;
    std::string all_ones_bytes = raw_bytes(all_ones);
    const std::size_t size_at = raw_build(all_ones).central_offsets[0] + 46 + 5 + 4 + 8;
    all_ones_bytes.replace(size_at, 8, std::string(8, '\xFF'));
    const std::string past = "tolseal warning: entry's record does not end before the central directory: ";
    const row rows[] = {
        {"data past the end", false, past_end_bytes, ZE_FORM,
         past + "b.txt\n" + fatal("tolseal", "Zip file structure invalid", "a.zip"), false},
        {"compressed size with all bits set", true, all_ones_bytes, ZE_FORM,
         past + "c.txt\n" + fatal("tolseal", "Zip file structure invalid", "a.zip"), false},
        {"encrypted entry without room for its header", true, raw_bytes(short_entry), ZE_FORM,
         "decrypting: short.txttolseal warning: encrypted entry too short for its encryption header: short.txt\n" +
             fatal("tolseal", "Zip file structure invalid", "was decrypting an entry")},
    };
    for (const row& r : rows) {
        scratch_dir dir;
        raw_write_file(dir.file("a.zip"), r.bytes);
        const std::vector<std::string> args = r.decrypt ? std::vector<std::string>{"-d", "a.zip"}
                                                        : std::vector<std::string>{"a.zip"};
        const seal_run run = !r.asks_password ? seal_on_terminal(dir.path, args, {})
                             : r.decrypt      ? decrypt(dir.path, {"a.zip"})
                                              : encrypt(dir.path, {"a.zip"});
        EXPECT_EQ(run.status, r.status) << r.what << ": " << run;
        const std::string prompts = !r.asks_password ? "" : r.decrypt ? "Enter password: \n" : both_prompts;
        EXPECT_EQ(run.text, prompts + r.text) << r.what;
        EXPECT_EQ(raw_read_file(dir.file("a.zip")), r.bytes) << r.what;
        EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"a.zip"}) << r.what;
    }
}

// ---- The command line, without a terminal ------------------------------------------------

struct command_case {
    std::string name;
    std::vector<std::string> args;
    status_code status;
    std::string out;  // the start of standard output
};

std::ostream& operator<<(std::ostream& stream, const command_case& c)
{
    return stream << c.name;
}

const std::string help_start = "\nTolSeal 3.0 (July 5th 2008)\nUsage:  tolseal [-dq] [-e cipher] [-b path] [-O newfile] zipfile\n";

std::vector<command_case> command_cases()
{
    const std::string parms = "Invalid command arguments";
    return {
        {"no_arguments_print_help", {}, ZE_OK, help_start},
        {"h_prints_help", {"-h"}, ZE_OK, help_start},
        {"help_prints_help", {"--help"}, ZE_OK, help_start},
        {"version", {"--vers"}, ZE_OK, "Copyright"},
        {"licence", {"-l"}, ZE_OK, "TolUtils licence\n"},
        {"stdin_is_refused", {"-"}, ZE_PARMS, fatal("tolseal", parms, "zip file cannot be stdin")},
        {"two_archives", {"a.zip", "b.zip"}, ZE_PARMS, fatal("tolseal", parms, "can only specify one zip file")},
        {"no_archive", {"-q", "-d"}, ZE_PARMS, fatal("tolseal", parms, "need to specify zip file")},
        {"two_temp_paths", {"-b", "x", "a.zip", "-by"}, ZE_PARMS, fatal("tolseal", parms, "more than one temp_path")},
        {"unknown_short_option", {"-dx", "a.zip"}, ZE_PARMS, fatal("tolseal", parms, "short option 'x' not supported")},
        {"unknown_long_option", {"--scramble", "a.zip"}, ZE_PARMS,
         fatal("tolseal", parms, "long option 'scramble' not supported")},
        {"value_for_a_flag", {"--help=me"}, ZE_PARMS,
         fatal("tolseal", parms, "option 'help' (help) does not allow a value")},
        {"negated_option", {"--quiet-", "a.zip"}, ZE_PARMS, fatal("tolseal", parms, "option 'quiet' not negatable")},
        {"missing_value", {"a.zip", "-O"}, ZE_PARMS,
         fatal("tolseal", parms, "option 'O' (output to new archive) requires a value")},
        {"missing_archive", {"none.zip"}, ZE_NAME, fatal("tolseal", "Missing or empty zip file", "none.zip")},
        {"archive_without_entries", {"-d", "empty"}, ZE_NAME,
         fatal("tolseal", "Missing or empty zip file", "empty.zip")},
        {"nothing_to_decrypt_and_zip_is_appended", {"-d", "a"}, ZE_NONE,
         fatal("tolseal", "Nothing to do!", "no encrypted files")},
        {"nothing_to_encrypt", {"sealed.zip"}, ZE_NONE,
         fatal("tolseal", "Nothing to do!", "all files encrypted already")},
    };
}

class SealCommandLine : public testing::TestWithParam<command_case> {};

TEST_P(SealCommandLine, StatusAndOutput)
{
    const command_case& c = GetParam();
    scratch_dir dir;
    raw_archive plain;
    plain.entries = {raw_stored("a.txt", "a")};
    raw_write(plain, dir.file("a.zip"));
    raw_write(raw_archive{}, dir.file("empty.zip"));
    raw_archive sealed;
    sealed.entries = {raw_stored("s.txt", "encrypted already"), raw_stored("t.txt", "so is this")};
    sealed.entries[0].flags = sealed.entries[1].flags = 1;
    raw_write(sealed, dir.file("sealed.zip"));
    const std::vector<std::string> files = names_in(dir.path);

    const run_result result = run_in(dir.path, tolseal, c.args);
    EXPECT_EQ(result.status, c.status) << describe(result);
    EXPECT_EQ(result.out.substr(0, c.out.size()), c.out) << result.out;
    EXPECT_EQ(raw_read_file(dir.file("a.zip")), raw_bytes(plain));
    EXPECT_EQ(raw_read_file(dir.file("sealed.zip")), raw_bytes(sealed));
    EXPECT_EQ(names_in(dir.path), files);
}

INSTANTIATE_TEST_SUITE_P(Cases, SealCommandLine, testing::ValuesIn(command_cases()),
                         [](const testing::TestParamInfo<command_case>& info) { return info.param.name; });

TEST(SealTexts, HelpVersionAndLicence)
{
    const run_result help = run_program(tolseal, {});
    EXPECT_EQ(help.out, help_start +
                            "  the default action is to encrypt all unencrypted entries in the zip file\n\n"
                            "  -e  --encryption   the cipher: zipcrypto (the default), aes128, aes192 or\n"
                            "                     aes256; -e aes256 is recommended (see below)\n"
                            "  -d  --decrypt      decrypt encrypted entries (copy if given wrong password)\n"
                            "  -b  --temp-path    use \"path\" for the temporary zip file\n"
                            "  -O  --output-file  write output to new zip file\n"
                            "  -q  --quiet        quiet operation, suppress some informational messages\n"
                            "  -h  --help         show this help\n"
                            "  -v  --version      show version info\n"
                            "  -L  --license      show software license (also -l)\n"
                            "      --password-file file  read the password from the first line of \"file\"\n"
                            "                            (- for standard input), with no verify prompt\n"
                            "      --password-fd n       the same from the open file descriptor \"n\"\n"
                            "      --change              give the encrypted entries a new password, in one\n"
                            "                            pass (with -e a new cipher too; without it each\n"
                            "                            entry keeps its own); asks for the new one after\n"
                            "                            the current one\n"
                            "      --new-password-file file, --new-password-fd n\n"
                            "                            the new password, read as --password-file and\n"
                            "                            --password-fd read the current one\n"
                            "  --  ends the options, so that zipfile may begin with \"-\"\n"
                            "\n"
                            "  A password is never taken from the command line or the environment, which\n"
                            "  other users of the system can read; give it at the terminal, or in a file\n"
                            "  or descriptor that only you can read.\n"
                            "\n"
                            "  The traditional cipher (zipcrypto) is weak: a public known-plaintext attack\n"
                            "  opened an archive of 50 files sealed with a random 30-character password in\n"
                            "  11 minutes, given 16 known bytes of one file, and in 1.2 seconds when the\n"
                            "  archive held a file the attacker also had. Use -e aes256 for secrets.\n");
    const run_result version = run_program(tolseal, {"-v"});
    EXPECT_EQ(version.status, ZE_OK);
    EXPECT_NE(version.out.find("'tolseal -L'"), std::string::npos) << version.out;
    EXPECT_NE(version.out.find("\n\nThis is TolSeal 3.0 (July 5th 2008), by Brantle.\n"), std::string::npos);
    const std::string options_tail = "TolSeal special compilation options:\n\t[encryption, version 2.91 of 05 Jan 2007]\n";
    ASSERT_GE(version.out.size(), options_tail.size());
    EXPECT_EQ(version.out.substr(version.out.size() - options_tail.size()), options_tail);
    const run_result licence = run_program(tolseal, {"--license"});
    EXPECT_EQ(licence.status, ZE_OK);
    // The licence, the libraries' licence with what their static link asks, the notice.
    const auto libraries = licence.out.find("\n\nLibraries:\n");
    const auto notice = licence.out.find("\n\nExport notice:\n");
    ASSERT_NE(libraries, std::string::npos) << licence.out;
    ASSERT_NE(notice, std::string::npos) << licence.out;
    EXPECT_EQ(std::count(licence.out.begin(), licence.out.begin() + static_cast<long>(libraries), '\n'), 53);
    EXPECT_NE(licence.out.find("libgcrypt", libraries), std::string::npos);
    EXPECT_NE(licence.out.find("Lesser General Public License, version 2.1", libraries), std::string::npos);
    EXPECT_EQ(std::count(licence.out.begin() + static_cast<long>(notice), licence.out.end(), '\n'), 11);
}

// --change at the terminal: the current password once, then the new one twice; the archive
// then opens with the new password only. A new password whose verification differs ends
// the run (status 16) before anything changes.
TEST(SealChange, AsksForTheNewPasswordAfterTheCurrentOne)
{
    scratch_dir dir;
    raw_archive archive;
    archive.entries = {raw_stored("a.txt", raw_repeated("alpha\n", 50))};
    raw_write(archive, dir.file("a.zip"));
    ASSERT_EQ(encrypt(dir.path, {"a.zip"}).status, ZE_OK);
    const std::string sealed = raw_read_file(dir.file("a.zip"));

    const std::string fresh = "fresh words 7";
    const seal_run mismatch =
        seal_on_terminal(dir.path, {"--change", "a.zip"}, {password + "\r", fresh + "\r", "other\r"});
    EXPECT_EQ(mismatch.status, ZE_PARMS) << mismatch;
    EXPECT_EQ(raw_read_file(dir.file("a.zip")), sealed);

    const seal_run changed = seal_on_terminal(dir.path, {"--change", "-e", "aes256", "a.zip"},
                                              {password + "\r", fresh + "\r", fresh + "\r"});
    ASSERT_EQ(changed.status, ZE_OK) << changed;
    EXPECT_EQ(changed.text, "Enter password: \nEnter new password: \nVerify new password: \ndecrypting: a.txt\n");
    expect_7zip_tests_ok(dir.file("a.zip"), fresh);
    EXPECT_NE(run_program("7zz", {"t", "-p" + password, dir.file("a.zip")}).status, 0);
}

}  // namespace
