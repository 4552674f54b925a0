// Raw ZIP bytes for tests: records laid out by hand, split files, extra-field blocks.
#include "tests/support/zip_builder.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

// Maps positions in the joined byte stream to split files and offsets within them.
struct disk_map {
    // Held by reference, so the archive must outlive the map.
    const raw_archive& archive;

    // Counts the splits at or before the position, so the byte at a split already belongs to the
    // next file. With splits at 100 and 250, position 99 is on disk 0, 100 on disk 1 and 250 on
    // disk 2.
    std::uint32_t disk_of(std::uint64_t position) const
    {
        std::uint32_t disk = 0;
        for (const std::uint64_t start : archive.split_at) {
            if (start <= position) {
                ++disk;
            }
        }
        return disk;
    }

    // split_at has no entry for disk 0, hence the index shifted by one. It must be in ascending
    // order for this to agree with disk_of.
    std::uint64_t disk_start(std::uint32_t disk) const
    {
        return disk == 0 ? 0 : archive.split_at[disk - 1];
    }

    // The offset as the records store it, counted from the start of its own file. With a 10-byte
    // preamble that offsets leave out, position 10 gives 0. Such a position must not lie inside
    // the preamble, or the subtraction wraps.
    std::uint64_t offset_of(std::uint64_t position) const
    {
        const std::uint32_t disk = disk_of(position);
        std::uint64_t offset = position - disk_start(disk);
        if (disk == 0 && !archive.offsets_include_preamble) {
            offset -= archive.preamble.size();
        }
        return offset;
    }

    std::uint32_t last_disk() const { return static_cast<std::uint32_t>(archive.split_at.size()); }
};

// A given value wins even when it does not match the data. The default covers the bytes as stored,
// while ZIP defines the CRC over the uncompressed data, so compressed entries need theirs given.
std::uint32_t entry_crc(const raw_entry& entry)
{
    return entry.crc ? *entry.crc : raw_crc32(entry.data);
}

// The default is the stored size, which is right for uncompressed data.
std::uint64_t entry_plain_size(const raw_entry& entry)
{
    return entry.plain_size ? *entry.plain_size : entry.data.size();
}

// Bit 3 tells readers that CRC and sizes follow the data. Setting it from data_descriptor keeps it
// in step with the record that raw_build appends.
std::uint16_t entry_flags(const raw_entry& entry)
{
    return static_cast<std::uint16_t>(entry.flags | (entry.data_descriptor ? 0x0008 : 0));
}

std::uint16_t entry_version_needed(const raw_entry& entry)
{
    // ZIP64 needs version 4.5, written as 45. The value is raised but not lowered: 20 becomes 45,
    // 63 stays.
    return entry.zip64 && entry.version_needed < 45 ? 45 : entry.version_needed;
}

void put_local_header(std::string& out, const raw_entry& entry)
{
    const std::string& name = entry.local_name ? *entry.local_name : entry.name;
    std::string extra = entry.local_extra;
    if (entry.zip64) {
        // The order is fixed by the format: uncompressed size first, then stored size. The entry's
        // own extra data follows the block.
        extra = raw_zip64_block({entry_plain_size(entry), entry.data.size()}) + extra;
    }
    const bool later = entry.data_descriptor;
    // All ones in a 32-bit field sends the reader to the ZIP64 block for the value.
    const std::uint32_t size = entry.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(entry.data.size());
    const std::uint32_t plain = entry.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(entry_plain_size(entry));
    raw_put32(out, 0x04034B50);
    raw_put16(out, entry_version_needed(entry));
    raw_put16(out, entry_flags(entry));
    raw_put16(out, entry.method);
    raw_put32(out, entry.dos_time);
    // With a data descriptor, the CRC and both sizes are zero here and put_data_descriptor writes
    // them after the data.
    raw_put32(out, later ? 0 : entry_crc(entry));
    raw_put32(out, later ? 0 : size);
    raw_put32(out, later ? 0 : plain);
    raw_put16(out, static_cast<std::uint16_t>(name.size()));
    raw_put16(out, static_cast<std::uint16_t>(extra.size()));
    out += name;
    out += extra;
}

// Here the stored size comes before the uncompressed size, the reverse of the ZIP64 block. With
// ZIP64 both take eight bytes instead of four, and a reader has to know which form to expect.
void put_data_descriptor(std::string& out, const raw_entry& entry)
{
    raw_put32(out, 0x08074B50);
    raw_put32(out, entry_crc(entry));
    if (entry.zip64) {
        raw_put64(out, entry.data.size());
        raw_put64(out, entry_plain_size(entry));
    } else {
        raw_put32(out, static_cast<std::uint32_t>(entry.data.size()));
        raw_put32(out, static_cast<std::uint32_t>(entry_plain_size(entry)));
    }
}

