// The plan of each entry: the choice of encryption, decryption or copy, the proof of the
// password, and the transformation of the planned data.
#include "tools/seal/entry_plan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/format/entry_copy.h"
#include "core/format/extra_fields.h"
#include "core/format/header_writers.h"
#include "core/format/local_header.h"
#include "core/format/zip64_blocks.h"
#include "core/format/zip_format.h"
#include "core/io/copy_buffer.h"
#include "core/io/out_write.h"
#include "core/io/split_input.h"
#include "core/run/diagnostics.h"
#include "core/run/run_state.h"
#include "core/run/status.h"
#include "core/text/shown_text.h"
#include "platform/platform.h"
#include "tools/seal/cipher/aes_cipher.h"
#include "tools/seal/seal_diagnostics.h"

namespace {

std::uint16_t with_bits(std::uint16_t flags, std::uint16_t set, std::uint16_t clear)
{
    return static_cast<std::uint16_t>((flags | set) & ~clear);
}

// Makes the input the entry's split file and reads its local header; the stream then
// stands at the entry's data.
status_code open_local_entry(const zip_entry& entry, local_entry& local)
{
    if (const status_code status = select_entry_disk(entry)) {
        return status;
    }
    return read_local_entry(entry, local);
}

// The local header as written: a Zip64 block in its extra field takes the new sizes, so
// that no reader finds the old ones there; the central block is rebuilt by the central
// header writer.
record_buffer changed_local_header(local_entry& local)
{
    if (find_extra_block(zip64_block_id, local.local_extra)) {
        write_zip64_local(local);
    }
    return local_header_record(local);
}

// Notes where the input stands, at the planned entry's data: its disk and the position in
// that disk's file.
status_code note_data_position(entry_plan& plan)
{
    const std::int64_t at = file_tell(archive.in_file.get());
    plan.data_disk = archive.current_disk;
    plan.data_offset = static_cast<std::uint64_t>(at);
    return at < 0 ? ZE_READ : ZE_OK;
}

// Puts the input back at the planned entry's data.
status_code return_to_data(const entry_plan& plan)
{
    zip_entry on_disk;
    on_disk.disk_start = plan.data_disk;
    if (const status_code status = select_entry_disk(on_disk)) {
        return status;
    }
    return file_seek(archive.in_file.get(), static_cast<std::int64_t>(plan.data_offset), SEEK_SET) == 0 ? ZE_OK
                                                                                                        : ZE_READ;
}

// The entry and its local header as rewritten at `offset` with `compressed_size` bytes of
// data, the encryption bits set and cleared as given.
void mark_rewritten(zip_entry& entry, local_entry& local, std::uint64_t offset, std::uint64_t compressed_size,
                    std::uint16_t set, std::uint16_t clear)
{
    entry.disk_start = 0;
    entry.local_offset = offset;
    entry.compressed_size = compressed_size;
    local.compressed_size = compressed_size;
    entry.flags = with_bits(entry.flags, set, clear);
    local.flags = entry.flags;
    local.local_flags = with_bits(local.local_flags, set, clear);
    entry.local_flags = local.local_flags;
    local.crc = entry.crc;
}

bool is_aes(encryption_kind kind)
{
    return kind == encryption_kind::aes128 || kind == encryption_kind::aes192 || kind == encryption_kind::aes256 ||
           kind == encryption_kind::aes;
}

// The entry's AES block as this program reads it: the central header's, else the local
// header's once it is read; none when neither holds one.
std::optional<aes_block> aes_block_of(const zip_entry& entry, const local_entry* local)
{
    const std::string_view extras[] = {entry.central_extra.view(),
                                       local ? local->local_extra.view() : std::string_view{}};
    for (const std::string_view extra : extras) {
        if (const std::optional<std::size_t> at = find_extra_block(aes_block_id, extra)) {
            const std::string_view data = block_data(extra, *at);
            if (auto block = aes_block_read({reinterpret_cast<const unsigned char*>(data.data()), data.size()})) {
                return block;
            }
        }
    }
    return std::nullopt;
}

encryption_kind aes_kind(aes_strength strength)
{
    switch (strength) {
    case aes_strength::aes128:
        return encryption_kind::aes128;
    case aes_strength::aes192:
        return encryption_kind::aes192;
    case aes_strength::aes256:
        break;
    }
    return encryption_kind::aes256;
}

// The encryption an entry's headers show: AES for method 99 or an AES extra block (of the
// strength the block names, when it is one read here), another strong encryption for flag
// bit 6, else the traditional cipher (which an encrypted entry then has, and an unencrypted
// one may get). Judged from the central header and, once it is read, from the local header
// as well.
encryption_kind encryption_of(const zip_entry& entry, const local_entry* local = nullptr)
{
    const bool aes = entry.method == method_aes || find_extra_block(aes_block_id, entry.central_extra) ||
                     (local && (local->method == method_aes || find_extra_block(aes_block_id, local->local_extra)));
    if (aes) {
        const std::optional<aes_block> block = aes_block_of(entry, local);
        return block && entry.method == method_aes ? aes_kind(block->strength) : encryption_kind::aes;
    }
    const bool flagged = ((entry.flags | (local ? local->local_flags : 0)) & flag_strong_encryption) != 0;
    return flagged ? encryption_kind::other : encryption_kind::traditional;
}

// An entry of an encryption without a cipher here, copied as it is.
decrypt_outcome copied_as(encryption_kind kind)
{
    return is_aes(kind) ? decrypt_outcome::aes : decrypt_outcome::strong;
}

bool is_directory(const zip_entry& entry)
{
    const std::string_view name = entry.stored_name.view();
    return !name.empty() && name.back() == '/';
}

// The AES block without it: taken out of an extra field.
void remove_aes_block(entry_text& extra)
{
    std::string field = extra.str();
    while (const std::optional<std::size_t> at = find_extra_block(aes_block_id, field)) {
        field.erase(*at, 4 + block_data(field, *at).size());
    }
    extra = std::move(field);
}

// The version needed to extract an entry that AES no longer encrypts: that of its method,
// and of Zip64 where its sizes need it; an entry that asked for less keeps its own.
std::uint16_t plain_version_needed(const zip_entry& entry, std::uint16_t method)
{
    if (entry.version_needed < aes_version_needed) {
        return entry.version_needed;
    }
    std::uint16_t version = method == method_stored ? 10 : method == method_deflated ? 20 : 63;
    const bool zip64 = entry.compressed_size >= 0xFFFFFFFF || entry.uncompressed_size >= 0xFFFFFFFF;
    return zip64 && version < 45 ? 45 : version;
}

cipher_entry cipher_facts(const zip_entry& entry)
{
    return cipher_entry{entry.crc, entry.dos_time, entry.flags};
}

// Reads the entry's local header and, when its cipher is known here, its encryption header
// into the plan, and checks the password against it: `fits`. The input then stands at the
// entry's data. An entry of an encryption without a cipher here has no such header: the
// plan's cipher stays null and nothing more is read.
status_code open_encrypted_entry(const zip_entry& entry, local_entry& local, const char* password,
                                 entry_plan& plan, bool& fits)
{
    fits = false;
    if (const status_code status = open_local_entry(entry, local)) {
        return status;
    }
    const entry_cipher* const cipher = cipher_for(encryption_of(entry, &local));
    if (!cipher) {
        return ZE_OK;
    }
    if (entry.compressed_size < cipher->header_size + cipher->trailer_size) {
        warn("encrypted entry too short for its encryption header: ", entry.stored_name.c_str());
        return ZE_FORM;
    }
    plan.cipher = cipher;
    plan.facts = cipher_facts(entry);
    if (const status_code status = read_in_bytes(plan.header, cipher->header_size)) {
        return status;
    }
    // The check runs in the secrets' state, which every way out overwrites.
    fits = cipher->begin_decryption(secrets.keys, password, plan.facts, plan.header);
    cipher_state_release(secrets.keys);
    return ZE_OK;
}

// The data of an entry whose encryption header fits, decrypted and, where its method allows,
// checked.
void plan_decrypted_data(const zip_entry& entry, entry_plan& plan)
{
    plan.work = entry_work::decrypt;
    plan.verify = method_verifiable(entry.method);
    plan.method = entry.method;
    plan.uncompressed_size = entry.uncompressed_size;
    plan.data_size = entry.compressed_size - plan.cipher->header_size - plan.cipher->trailer_size;
    plan.trailer_in = plan.cipher->trailer_size;
}

// What the run knows of its password: proven once any entry's data have matched with it,
// and the entries whose data did not.
struct password_proof {
    std::optional<bool> proven;
    std::vector<bool> failed;
};

password_proof proof;

// Entries whose lines report_decryption ended as strongly encrypted.
std::size_t strong_copies = 0;

// Entries whose lines report_decryption ended as a wrong password.
std::size_t wrong_password_lines = 0;

// Entries written decrypted (a change: encrypted again).
std::size_t decrypted_written = 0;

std::size_t entry_index(const zip_entry& entry)
{
    return static_cast<std::size_t>(&entry - archive.entries.data());
}

// An entry has just matched, or failed to match, with the run's password.
void note_entry_checked(const zip_entry& entry, bool matched)
{
    if (matched) {
        // Empty data match by chance far too often to prove anything.
        if (entry.uncompressed_size > 0) {
            proof.proven = true;
        }
        return;
    }
    const std::size_t index = entry_index(entry);
    if (proof.failed.size() <= index) {
        proof.failed.resize(archive.entries.size());
    }
    proof.failed[index] = true;
}

// Whether the entry's data decrypt with `password` to data that match its CRC-32. Reads
// the entry through the input stream; its warnings are dropped (the run gives them where
// it processes the entry), and trouble reading it only means no proof.
bool entry_matches(const zip_entry& entry, const char* password, entry_verifier& verifier)
{
    std::string dropped;
    std::string* const capture = run.warning_capture;
    run.warning_capture = &dropped;
    local_entry local;
    entry_plan plan;
    bool fits = false;
    bool matched = false;
    if (open_encrypted_entry(entry, local, password, plan, fits) == ZE_OK && fits) {
        plan_decrypted_data(entry, plan);
        entry_transform transform{plan, secrets.keys, verifier};
        static_cast<void>(transform_begin(transform, password, nullptr));
        matched = transform_input(transform, nullptr, matched) == ZE_OK && matched;
        cipher_state_release(secrets.keys);
    }
    run.warning_capture = capture;
    return matched;
}

// Checks the encrypted entries of a method that can be checked, with data, other than
// `entry` and those known to fail, smallest first, until one matches.
bool probe_password(const zip_entry& entry, const char* password)
{
    std::vector<const zip_entry*> candidates;
    for (const zip_entry& other : archive.entries) {
        const std::size_t index = entry_index(other);
        const bool failed = index < proof.failed.size() && proof.failed[index];
        if (&other != &entry && (other.flags & flag_encrypted) && method_verifiable(other.method) &&
            cipher_for(encryption_of(other)) && other.uncompressed_size > 0 && !failed) {
            candidates.push_back(&other);
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const zip_entry* a, const zip_entry* b) {
        return a->compressed_size < b->compressed_size;
    });
    entry_verifier& verifier = main_thread_verifier();
    for (const zip_entry* candidate : candidates) {
        if (entry_matches(*candidate, password, verifier)) {
            return true;
        }
    }
    return false;
}

// Whether an encrypted entry other than `entry`, with data, decrypts with `password` to
// data that match its CRC-32: known once one has, else found by checking the others,
// smallest first, at the first call that needs it. Moves the input stream; prints nothing.
bool password_proven(const zip_entry& entry, const char* password)
{
    if (!proof.proven) {
        proof.proven = probe_password(entry, password);
    }
    return *proof.proven;
}

// The entry copied as it is, as the entry copy writes it; `outcome` ends a decryption's line.
status_code plan_copy(const zip_entry& entry, std::uint64_t offset, decrypt_outcome outcome, entry_plan& plan)
{
    plan = entry_plan{};
    plan.central = entry;
    plan.outcome = outcome;
    plan.offset = offset;
    if (const status_code status = make_copy_records(plan.central, offset, plan.local_header, plan.descriptor)) {
        return status;
    }
    plan.data_size = plan.central.compressed_size;
    return note_data_position(plan);
}

// The AES block an entry encrypted by the task gets: AE-1, which keeps the CRC-32, from the
// size on where readers check it, AE-2 below. None for the traditional cipher.
std::optional<aes_block> aes_block_for(const seal_task& task, const zip_entry& entry)
{
    const std::optional<aes_strength> strength =
        task.encrypt_as == encryption_kind::aes128   ? std::optional(aes_strength::aes128)
        : task.encrypt_as == encryption_kind::aes192 ? std::optional(aes_strength::aes192)
        : task.encrypt_as == encryption_kind::aes256 ? std::optional(aes_strength::aes256)
                                                     : std::nullopt;
    if (!strength) {
        return std::nullopt;
    }
    return aes_block{aes_vendor_version_for(entry.uncompressed_size), *strength, entry.method};
}

// Both headers of an entry encrypted with AES: method 99, the AES block and the version.
void mark_aes(const aes_block& block, zip_entry& central, local_entry& local)
{
    const auto data = aes_block_data(block);
    std::string field = block_header(aes_block_id, data.size());
    field.append(reinterpret_cast<const char*>(data.data()), data.size());
    place_extra_block(central.central_extra, aes_block_id, field);
    place_extra_block(local.local_extra, aes_block_id, field);
    central.method = method_aes;
    local.method = method_aes;
    central.version_needed = std::max(central.version_needed, aes_version_needed);
    local.version_needed = std::max(local.version_needed, aes_version_needed);
}

// The entry encrypted: its local header marked encrypted, without a data descriptor (the
// sizes and CRC go into the headers) and longer by the cipher's header and trailer. An
// entry whose local header shows a strong encryption that its central header does not is
// copied, with a warning: encrypted once more, it could never be decrypted here again.
status_code plan_encryption(const seal_task& task, const zip_entry& entry, std::uint64_t offset, entry_plan& plan)
{
    local_entry local;
    if (const status_code status = open_local_entry(entry, local)) {
        return status;
    }
    if (const encryption_kind kind = encryption_of(entry, &local); kind != encryption_kind::traditional) {
        warn(is_aes(kind) ? "local header shows AES encryption--just copying: "
                          : "local header shows strong encryption--just copying: ",
             entry.listed_name().c_str());
        return plan_copy(entry, offset, copied_as(kind), plan);
    }
    const entry_cipher& cipher = *task.encrypt_with;
    plan.cipher = &cipher;
    plan.facts = cipher_facts(entry);
    plan.offset = offset;
    plan.data_size = entry.compressed_size;
    plan.header_out = cipher.header_size;
    plan.trailer_out = cipher.trailer_size;
    const std::optional<aes_block> block = aes_block_for(task, entry);
    if (block && block->vendor_version == 2) {
        plan.central.crc = 0;
    }
    mark_rewritten(plan.central, local, offset, plan.data_size + cipher.header_size + cipher.trailer_size,
                   flag_encrypted, flag_data_descriptor);
    if (block) {
        mark_aes(*block, plan.central, local);
    }
    plan.local_header = changed_local_header(local);
    return note_data_position(plan);
}

// A change: the decrypted entry encrypted again with the new password, in the cipher the
// run names or else its own, as an encryption marks it. The data stay as long as they
// are; the new cipher's header and trailer go around them.
void mark_reencrypted(const seal_task& task, encryption_kind own, local_entry& local, entry_plan& plan)
{
    const encryption_kind kind = task.cipher_named ? task.encrypt_as : own;
    seal_task as_encryption = task;
    as_encryption.encrypt_as = kind;
    plan.recipher = cipher_for(kind);
    plan.new_password = task.new_password;
    plan.header_out = plan.recipher->header_size;
    plan.trailer_out = plan.recipher->trailer_size;
    // The central record already shows the method under any cipher the entry had.
    const std::optional<aes_block> block = aes_block_for(as_encryption, plan.central);
    plan.central.crc = plan.facts.crc;
    if (block && block->vendor_version == 2) {
        plan.central.crc = 0;
    }
    mark_rewritten(plan.central, local, plan.offset, plan.data_size + plan.header_out + plan.trailer_out,
                   flag_encrypted, flag_data_descriptor);
    if (block) {
        mark_aes(*block, plan.central, local);
    } else {
        // The traditional cipher asks for version 2.0, which an AES entry left as stored lost.
        plan.central.version_needed = std::max<std::uint16_t>(plan.central.version_needed, 20);
        local.version_needed = std::max<std::uint16_t>(local.version_needed, 20);
    }
    plan.new_facts = cipher_entry{plan.facts.crc, plan.central.dos_time, plan.central.flags};
}

// The data of an AE-2 entry read and decrypted here, before the plan is made: its code
// checked over the whole ciphertext, and the CRC-32 of its plain data, which its headers do
// not hold, computed. The input stands at the entry's data, and comes back to them.
struct plain_crc {
    bool authentic = false;
    bool sound = false;  // the data are whole: a stored size, or a deflated stream that ends
    std::uint32_t crc = 0;
};

status_code compute_plain_crc(const entry_plan& plan, const char* password, plain_crc& result)
{
    entry_verifier& verifier = main_thread_verifier();
    verifier_begin(verifier, plan.method, 0, plan.uncompressed_size);
    cipher_state& keys = secrets.keys;
    static_cast<void>(plan.cipher->begin_decryption(keys, password, plan.facts, plan.header));
    const copy_buffer buffer = make_copy_buffer(plan.data_size, "entry data buffer");
    auto* block = reinterpret_cast<unsigned char*>(buffer.bytes.get());
    status_code status = ZE_OK;
    for (std::uint64_t left = plan.data_size; left > 0 && status == ZE_OK;) {
        const std::size_t length = left < buffer.size ? static_cast<std::size_t>(left) : buffer.size;
        status = read_in_bytes(block, length);
        if (status == ZE_OK) {
            plan.cipher->decrypt(keys, block, length);
            verifier_feed(verifier, block, length);
            left -= length;
        }
    }
    unsigned char trailer[cipher_trailer_limit];
    unsigned char made[cipher_trailer_limit];
    if (status == ZE_OK) {
        status = read_in_bytes(trailer, plan.trailer_in);
    }
    plan.cipher->end(keys, made);
    cipher_state_release(keys);
    if (verifier.out_of_memory) {
        fatal_error(ZE_MEM, "entry check");
    }
    if (status != ZE_OK) {
        return status;
    }
    result.authentic = std::memcmp(made, trailer, plan.trailer_in) == 0;
    result.crc = verifier.crc;
    verifier.expected_crc = verifier.crc;
    result.sound = verifier_matches(verifier);
    return return_to_data(plan);
}

// An AES entry whose verifier fits: decrypted, its data checked by the code and, where its
// method allows, by the CRC-32 (AE-1) or with the CRC-32 computed (AE-2, whose headers hold
// none). Its headers then show the method under the cipher, without the AES block. An AE-2
// entry of another method is copied: no CRC-32 could be given to its headers.
status_code plan_aes_decryption(const seal_task& task, const zip_entry& entry, local_entry& local,
                                const aes_block& block, std::uint64_t offset, entry_plan& plan)
{
    const bool crc_kept = block.vendor_version == 1;
    if (!crc_kept && !method_verifiable(block.method)) {
        const status_code status = plan_copy(entry, offset, decrypt_outcome::aes_no_crc, plan);
        plan.method = block.method;
        return status;
    }
    plan_decrypted_data(entry, plan);
    plan.method = block.method;
    plan.verify = method_verifiable(block.method);
    plan.authenticated = true;
    plan.outcome = decrypt_outcome::decrypted;
    plan.offset = offset;
    if (!crc_kept) {
        plain_crc computed;
        if (const status_code status = compute_plain_crc(plan, task.password, computed)) {
            return status;
        }
        if (!computed.authentic || !computed.sound) {
            return plan_copy_instead(entry, task.password, !computed.authentic, plan);
        }
        plan.central.crc = computed.crc;
        plan.facts.crc = computed.crc;
    }
    mark_rewritten(plan.central, local, offset, plan.data_size, 0, flag_encrypted | flag_data_descriptor);
    plan.central.method = block.method;
    local.method = block.method;
    remove_aes_block(plan.central.central_extra);
    remove_aes_block(local.local_extra);
    plan.central.version_needed = plain_version_needed(plan.central, block.method);
    local.version_needed = plain_version_needed(local, block.method);
    if (task.new_password) {
        mark_reencrypted(task, aes_kind(block.strength), local, plan);
    }
    plan.local_header = changed_local_header(local);
    return ZE_OK;
}

// The entry decrypted, when its cipher is known here, the password fits its encryption
// header and either its data can be checked (the writer does) or the password is proven:
// its local header then neither encrypted nor with a data descriptor, and shorter by the
// cipher's header and trailer. Otherwise it is copied, and the outcome says why.
status_code plan_decryption(const seal_task& task, const zip_entry& entry, std::uint64_t offset, entry_plan& plan)
{
    local_entry local;
    bool fits = false;
    if (const status_code status = open_encrypted_entry(entry, local, task.password, plan, fits)) {
        return status;
    }
    if (!plan.cipher) {
        return plan_copy(entry, offset, copied_as(encryption_of(entry, &local)), plan);
    }
    if (!fits) {
        return plan_copy(entry, offset, decrypt_outcome::wrong_password, plan);
    }
    if (const status_code status = note_data_position(plan)) {
        return status;
    }
    if (const std::optional<aes_block> block = aes_block_of(entry, &local)) {
        return plan_aes_decryption(task, entry, local, *block, offset, plan);
    }
    // The proof reads other entries: the input comes back to this one's data.
    if (!method_verifiable(entry.method)) {
        if (!password_proven(entry, task.password)) {
            return plan_copy(entry, offset, decrypt_outcome::unverifiable, plan);
        }
        if (const status_code status = return_to_data(plan)) {
            return status;
        }
    }
    plan_decrypted_data(entry, plan);
    plan.outcome = plan.verify ? decrypt_outcome::decrypted : decrypt_outcome::unverified;
    plan.offset = offset;
    mark_rewritten(plan.central, local, offset, plan.data_size, 0, flag_encrypted | flag_data_descriptor);
    if (task.new_password) {
        mark_reencrypted(task, encryption_kind::traditional, local, plan);
    }
    plan.local_header = changed_local_header(local);
    return ZE_OK;
}

}  // namespace

