// tolseal: encrypts every unencrypted entry of an archive, or with -d decrypts them.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "core/format/entry_layout.h"
#include "core/format/extra_fields.h"
#include "core/format/header_writers.h"
#include "core/format/read_archive.h"
#include "core/format/zip_format.h"
#include "core/io/split_input.h"
#include "core/model/archive_state.h"
#include "core/rewrite/archive_replace.h"
#include "core/rewrite/archive_rewrite.h"
#include "core/rewrite/temp_files.h"
#include "core/run/diagnostics.h"
#include "core/run/interrupts.h"
#include "core/run/memory_context.h"
#include "core/run/program_start.h"
#include "core/run/progress.h"
#include "core/run/status.h"
#include "platform/platform.h"
#include "tools/seal/entry_plan.h"
#include "tools/seal/parallel_entries.h"
#include "tools/seal/password_file.h"
#include "tools/seal/password_prompt.h"
#include "tools/seal/seal_diagnostics.h"
#include "tools/seal/seal_options.h"
#include "tools/seal/seal_texts.h"
#include "tools/seal/serial_entries.h"

namespace {

struct seal_options {
    bool decrypt = false;
    bool change = false;                        // --change: decrypt and encrypt again
    std::optional<encryption_kind> encryption;  // -e
    password_source password;
    password_source new_password;               // --change
};

// The cipher -e names; another name ends the run (ZE_PARMS).
encryption_kind encryption_named(const std::string& name)
{
    if (name == "zipcrypto") {
        return encryption_kind::traditional;
    }
    if (name == "aes128") {
        return encryption_kind::aes128;
    }
    if (name == "aes192") {
        return encryption_kind::aes192;
    }
    if (name == "aes256") {
        return encryption_kind::aes256;
    }
    fatal_error(ZE_PARMS, ("unknown encryption: " + name + " (zipcrypto, aes128, aes192 or aes256)").c_str());
}

// A second password source for the same password ends the run (ZE_PARMS).
void take_password_source(password_source::kind from, std::string argument, password_source& source)
{
    if (source.from != password_source::kind::terminal) {
        fatal_error(ZE_PARMS, "more than one password source");
    }
    source.from = from;
    source.argument = std::move(argument);
}

bool reads_standard_input(const password_source& source)
{
    return source.from == password_source::kind::file && source.argument == "-";
}

// The options that belong together: -e and -d exclude each other, and so do -d and
// --change; a new password's source needs --change, and standard input holds one line
// for one of the two passwords only.
void check_option_combination(const seal_options& options)
{
    if (options.decrypt && options.encryption) {
        fatal_error(ZE_PARMS, "-e encrypts and -d decrypts: give one of them");
    }
    if (options.decrypt && options.change) {
        fatal_error(ZE_PARMS, "-d decrypts and --change encrypts again: give one of them");
    }
    if (!options.change && options.new_password.from != password_source::kind::terminal) {
        fatal_error(ZE_PARMS, "a new password is read only with --change");
    }
    if (reads_standard_input(options.password) && reads_standard_input(options.new_password)) {
        fatal_error(ZE_PARMS, "standard input can give only one of the two passwords");
    }
}

seal_options read_command_line(char** argv)
{
    seal_options options;
    bool options_ended = false;
    read_options(seal_option_table, argv, [&](int id, const std::optional<std::string>& value) {
        print_text_option(id, {print_help, print_version, print_seal_licence});
        switch (id) {
        case 'b':
            if (archive.temp_path) {
                fatal_error(ZE_PARMS, "more than one temp_path");
            }
            archive.temp_path = *value;
            break;
        case 'd':
            options.decrypt = true;
            break;
        case 'e':
            options.encryption = encryption_named(*value);
            break;
        case 'O': {
            memory_context guard("was processing arguments");
            archive.out_path = normalize_archive_name(*value);
            break;
        }
        case 'q':
            run.messages_enabled = false;
            break;
        case change_option:
            options.change = true;
            break;
        case password_file_option:
            take_password_source(password_source::kind::file, *value, options.password);
            break;
        case password_fd_option:
            take_password_source(password_source::kind::descriptor, *value, options.password);
            break;
        case new_password_file_option:
            take_password_source(password_source::kind::file, *value, options.new_password);
            break;
        case new_password_fd_option:
            take_password_source(password_source::kind::descriptor, *value, options.new_password);
            break;
        case option_argument:
            // The parser hands back a "--" as an ordinary argument where it stood; the
            // first one only ends the options, so that an archive may begin with "-".
            if (*value == "--" && !options_ended) {
                options_ended = true;
                break;
            }
            take_archive_argument(*value);
            break;
        default:
            break;
        }
    });
    require_archive_argument();
    check_option_combination(options);
    return options;
}

std::size_t encrypted_entries()
{
    return static_cast<std::size_t>(std::count_if(archive.entries.begin(), archive.entries.end(), [](const zip_entry& entry) {
        return (entry.flags & flag_encrypted) != 0;
    }));
}

// What the run does: decrypt, or encrypt with the cipher -e names (the traditional one
// without it), or change: decrypt and encrypt again with the new password, in the cipher -e
// names or else the entry's own.
seal_task task_of(const seal_options& options)
{
    const encryption_kind kind = options.encryption.value_or(encryption_kind::traditional);
    seal_task task{options.decrypt || options.change, secrets.password, kind, cipher_for(kind)};
    if (options.change) {
        task.new_password = secrets.new_password;
        task.cipher_named = options.encryption.has_value();
    }
    return task;
}

// Nothing to encrypt, or nothing to decrypt, ends the run (ZE_NONE).
void check_work(const seal_options& options)
{
    const seal_task task = task_of(options);
    const bool any_work = std::any_of(archive.entries.begin(), archive.entries.end(), [&](const zip_entry& entry) {
        return work_for(entry, task) != entry_work::copy;
    });
    if (!any_work) {
        fatal_error(ZE_NONE, options.decrypt || options.change ? "no encrypted files" : "all files encrypted already");
    }
}

bool is_aes_kind(encryption_kind kind)
{
    return kind == encryption_kind::aes128 || kind == encryption_kind::aes192 || kind == encryption_kind::aes256;
}

bool archive_holds_aes()
{
    return std::any_of(archive.entries.begin(), archive.entries.end(), [](const zip_entry& entry) {
        return (entry.flags & flag_encrypted) != 0 &&
               (entry.method == method_aes || find_extra_block(aes_block_id, entry.central_extra));
    });
}

// Whether a typed password serves AES, whose password is UTF-8 text, rather than the
// traditional cipher, whose password is the console's bytes: the current password when the
// run encrypts with AES, or decrypts (or changes) an archive that holds an AES entry; the new
// password of a change when it goes to AES (-e names it, or without -e the archive holds
// AES). A password has one form for all entries, so in an archive of both ciphers the
// traditional entries are also tried with the UTF-8 form (the same bytes for an ASCII
// password).
bool password_for_aes(const seal_options& options)
{
    if (!options.decrypt && !options.change) {
        return is_aes_kind(options.encryption.value_or(encryption_kind::traditional));
    }
    return archive_holds_aes();
}

bool new_password_for_aes(const seal_options& options)
{
    return options.encryption ? is_aes_kind(*options.encryption) : archive_holds_aes();
}

// The prompts of one password: the first asks for it, the second verifies it.
struct password_prompts {
    const char* enter;
    const char* verify;
};

// A password into `password` from its source, typed as UTF-8 text with `as_utf8`. No
// console to ask on, a verification that does not match and an empty password end the run
// (ZE_PARMS), as a bad password source does; a password only decrypted with is not verified.
void ask_one_password(const password_source& source, const password_prompts& prompts, char* password, char* verify,
                      bool verified, bool as_utf8)
{
    // A password from a file or descriptor is read once: a script has nobody to verify it.
    if (source.from != password_source::kind::terminal) {
        read_password_source(source, password, password_buffer_size);
        return;
    }
    const char* no_console = "stderr is not a tty (you may never see this message!)";
    if (!read_password(prompts.enter, password, password_buffer_size, as_utf8)) {
        fatal_error(ZE_PARMS, no_console);
    }
    if (!verified) {
        return;
    }
    if (!read_password(prompts.verify, verify, password_buffer_size, as_utf8)) {
        fatal_error(ZE_PARMS, no_console);
    }
    if (std::strcmp(password, verify) != 0) {
        fatal_error(ZE_PARMS, "password verification failed");
    }
    if (password[0] == '\0') {
        fatal_error(ZE_PARMS, "zero length password not allowed");
    }
}

// The password into secrets.password, and for a change the new one, asked after it, into
// secrets.new_password.
void ask_password(const seal_options& options)
{
    const bool decrypting = options.decrypt || options.change;
    ask_one_password(options.password, {"Enter password: ", "Verify password: "}, secrets.password, secrets.verify,
                     !decrypting, password_for_aes(options));
    if (options.change) {
        ask_one_password(options.new_password, {"Enter new password: ", "Verify new password: "},
                         secrets.new_password, secrets.new_verify, true, new_password_for_aes(options));
    }
}

// One worker per processor the process may run on. The test build of tolseal
// (tolseal_threads, never installed) also takes the number from TOLSEAL_THREADS, so that
// tests and measurements can compare the one-thread run (1) with any other count; the
// program itself reads no environment.
unsigned worker_count()
{
#ifdef TOL_WORKER_COUNT_FROM_ENVIRONMENT
    if (const char* text = std::getenv("TOLSEAL_THREADS")) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(text, &end, 10);
        if (end != text && *end == '\0' && value >= 1 && value <= 1024) {
            return static_cast<unsigned>(value);
        }
    }
#endif
    return usable_processor_count();
}

