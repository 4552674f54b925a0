// AES entries: keys against Python's PBKDF2, the stream in pieces, both ways against other readers.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/zip_builder.h"
#include "tools/seal/cipher/aes_entry.h"

namespace {

// Not ASCII: the password of AES entries is its UTF-8 bytes, for every reader.
const std::string password = "Tol seal: AES \xC3\xA4\xE2\x82\xAC!";
// 7-Zip writes ZIP archives only with an ASCII password (any other is an invalid argument),
// though it reads entries encrypted with UTF-8 ones.
const std::string ascii_password = "Tol seal: AES!";

// The view points into `text` and copies nothing. A temporary may be passed within one call, as in
// `bytes_of(salt_for(...))`, but a span kept from one would dangle once the statement ends.
std::span<const unsigned char> bytes_of(const std::string& text)
{
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// Copies by length, so zero bytes inside ciphertext, salts and codes are kept.
std::string text_of(std::span<const unsigned char> bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Two lowercase digits a byte, high half first, so 0xC3 gives "c3". This must stay the form of
// Python's `bytes.hex()`, since the key test compares the two as text.
std::string hex(std::span<const unsigned char> bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// A repeatable salt of the size the strength asks for: 'a' gives "adg..." and so on. Another
// `fill` gives another salt, and so other keys for the same password.
std::string salt_for(aes_strength strength, char fill)
{
    std::string salt;
    for (std::size_t i = 0; i < aes_salt_size(strength); ++i) {
        // The sum may pass 127, as 'z' (122) does at the third byte with 128; the cast keeps its
        // low eight bits, which is all a salt byte needs.
        salt += static_cast<char>(fill + 3 * i);
    }
    return salt;
}

// Turns a null result into an exception, so callers can dereference what they get. An ASSERT
// cannot stand here because the function returns a value; a throw fails the running test instead.
aes_keys keys_for(const std::string& pass, const std::string& salt, aes_strength strength)
{
    aes_keys keys = aes_derive_keys(bytes_of(pass), bytes_of(salt), strength);
    if (!keys) {
        throw std::runtime_error("no keys derived");
    }
    return keys;
}

// What the cipher made of the bytes, and the code over the ciphertext.
struct cipher_output {
    // As long as the input, since the cipher works in place and adds no padding.
    std::string bytes;
    std::string code;
};

// Runs `input` through one entry's cipher in pieces of `piece` bytes, as a worker fed blocks
// would: `step` is aes_entry_encrypt or aes_entry_decrypt.
cipher_output through_cipher(const aes_entry_keys& keys, const std::string& input, std::size_t piece,
                             void (*step)(aes_entry_cipher&, unsigned char*, std::size_t))
{
    // Start, steps, finish is the order for one entry, and a fresh cipher is made for each call,
    // so no counter or code state passes from one run to the next.
    aes_entry_cipher cipher;
    if (!aes_entry_start(cipher, keys)) {
        throw std::runtime_error("the cipher does not start");
    }
    // The steps overwrite their buffer. Working on a copy leaves `input` as it was, so a caller
    // can run the same text again with another piece size.
    std::string bytes = input;
    auto* data = reinterpret_cast<unsigned char*>(bytes.data());
    // The last piece is whatever is left: 33 bytes in pieces of 16 go as 16, 16 and 1. Empty input
    // takes no step and still gets a code from the finish. `piece` must not be 0, or `at` would
    // never move.
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        step(cipher, data + at, std::min(piece, bytes.size() - at));
    }
    std::array<unsigned char, aes_auth_code_size> code{};
    // The steps return nothing, so this is where a failure during them comes to light.
    if (!aes_entry_finish(cipher, code)) {
        throw std::runtime_error("the cipher failed");
    }
    return {bytes, text_of(code)};
}

// Gives `aes_entry_authenticate` the signature `through_cipher` takes as a step. The stream test
// expects the bytes back unchanged, with the code that encryption gave.
void authenticate_only(aes_entry_cipher& cipher, unsigned char* data, std::size_t count)
{
    aes_entry_authenticate(cipher, data, count);
}

cipher_output encrypt(const aes_entry_keys& keys, const std::string& plain, std::size_t piece)
{
    return through_cipher(keys, plain, piece, aes_entry_encrypt);
}

// Does not judge the code: it returns the one computed over `ciphertext`, and the caller compares
// it with the stored one. Changed ciphertext therefore comes back as wrong bytes and another code,
// not as an exception.
cipher_output decrypt(const aes_entry_keys& keys, const std::string& ciphertext, std::size_t piece)
{
    return through_cipher(keys, ciphertext, piece, aes_entry_decrypt);
}

const aes_strength all_strengths[] = {aes_strength::aes128, aes_strength::aes192, aes_strength::aes256};

// ---- A small reader of the archives 7-Zip writes -------------------------------------

std::uint32_t field(const std::string& bytes, std::size_t at, int size)
{
    // `size` is 1 to 4, as the result has 32 bits.
    if (at + size > bytes.size()) {
        throw std::runtime_error("a field past the end of the archive");
    }
    std::uint32_t value = 0;
    // Little-endian, so the last byte is taken first and shifted up: the bytes 01 99 give 0x99,
    // then 0x9901. Without the cast to unsigned char, a byte such as 0x99 could be sign-extended
    // and fill the upper bits with ones.
    for (int i = size - 1; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

std::string slice(const std::string& bytes, std::size_t at, std::size_t count)
{
    // The first test keeps `bytes.size() - at` from wrapping below zero. The second is needed
    // because `substr` shortens a count that is too long without a word, which would hide a
    // cut-off record.
    if (at > bytes.size() || count > bytes.size() - at) {
        throw std::runtime_error("a record past the end of the archive");
    }
    return bytes.substr(at, count);
}

// The local AES block and the data are found through the local header; the other fields come from
// the central one. The compressed size is not kept, as it is the length of `data`.
struct stored_entry {
    std::string name;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint32_t uncompressed_size = 0;
    std::string central_aes_block;  // the data of the 0x9901 block, if any
    std::string local_aes_block;
    std::string data;               // the entry's data as stored
};

// Walks the blocks of an extra field, each a 2-byte ID, a 2-byte size and that many bytes, and
// returns the data of the first AES block. An AES block with 7 bytes of data takes up 11 in all.
// Without one the result is empty, and fewer than four bytes left at the end are ignored.
std::string aes_block_of(const std::string& extra)
{
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        const std::uint32_t id = field(extra, at, 2);
        const std::uint32_t size = field(extra, at + 2, 2);
        if (id == 0x9901) {
            return slice(extra, at + 4, size);
        }
        at += 4 + size;
    }
    return {};
}

// The entries of an archive without a comment, Zip64 or split files.
std::vector<stored_entry> read_entries(const std::string& archive)
{
    // Without a comment the end record is exactly 22 bytes, so its signature must stand 22 bytes
    // before the end. The size is tested first because the subtraction would wrap on a shorter
    // archive.
    if (archive.size() < 22 || field(archive, archive.size() - 22, 4) != 0x06054b50) {
        throw std::runtime_error("no end record where it is expected");
    }
    const std::size_t end = archive.size() - 22;
    // The total number of entries is at offset 10 of the end record, the offset of the first
    // central header at 16.
    const std::uint32_t count = field(archive, end + 10, 2);
    std::size_t at = field(archive, end + 16, 4);
    std::vector<stored_entry> entries;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (field(archive, at, 4) != 0x02014b50) {
            throw std::runtime_error("no central header where it is expected");
        }
        stored_entry entry;
        entry.flags = static_cast<std::uint16_t>(field(archive, at + 8, 2));
        entry.method = static_cast<std::uint16_t>(field(archive, at + 10, 2));
        entry.crc = field(archive, at + 16, 4);
        const std::uint32_t compressed_size = field(archive, at + 20, 4);
        entry.uncompressed_size = field(archive, at + 24, 4);
        const std::uint32_t name_size = field(archive, at + 28, 2);
        const std::uint32_t extra_size = field(archive, at + 30, 2);
        const std::uint32_t comment_size = field(archive, at + 32, 2);
        const std::uint32_t local = field(archive, at + 42, 4);
        entry.name = slice(archive, at + 46, name_size);
        entry.central_aes_block = aes_block_of(slice(archive, at + 46 + name_size, extra_size));
        // A central header has 46 fixed bytes and then name, extra field and comment. With a
        // 2-byte name, an 11-byte extra field and no comment the next one starts 59 bytes on. The
        // fields above are read relative to `at`, so it may move only after them.
        at += 46 + name_size + extra_size + comment_size;

        if (field(archive, local, 4) != 0x04034b50) {
            throw std::runtime_error("no local header where it is expected");
        }
        // The local header has its own lengths, and its extra field may differ in size from the
        // central one. Using the central lengths here could put the start of the data in the wrong
        // place.
        const std::uint32_t local_name_size = field(archive, local + 26, 2);
        const std::uint32_t local_extra_size = field(archive, local + 28, 2);
        entry.local_aes_block = aes_block_of(slice(archive, local + 30 + local_name_size, local_extra_size));
        // The compressed size counts the salt, verifier and code along with the ciphertext, so the
        // slice holds all four.
        entry.data = slice(archive, local + 30 + local_name_size + local_extra_size, compressed_size);
        entries.push_back(entry);
    }
    return entries;
}

// ---- Keys and stream -----------------------------------------------------------------

TEST(AesKeys, MatchPythonsPbkdf2)
{
    struct row {
        std::string password;
        aes_strength strength;
    };
    // The 80-byte password is longer than SHA-1's 64-byte block, so HMAC has to hash it down
    // before use; the others fit in a block.
    const std::vector<row> rows = {
        {password, aes_strength::aes128},
        {password, aes_strength::aes192},
        {password, aes_strength::aes256},
        {"p\xC3\xA4sswort \xE2\x82\xAC", aes_strength::aes256},  // UTF-8 bytes, taken as they are
        {"", aes_strength::aes128},
        {std::string(80, 'x'), aes_strength::aes256},
    };
    // Takes arguments in threes (password, salt, output length) and prints one line for each, in
    // the order `ours` is filled.
    const std::string script = "import hashlib, sys\n"
                               "args = sys.argv[1:]\n"
                               "for i in range(0, len(args), 3):\n"
                               "    p, s, n = bytes.fromhex(args[i]), bytes.fromhex(args[i + 1]), int(args[i + 2])\n"
                               "    print(hashlib.pbkdf2_hmac('sha1', p, s, 1000, n).hex())\n";
    std::vector<std::string> args;
    std::vector<std::string> ours;
    for (const row& r : rows) {
        const std::string salt = salt_for(r.strength, 'a');
        const aes_keys keys = keys_for(r.password, salt, r.strength);
        const std::size_t size = aes_key_size(r.strength);
        // PBKDF2 gives one run of bytes that is cut into cipher key, HMAC key and a 2-byte
        // verifier, so joining them in that order must give Python's output. For AES-256 that is
        // 32 + 32 + 2 = 66 bytes, the `2 * size + 2` asked for below.
        ours.push_back(hex(aes_cipher_key(*keys)) + hex(aes_hmac_key(*keys)) + hex(aes_verifier(*keys)));
        // The joined text would still match if the cut between the two keys were in the wrong
        // place; this pins it.
        EXPECT_EQ(aes_cipher_key(*keys).size(), size);
        // Hex keeps the arguments ASCII, so no locale can change the password bytes on their way
        // to Python.
        args.insert(args.end(), {hex(bytes_of(r.password)), hex(bytes_of(salt)), std::to_string(2 * size + 2)});
    }
    const run_result python = run_python(script, args);
    ASSERT_EQ(python.status, 0) << describe(python);
    EXPECT_EQ(lines_of(python.out), ours);

    // Calls the derivation directly, since `keys_for` would throw on the null expected here.
    EXPECT_EQ(aes_derive_keys(bytes_of(password), bytes_of(salt_for(aes_strength::aes128, 'a')), aes_strength::aes256),
              nullptr)
        << "a salt of another strength's size";
}

TEST(AesStream, PiecesOfAnySizeGiveTheBytesOfOneCall)
{
    // Long enough to pass three batch ends, with 77 bytes over: four AES blocks of 16 and 13 bytes
    // of a fifth, so the stream also ends inside a block.
    const std::string plain = raw_noise(3 * aes_keystream_batch + 77, 5);
    const aes_keys keys = keys_for(password, salt_for(aes_strength::aes256, 'q'), aes_strength::aes256);
    const cipher_output whole = encrypt(*keys, plain, plain.size());
    // A cipher that changed nothing would pass the comparisons of bytes below.
    EXPECT_NE(whole.bytes, plain);
    // One below, at and one above the AES block of 16 bytes and 4096. With 17 each piece starts
    // one byte deeper in a block than the last, so the unused keystream has to carry over between
    // calls.
    for (const std::size_t piece : {1, 7, 15, 16, 17, 4095, 4096, 4097}) {
        const cipher_output pieces = encrypt(*keys, plain, piece);
        EXPECT_EQ(pieces.bytes, whole.bytes) << "pieces of " << piece;
        EXPECT_EQ(pieces.code, whole.code) << "pieces of " << piece;
        const cipher_output opened = decrypt(*keys, whole.bytes, piece);
        EXPECT_EQ(opened.bytes, plain) << "pieces of " << piece;
        // The code covers the ciphertext in both directions, so decryption in place must take each
        // byte into the code before overwriting it.
        EXPECT_EQ(opened.code, whole.code) << "pieces of " << piece;
        const cipher_output checked = through_cipher(*keys, whole.bytes, piece, authenticate_only);
        EXPECT_EQ(checked.bytes, whole.bytes) << "authenticated alone, in pieces of " << piece;
        EXPECT_EQ(checked.code, whole.code) << "authenticated alone, in pieces of " << piece;
    }
    // A stream started again begins at counter 1 again.
    aes_ctr_stream stream;
    ASSERT_TRUE(aes_ctr_start(stream, aes_cipher_key(*keys)));
    std::string first = plain.substr(0, 40);
    aes_ctr_apply(stream, reinterpret_cast<unsigned char*>(first.data()), first.size());
    // The first 40 bytes end 8 bytes into the third block. The restart must drop the rest of that
    // block's keystream as well as reset the counter, or `again` would differ from `first`.
    ASSERT_TRUE(aes_ctr_start(stream, aes_cipher_key(*keys)));
    std::string again = plain.substr(0, 40);
    aes_ctr_apply(stream, reinterpret_cast<unsigned char*>(again.data()), again.size());
    EXPECT_EQ(again, first);
    // Ties the bare stream to the entry cipher: both start from the same key and counter.
    EXPECT_EQ(first, whole.bytes.substr(0, 40));
}

// A stream that did not start changes no byte, and the entry's end reports it.
TEST(AesStream, OneThatDidNotStartIsReportedAtTheEnd)
{
    // `aes_entry_start` is left out and the inner stream started by hand, so that a key AES does
    // not know (it takes 16, 24 or 32 bytes) reaches it.
    aes_entry_cipher cipher;
    ASSERT_FALSE(aes_ctr_start(cipher.stream, bytes_of(std::string(20, 'k')))) << "a key of 20 bytes";
    std::string data = "plain bytes";
    aes_ctr_apply(cipher.stream, reinterpret_cast<unsigned char*>(data.data()), data.size());
    EXPECT_EQ(data, "plain bytes");
    std::array<unsigned char, aes_auth_code_size> code{};
    EXPECT_FALSE(aes_entry_finish(cipher, code));
}

// Entry workers derive keys side by side, each with its cipher open, more than the first
// secure pool holds.
TEST(AesStream, ManyAtOnceAndFromManyThreads)
{
    const std::string plain = raw_noise(5000, 3);
    const std::string salt = salt_for(aes_strength::aes192, 's');
    // The temporary keys live until the end of this statement, long enough for `encrypt`. The
    // result is complete before any thread starts, and the threads only read it.
    const cipher_output expected = encrypt(*keys_for(password, salt, aes_strength::aes192), plain, 5000);
    // One slot for each thread. The vector is not resized while they run, so each can write its
    // own string without a lock.
    std::vector<std::string> codes(8);
    std::vector<std::thread> threads;
    for (std::string& code : codes) {
        // `code` is a reference to a vector element, so the capture stays good after the loop has
        // moved on.
        threads.emplace_back([&] {
            // Keeps every cipher of the thread open until it ends: up to 8 × 40 = 320 at once.
            std::vector<std::unique_ptr<aes_entry_cipher>> open;
            for (int i = 0; i < 40; ++i) {
                const aes_keys keys = aes_derive_keys(bytes_of(password), bytes_of(salt), aes_strength::aes192);
                open.push_back(std::make_unique<aes_entry_cipher>());
                // A failure goes into `code` as text and shows up in the comparison after the
                // joins. `keys_for` would not do here, as an exception leaving a thread ends the
                // whole program.
                if (!keys || !aes_entry_start(*open.back(), *keys)) {
                    code = "cipher " + std::to_string(i) + " did not start";
                    return;
                }
            }
            std::string bytes = plain;
            // The keys this cipher was started with went out of scope with the loop, so it has to
            // work without them.
            aes_entry_encrypt(*open.back(), reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
            std::array<unsigned char, aes_auth_code_size> sum{};
            // `aes_entry_finish` is evaluated first and fills `sum` before `text_of` reads it.
            code = aes_entry_finish(*open.back(), sum) && bytes == expected.bytes ? text_of(sum) : "failed";
        });
    }
    for (std::thread& thread : threads) {
        // Only after the joins may the codes be read.
        thread.join();
    }
    for (const std::string& code : codes) {
        EXPECT_EQ(hex(bytes_of(code)), hex(bytes_of(expected.code)));
    }
}

TEST(AesBlock, ReadAndWrittenAsLaidOut)
{
    // The length is given because the text holds zero bytes. The literal is split before "AE"
    // because A and E are hex digits and would be taken into the \x00 escape. Laid out: version 1,
    // vendor "AE", strength 3, method 8, the numbers of two bytes little-endian.
    const std::string ae1_aes256_deflated("\x01\x00" "AE" "\x03\x08\x00", 7);
    const aes_block block{1, aes_strength::aes256, 8};
    EXPECT_EQ(text_of(aes_block_data(block)), ae1_aes256_deflated);
    const std::optional<aes_block> read = aes_block_read(bytes_of(ae1_aes256_deflated + "more"));
    ASSERT_TRUE(read) << "a longer block is read too";
    EXPECT_EQ(read->vendor_version, 1);
    EXPECT_EQ(read->strength, aes_strength::aes256);
    EXPECT_EQ(read->method, 8);
    // In turn: one byte short, vendor version 3, another vendor ID, and strengths just above and
    // just below the range 1 to 3.
    const std::string refused[] = {
        ae1_aes256_deflated.substr(0, 6),
        std::string("\x03\x00" "AE" "\x03\x08\x00", 7),
        std::string("\x02\x00" "AX" "\x03\x08\x00", 7),
        std::string("\x02\x00" "AE" "\x04\x08\x00", 7),
        std::string("\x02\x00" "AE" "\x00\x08\x00", 7),
    };
    for (const std::string& data : refused) {
        EXPECT_FALSE(aes_block_read(bytes_of(data))) << hex(bytes_of(data));
    }
    // The two sides of the limit: 19 bytes get AE-2, which leaves the CRC out, and 20 get AE-1,
    // which keeps it.
    EXPECT_EQ(aes_vendor_version_for(19), 2);
    EXPECT_EQ(aes_vendor_version_for(20), 1);
}

// ---- 7-Zip's archives decrypted ------------------------------------------------------

TEST(AesSevenZip, ItsArchivesDecryptToTheOriginalBytes)
{
    // Empty, shorter than a block, one block and a bit, across a keystream batch, and past
    // counter 65,536, where the counter's third byte first counts.
    const std::size_t sizes[] = {0, 1, 19, 20, 33, aes_keystream_batch + 5, (std::size_t{1} << 20) + 33};
    const struct {
        const char* option;
        aes_strength strength;
    } runs[] = {{"-mem=AES128", aes_strength::aes128},
                {"-mem=AES192", aes_strength::aes192},
                {"-mem=AES256", aes_strength::aes256}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.option);
        scratch_dir dir;
        // `-mx0` stores without compressing, so decryption alone must give back the file's bytes.
        std::vector<std::string> args = {"a", "-tzip", run.option, "-mx0", "-p" + ascii_password, "a.zip"};
        for (const std::size_t size : sizes) {
            const std::string name = "f" + std::to_string(size);
            raw_write_file(dir.file(name), raw_noise(size, static_cast<std::uint32_t>(size)));
            args.push_back(name);
        }
        // Run inside the directory, so the names in the archive are the bare file names used below
        // to find each original.
        const run_result made = run_in(dir.path, "7zz", args);
        ASSERT_EQ(made.status, 0) << describe(made);

        const std::vector<stored_entry> entries = read_entries(raw_read_file(dir.file("a.zip")));
        ASSERT_EQ(entries.size(), std::size(sizes));
        for (const stored_entry& entry : entries) {
            SCOPED_TRACE(entry.name);
            // 7-Zip writes its entries in the order of their names.
            const std::string original = raw_read_file(dir.file(entry.name));
            // Method 99 only marks the entry as AES; the method under the encryption is in the
            // block, 0 for stored. Flag bit 0 means encrypted.
            EXPECT_EQ(entry.method, 99);
            EXPECT_EQ(entry.flags & 1, 1);
            const std::optional<aes_block> block = aes_block_read(bytes_of(entry.central_aes_block));
            ASSERT_TRUE(block);
            EXPECT_EQ(entry.local_aes_block, entry.central_aes_block);
            EXPECT_EQ(block->strength, run.strength);
            EXPECT_EQ(block->method, 0);
            EXPECT_EQ(entry.uncompressed_size, original.size());
            const std::size_t salt_size = aes_salt_size(run.strength);
            // The cuts below rely on this length, so the test stops if it is wrong. For 33 bytes
            // under AES-256 it is 16 of salt, 2 of verifier, 33 of ciphertext and 10 of code, 61
            // in all.
            ASSERT_EQ(entry.data.size(), original.size() + aes_added_size(run.strength));

            const std::string salt = entry.data.substr(0, salt_size);
            const std::string verifier = entry.data.substr(salt_size, aes_verifier_size);
            const std::string ciphertext = entry.data.substr(salt_size + aes_verifier_size, original.size());
            const std::string code = entry.data.substr(entry.data.size() - aes_auth_code_size);
            const aes_keys keys = keys_for(ascii_password, salt, run.strength);
            EXPECT_TRUE(aes_verifier_matches(*keys, bytes_of(verifier).first<aes_verifier_size>()));
            // 1000 is not a multiple of 16, so longer entries are also decrypted across pieces
            // that end inside a block.
            const cipher_output opened = decrypt(*keys, ciphertext, 1000);
            EXPECT_EQ(opened.code, code);
            // Compared inside EXPECT_TRUE so that a failure does not print a megabyte of binary
            // data.
            EXPECT_TRUE(opened.bytes == original) << "the decrypted bytes differ";
            if (block->vendor_version == 1) {
                EXPECT_EQ(entry.crc, raw_crc32(original));
            }

            // A wrong password fails the verifier or, in one case of 65,536, the code.
            const aes_keys wrong = keys_for(ascii_password + "x", salt, run.strength);
            EXPECT_FALSE(aes_verifier_matches(*wrong, bytes_of(verifier).first<aes_verifier_size>()) &&
                         decrypt(*wrong, ciphertext, 1000).code == code);
            // An empty entry has no ciphertext byte to change. In the others one flipped bit would
            // flip just the same bit of the plaintext, which the cipher itself cannot notice; the
            // code has to.
            if (!ciphertext.empty()) {
                std::string tampered = ciphertext;
                tampered.back() ^= 0x01;
                EXPECT_NE(decrypt(*keys, tampered, 1000).code, code) << "a changed ciphertext byte";
            }
        }
    }
}

// ---- Our archives opened by 7-Zip ----------------------------------------------------

// An entry encrypted by the code under test, with hand-laid AES blocks: stored data under
// the cipher, AE-1 with the real CRC or AE-2 with CRC 0.
raw_entry sealed_entry(const std::string& name, const std::string& plain, aes_strength strength, int vendor_version,
                       char salt_fill)
{
    const std::string salt = salt_for(strength, salt_fill);
    const aes_keys keys = keys_for(password, salt, strength);
    const cipher_output sealed = encrypt(*keys, plain, 4097);
    // The order a reader expects: salt, verifier, ciphertext, code. The builder takes the
    // compressed size from this whole string.
    raw_entry entry = raw_stored(name, salt + text_of(aes_verifier(*keys)) + sealed.bytes + sealed.code);
    entry.method = 99;
    entry.flags = 1;
    // Version 5.1, the one the ZIP format asks for with AES.
    entry.version_needed = 51;
    // Set even when 0: left out, the builder would compute the CRC of the encrypted data.
    entry.crc = vendor_version == 1 ? raw_crc32(plain) : 0;
    // Without this the header would give the size of the encrypted data, 28 bytes too many for
    // AES-256 (16 + 2 + 10).
    entry.plain_size = plain.size();
    std::string block_data;
    raw_put16(block_data, static_cast<std::uint16_t>(vendor_version));
    block_data += "AE";
    // The enumerator's value is itself the strength byte of the block.
    block_data += static_cast<char>(strength);
    raw_put16(block_data, 0);
    entry.local_extra = entry.central_extra = raw_extra_block(0x9901, block_data);
    return entry;
}

TEST(AesSevenZip, OurEncryptionOpensInIt)
{
    const std::size_t sizes[] = {0, 5, 20, aes_keystream_batch + 5, 70000};
    raw_archive archive;
    std::vector<std::string> originals;
    // Moves on with every entry. The 3 × 2 × 5 = 30 entries get 30 different salts, so no two
    // share keys.
    char salt_fill = 'A';
    for (const aes_strength strength : all_strengths) {
        for (const int vendor_version : {1, 2}) {
            for (const std::size_t size : sizes) {
                // The middle number is the key size in bytes: strength 3 gives 8 + 24 = 32, as in
                // "ae1-32-5". The three parts together make each name unique, which extraction
                // into one directory needs.
                const std::string name = "ae" + std::to_string(vendor_version) + "-" +
                                         std::to_string(8 + 8 * static_cast<int>(strength)) + "-" +
                                         std::to_string(size);
                // The entry count in the seed gives entries of the same size different bytes, so a
                // mix-up between them would show.
                originals.push_back(raw_noise(size, static_cast<std::uint32_t>(size + archive.entries.size())));
                archive.entries.push_back(sealed_entry(name, originals.back(), strength, vendor_version, salt_fill++));
            }
        }
    }
    scratch_dir dir;
    raw_write(archive, dir.file("a.zip"));
    const run_result tested = run_program("7zz", {"t", "-p" + password, dir.file("a.zip")});
    EXPECT_EQ(tested.status, 0) << tested.out << describe(tested);
    // AE-2 carries no CRC: only the extracted bytes show that the keystream is right.
    const run_result extracted = run_program("7zz", {"x", "-p" + password, "-o" + dir.file("out"), dir.file("a.zip")});
    ASSERT_EQ(extracted.status, 0) << extracted.out << describe(extracted);
    for (std::size_t i = 0; i < archive.entries.size(); ++i) {
        EXPECT_TRUE(raw_read_file(dir.file("out/" + archive.entries[i].name)) == originals[i])
            << archive.entries[i].name << " extracted differs";
    }
    // Shows that the passing run above depended on the password.
    const run_result wrong = run_program("7zz", {"t", "-pwrong", dir.file("a.zip")});
    EXPECT_NE(wrong.status, 0) << "a wrong password passes 7-Zip's test";
}

// AE-2 only below 20 bytes: ziptool checks the CRC of longer AE-2 entries, and finds 0.
TEST(AesOtherReaders, BsdtarAndZiptoolOpenOurEntries)
{
    const struct {
        std::size_t size;
        int vendor_version;
        aes_strength strength;
    } rows[] = {{0, 1, aes_strength::aes256}, {5, 2, aes_strength::aes128}, {19, 2, aes_strength::aes192},
                {20, 1, aes_strength::aes128}, {70000, 1, aes_strength::aes192}, {5000, 1, aes_strength::aes256}};
    raw_archive archive;
    std::string all_plain;
    // ziptool runs its commands in order: the password first, then a `cat` of each index. Its
    // output is then all the plaintexts joined in entry order, as `all_plain` is.
    std::vector<std::string> args = {"a.zip", "set_password", password};
    for (const auto& row : rows) {
        const std::string plain = raw_noise(row.size, static_cast<std::uint32_t>(row.size + 11));
        all_plain += plain;
        args.insert(args.end(), {"cat", std::to_string(archive.entries.size())});
        // The count before the push is the index of the new entry, and gives its name and its salt
        // too.
        archive.entries.push_back(sealed_entry("f" + std::to_string(archive.entries.size()), plain, row.strength,
                                               row.vendor_version, static_cast<char>('a' + archive.entries.size())));
    }
    scratch_dir dir;
    raw_write(archive, dir.file("a.zip"));
    const run_result catted = run_in(dir.path, "ziptool", args);
    EXPECT_EQ(catted.status, 0) << describe(catted);
    EXPECT_TRUE(catted.out == all_plain) << "ziptool's bytes differ";

    // bsdtar leaves zero-filled files where it cannot decrypt: the bytes tell, with the status.
    const run_result extracted = run_in(dir.path, "bsdtar", {"-x", "--passphrase", password, "-f", "a.zip"});
    EXPECT_EQ(extracted.status, 0) << describe(extracted);
    std::string extracted_plain;
    for (std::size_t i = 0; i < archive.entries.size(); ++i) {
        // Read by index, not in directory order, to match the order of `all_plain`.
        extracted_plain += raw_read_file(dir.file("f" + std::to_string(i)));
    }
    EXPECT_TRUE(extracted_plain == all_plain) << "bsdtar's bytes differ";
}

// 7-Zip's test fails where the code or, in AE-1, the CRC does not match: the passing test
// above checked both.
TEST(AesSevenZip, ItsTestCatchesAChangedCodeOrCrc)
{
    const std::string plain = raw_noise(300, 9);
    // With AES-256 the ciphertext starts at 16 + 2 = 18, so byte 20 is its third. The first two
    // rows use AE-2, which has no CRC, so only the code can catch them. The third leaves data and
    // code alone, so only the CRC can. It may dereference `crc` because `sealed_entry` sets it.
    const struct {
        const char* what;
        int vendor_version;
        void (*change)(raw_entry&);
    } rows[] = {
        {"a ciphertext byte", 2, [](raw_entry& e) { e.data[20] ^= 0x40; }},
        {"a code byte", 2, [](raw_entry& e) { e.data.back() ^= 0x01; }},
        {"the AE-1 CRC", 1, [](raw_entry& e) { *e.crc ^= 1; }},
    };
    for (const auto& row : rows) {
        raw_archive archive;
        // Sealed anew for each row, so just one thing is wrong in each archive.
        archive.entries.push_back(sealed_entry("f", plain, aes_strength::aes256, row.vendor_version, 'z'));
        row.change(archive.entries.back());
        scratch_dir dir;
        raw_write(archive, dir.file("a.zip"));
        // The right password, so a failure comes from the change and not from the verifier.
        const run_result tested = run_program("7zz", {"t", "-p" + password, dir.file("a.zip")});
        EXPECT_NE(tested.status, 0) << row.what << " changed, and 7-Zip's test passes";
    }
}

}  // namespace