entry_work work_for(const zip_entry& entry, const seal_task& task)
{
    const bool encrypted = (entry.flags & flag_encrypted) != 0;
    if (task.decrypt) {
        return encrypted ? entry_work::decrypt : entry_work::copy;
    }
    const bool plain_directory = is_aes(task.encrypt_as) && is_directory(entry);
    return encrypted || plain_directory || encryption_of(entry) != encryption_kind::traditional ? entry_work::copy
                                                                                                : entry_work::encrypt;
}

std::string entry_announcement(const zip_entry& entry, entry_work work)
{
    std::string text = work == entry_work::encrypt   ? "encrypting: "
                       : work == entry_work::decrypt ? "decrypting: "
                                                     : "   copying: ";
    text.append(shown_text(entry.listed_name()));
    if (work != entry_work::decrypt) {
        text.push_back('\n');
    }
    return text;
}

std::uint64_t planned_size(const entry_plan& plan)
{
    return plan.local_header.bytes.size() + plan.header_out + plan.data_size + plan.trailer_out +
           plan.descriptor.bytes.size();
}

status_code plan_entry(const seal_task& task, const zip_entry& entry, std::uint64_t offset, entry_plan& plan)
{
    plan = entry_plan{};
    plan.central = entry;
    plan.work = work_for(entry, task);
    switch (plan.work) {
    case entry_work::encrypt:
        return plan_encryption(task, entry, offset, plan);
    case entry_work::decrypt:
        return plan_decryption(task, entry, offset, plan);
    case entry_work::copy:
        break;
    }
    return plan_copy(entry, offset, decrypt_outcome::decrypted, plan);
}

