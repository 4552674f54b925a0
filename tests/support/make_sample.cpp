// Writes the small sample archive that the first run of tolmemo lists.
#include <cstdio>
#include <exception>

#include "tests/support/zip_builder.h"

namespace {

raw_archive sample_archive()
{
    raw_archive archive;
    archive.entries.push_back(raw_stored("README.txt", "A small archive to try the tools on.\n",
                                         "Start here."));
    archive.entries.push_back(raw_stored("notes/todo.txt", "- water the plants\n- call home\n",
                                         "Things to do\r\nthis week\r\n"));
    // Each accented letter is two UTF-8 bytes. A hex escape takes in every hex digit that follows
    // it, so a letter from a to f right after one would need the string literal split there.
    raw_entry menu = raw_stored("caf\xC3\xA9/men\xC3\xBC.txt", "Soup of the day\n");
    menu.flags = 0x0800;  // the name is UTF-8
    archive.entries.push_back(menu);
    // An entry with neither data nor a comment, beside the ones that have both.
    archive.entries.push_back(raw_stored("empty.txt", ""));
    archive.comment = "Sample archive for tolmemo: edit the comments and write them back.";
    return archive;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample OUTPUT.zip\n");
        return 2;
    }
    // An exception from building or writing the archive becomes a message and exit status 1, while
    // a wrong argument count has already ended with 2.
    try {
        raw_write(sample_archive(), argv[1]);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "make_sample: %s\n", failure.what());
        return 1;
    }
    return 0;
}