// Unlike the local header, this holds the CRC even when a data descriptor is used. The caller
// passes disk and offset already mapped to the split file of the local header.
void put_central_header(std::string& out, const raw_entry& entry, std::uint32_t disk,
                        std::uint64_t offset)
{
    std::string extra = entry.central_extra;
    if (entry.zip64) {
        // The offset is the third value because its header field below is also all ones.
        extra = raw_zip64_block({entry_plain_size(entry), entry.data.size(), offset}) + extra;
    }
    const std::uint32_t size = entry.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(entry.data.size());
    const std::uint32_t plain = entry.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(entry_plain_size(entry));
    raw_put32(out, 0x02014B50);
    raw_put16(out, entry.version_made_by);
    raw_put16(out, entry_version_needed(entry));
    raw_put16(out, entry_flags(entry));
    raw_put16(out, entry.method);
    raw_put32(out, entry.dos_time);
    raw_put32(out, entry_crc(entry));
    raw_put32(out, size);
    raw_put32(out, plain);
    raw_put16(out, static_cast<std::uint16_t>(entry.name.size()));
    raw_put16(out, static_cast<std::uint16_t>(extra.size()));
    raw_put16(out, static_cast<std::uint16_t>(entry.comment.size()));
    raw_put16(out, static_cast<std::uint16_t>(disk));
    raw_put16(out, entry.internal_attr);
    raw_put32(out, entry.external_attr);
    raw_put32(out, entry.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(offset));
    out += entry.name;
    out += extra;
    out += entry.comment;
}

// Counts and position of the central directory, as both end records give them.
struct directory_facts {
    // The disk on which the central directory starts.
    std::uint32_t disk;
    // Central headers that start on the last disk, not those on the disk above.
    std::uint64_t disk_entries;
    std::uint64_t total_entries;
    std::uint64_t size;
    std::uint64_t offset;
};

void put_zip64_end_records(std::string& out, const raw_archive& archive, const disk_map& map,
                           const directory_facts& facts)
{
    // Taken before anything is appended, since the locator below must point at the start of this
    // record.
    const std::uint64_t record_position = out.size();
    raw_put32(out, 0x06064B50);
    // The length leaves out the signature and this field itself: 2 + 2 + 4 + 4 + 4 * 8 = 44.
    raw_put64(out, 44);
    raw_put16(out, 45);
    raw_put16(out, archive.zip64_version_needed);
    raw_put32(out, map.last_disk());
    raw_put32(out, facts.disk);
    raw_put64(out, facts.disk_entries);
    raw_put64(out, facts.total_entries);
    raw_put64(out, facts.size);
    raw_put64(out, facts.offset);

    raw_put32(out, 0x07064B50);
    raw_put32(out, map.disk_of(record_position));
    raw_put64(out, map.offset_of(record_position));
    // A count of disks, while the other disk fields are numbers from 0; hence one more than the
    // last.
    raw_put32(out, map.last_disk() + 1);
}

// All ones means "see the ZIP64 record". With zip64 set even a count of 3 becomes 0xFFFF; without
// it, 70000 does too.
std::uint16_t clamp16(std::uint64_t value, bool zip64)
{
    return zip64 || value > 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(value);
}

std::uint32_t clamp32(std::uint64_t value, bool zip64)
{
    return zip64 || value > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<std::uint32_t>(value);
}

}  // namespace

