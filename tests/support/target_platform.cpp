// The programs under test as the Windows builds: their command, line ends and code page.
#include "tests/support/target_platform.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The environment variable naming the Windows build of a program under test, or nullptr
// for any other program.
const char* windows_build_variable(const std::string& program)
{
    // Without a slash, npos + 1 wraps to 0 and the whole string is the base name; "build/tolcut"
    // gives "tolcut".
    const std::string base = program.substr(program.find_last_of('/') + 1);
    if (base == "tolmemo") {
        return "TOLMEMO_EXE";
    }
    if (base == "tolcut") {
        return "TOLCUT_EXE";
    }
    if (base == "tolseal") {
        return "TOLSEAL_EXE";
    }
    if (base == "tolseal_threads") {
        return "TOLSEAL_THREADS_EXE";
    }
    if (base == "tolmemo_steps") {
        return "TOLMEMO_STEPS_EXE";
    }
    return nullptr;
}

// The path of the Windows build, or nullptr when the program has no variable or its variable is
// unset or empty. The pointer leads into the environment, so changing the variable can invalidate
// it.
const char* windows_build(const std::string& program)
{
    const char* variable = windows_build_variable(program);
    const char* path = variable ? std::getenv(variable) : nullptr;
    return path && *path ? path : nullptr;
}

// Unicode values of the code page 1252 bytes 0x80 to 0x9F; 0 where the byte is unused.
// Every other byte is the code point of the same value.
constexpr std::uint16_t cp1252_upper_controls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0,
};

// The code page 1252 byte of a code point, or -1.
int cp1252_byte(std::uint32_t code_point)
{
    // In these ranges byte and code point are equal. 0x80 to 0x9F is left to the table, so U+0081
    // ends as -1.
    if (code_point < 0x80 || (code_point >= 0xA0 && code_point <= 0xFF)) {
        return static_cast<int>(code_point);
    }
    // Code point 0 has returned above, so the 0 entries for unused bytes cannot match. U+2019 is
    // found at index 18 and gives 0x92.
    for (int i = 0; i < 32; ++i) {
        if (cp1252_upper_controls[i] == code_point) {
            return 0x80 + i;
        }
    }
    return -1;
}

}  // namespace

std::vector<std::string> program_command(const std::string& program)
{
    const char* exe = windows_build(program);
    // The runner applies to Windows builds alone; TOL_PROGRAM_RUNNER is not even read here.
    if (exe == nullptr) {
        return {program};
    }
    std::vector<std::string> words;
    const char* runner = std::getenv("TOL_PROGRAM_RUNNER");
    // Splits the runner at blanks, without quoting, so a runner word cannot contain one. "env A=1
    // wine" gives three words; an unset or empty runner gives none.
    for (const char* p = runner ? runner : ""; *p;) {
        const char* end = std::strchr(p, ' ');
        const std::size_t length = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
        // A leading blank gives length 0: no empty word is added, and the inner loop below still
        // moves p forward.
        if (length > 0) {
            words.emplace_back(p, length);
        }
        p += length;
        while (*p == ' ') {
            ++p;
        }
    }
    // The path is added whole, so it may contain blanks.
    words.emplace_back(exe);
    return words;
}

bool windows_programs()
{
    // Worked out on the first call and then kept, so the variables must be set before that. One of
    // them is enough.
    static const bool windows = windows_build("tolmemo") || windows_build("tolcut") || windows_build("tolseal") ||
                                windows_build("tolseal_threads");
    return windows;
}

std::string plain_line_ends(const std::string& text)
{
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A CR at the very end is a line end cut short when the program was stopped.
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] == '\n')) {
            // "a\r\nb\r" becomes "a\nb"; a CR before any other character stays.
            continue;
        }
        plain += text[i];
    }
    return plain;
}

std::string shown_raw_byte(unsigned char byte)
{
    char text[8];
    if (!windows_programs()) {
        std::snprintf(text, sizeof text, "#X%02x", static_cast<unsigned>(byte));
        return text;
    }
    // These are the positions that hold 0 in cp1252_upper_controls; the two must agree.
    if (byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D) {
        std::snprintf(text, sizeof text, "#U00%02x", static_cast<unsigned>(byte));
        return text;
    }
    return std::string(1, static_cast<char>(byte));
}

std::string local_text(const std::string& utf8)
{
    if (!windows_programs()) {
        return utf8;
    }
    std::string local;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto first = static_cast<unsigned char>(utf8[i]);
        // The first byte alone gives the length, so the text must be valid UTF-8.
        const std::size_t length = first < 0x80 ? 1 : first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
        // The mask keeps the payload bits of the first byte: 0x1F, 0x0F or 0x07 for lengths 2, 3
        // and 4. E2 82 AC gives 2, then 0x82, then 0x20AC, which becomes byte 0x80.
        std::uint32_t code_point = length == 1 ? first : first & (0x7F >> length);
        for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) {
            code_point = (code_point << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        i += length;
        const int byte = cp1252_byte(code_point);
        if (byte >= 0) {
            local += static_cast<char>(byte);
        } else if (code_point > 0xFFFF) {
            // Four hex digits cannot hold such a code point, so one underscore stands for the
            // whole character.
            local += '_';
        } else {
            // "#U4e2d" and its terminating NUL take seven bytes.
            char escape[8];
            std::snprintf(escape, sizeof escape, "#U%04x", static_cast<unsigned>(code_point));
            local += escape;
        }
    }
    return local;
}

bool wine_loader_failed_at_exit(int status, const std::string& err)
{
    static const std::string assertion =
        "Inconsistency detected by ld.so: dl-fini.c: 87: _dl_fini: Assertion `ns != LM_ID_BASE || i == nloaded' failed!";
    std::string text = err;
    // Without this trimming, the text after the last line feed would be empty and could not match.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    const std::size_t line_start = text.rfind('\n');
    // Both conditions are needed, because shells also use status 127 for a command not found. The
    // whole last line must match; a text of one line is compared from its start.
    return status == 127 && text.substr(line_start == std::string::npos ? 0 : line_start + 1) == assertion;
}
