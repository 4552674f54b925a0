// tolmemo's help and version texts (the licence is shared by the three programs).
#include "tools/memo/memo_texts.h"

#include <cstdio>
#include <iterator>

#include "core/run/program_texts.h"

namespace {

// Text kept apart from the printing: the entries carry no newlines, an empty string stands for a
// blank line, and print_help passes no values for the two %s itself.
constexpr const char* help_lines[] = {
    "",
    "TolMemo %s (%s)",
    "Usage:  tolmemo [-w] [-q] [-b path] zipfile",
    "  the default action is to write the comments in zipfile to stdout",
    "  -w   write the zipfile comments from stdin",
    "  -b   use \"path\" for the temporary zip file",
    "  -q   quieter operation, suppress some informational messages",
    "  -h   show this help    -v   show version info    -L   show software license",
    "  -l   same as -L        --help, --version  same as -h, -v",
    "  --   ends the options, so that zipfile may begin with \"-\"",
    "",
    "Example:",
    "     tolmemo foo.zip > foo.tmp",
    "     ed foo.tmp",
    "     ... then you edit the comments, save, and exit ...",
    "     tolmemo -w foo.zip < foo.tmp",
    "",
    "  \"@ name\" can be followed by an \"@=newname\" line to change the name",
};

}  // namespace

// Handed by main to open_program and to print_text_option as a callback, so it keeps taking no
// arguments.
void print_help()
{
    print_maker_notice("tolmemo");
    // The count comes from the array itself, so a line can be added or dropped without changing a
    // number here.
    print_help_lines(help_lines, std::size(help_lines));
}

void print_version()
{
    print_maker_notice("tolmemo");
    print_version_lines("TolMemo");
    // Fixed text, not worked out from the build.
    std::printf("\t[none]\n");
}
