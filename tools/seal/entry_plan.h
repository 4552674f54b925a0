// The plan of an entry: whether it is encrypted, decrypted or copied, decided from its
// headers, and every byte it takes in the output, known before any of its data is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/format/extra_fields.h"
#include "core/io/out_write.h"
#include "core/model/archive_state.h"
#include "core/run/status.h"
#include "tools/seal/cipher/cipher.h"
#include "tools/seal/entry_verify.h"

// What a run does: decrypt, or encrypt with a cipher, with its password. A change decrypts
// and encrypts each entry again with the new password, in encrypt_as when a cipher was
// named, else in the entry's own.
struct seal_task {
    bool decrypt = false;
    const char* password = nullptr;
    encryption_kind encrypt_as = encryption_kind::traditional;
    const entry_cipher* encrypt_with = nullptr;  // cipher_for(encrypt_as)
    const char* new_password = nullptr;          // a change: decrypt is set too
    bool cipher_named = false;                   // a change: encrypt_as was given
};

enum class entry_work { encrypt, decrypt, copy };

// What became of an encrypted entry in decryption. An entry is written decrypted only when
// its decrypted data match its CRC-32, or, for a compression method whose data cannot be
// checked here, when another entry of the archive has matched with the same password.
enum class decrypt_outcome {
    decrypted,       // its data matched
    unverified,      // decrypted unchecked: another entry proved the password
    wrong_password,  // copied unchanged: the password does not fit it
    unverifiable,    // copied unchanged: nothing proved the password
    damaged,         // copied unchanged: the password is proven, its data do not match
    aes,             // copied unchanged: AES-encrypted without an AES block read here
    strong,          // copied unchanged: another strong encryption
    unauthentic,     // copied unchanged: the AES authentication code does not match
    code_damaged,    // copied unchanged: the password is proven, the AES code does not match
    aes_no_crc,      // copied unchanged: AE-2 of a method whose CRC-32 is not computed here
};

// What the run does with the entry as its central header shows, which its line announces:
// -d decrypts what is encrypted, the other way encrypts what is neither encrypted nor
// marked for a strong encryption (AES leaves directories plain); the rest is copied. The
// plan may still copy it.
entry_work work_for(const zip_entry& entry, const seal_task& task);

// The announcement of the entry's line: "decrypting: NAME", which report_decryption ends
// once the entry is done, or "   copying: NAME" or "encrypting: NAME" with a newline.
std::string entry_announcement(const zip_entry& entry, entry_work work);

// Every byte of an entry's output is known from its headers alone, so its place in the
// output archive is known before any entry is written. The entry's record stays as it was
// read until its bytes are written: other entries' plans may read it meanwhile.
struct entry_plan {
    entry_work work = entry_work::copy;  // what is written
    zip_entry central;                   // the entry's record as its central header will be
    decrypt_outcome outcome = decrypt_outcome::decrypted;  // how a decryption's line ends
    std::uint64_t offset = 0;        // where its local header goes in the output archive
    record_buffer local_header;
    std::uint32_t data_disk = 0;     // its data in the input: the disk, and the offset in its
    std::uint64_t data_offset = 0;   // file, after an encryption header
    std::uint64_t data_size = 0;     // the bytes of data, as read and as written
    record_buffer descriptor;        // copy: the data descriptor written after the data
    const entry_cipher* cipher = nullptr;  // encrypt, decrypt
    cipher_entry facts;                    // what the cipher needs of the entry
    unsigned char header[cipher_header_limit] = {};  // decrypt: the encryption header read
    std::size_t header_out = 0;      // encrypt: the cipher's header, written before the data
    std::size_t trailer_out = 0;     // encrypt: the cipher's trailer, written after them
    std::size_t trailer_in = 0;      // decrypt: the cipher's trailer, read after them
    bool verify = false;             // decrypt: the data are checked against crc and size
    bool authenticated = false;      // decrypt: AES, whose code proves the data
    const entry_cipher* recipher = nullptr;  // a change: the cipher the decrypted data get
    const char* new_password = nullptr;      // a change: the password they get
    cipher_entry new_facts;                  // a change: the entry as the new cipher sees it
    std::uint16_t method = 0;
    std::uint64_t uncompressed_size = 0;
};

