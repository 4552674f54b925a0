// tolmemo's help and version texts (the licence is shared by the three programs).
#include "tools/memo/memo_texts.h"

#include <cstdio>

#include "platform/platform.h"

namespace {

constexpr const char* version = "3.0";
constexpr const char* version_date = "July 5th 2008";

constexpr const char* maker_notice =
    "Copyright (c) 2026 the TolUtils developers.  Type 'tolmemo -L' for the software license.";

constexpr const char* help_lines[] = {
    "",
    "TolMemo %s (%s)",
    "Usage:  tolmemo [-w] [-q] [-b path] zipfile",
    "  the default action is to write the comments in zipfile to stdout",
    "  -w   write the zipfile comments from stdin",
    "  -b   use \"path\" for the temporary zip file",
    "  -q   quieter operation, suppress some informational messages",
    "  -h   show this help    -v   show version info    -L   show software license",
    "",
    "Example:",
    "     tolmemo foo.zip > foo.tmp",
    "     ed foo.tmp",
    "     ... then you edit the comments, save, and exit ...",
    "     tolmemo -w foo.zip < foo.tmp",
    "",
    "  \"@ name\" can be followed by an \"@=newname\" line to change the name",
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

}  // namespace

void print_help()
{
    std::printf("%s\n", maker_notice);
    for (const char* line : help_lines) {
        std::printf(line, version, version_date);
        std::printf("\n");
    }
}

void print_version()
{
    std::printf("%s\n", maker_notice);
    for (const char* line : version_lines) {
        std::printf(line, "TolMemo", version, version_date);
        std::printf("\n");
    }
    build_description();
    std::printf("TolMemo special compilation options:\n");
    std::printf("\t[none]\n");
}
