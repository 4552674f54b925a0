// The table of status messages and which of them carry the system's error text.
#include "core/run/status.h"

namespace {

struct status_row {
    const char* message;
    bool system_text;
};

constexpr status_row status_table[] = {
    {"Normal successful completion", false},                               // 0
    {"", false},                                                           // 1
    {"Unexpected end of zip file", false},                                 // 2
    {"Zip file structure invalid", false},                                 // 3
    {"Out of memory", false},                                              // 4
    {"Internal logic error", false},                                       // 5
    {"Entry too big to split, read, or write", false},                     // 6
    {"Invalid comment format", false},                                     // 7
    {"Zip file invalid, could not spawn tolvex, or wrong tolvex", false},  // 8
    {"Interrupted", false},                                                // 9
    {"Temporary file failure", true},                                      // 10
    {"Input file read failure", true},                                     // 11
    {"Nothing to do!", false},                                             // 12
    {"Missing or empty zip file", false},                                  // 13
    {"Output file write failure", true},                                   // 14
    {"Could not create output file", true},                                // 15
    {"Invalid command arguments", false},                                  // 16
    {"", false},                                                           // 17
    {"File not found or no read permission", true},                        // 18
    {"Not supported", false},                                              // 19
    {"Attempt to read unsupported Zip64 archive", false},                  // 20
};

constexpr int status_rows = sizeof status_table / sizeof status_table[0];

}  // namespace

const char* status_message(status_code status)
{
    return status >= 0 && status < status_rows ? status_table[status].message : "";
}

bool status_has_system_text(status_code status)
{
    return status >= 0 && status < status_rows && status_table[status].system_text;
}
