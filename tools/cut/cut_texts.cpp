// tolcut's help and version texts (the licence is shared by the three programs).
#include "tools/cut/cut_texts.h"

#include <cstdio>
#include <iterator>

#include "core/run/program_texts.h"

namespace {

// Prints tolcut's help and version texts, with the help kept as a table of lines so that its
// wording can change without touching the code. Both functions only print and then return; ending
// the run is left to the caller.
constexpr const char* help_lines[] = {
    "",
    "TolCut %s (%s)",
    "Usage:  tolcut [-tipqs] [-n size] [-r room] [-b path] zipfile",
    "  -t   report how many files it will take, but don't make them",
    "  -i   make index (tolcut.idx) and count its size against first zip file",
    "  -n   make zip files no larger than \"size\" (default = 36000)",
    "       (size in bytes, or with K, M, G for 1024s or KB, MB, GB for 1000s)",
    "  -r   leave room for \"room\" bytes on the first disk (default = 0)",
    "  -b   use \"path\" for the output zip files",
    "  -q   quieter operation, suppress some informational messages",
    "  -p   pause between output zip files",
    "  -s   do a sequential split even if it takes more zip files",
    "  -h   show this help    -v   show version info    -L   show software license",
    "  -l   same as -L        --help, --version  same as -h, -v",
    "  --   ends the options, so that zipfile may begin with \"-\"",
};

}  // namespace

void print_help()
{
    print_maker_notice("tolcut");
    // The count is taken from the table itself, so a line added to or removed from it needs no
    // other change. The second line holds two %s places, which must stay in step with what
    // print_help_lines fills in.
    print_help_lines(help_lines, std::size(help_lines));
}

void print_version()
{
    print_version_lines("TolCut");
    std::printf("\t[none]\n");
}
