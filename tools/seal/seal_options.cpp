// tolseal's option table.
#include "tools/seal/seal_options.h"

namespace {

// Each row gives the short form, the long form, whether a value follows, the id and a description;
// an empty string marks a form the option lacks. -L and -l share one id. The row of null pointers
// closes the list, so new rows go above it.
const option_row seal_option_rows[] = {
    {"b", "temp-path", true, 'b', "path for temp file"},
    {"", "change", false, change_option, "change the password or the cipher"},
    {"d", "decrypt", false, 'd', "decrypt"},
    {"e", "encryption", true, 'e', "the cipher to encrypt with"},
    {"h", "help", false, 'h', "help"},
    {"L", "license", false, 'L', "license"},
    {"l", "", false, 'L', "license"},
    {"O", "output-file", true, 'O', "output to new archive"},
    {"q", "quiet", false, 'q', nullptr},
    {"v", "version", false, 'v', "version"},
    {"", "password-file", true, password_file_option, "file with the password"},
    {"", "password-fd", true, password_fd_option, "descriptor with the password"},
    {"", "new-password-file", true, new_password_file_option, "file with the new password"},
    {"", "new-password-fd", true, new_password_fd_option, "descriptor with the new password"},
    {nullptr, nullptr, false, 0, nullptr},
};

}  // namespace

// No row count is passed on, so the closing null row has to mark the end.
const option_table seal_option_table = {seal_option_rows, value_rule::next_argument};