// Lays everything out as one stream and cuts it into files at the end. The positions in the layout
// are therefore positions in the joined stream, preamble included; disk_map turns them into the
// disk numbers and offsets that the records carry.
raw_layout raw_build(const raw_archive& archive)
{
    const disk_map map{archive};
    raw_layout layout;
    std::string out = archive.preamble;

    for (const raw_entry& entry : archive.entries) {
        layout.local_offsets.push_back(out.size());
        put_local_header(out, entry);
        out += entry.data;
        if (entry.data_descriptor) {
            put_data_descriptor(out, entry);
        }
        // These bytes are outside entry.data, so neither the sizes nor the CRC cover them.
        out += entry.after_data;
    }
    out += archive.before_central;

    layout.central_start = out.size();
    std::uint64_t last_disk_entries = 0;
    // A second pass, because a central header needs the position of its local header.
    for (std::size_t i = 0; i < archive.entries.size(); ++i) {
        const std::uint64_t local = layout.local_offsets[i];
        layout.central_offsets.push_back(out.size());
        // Must come before the header is appended: a header counts for the disk on which it
        // starts.
        if (map.disk_of(out.size()) == map.last_disk()) {
            ++last_disk_entries;
        }
        put_central_header(out, archive.entries[i], map.disk_of(local), map.offset_of(local));
        // Falls before central_end and so counts in the directory size, unlike
        // archive.after_central.
        out += archive.entries[i].after_central;
    }
    layout.central_end = out.size();
    out += archive.after_central;

    // 65535 entries still do without ZIP64 unless it is asked for; one more forces it, as the
    // 16-bit count cannot hold the number.
    const bool zip64 = archive.zip64 || archive.entries.size() > 0xFFFF;
    // entry_count replaces the total alone; the count for the last disk is still the real one.
    const directory_facts facts{map.disk_of(layout.central_start), last_disk_entries,
                                archive.entry_count ? *archive.entry_count : archive.entries.size(),
                                layout.central_end - layout.central_start,
                                map.offset_of(layout.central_start)};
    if (zip64) {
        layout.zip64_end_offset = out.size();
        put_zip64_end_records(out, archive, map, facts);
    }

    layout.end_offset = out.size();
    raw_put32(out, 0x06054B50);
    // Disk numbers are passed without the zip64 flag, so they keep their real value as long as it
    // fits.
    raw_put16(out, clamp16(map.last_disk(), false));
    raw_put16(out, clamp16(facts.disk, false));
    raw_put16(out, clamp16(facts.disk_entries, zip64));
    raw_put16(out, clamp16(facts.total_entries, zip64));
    raw_put32(out, clamp32(facts.size, zip64));
    raw_put32(out, clamp32(facts.offset, zip64));
    // A given length is written as it is and may differ from the comment that follows.
    raw_put16(out, archive.comment_length ? *archive.comment_length
                                          : static_cast<std::uint16_t>(archive.comment.size()));
    out += archive.comment;
    out += archive.after_end;

    // A 250-byte stream split at 100 gives files of 100 and 150 bytes. A split beyond the end of
    // the stream makes substr throw std::out_of_range.
    for (std::uint32_t disk = 0; disk <= map.last_disk(); ++disk) {
        const std::uint64_t start = map.disk_start(disk);
        const std::uint64_t end = disk == map.last_disk() ? out.size() : map.disk_start(disk + 1);
        layout.files.push_back(out.substr(start, end - start));
    }
    return layout;
}

std::string raw_bytes(const raw_archive& archive)
{
    std::string joined;
    for (const std::string& file : raw_build(archive).files) {
        joined += file;
    }
    return joined;
}

// The index starts at 0 and the last file keeps the path itself. With three files, "a.zip" gives
// "a.z01", "a.z02" and "a.zip". The suffix replaces the last three characters, so the path should
// end in a three-letter extension.
std::string raw_split_name(const std::string& path, std::size_t index, std::size_t count)
{
    if (index + 1 == count) {
        return path;
    }
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "z%02zu", index + 1);
    return path.substr(0, path.size() >= 3 ? path.size() - 3 : 0) + suffix;
}

// Files are written in order; if one fails, raw_write_file throws and the earlier ones remain on
// disk.
raw_layout raw_write(const raw_archive& archive, const std::string& path)
{
    raw_layout layout = raw_build(archive);
    for (std::size_t i = 0; i < layout.files.size(); ++i) {
        raw_write_file(raw_split_name(path, i, layout.files.size()), layout.files[i]);
    }
    return layout;
}

void raw_write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a write error such as a full disk may show only now; the test
    // has to come after it.
    file.close();
    if (!file) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::string raw_read_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + path);
    }
    // One read of the whole file: an iterator copy goes byte by byte, which is slow for the
    // large archives of some tests (and much slower under the sanitizers).
    file.seekg(0, std::ios::end);
    // The position at the end is the file size. The string needs its full length first, because
    // read fills it in place.
    std::string bytes(static_cast<std::size_t>(file.tellg()), '\0');
    file.seekg(0, std::ios::beg);
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

