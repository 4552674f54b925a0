// Comment edits of tolmemo -w, in place or by the whole rewrite of its test build, compared.
#include "tests/support/in_place_checks.h"

#include <gtest/gtest.h>

#include <cstdlib>

run_result run_memo_steps(const std::vector<std::string>& args, const run_options& options,
                          const environment& switches)
{
    // The child inherits the environment; the test process runs one program at a time.
    for (const auto& [name, value] : switches) {
        setenv(name.c_str(), value.c_str(), 1);
    }
    run_result result = run_program(tolmemo_steps, args, options);
    // The switches are set in the test process itself, so they are removed again here; otherwise
    // the next program the test starts would inherit them too.
    for (const auto& [name, value] : switches) {
        unsetenv(name.c_str());
    }
    return result;
}

std::vector<std::string> comment_edits(const std::string& listing)
{
    // A listing that is empty or opens with anything but an entry header gives no edits, and the
    // caller's loop then runs zero times.
    if (listing.compare(0, 2, "@ ") != 0) {
        return {};
    }
    const std::size_t first_line_end = listing.find('\n');
    if (first_line_end == std::string::npos) {
        return {};
    }
    // The text goes in right behind the header's line end: in "@ a.txt\none\n" the line end is at
    // index 7, so the new line is inserted at 8 and comes before "one".
    std::string entry_edit = listing;
    entry_edit.insert(first_line_end + 1, "a line added by the test\n");
    // The archive comment section is the last one: a line after it joins the comment.
    std::string archive_edit = listing;
    // The header is added only when the listing lacks it, so the edited listing does not get a
    // second one.
    if (listing.find("@ (zip file comment below this line)\n") == std::string::npos) {
        archive_edit += "@ (zip file comment below this line)\n";
    }
    archive_edit += "an archive comment line added by the test\n";
    return {entry_edit, archive_edit};
}

void expect_in_place_as_full_rewrite(const file_tree& files, const std::string& what)
{
    scratch_dir list_dir;
    plant_tree(list_dir.path, files);
    run_options options;
    options.directory = list_dir.path;
    const run_result list = run_program(tolmemo, {"a.zip"}, options);
    // A listing run that ends in any status but ZE_OK yields no edits, so nothing is compared for
    // that archive.
    const std::vector<std::string> edits = list.status == ZE_OK ? comment_edits(list.out) : std::vector<std::string>{};
    for (std::size_t k = 0; k < edits.size(); ++k) {
        const std::string where = what + (k == 0 ? ", entry comment edited" : ", archive comment edited");
        // Both directories are made and filled anew for each edit, so the second edit starts from
        // the original files and not from the result of the first.
        scratch_dir in_place;
        scratch_dir full;
        plant_tree(in_place.path, files);
        plant_tree(full.path, files);
        options.input = edits[k];
        options.directory = in_place.path;
        const run_result made_in_place = run_program(tolmemo, {"-w", "a.zip"}, options);
        options.directory = full.path;
        // Only the directory and the program differ between the two runs; arguments and standard
        // input are the same, so a difference in the results comes from the way of writing.
        const run_result made_whole = run_memo_steps({"-w", "a.zip"}, options, {{"TOLMEMO_FULL_REWRITE", "1"}});
        expect_clean_end(made_in_place, where);
        EXPECT_EQ(made_in_place.status, made_whole.status) << where << ": " << describe(made_in_place);
        EXPECT_EQ(made_in_place.out, made_whole.out) << where;
        EXPECT_EQ(made_in_place.err, made_whole.err) << where;
        EXPECT_TRUE(tree_of(in_place.path) == tree_of(full.path)) << where << ": the files differ";
    }
}