// The bytes the entry takes in the output archive.
std::uint64_t planned_size(const entry_plan& plan);

// Plans the entry (of archive.entries) at `offset` of the output: every decision whether it
// is encrypted, decrypted or copied is made here, with the warnings of the copy and the
// entry's new central record, but nothing is written. The input is read for the local
// header (and the encryption header when decrypting) and then stands at the entry's data.
// ZE_OK, or the status of the read that failed (plan_context says where).
status_code plan_entry(const seal_task& task, const zip_entry& entry, std::uint64_t offset, entry_plan& plan);

// A decryption whose data did not match: the entry is planned again as a copy at the same
// place, damaged when the password is proven (an AES entry's own code proves it), else a
// wrong password (an AES code that did not match: unauthentic). ZE_OK or the status of the
// read that failed.
status_code plan_copy_instead(const zip_entry& entry, const char* password, bool code_failed, entry_plan& plan);

// The context of the fatal line when the plan, or the writing of its bytes, failed.
const char* plan_context(const entry_plan& plan);

// The entry's bytes are in the output as planned: its record becomes the planned one, and a
// decryption checked there proves the password.
void note_entry_written(entry_plan& plan, zip_entry& entry);

// Ends the entry's "decrypting: " line as the outcome asks, with a warning where there is
// one.
void report_decryption(const entry_plan& plan, const zip_entry& entry);

// How many entries report_decryption has ended as strongly encrypted (aes or strong): the
// password was never tried on them.
std::size_t strong_encryption_copies();

// How many entries report_decryption has ended as a wrong password: the password failed
// their check.
std::size_t wrong_password_copies();

// How many entries have been written decrypted (by a change, encrypted again).
std::size_t decrypted_entries();

// The verifier of the main thread, which the proof of the password and the one-thread run
// use in turn.
entry_verifier& main_thread_verifier();

// ---- Making the planned bytes -------------------------------------------------------------
// The same steps on whichever thread makes an entry's bytes: the cipher's header, the data
// block by block through the cipher and the check, and after them the cipher's trailer.

// The keys of a change's new cipher, overwritten however the entry ends.
struct reencryption_keys {
    cipher_state state;
    ~reencryption_keys() { cipher_state_release(state); }
};

struct entry_transform {
    const entry_plan& plan;
    cipher_state& keys;
    entry_verifier& verifier;
    bool code_failed = false;  // transform_end: the decryption's trailer did not match
    reencryption_keys new_keys{};  // a change: the decrypted data encrypted again at once
};

// Starts the entry's cipher and check; an encryption's header (plan.header_out bytes, a
// change's new one too) goes into `header`. False when the system gives no random bytes for it.
[[nodiscard]] bool transform_begin(entry_transform& transform, const char* password, unsigned char* header);

// A block of the data, in place. False once a decryption's data can no longer match; the
// verifier's out_of_memory then says whether it ran out of memory.
bool transform_block(entry_transform& transform, unsigned char* data, std::size_t count);

// After the data: an encryption's trailer (plan.trailer_out bytes) goes into `trailer`; a
// decryption's trailer as read (plan.trailer_in bytes) is in it. Whether a decryption's
// data and trailer match.
bool transform_end(entry_transform& transform, unsigned char* trailer);

// The plan's data and trailer read through the split input from where it stands, in blocks
// through the transform, and written to `out` as entry data when one is given. Stops once
// a decryption's data can no longer match: `matched` then false. A verifier out of memory
// ends the run (ZE_MEM). ZE_OK, or the status of the read or write that failed.
status_code transform_input(entry_transform& transform, output_archive* out, bool& matched);