// Several workers when there are several entries in one input file and several processors;
// one processor runs the one-thread path, with no thread besides.
bool process_entries_on_threads(output_archive& out, const seal_task& task)
{
    const auto threads = static_cast<unsigned>(std::min<std::uint64_t>(worker_count(), archive.entry_count()));
    return threads >= 2 && entries_in_one_file() && process_entries_in_parallel(out, task, threads);
}

// Every entry encrypted, decrypted or copied into the temporary archive `out`; a failure
// ends the run.
void process_entries(const seal_options& options, output_archive& out)
{
    const seal_task task = task_of(options);
    if (!process_entries_on_threads(out, task)) {
        process_entries_one_by_one(out, task);
    }
    archive.in_file.reset();
}

// A decryption that decrypted no entry, while the password failed the check of at least one,
// ends here (ZE_NONE), before the archive is replaced: it stays as it was, and -O leaves no
// new file, so that a script can tell a wrong password from success. Entries of a strong
// encryption were never given the password, and one whose method cannot be checked was not
// refused by it: alone, they end the run as before, with the summary line and status 0.
void check_some_entry_decrypted(const seal_options& options, std::size_t sealed)
{
    const bool some_decrypted = options.change ? decrypted_entries() > 0 : encrypted_entries() != sealed;
    if (!(options.decrypt || options.change) || some_decrypted) {
        return;
    }
    std::fflush(stdout);
    const char* summary = "no entry could be decrypted: wrong password?";
    if (wrong_password_copies() > 0) {
        fatal_error(ZE_NONE, summary);
    }
    if (sealed > strong_encryption_copies()) {
        std::fprintf(stderr, "%s\n", summary);
        flush_line(stderr);
    }
}

