// Comment edits of tolmemo -w, in place or by the whole rewrite of its test build, compared.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/support/robustness_checks.h"

using environment = std::vector<std::pair<std::string, std::string>>;

// Runs the test build of tolmemo with `switches` in its environment.
run_result run_memo_steps(const std::vector<std::string>& args, const run_options& options,
                          const environment& switches);

// Two edits of a listing: a line added to the first entry's comment, and one to the archive
// comment. None when the listing names no entry.
std::vector<std::string> comment_edits(const std::string& listing);

// For the archive of `files` (a.zip, with its split files if any), each comment edit made
// by tolmemo -w and by the test build's whole rewrite: the same status, the same messages
// and the same files, byte for byte.
void expect_in_place_as_full_rewrite(const file_tree& files, const std::string& what);
