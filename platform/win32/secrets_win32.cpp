// Keeping the password out of the page file.
#include <cstddef>

#include <windows.h>

#include "platform/platform.h"

// Windows writes no memory dump of a program unless its error reporting is set up to, and
// another user needs the debug privilege to attach; the page file is where a password
// could still reach the disk.
void protect_secrets(void* bytes, std::size_t count)
{
    VirtualLock(bytes, count);
}
