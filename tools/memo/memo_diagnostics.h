// tolmemo's clean-up state, which its fatal_error and interrupt_handler act on.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

struct memo_cleanup {
    std::FILE* temp_archive_stream = nullptr;  // open temporary archive, or none
    std::optional<std::string> temp_archive_name;
};

extern memo_cleanup cleanup;
