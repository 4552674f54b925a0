// The texts the three programs share, in the project's own words.
#include "core/run/program_texts.h"

#include <cstdio>

#include "platform/platform.h"

namespace {

constexpr const char* version_lines[] = {
    "This is %s %s (%s), by Brantle.",
    "Maintained by the TolUtils developers.  Please report problems through the",
    "project's issue tracker, with the archive that shows them if you can.",
    "",
    "The latest sources and executables are published with the project's",
    "releases; the sources build with CMake on any system with a C++20 compiler.",
    "",
};

constexpr const char* licence_lines[] = {
    "TolUtils licence",
    "",
    "These terms cover the programs tolmemo, tolcut and tolseal, their",
    "sources, their documentation and every build made from them (together,",
    "\"the programs\"). By using, copying or passing on the programs you",
    "accept these terms.",
    "",
    "1. Permission. You may use the programs for any purpose, private or",
    "   commercial, on as many machines as you like, without payment.",
    "",
    "2. Copies. You may copy the programs and give or sell the copies to",
    "   others, changed or unchanged, in source form or built, provided",
    "   that each copy carries these terms in full and that a changed copy",
    "   says plainly that it was changed and by whom.",
    "",
    "3. Changes. You may change the programs, take parts of them into",
    "   other work, and publish the result under these terms. Work of your",
    "   own that merely uses the programs is not bound by these terms.",
    "",
    "4. Names. The names of the programs and of their authors may not be",
    "   used to present a changed copy as the original, nor to promote",
    "   another product, without the authors' written consent.",
    "",
    "5. No warranty. The programs are given as they are, without any",
    "   promise that they are fit for a purpose, free of faults, or that",
    "   they will keep your data safe. You run them at your own risk; keep",
    "   a copy of every archive that matters to you before you change it.",
    "",
    "6. No liability. The authors and everyone who passes the programs on",
    "   are not liable for any loss or damage that comes from using them",
    "   or from being unable to use them, whether the loss is direct or",
    "   indirect, and whether or not they were told it might happen, as",
    "   far as the law where you live allows such a limit.",
    "",
    "7. Encryption. The programs can encrypt archive entries. Some",
    "   countries limit the use, import or export of encryption software;",
    "   it is your duty to follow the rules that apply to you.",
    "",
    "8. Ending. If you break these terms, your permission under them ends.",
    "   Copies you have already given to others under these terms keep",
    "   their permission as long as their holders keep the terms.",
    "",
    "9. Whole agreement. These terms are the whole agreement about the",
    "   programs. If a part of them cannot be enforced where you live, the",
    "   rest still holds.",
    "",
    "Questions about these terms, and reports of problems with the",
    "programs, are welcome through the project's issue tracker.",
    "",
    "Thank you for using the programs, and for keeping a backup of your",
    "archives.",
    "",
    "",
    "End of the licence.",
};

static_assert(sizeof licence_lines / sizeof licence_lines[0] == 54, "the licence has 54 lines");

}  // namespace

void print_maker_notice(const char* program)
{
    std::printf("Copyright (c) 2026 the TolUtils developers.  Type '%s -L' for the software license.\n",
                program);
}

void print_help_lines(const char* const* lines, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        std::printf(lines[i], program_version, program_date);
        std::printf("\n");
    }
}

void print_build_line()
{
    char compiler[64];
#if defined(__clang__)
    std::snprintf(compiler, sizeof compiler, "clang %d.%d", __clang_major__, __clang_minor__);
#elif defined(__GNUC__)
    std::snprintf(compiler, sizeof compiler, "gcc %d.%d", __GNUC__, __GNUC_MINOR__);
#elif defined(_MSC_VER)
    std::snprintf(compiler, sizeof compiler, "msvc %d.%d", _MSC_VER / 100, _MSC_VER % 100);
#else
    std::snprintf(compiler, sizeof compiler, "a C++ compiler");
#endif
    std::printf("Compiled with %s for \n%s%s on %s.\n\n", compiler, system_name(),
                sizeof(void*) == 8 ? " (64-bit)" : " (32-bit)", __DATE__);
}

void print_version_lines(const char* display_name)
{
    for (const char* line : version_lines) {
        std::printf(line, display_name, program_version, program_date);
        std::printf("\n");
    }
    print_build_line();
    std::printf("%s special compilation options:\n", display_name);
}

void print_licence()
{
    for (const char* line : licence_lines) {
        std::printf("%s\n", line);
    }
}
