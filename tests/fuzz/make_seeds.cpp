// Writes the seed corpus of the fuzz targets, one folder per target: small archives of the
// layouts the core reads, listings, argument vectors and extra fields.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/zip_builder.h"

namespace {

void write_seed(const std::string& directory, const char* name, const raw_archive& archive)
{
    // A split archive's files are joined, so that the target sees every record at once.
    raw_write_file(directory + "/" + name, raw_bytes(archive));
}

// Arguments joined by NUL bytes, as the option parser's target splits them.
std::string argument_bytes(const std::vector<std::string>& words)
{
    std::string bytes;
    for (std::size_t i = 0; i < words.size(); ++i) {
        bytes += (i ? std::string(1, '\0') : std::string()) + words[i];
    }
    return bytes;
}

// The extra-field target's input: control byte, counted name, counted UTF-8 name, field.
std::string extra_input(unsigned char control, const std::string& name, const std::string& utf8,
                        const std::string& field)
{
    return std::string(1, static_cast<char>(control)) + static_cast<char>(name.size()) + name +
           static_cast<char>(utf8.size()) + utf8 + field;
}

void write_option_seeds(const std::string& directory)
{
    const std::vector<std::vector<std::string>> vectors = {
        {"-d", "a.zip"},
        {"a.zip", "-qd", "--temp-path=tmp", "-O", "out"},
        {"-b", "tmp", "x", "--", "-d", "y"},
        {"--dec", "--out", "--output-file", "o", "-\xC3\xA9value"},
        {"--quiet-", "-d-", "--help=me", "-qb"},
        {"-", "--", "", "-L"},
        {"-n", "-t", "5000", "a.zip", "-nb", "x"},
        {"-wb", "--", "-x", "-b", "-", "--help", "--version"},
    };
    int number = 0;
    for (const auto& words : vectors) {
        raw_write_file(directory + "/args" + std::to_string(++number), argument_bytes(words));
    }
}

void write_extra_seeds(const std::string& directory)
{
    const std::string name = "plain-name.txt";
    const std::string utf8 = "n\xC3\xA4me.txt";
    const std::string path = raw_utf8_path_block(name, utf8);
    const std::string zip64 = raw_zip64_block({5000000000ULL, 6000000000ULL, 7000000000ULL}, 70000);
    const std::string other = raw_extra_block(0x5455, std::string("\x03\x00\x00\x00\x00", 5));
    const std::vector<std::string> inputs = {
        extra_input(0x0F, name, utf8, zip64),
        extra_input(0x02, name, utf8, other + zip64 + path),
        extra_input(0x10, "\x81\x82.txt", utf8, raw_utf8_path_block("\x81\x82.txt", utf8)),
        extra_input(0x00, name, utf8, path + other),
        extra_input(0x01, name, utf8, raw_zip64_block({1}) + other),
        // A block whose size runs past the field, and one with no data byte.
        extra_input(0x0F, name, utf8, other + std::string("\x01\x00\xF0\xFF" "ab", 6)),
        extra_input(0x0F, name, "", std::string("\x01\x00\x00\x00", 4)),
    };
    int number = 0;
    for (const std::string& bytes : inputs) {
        raw_write_file(directory + "/extra" + std::to_string(++number), bytes);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIRECTORY\n");
        return 2;
    }
    const std::string root = argv[1];
    try {
        // Each target fuzz_<name> starts from the folder <name>.
        for (const char* target : {"read_archive", "read_listing", "option_parser", "extra_fields"}) {
            std::filesystem::create_directories(root + "/" + target);
        }
        const std::string directory = root + "/read_archive";
        raw_archive plain;
        plain.entries = {raw_stored("a.txt", "alpha\n", "first @ comment"), raw_stored("b/c.txt", "")};
        plain.comment = "archive comment";
        write_seed(directory, "plain.zip", plain);

        raw_archive zip64 = plain;
        zip64.zip64 = true;
        zip64.entries[0].zip64 = true;
        write_seed(directory, "zip64.zip", zip64);

        raw_archive names;
        raw_entry flagged = raw_stored("caf\xC3\xA9.txt", "x");
        flagged.flags = 0x0800;
        raw_entry dos = raw_stored("\x81\x82.txt", "y", "\x84");
        dos.version_made_by = 0x0014;
        raw_entry path = raw_stored("plain-name.txt", "z");
        path.central_extra = raw_utf8_path_block("plain-name.txt", "n\xC3\xA4me.txt");
        names.entries = {flagged, dos, path};
        write_seed(directory, "names.zip", names);

        // Names that would steer a terminal or pass for other lines of a listing, and controls
        // in comments.
        raw_archive hostile;
        hostile.entries = {raw_stored("a\x1b]0;t\x07\x1b[2J\rb", "1", "x\x7f\xC2\x9By"),
                           raw_stored("r.txt\n@=evil\n@\n@ (zip file comment below this line)", "2"),
                           raw_stored("(zip file comment below this line)", "3"), raw_stored(" blank ", "4"),
                           raw_stored("#U0041#X41", "5"), raw_stored("caf\xE9", "6"), raw_stored("r.txt", "7")};
        hostile.comment = "top\xE2\x80\xAE";
        write_seed(directory, "hostile-names.zip", hostile);

        raw_archive layout;
        layout.preamble = "#!stub\n";
        raw_entry described = raw_stored("d.txt", "described data");
        described.data_descriptor = true;
        layout.entries = {described, raw_stored("e.txt", "PK\x05\x06 inside")};
        write_seed(directory, "layout.zip", layout);

        // Records of other writers: a digital signature record closing the directory, and a
        // name that ends in the bytes of a Zip64 locator just before the end record.
        raw_archive signed_archive = zip64;
        signed_archive.after_central = std::string("PK\x05\x05\x02\x00", 6) + "ok";
        write_seed(directory, "signed.zip", signed_archive);
        raw_archive locator_name = plain;
        std::string locator = "PK\x06\x07";
        raw_put32(locator, 0);
        raw_put64(locator, 0);
        raw_put32(locator, 1);
        locator_name.entries[1].name += locator;
        write_seed(directory, "locator-name.zip", locator_name);

        // A listing as tolmemo writes it, with a rename, escapes and an archive comment.
        raw_write_file(root + "/read_listing/listing.txt",
                       "@ a.txt\n@=new.txt\nline \\@ one\n\n@ (comment above this line)\n"
                       "@ dir/b.txt\n@ (comment above this line)\n"
                       "@ (zip file comment below this line)\narchive\n");

        raw_archive split = plain;
        split.split_at = {40};
        raw_write(split, directory + "/split.zip");

        write_option_seeds(root + "/option_parser");
        write_extra_seeds(root + "/extra_fields");
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "make_seeds: %s\n", failure.what());
        return 1;
    }
    return 0;
}