std::uint32_t raw_crc32(const std::string& bytes)
{
    // Built on the first call and shared by later ones. Entry n is the result of shifting byte n
    // through the reflected polynomial eight times.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> values{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320U ^ (c >> 1) : c >> 1;
            }
            values[n] = c;
        }
        return values;
    }();
    // Starts from all ones and is inverted at the end, as ZIP requires. "123456789" gives
    // 0xCBF43926, an empty string 0.
    std::uint32_t crc = 0xFFFFFFFFU;
    for (const char byte : bytes) {
        crc = table[(crc ^ static_cast<unsigned char>(byte)) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFU;
}

// Appends the low byte first, the byte order of ZIP: 0x4B50 becomes "PK". The wider versions build
// on this one, low half first.
void raw_put16(std::string& out, std::uint16_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

void raw_put32(std::string& out, std::uint32_t value)
{
    raw_put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    raw_put16(out, static_cast<std::uint16_t>(value >> 16));
}

void raw_put64(std::string& out, std::uint64_t value)
{
    raw_put32(out, static_cast<std::uint32_t>(value & 0xFFFFFFFF));
    raw_put32(out, static_cast<std::uint32_t>(value >> 32));
}

// Overwrites bytes in place and does not grow the string: at and at + 1 must lie inside it, since
// the index is not checked. raw_set32 and raw_set64 need four and eight bytes from at.
void raw_set16(std::string& bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

void raw_set32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    raw_set16(bytes, at, static_cast<std::uint16_t>(value & 0xFFFF));
    raw_set16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

void raw_set64(std::string& bytes, std::size_t at, std::uint64_t value)
{
    raw_set32(bytes, at, static_cast<std::uint32_t>(value & 0xFFFFFFFF));
    raw_set32(bytes, at + 4, static_cast<std::uint32_t>(value >> 32));
}

// The length counts the data without the four bytes of id and length. It has 16 bits, so data may
// have at most 65535 bytes.
std::string raw_extra_block(std::uint16_t id, const std::string& data)
{
    std::string block;
    raw_put16(block, id);
    raw_put16(block, static_cast<std::uint16_t>(data.size()));
    return block + data;
}

std::string raw_utf8_path_block(const std::string& header_name, const std::string& utf8_name,
                                std::optional<std::uint32_t> crc, std::uint8_t version)
{
    std::string data(1, static_cast<char>(version));
    // The CRC is that of the name in the header, not of the UTF-8 name. Readers compare it to see
    // whether the block still belongs to that name; a given value can make the two disagree.
    raw_put32(data, crc ? *crc : raw_crc32(header_name));
    return raw_extra_block(0x7075, data + utf8_name);
}

// Values are written in the order given and carry no tags, so they must follow the format's order
// and match the header fields set to all ones. Two values give 16 bytes of data and a block of 20;
// the disk number adds four at the end.
std::string raw_zip64_block(const std::vector<std::uint64_t>& values, std::optional<std::uint32_t> disk)
{
    std::string data;
    for (const std::uint64_t value : values) {
        raw_put64(data, value);
    }
    if (disk) {
        raw_put32(data, *disk);
    }
    return raw_extra_block(0x0001, data);
}

// Writes the arguments unchanged, without clamping. The 22 bytes end with the comment length; the
// caller appends the comment itself.
std::string raw_end_record(std::uint16_t disk, std::uint16_t central_disk, std::uint16_t disk_entries,
                           std::uint16_t total_entries, std::uint32_t central_size,
                           std::uint32_t central_offset, std::uint16_t comment_length)
{
    std::string record;
    raw_put32(record, 0x06054B50);
    raw_put16(record, disk);
    raw_put16(record, central_disk);
    raw_put16(record, disk_entries);
    raw_put16(record, total_entries);
    raw_put32(record, central_size);
    raw_put32(record, central_offset);
    raw_put16(record, comment_length);
    return record;
}

// Everything not set here keeps the defaults of raw_entry.
raw_entry raw_stored(const std::string& name, const std::string& data, const std::string& comment)
{
    raw_entry entry;
    entry.name = name;
    entry.data = data;
    entry.comment = comment;
    return entry;
}

std::string raw_repeated(const std::string& piece, std::size_t times)
{
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// The same size and seed give the same bytes, so tests can be repeated. The multiplication wraps
// modulo 2^32, which is well defined for unsigned values.
std::string raw_noise(std::size_t size, std::uint32_t seed)
{
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        seed = seed * 1103515245u + 12345u;
        // Takes bits 23 to 30, because the low bits of such a generator repeat after short
        // periods.
        byte = static_cast<char>(seed >> 23);
    }
    return bytes;
}

// The 20-byte locator with values as given: record_disk counts from 0, while total_disks is a
// number of disks, 1 for a single file.
std::string raw_zip64_locator(std::uint32_t record_disk, std::uint64_t record_offset, std::uint32_t total_disks)
{
    std::string bytes;
    raw_put32(bytes, 0x07064B50);
    raw_put32(bytes, record_disk);
    raw_put64(bytes, record_offset);
    raw_put32(bytes, total_disks);
    return bytes;
}
