// The texts the three programs share: version, maker's notice, version lines, licence.
#pragma once

#include <cstddef>

constexpr const char* program_version = "3.0";
constexpr const char* program_date = "July 5th 2008";

// "Copyright ... Type '<program> -L' for the software license." and a newline.
void print_maker_notice(const char* program);

// Each line printed as a format with the version and the date, then a newline.
void print_help_lines(const char* const* lines, std::size_t count);

// "This is <Name> 3.0 (July 5th 2008), by Brantle." and the maintenance and sources lines,
// then the build line and "<Name> special compilation options:".
void print_version_lines(const char* display_name);

// Prints the 54 lines of the licence on standard output.
void print_licence();

// The line of the version texts that names the compiler, the system built for and the build
// date, then an empty line, on standard output.
void print_build_line();
