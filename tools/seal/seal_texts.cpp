// tolseal's help, version and licence texts, with its own export notice after the licence.
#include "tools/seal/seal_texts.h"

#include <cstdio>

#include "core/licence.h"
#include "platform/platform.h"

namespace {

constexpr const char* version = "3.0";
constexpr const char* version_date = "July 5th 2008";

constexpr const char* maker_notice =
    "Copyright (c) 2026 the TolUtils developers.  Type 'tolseal -L' for the software license.";

constexpr const char* help_lines[] = {
    "",
    "TolSeal %s (%s)",
    "Usage:  tolseal [-dq] [-b path] zipfile",
    "  the default action is to encrypt all unencrypted entries in the zip file",
    "",
    "  -d  --decrypt      decrypt encrypted entries (copy if given wrong password)",
    "  -b  --temp-path    use \"path\" for the temporary zip file",
    "  -O  --output-file  write output to new zip file",
    "  -q  --quiet        quiet operation, suppress some informational messages",
    "  -h  --help         show this help",
    "  -v  --version      show version info",
    "  -L  --license      show software license",
};

constexpr const char* version_lines[] = {
    "This is %s %s (%s), by Brantle.",
    "Maintained by the TolUtils developers.  Please report problems through the",
    "project's issue tracker, with the archive that shows them if you can.",
    "",
    "The latest sources and executables are published with the project's",
    "releases; the sources build with CMake on any system with a C++20 compiler.",
    "",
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
    for (const char* line : help_lines) {
        std::printf(line, version, version_date);
        std::printf("\n");
    }
}

void print_version()
{
    std::printf("%s\n\n", maker_notice);
    for (const char* line : version_lines) {
        std::printf(line, "TolSeal", version, version_date);
        std::printf("\n");
    }
    build_description();
    std::printf("TolSeal special compilation options:\n");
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