// An entry of a change that was copied after all can be shorter than the encrypted form
// written before it (another cipher's header and trailer): the archive ends at its end
// records, whatever was written beyond them.
void cut_after_end_records(const seal_options& options, output_archive& out)
{
    if (!options.change) {
        return;
    }
    if (std::fflush(out.file) != 0 || file_truncate(out.file, out.disk_offset) != 0) {
        fatal_error(ZE_TEMP, "was ending the archive");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    open_program(seal_ending, argc, print_help, stdout);
    protect_secrets(&secrets, sizeof secrets);

    const seal_options options = read_command_line(argv);
    archive.has_output_option = true;
    if (!archive.out_path) {
        memory_context guard("output");
        archive.out_path = archive.archive_name;
    }
    lock_archive();
    read_input_archive();
    check_work(options);
    check_entry_layout();
    check_archive_writable();
    // The archive rewritten keeps its owner where the program may; a new file named by -O
    // belongs to whoever makes it.
    const bool in_place = *archive.out_path == archive.archive_name;
    const kept_attributes attributes = file_mode_get(archive.archive_name.c_str(), in_place);
    output_archive out;
    open_temporary_archive(out);
    ask_password(options);
    open_input_and_copy_preamble(out);
    const std::size_t sealed = encrypted_entries();
    progress_begin(entries_data_total());
    process_entries(options, out);
    progress_end();
    check_some_entry_decrypted(options, sealed);
    write_central_directory(out);
    cut_after_end_records(options, out);
    // The new archive takes the old one's permissions wherever it goes, so that -O never
    // makes a private archive readable by others.
    close_temporary_archive(out, attributes);
    // Entry lines that could not be written are a failure, found before the archive changes.
    check_standard_output();
    put_in_place(*archive.out_path, attributes);
    wipe_secrets();
    end_process(ZE_OK);
}
