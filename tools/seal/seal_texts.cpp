// tolseal's help, version and licence texts, with its own export notice after the licence.
#include "tools/seal/seal_texts.h"

#include <cstdio>
#include <iterator>

#include "core/run/program_texts.h"

namespace {

// Prints the program's fixed texts on standard output: the help, the version, and the licence with
// its two notices. The longer texts are arrays with one string per output line, stored without
// line ends, so that whatever prints them adds those. The parts shared with other programs come
// from print_help_lines, print_maker_notice, print_version_lines and print_licence, and the text
// particular to this program is put around them. The help is written by hand, apart from the
// option table, so a new option has to be entered in both.
constexpr const char* help_lines[] = {
    "",
    "TolSeal %s (%s)",
    "Usage:  tolseal [-dq] [-e cipher] [-b path] [-O newfile] zipfile",
    "  the default action is to encrypt all unencrypted entries in the zip file",
    "",
    "  -e  --encryption   the cipher: zipcrypto (the default), aes128, aes192 or",
    "                     aes256; -e aes256 is recommended (see below)",
    "  -d  --decrypt      decrypt encrypted entries (copy if given wrong password)",
    "  -b  --temp-path    use \"path\" for the temporary zip file",
    "  -O  --output-file  write output to new zip file",
    "  -q  --quiet        quiet operation, suppress some informational messages",
    "  -h  --help         show this help",
    "  -v  --version      show version info",
    "  -L  --license      show software license (also -l)",
    "      --password-file file  read the password from the first line of \"file\"",
    "                            (- for standard input), with no verify prompt",
    "      --password-fd n       the same from the open file descriptor \"n\"",
    "      --change              give the encrypted entries a new password, in one",
    "                            pass (with -e a new cipher too; without it each",
    "                            entry keeps its own); asks for the new one after",
    "                            the current one",
    "      --new-password-file file, --new-password-fd n",
    "                            the new password, read as --password-file and",
    "                            --password-fd read the current one",
    "  --  ends the options, so that zipfile may begin with \"-\"",
    "",
    "  A password is never taken from the command line or the environment, which",
    "  other users of the system can read; give it at the terminal, or in a file",
    "  or descriptor that only you can read.",
    "",
    "  The traditional cipher (zipcrypto) is weak: a public known-plaintext attack",
    "  opened an archive of 50 files sealed with a random 30-character password in",
    "  11 minutes, given 16 known bytes of one file, and in 1.2 seconds when the",
    "  archive held a file the attacker also had. Use -e aes256 for secrets.",
};

// Printed as an argument of %s and not as the format itself, so a percent sign added here would
// come out as it stands.
constexpr const char* export_lines[] = {
    "tolseal contains code for the traditional encryption of the .ZIP format, a",
    "weak cipher that is published in the format's own documentation and that",
    "protects against casual reading only, not against a determined attack, and",
    "uses AES (128, 192 and 256-bit keys) through libgcrypt.",
    "Laws on encryption software differ between countries: some restrict its",
    "use, its import or its export, also in source form. Before you use tolseal,",
    "or pass it on to another country, make sure that the laws that apply to you",
    "allow it; you alone are responsible for doing so.",
};

}  // namespace

void print_help()
{
    // std::size takes the count from the array type, so a line added to help_lines is counted
    // without a number to update. It would not compile if help_lines became a plain pointer.
    print_help_lines(help_lines, std::size(help_lines));
}

void print_version()
{
    print_maker_notice("tolseal");
    std::printf("\n");
    print_version_lines("TolSeal");
    // The two numbers are joined by a point with no padding: 2 and 91 give 2.91, while a second
    // number of 5 would give 2.5 and not 2.05.
    std::printf("\t[encryption, version %d.%d%s of %s]\n", 2, 91, "", "05 Jan 2007");
}

// libgcrypt (and libgpg-error, which it needs) come under the LGPL; the Windows programs
// hold them linked statically.
constexpr const char* library_lines[] = {
    "tolseal uses libgcrypt and libgpg-error (https://gnupg.org), for AES, HMAC-SHA1",
    "and PBKDF2, under the GNU Lesser General Public License, version 2.1 or (at",
    "your option) any later version. The Linux programs link them as shared",
    "libraries. The Windows programs hold them linked statically: whoever passes",
    "such a program on must also give its recipients the source of both libraries",
    "(or a written offer of it, valid for three years) and what they need to link",
    "the program again with a changed library (this program's source, or its",
    "object files), and must allow that relinking and the reverse engineering",
    "needed to debug it.",
};

// The order matters to the reader: the general licence first, then the terms of the linked
// libraries, then the export notice, each of the last two under its own heading.
void print_seal_licence()
{
    print_licence();
    std::printf("\nLibraries:\n");
    for (const char* line : library_lines) {
        std::printf("%s\n", line);
    }
    // The last library line has already ended its own line, so the leading line end here leaves
    // exactly one blank line before the heading.
    std::printf("\nExport notice:\n");
    for (const char* line : export_lines) {
        std::printf("%s\n", line);
    }
}
