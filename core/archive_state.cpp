// The process-wide archive state and the normalisation of archive names.
#include "core/archive_state.h"

#include "core/numbers.h"
#include "platform/platform.h"

archive_state archive;

std::string normalize_archive_name(const std::string& path)
{
    std::string name = path;
    // Walk character by character so that a backslash byte inside a multibyte character
    // is never taken for a separator.
    for (std::size_t i = 0; i < name.size();) {
        if (name[i] == '\\') {
            name[i] = '/';
        }
        i += static_cast<std::size_t>(local_char_length(name.c_str() + i));
    }
    const char* slash = find_last_char(name.c_str(), '/');
    const char* last_component = slash ? slash + 1 : name.c_str();
    if (std::string_view(last_component).find('.') == std::string_view::npos) {
        name += ".zip";
    }
    return name;
}
