// tolcut's help and version texts (the licence is shared by the three programs).
#include "tools/cut/cut_texts.h"

#include <cstdio>

#include "platform/platform.h"

namespace {

constexpr const char* version = "3.0";
constexpr const char* version_date = "July 5th 2008";

constexpr const char* maker_notice =
    "Copyright (c) 2026 the TolUtils developers.  Type 'tolcut -L' for the software license.";

constexpr const char* help_lines[] = {
    "",
    "TolCut %s (%s)",
    "Usage:  tolcut [-tipqs] [-n size] [-r room] [-b path] zipfile",
    "  -t   report how many files it will take, but don't make them",
    "  -i   make index (tolcut.idx) and count its size against first zip file",
    "  -n   make zip files no larger than \"size\" (default = 36000)",
    "  -r   leave room for \"room\" bytes on the first disk (default = 0)",
    "  -b   use \"path\" for the output zip files",
    "  -q   quieter operation, suppress some informational messages",
    "  -p   pause between output zip files",
    "  -s   do a sequential split even if it takes more zip files",
    "  -h   show this help    -v   show version info    -L   show software license",
};

constexpr const char* version_lines[] = {
    "This is %s %s (%s), by Brantle.",
    "Maintained by the TolUtils developers.  Please report problems through the",
    "project's issue tracker, with the archive and the options that show them.",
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
    for (const char* line : version_lines) {
        std::printf(line, "TolCut", version, version_date);
        std::printf("\n");
    }
    build_description();
    std::printf("TolCut special compilation options:\n");
    std::printf("\t[none]\n");
}