status_code plan_copy_instead(const zip_entry& entry, const char* password, bool code_failed, entry_plan& plan)
{
    note_entry_checked(entry, false);
    // An AES code that matched proves the password for its own entry.
    const bool proven = (plan.authenticated && !code_failed) || password_proven(entry, password);
    const decrypt_outcome outcome = code_failed ? (proven ? decrypt_outcome::code_damaged : decrypt_outcome::unauthentic)
                                                : (proven ? decrypt_outcome::damaged : decrypt_outcome::wrong_password);
    return plan_copy(entry, plan.offset, outcome, plan);
}

const char* plan_context(const entry_plan& plan)
{
    switch (plan.work) {
    case entry_work::encrypt:
        return "was encrypting an entry";
    case entry_work::decrypt:
        return "was decrypting an entry";
    case entry_work::copy:
        break;
    }
    return "was copying an entry";
}

void note_entry_written(entry_plan& plan, zip_entry& entry)
{
    if (plan.work == entry_work::decrypt && (plan.verify || plan.authenticated)) {
        note_entry_checked(entry, true);
    }
    if (plan.work == entry_work::decrypt) {
        ++decrypted_written;
    }
    entry = std::move(plan.central);
}

void report_decryption(const entry_plan& plan, const zip_entry& entry)
{
    const std::string method = "(method " + std::to_string(entry.method) + ")";
    switch (plan.outcome) {
    case decrypt_outcome::decrypted:
        std::printf("\n");
        break;
    case decrypt_outcome::wrong_password:
        ++wrong_password_lines;
        std::printf(" (wrong password--just copying)\n");
        break;
    case decrypt_outcome::unverified:
        std::printf("\n");
        warn(("not verified " + method + ": ").c_str(), entry.listed_name().c_str());
        break;
    case decrypt_outcome::unverifiable:
        std::printf("\n");
        warn(("not verified " + method + ", no entry proved the password--just copying: ").c_str(),
             entry.listed_name().c_str());
        break;
    case decrypt_outcome::damaged:
        std::printf("\n");
        warn("data do not match their CRC-32 (damaged entry)--just copying: ", entry.listed_name().c_str());
        break;
    case decrypt_outcome::aes:
        ++strong_copies;
        std::printf(" (AES encryption--just copying)\n");
        break;
    case decrypt_outcome::strong:
        ++strong_copies;
        std::printf(" (strong encryption--just copying)\n");
        break;
    case decrypt_outcome::unauthentic:
        std::printf(" (authentication failed--just copying)\n");
        break;
    case decrypt_outcome::code_damaged:
        std::printf("\n");
        warn("authentication code does not match (damaged entry)--just copying: ", entry.listed_name().c_str());
        break;
    case decrypt_outcome::aes_no_crc:
        // The password fitted its verifier: the entry tells nothing of a wrong one.
        ++strong_copies;
        std::printf("\n");
        warn(("AES entry of method " + std::to_string(plan.method) + ": its CRC cannot be computed here--just copying: ")
                 .c_str(),
             entry.listed_name().c_str());
        break;
    }
    std::fflush(stdout);
}

