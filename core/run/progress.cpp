// The progress line: one line on standard error, rewritten in place after a carriage return
// and blanked out the same way, so that no other line of the run is changed by it.
#include "core/run/progress.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "core/run/run_state.h"
#include "platform/platform.h"

namespace {

using progress_clock = std::chrono::steady_clock;

// The line is kept within this many columns, so that it never wraps on a usual terminal and
// the interrupt path can blank it without knowing its length.
constexpr std::size_t line_room = 72;
constexpr auto redraw_interval = std::chrono::milliseconds(100);
constexpr double first_look_seconds = 1.0;
// Less entry data than this is done in moments on any disk: no line, also when a busy
// machine makes such a run slow for once.
constexpr std::uint64_t least_total = 32ull << 20;

struct progress_state {
    bool active = false;  // counting, with a terminal to draw on
    bool held = false;
    bool paused = false;
    progress_clock::time_point paused_at;
    bool drawn = false;   // drawn at least once in this run
    std::uint64_t total = 0;
    std::atomic<std::uint64_t> done{0};
    progress_clock::time_point start;
    progress_clock::time_point next_draw;
    std::thread::id owner;
    std::size_t shown = 0;  // columns of the line on the terminal; 0 when none is there
};

// The line's state stays in this module, out of the run-wide state: tolseal's entry workers
// add to `done` (atomic) while the rest is read-only during their work, and the interrupt
// path, which may only touch lock-free state, reads line_shown and blank_line.
progress_state progress;
volatile std::sig_atomic_t line_shown = 0;

// "\r", blanks over the whole room, "\r".
char blank_line[line_room + 3];

std::string amount(double bytes)
{
    const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    std::size_t unit = 0;
    while (bytes >= 1024 && unit + 1 < sizeof units / sizeof units[0]) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return text;
}

std::string duration(double seconds)
{
    const auto whole = static_cast<unsigned long long>(seconds + 0.5);
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%llu:%02llu", whole / 60, whole % 60);
    }
    return text;
}

// "1.2 GiB of 2.0 GiB  61%  350.2 MiB/s  0:03 left"
std::string progress_text(std::uint64_t done, double elapsed)
{
    const double rate = elapsed > 0 ? static_cast<double>(done) / elapsed : 0;
    const auto percent = static_cast<unsigned>(progress.total ? done * 100.0 / static_cast<double>(progress.total) : 100);
    std::string text = amount(static_cast<double>(done)) + " of " + amount(static_cast<double>(progress.total));
    text += "  " + std::to_string(percent) + "%";
    if (rate > 0) {
        text += "  " + amount(rate) + "/s  " + duration(static_cast<double>(progress.total - done) / rate) + " left";
    }
    return text.substr(0, line_room);
}

void draw(const std::string& text)
{
    std::string line = "\r" + text;
    if (text.size() < progress.shown) {
        line.append(progress.shown - text.size(), ' ');
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    progress.shown = text.size();
    progress.drawn = true;
    line_shown = 1;
}

}  // namespace

void progress_begin(std::uint64_t total)
{
    progress.done.store(0);
    progress.total = total;
    progress.shown = 0;
    progress.held = false;
    progress.paused = false;
    progress.drawn = false;
    progress.active = run.messages_enabled && total >= least_total && descriptor_is_terminal(file_descriptor(stderr));
    progress.owner = std::this_thread::get_id();
    progress.start = progress_clock::now();
    progress.next_draw = progress.start + std::chrono::duration_cast<progress_clock::duration>(
                                              std::chrono::duration<double>(first_look_seconds));
    blank_line[0] = '\r';
    std::memset(blank_line + 1, ' ', line_room);
    blank_line[line_room + 1] = '\r';
    blank_line[line_room + 2] = '\0';
}

void progress_add(std::uint64_t bytes)
{
    progress.done.fetch_add(bytes, std::memory_order_relaxed);
    if (progress.active && std::this_thread::get_id() == progress.owner) {
        progress_tick();
    }
}

void progress_tick()
{
    if (!progress.active || progress.held || progress.paused) {
        return;
    }
    const auto now = progress_clock::now();
    if (now < progress.next_draw) {
        return;
    }
    progress.next_draw = now + redraw_interval;
    const double elapsed = std::chrono::duration<double>(now - progress.start).count();
    const std::uint64_t done = std::min(progress.done.load(std::memory_order_relaxed), progress.total);
    // Work that is nearly done after its first second is left without a line: the line is
    // for work of more than about two seconds.
    if (!progress.drawn && done > 0 &&
        static_cast<double>(progress.total - done) * elapsed / static_cast<double>(done) < first_look_seconds) {
        return;
    }
    draw(progress_text(done, elapsed));
}

void progress_erase()
{
    if (progress.shown == 0 || std::this_thread::get_id() != progress.owner) {
        return;
    }
    // Blanks between two carriage returns; built in place, which also keeps GCC's -O3
    // from a false overlap warning on a string joined with "+".
    std::string line(progress.shown + 2, ' ');
    line.front() = '\r';
    line.back() = '\r';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    progress.shown = 0;
    line_shown = 0;
}

void progress_hold(bool held)
{
    progress.held = held;
}

void progress_pause(bool paused)
{
    if (paused == progress.paused) {
        return;
    }
    if (paused) {
        progress_erase();
        progress.paused_at = progress_clock::now();
    } else {
        const auto waited = progress_clock::now() - progress.paused_at;
        progress.start += waited;
        progress.next_draw += waited;
    }
    progress.paused = paused;
}

void progress_end()
{
    progress_erase();
    progress.active = false;
}

void signal_safe_progress_erase()
{
    if (line_shown) {
        signal_safe_write(2, blank_line);
    }
}
