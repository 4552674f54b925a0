// Fuzz target: any bytes as an extra field for the Zip64 and UTF-8 path readers and writers.
//
// Input: a control byte (which header fields overflowed, whether the name is OEM text), a
// name and a UTF-8 name, each led by its length byte, then the extra field itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/format/extra_fields.h"
#include "core/format/name_charsets.h"
#include "core/format/record_cursor.h"
#include "core/format/zip64_blocks.h"
#include "core/format/zip_format.h"
#include "core/model/archive_state.h"
#include "core/run/diagnostics.h"
#include "core/text/numbers.h"
#include "tests/support/test_diagnostics.h"

namespace {

struct fuzz_input {
    std::uint8_t control = 0;
    std::string name;
    std::string utf8_name;
    std::string field;
};

// Takes a length byte and that many bytes (fewer where the input ends).
std::string take_counted(const std::uint8_t*& data, const std::uint8_t* end, std::size_t limit)
{
    if (data == end) {
        return {};
    }
    std::size_t length = *data++ % limit;
    if (length > static_cast<std::size_t>(end - data)) {
        length = static_cast<std::size_t>(end - data);
    }
    std::string text(reinterpret_cast<const char*>(data), length);
    data += length;
    return text;
}

fuzz_input split_input(const std::uint8_t* data, std::size_t size)
{
    const std::uint8_t* end = data + size;
    fuzz_input input;
    if (data != end) {
        input.control = *data++;
    }
    input.name = take_counted(data, end, 32);
    input.utf8_name = take_counted(data, end, 64);
    input.field.assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(end - data));
    return input;
}

// The field in a buffer with room behind it, filled with `filler`: a reader that looks
// beyond the field sees different bytes in two runs and gives different results.
std::string with_filler(const std::string& field, char filler)
{
    std::string held(field.size() + 64, filler);
    held.replace(0, field.size(), field);
    held.resize(field.size());
    return held;
}

local_entry make_entry(const fuzz_input& input)
{
    local_entry entry;
    entry.uncompressed_size = (input.control & 1) ? 0xFFFFFFFF : 0x1111;
    entry.compressed_size = (input.control & 2) ? 0xFFFFFFFF : 0x2222;
    entry.local_offset = (input.control & 4) ? 0xFFFFFFFF : 0x3333;
    entry.disk_start = (input.control & 8) ? 0xFFFF : 4;
    entry.oem_text = (input.control & 16) != 0;
    entry.version_made_by = entry.oem_text ? 0x0014 : 0x031E;
    entry.stored_name = input.name.empty() ? std::string("n") : input.name;
    return entry;
}

[[noreturn]] void broken(const char* what)
{
    std::fprintf(stderr, "extra fields: %s\n", what);
    std::abort();
}

auto reader_results(const local_entry& entry, bool zip64)
{
    return std::make_tuple(entry.uncompressed_size, entry.compressed_size, entry.local_offset,
                           entry.disk_start, entry.utf8_name, zip64);
}

// Runs every reader on the field with the given filler behind it.
std::vector<decltype(reader_results(local_entry{}, false))> read_all(const fuzz_input& input, char filler,
                                                                    std::vector<std::string>& warnings)
{
    std::vector<decltype(reader_results(local_entry{}, false))> results;
    local_entry central = make_entry(input);
    central.central_extra = with_filler(input.field, filler);
    const bool central_zip64 = read_zip64_central(central);
    results.push_back(reader_results(central, central_zip64));
    read_utf8_path_central(central);
    results.push_back(reader_results(central, central_zip64));

    local_entry local = make_entry(input);
    local.local_extra = with_filler(input.field, filler);
    const bool local_zip64 = read_zip64_local(local);
    results.push_back(reader_results(local, local_zip64));
    read_utf8_path_local(local);
    results.push_back(reader_results(local, local_zip64));
    warnings = take_warnings();

    // A value whose header field did not overflow is never replaced, and a UTF-8 name is
    // the name as read or bytes of the field.
    const local_entry plain = make_entry(input);
    for (const local_entry* read : {&central, &local}) {
        if ((plain.uncompressed_size != 0xFFFFFFFF && read->uncompressed_size != plain.uncompressed_size) ||
            (plain.compressed_size != 0xFFFFFFFF && read->compressed_size != plain.compressed_size)) {
            broken("a size that did not overflow was replaced");
        }
        if (read->utf8_name && *read->utf8_name != plain.stored_name &&
            input.field.find(*read->utf8_name) == std::string::npos) {
            broken("a UTF-8 name from outside the field");
        }
    }
    if ((plain.local_offset != 0xFFFFFFFF && central.local_offset != plain.local_offset) ||
        (plain.disk_start != 0xFFFF && central.disk_start != plain.disk_start) ||
        local.local_offset != plain.local_offset || local.disk_start != plain.disk_start) {
        broken("an offset or disk that did not overflow was replaced");
    }
    return results;
}