std::size_t strong_encryption_copies()
{
    return strong_copies;
}

std::size_t wrong_password_copies()
{
    return wrong_password_lines;
}

std::size_t decrypted_entries()
{
    return decrypted_written;
}

entry_verifier& main_thread_verifier()
{
    static const std::unique_ptr<entry_verifier> verifier = make_entry_verifier();
    return *verifier;
}

bool transform_begin(entry_transform& transform, const char* password, unsigned char* header)
{
    const entry_plan& plan = transform.plan;
    if (plan.verify) {
        verifier_begin(transform.verifier, plan.method, plan.facts.crc, plan.uncompressed_size);
    }
    if (plan.work == entry_work::decrypt) {
        // The plan has found that the password fits.
        static_cast<void>(plan.cipher->begin_decryption(transform.keys, password, plan.facts, plan.header));
        if (plan.recipher) {
            return plan.recipher->begin_encryption(transform.new_keys.state, plan.new_password, plan.new_facts, header);
        }
    }
    return plan.work != entry_work::encrypt || plan.cipher->begin_encryption(transform.keys, password, plan.facts, header);
}

bool transform_block(entry_transform& transform, unsigned char* data, std::size_t count)
{
    const entry_plan& plan = transform.plan;
    if (plan.work == entry_work::copy) {
        return true;
    }
    (plan.work == entry_work::encrypt ? plan.cipher->encrypt : plan.cipher->decrypt)(transform.keys, data, count);
    if (plan.verify) {
        verifier_feed(transform.verifier, data, count);
    }
    // A change's plain data never leave this block: encrypted again before anything else
    // sees them.
    if (plan.recipher) {
        plan.recipher->encrypt(transform.new_keys.state, data, count);
    }
    // An AES entry's code is checked over all its ciphertext, so that data that fail their
    // check early still tell a code that does not match from a damage under a sound one.
    return !plan.verify || plan.authenticated || !transform.verifier.failed;
}

