// tolseal's help, version and licence texts, with its own export notice after the licence.
#include "tools/seal/seal_texts.h"

#include <cstdio>
#include <iterator>

#include "core/run/program_texts.h"

namespace {

constexpr const char* help_lines[] = {
    "",
    "TolSeal %s (%s)",
    "Usage:  tolseal [-dq] [-b path] [-O newfile] zipfile",
    "  the default action is to encrypt all unencrypted entries in the zip file",
    "",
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
    "  --  ends the options, so that zipfile may begin with \"-\"",
    "",
    "  A password is never taken from the command line or the environment, which",
    "  other users of the system can read; give it at the terminal, or in a file",
    "  or descriptor that only you can read.",
};

constexpr const char* export_lines[] = {
    "tolseal contains code for the traditional encryption of the .ZIP format, a",
    "weak cipher that is published in the format's own documentation and that",
    "protects against casual reading only, not against a determined attack.",
    "Laws on encryption software differ between countries: some restrict its",
    "use, its import or its export, also in source form. Before you use tolseal,",
    "or pass it on to another country, make sure that the laws that apply to you",
    "allow it; you alone are responsible for doing so.",
};

}  // namespace

void print_help()
{
    print_help_lines(help_lines, std::size(help_lines));
}

void print_version()
{
    print_maker_notice("tolseal");
    std::printf("\n");
    print_version_lines("TolSeal");
    std::printf("\t[encryption, version %d.%d%s of %s]\n", 2, 91, "", "05 Jan 2007");
}

void print_seal_licence()
{
    print_licence();
    std::printf("\nExport notice:\n");
    for (const char* line : export_lines) {
        std::printf("%s\n", line);
    }
}