// The field as whole blocks, or none when a block runs past its end.
std::optional<std::vector<std::string>> whole_blocks(const std::string& field)
{
    std::vector<std::string> blocks;
    std::size_t at = 0;
    while (at < field.size()) {
        if (field.size() - at < 4) {
            return std::nullopt;
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(field.data()) + at;
        const std::size_t length = 4 + get_u16(bytes + 2);
        if (length > field.size() - at) {
            return std::nullopt;
        }
        blocks.push_back(field.substr(at, length));
        at += length;
    }
    return blocks;
}

std::uint16_t block_id(const std::string& block)
{
    return get_u16(reinterpret_cast<const unsigned char*>(block.data()));
}

// What placing `block` must make of a field of whole blocks: the first block with the ID
// (one that has a byte after its header inside the field) is overwritten when it is as
// long, else taken out; the others stay in order, and the new block goes at the end.
std::string placed(const std::vector<std::string>& blocks, std::uint16_t id, const std::string& block)
{
    std::size_t total = 0;
    for (const std::string& b : blocks) {
        total += b.size();
    }
    std::string result;
    std::size_t at = 0;
    bool found = false;
    bool in_place = false;
    for (const std::string& b : blocks) {
        if (!found && block_id(b) == id && at + 4 < total) {
            found = true;
            in_place = b.size() == block.size();
            if (in_place) {
                result += block;
            }
        } else {
            result += b;
        }
        at += b.size();
    }
    if (!in_place) {
        result += block;
    }
    return result;
}

// Checks one writer: on a field of whole blocks the exact result of the placing rule, on
// any field the new block present and nothing else grown.
void check_placed(const std::string& before, std::string_view after_text, std::uint16_t id, const std::string& block)
{
    const std::string after(after_text);
    if (after.size() > before.size() + block.size()) {
        broken("the field grew by more than the new block");
    }
    if (!block.empty() && after.find(block) == std::string::npos) {
        broken("the new block is not in the field");
    }
    if (const auto blocks = whole_blocks(before)) {
        if (after != placed(*blocks, id, block)) {
            broken("the other blocks were not kept in order");
        }
    }
}

std::string block_header(std::uint16_t id, std::size_t data_size)
{
    record_buffer header;
    append_u16(id, header);
    append_u16(static_cast<std::uint16_t>(data_size), header);
    return header.bytes;
}

void write_all(const fuzz_input& input)
{
    const std::string& field = input.field;
    {
        // The central block holds just the values that need 64 bits, in their order.
        local_entry entry = make_entry(input);
        entry.uncompressed_size = (input.control & 1) ? 0x100000000ULL : 5;
        entry.compressed_size = (input.control & 2) ? 0x200000000ULL : 6;
        entry.local_offset = (input.control & 4) ? 0x300000000ULL : 7;
        entry.disk_start = (input.control & 8) ? 0x10000 : 0;
        entry.central_extra = field;
        record_buffer values;
        for (const std::uint64_t value : {entry.uncompressed_size, entry.compressed_size, entry.local_offset}) {
            if (value >> 32) {
                append_u64(value, values);
            }
        }
        if (entry.disk_start > 0xFFFF) {
            append_u32(entry.disk_start, values);
        }
        const std::string block =
            values.bytes.empty() ? std::string() : block_header(zip64_block_id, values.bytes.size()) + values.bytes;
        write_zip64_central(entry);
        check_placed(field, entry.central_extra, zip64_block_id, block);
    }
    {
        local_entry entry = make_entry(input);
        entry.local_extra = field;
        record_buffer block{block_header(zip64_block_id, 16)};
        append_u64(entry.uncompressed_size, block);
        append_u64(entry.compressed_size, block);
        write_zip64_local(entry);
        check_placed(field, entry.local_extra, zip64_block_id, block.bytes);
    }
    for (const bool central : {false, true}) {
        // The CRC is that of the name as the header writer writes it (up to a NUL).
        local_entry entry = make_entry(input);
        entry.utf8_name = input.utf8_name;
        const std::string written = oem_form(entry, entry.stored_name, nullptr);
        record_buffer block{block_header(utf8_path_block_id, input.utf8_name.size() + 5)};
        block.bytes.push_back(1);
        append_u32(crc32_update(0, reinterpret_cast<const unsigned char*>(written.data()),
                                         std::strlen(written.c_str())),
                            block);
        block.bytes += input.utf8_name;
        entry_text& extra = central ? entry.central_extra : entry.local_extra;
        extra = field;
        if (central) {
            write_utf8_path_central(entry);
        } else {
            write_utf8_path_local(entry);
        }
        check_placed(field, extra, utf8_path_block_id, block.bytes);
    }
    {
        // Any ID, with a block made of the UTF-8 name's bytes.
        const std::uint16_t id = static_cast<std::uint16_t>(input.control * 0x0101u);
        const std::string block = block_header(id, input.utf8_name.size()) + input.utf8_name;
        std::string extra = field;
        place_extra_block(extra, id, block);
        check_placed(field, extra, id, block);
    }
    take_warnings();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    run.message_stream = std::fopen("/dev/null", "w");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fuzz_input input = split_input(data, size);
    std::vector<std::string> warnings_zero;
    std::vector<std::string> warnings_ones;
    const auto zero_filled = read_all(input, '\0', warnings_zero);
    const auto ones_filled = read_all(input, '\xFF', warnings_ones);
    if (zero_filled != ones_filled || warnings_zero != warnings_ones) {
        broken("a reader looked beyond the extra field");
    }
    write_all(input);
    return 0;
}