bool transform_end(entry_transform& transform, unsigned char* trailer)
{
    const entry_plan& plan = transform.plan;
    if (plan.work == entry_work::copy) {
        return true;
    }
    // An encryption's trailer is made in place; a decryption's is compared with the one made.
    unsigned char made[cipher_trailer_limit];
    plan.cipher->end(transform.keys, plan.work == entry_work::encrypt ? trailer : made);
    transform.code_failed = std::memcmp(made, trailer, plan.trailer_in) != 0;
    // The trailer read has been compared: a change's new trailer takes its place.
    if (plan.recipher) {
        plan.recipher->end(transform.new_keys.state, trailer);
    }
    return !transform.code_failed && (!plan.verify || verifier_matches(transform.verifier));
}

status_code transform_input(entry_transform& transform, output_archive* out, bool& matched)
{
    const entry_plan& plan = transform.plan;
    std::uint64_t left = plan.data_size;
    const copy_buffer buffer = make_copy_buffer(left, "entry data buffer");
    auto* block = reinterpret_cast<unsigned char*>(buffer.bytes.get());
    while (left > 0) {
        const std::size_t length = left < buffer.size ? static_cast<std::size_t>(left) : buffer.size;
        if (const status_code status = read_in_bytes(block, length)) {
            return status;
        }
        matched = transform_block(transform, block, length);
        if (!matched) {
            if (transform.verifier.out_of_memory) {
                fatal_error(ZE_MEM, "entry check");
            }
            return ZE_OK;
        }
        if (out && out_write(*out, block, static_cast<std::uint32_t>(length), write_kind::entry_data) != length) {
            return ZE_TEMP;
        }
        left -= length;
    }
    unsigned char trailer[cipher_trailer_limit];
    if (const status_code status = read_in_bytes(trailer, plan.trailer_in)) {
        return status;
    }
    matched = transform_end(transform, trailer);
    if (!matched && transform.verifier.out_of_memory) {
        fatal_error(ZE_MEM, "entry check");
    }
    const auto trailer_size = static_cast<std::uint32_t>(plan.trailer_out);
    return out && out_write(*out, trailer, trailer_size, write_kind::entry_data) != trailer_size ? ZE_TEMP : ZE_OK;
}
