// Writes the seed corpus of the fuzz targets: small archives of the layouts the core reads.
#include <cstdio>
#include <exception>
#include <string>

#include "tests/support/zip_builder.h"

namespace {

raw_entry entry(const char* name, const char* data, const char* comment)
{
    raw_entry e;
    e.name = name;
    e.data = data;
    e.comment = comment;
    return e;
}

void write_seed(const std::string& directory, const char* name, const raw_archive& archive)
{
    // A split archive's files are joined, so that the target sees every record at once.
    raw_write_file(directory + "/" + name, raw_bytes(archive));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIRECTORY\n");
        return 2;
    }
    const std::string directory = argv[1];
    try {
        raw_archive plain;
        plain.entries = {entry("a.txt", "alpha\n", "first @ comment"), entry("b/c.txt", "", "")};
        plain.comment = "archive comment";
        write_seed(directory, "plain.zip", plain);

        raw_archive zip64 = plain;
        zip64.zip64 = true;
        zip64.entries[0].zip64 = true;
        write_seed(directory, "zip64.zip", zip64);

        raw_archive names;
        raw_entry flagged = entry("caf\xC3\xA9.txt", "x", "");
        flagged.flags = 0x0800;
        raw_entry dos = entry("\x81\x82.txt", "y", "\x84");
        dos.version_made_by = 0x0014;
        raw_entry path = entry("plain-name.txt", "z", "");
        path.central_extra = raw_utf8_path_block("plain-name.txt", "n\xC3\xA4me.txt");
        names.entries = {flagged, dos, path};
        write_seed(directory, "names.zip", names);

        raw_archive layout;
        layout.preamble = "#!stub\n";
        raw_entry described = entry("d.txt", "described data", "");
        described.data_descriptor = true;
        layout.entries = {described, entry("e.txt", "PK\x05\x06 inside", "")};
        write_seed(directory, "layout.zip", layout);

        // A listing as tolmemo writes it, with a rename, escapes and an archive comment.
        raw_write_file(directory + "/listing.txt",
                       "@ a.txt\n@=new.txt\nline \\@ one\n\n@ (comment above this line)\n"
                       "@ dir/b.txt\n@ (comment above this line)\n"
                       "@ (zip file comment below this line)\narchive\n");

        raw_archive split = plain;
        split.split_at = {40};
        raw_write(split, directory + "/split.zip");
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "make_seeds: %s\n", failure.what());
        return 1;
    }
    return 0;
}
