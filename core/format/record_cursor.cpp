// The text a short record cursor reports.
#include "core/format/record_cursor.h"

std::string cursor_shortfall(const record_cursor& cursor)
{
    return "needed " + std::to_string(cursor.needed) + " bytes, found " + std::to_string(cursor.size);
}
