// What changes when the programs under test are the Windows builds, run here through Wine.
#pragma once

#include <string>
#include <vector>

// TOLMEMO_EXE, TOLCUT_EXE, TOLSEAL_EXE and TOLSEAL_THREADS_EXE (the test build of tolseal)
// name the Windows builds and TOL_PROGRAM_RUNNER the command that runs them (words
// separated by blanks). The words that start `program`: for one of those programs, the
// runner and its Windows build when they are set; else `program` itself.
std::vector<std::string> program_command(const std::string& program);

// True when the programs under test are the Windows builds. Expectations that differ only
// by platform test this flag.
bool windows_programs();

// Output of a Windows console program, whose text streams end lines with CR LF, with LF
// line ends.
std::string plain_line_ends(const std::string& text);

// A UTF-8 text in the local character set in which the programs hold names: unchanged on
// POSIX (UTF-8); for the Windows builds the ANSI code page 1252 of Wine's default setup,
// with "#U" and four hex digits for a character that 1252 lacks, as the programs write it.
std::string local_text(const std::string& utf8);

// Whether a run under Wine ended with Wine's own loader failing while the process ended:
// status 127 and, as the last line of its standard error (or terminal), glibc's assertion
// in its exit routine. The program had finished by then; its own status was lost.
bool wine_loader_failed_at_exit(int status, const std::string& err);

// True when this build runs under the address sanitizer, whose shadow memory takes more
// address space than a test's limit and which itself locks no memory.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif
#else
constexpr bool address_sanitizer = false;
#endif

// How the listing and the messages show a byte of a name held as read (not converted): on
// POSIX a byte that is not UTF-8 is "#X" and two hex digits; in code page 1252 each byte is
// a character, and the five bytes 1252 leaves undefined stand for C1 controls, "#U00" and
// two hex digits.
std::string shown_raw_byte(unsigned char byte);
