// Status codes: a routine's result and the process exit status, with their messages.
#pragma once

// A routine that can fail returns one of these, and the compiler warns where a caller drops
// one. The values are the exit statuses of the programs (1 and 17 are unused).
enum [[nodiscard]] status_code : int {
    ZE_OK = 0,
    ZE_EOF = 2,      // unexpected end of zip file
    ZE_FORM = 3,     // zip file structure invalid
    ZE_MEM = 4,      // out of memory
    ZE_LOGIC = 5,    // internal logic error
    ZE_BIG = 6,      // entry too big to split, read, or write
    ZE_NOTE = 7,     // invalid comment format
    ZE_TEST = 8,     // zip test failed
    ZE_ABORT = 9,    // user interrupt or termination
    ZE_TEMP = 10,    // error using a temporary file
    ZE_READ = 11,    // read or seek error
    ZE_NONE = 12,    // nothing to do
    ZE_NAME = 13,    // missing or empty zip file
    ZE_WRITE = 14,   // error writing to a file
    ZE_CREAT = 15,   // could not open to write
    ZE_PARMS = 16,   // bad command line
    ZE_OPEN = 18,    // could not open a specified file to read
    ZE_COMPERR = 19, // not supported
    ZE_ZIP64 = 20,   // unsupported Zip64 archive
};

// The message printed by the fatal-error line for a status.
const char* status_message(status_code status);

// True for the statuses whose fatal line is preceded by the system's error text.
bool status_has_system_text(status_code status);
