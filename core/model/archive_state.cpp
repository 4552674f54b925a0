// The process-wide archive state and the normalisation of archive names.
#include "core/model/archive_state.h"

#include "core/run/diagnostics.h"
#include "core/run/memory_context.h"
#include "core/run/status.h"
#include "core/text/numbers.h"
#include "platform/platform.h"

// Holds the one archive state and fills its name from the command line. An empty archive_name
// means that none was given yet: the duplicate check and the final requirement both test it, so
// the requirement is checked after the arguments are taken.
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
    // A dot in a directory does not count: `a.b\c` becomes `a.b/c.zip`. An empty path becomes
    // `.zip`, so the result is never empty.
    if (std::string_view(last_component).find('.') == std::string_view::npos) {
        name += ".zip";
    }
    return name;
}

void take_archive_argument(const std::string& argument)
{
    // Tested before normalising, which would turn "-" into "-.zip".
    if (argument == "-") {
        fatal_error(ZE_PARMS, "zip file cannot be stdin");
    }
    if (!archive.archive_name.empty()) {
        fatal_error(ZE_PARMS, "can only specify one zip file");
    }
    memory_context guard("was processing arguments");
    archive.archive_name = normalize_archive_name(argument);
}

void require_archive_argument()
{
    if (archive.archive_name.empty()) {
        fatal_error(ZE_PARMS, "need to specify zip file");
    }
}

std::uint64_t entries_data_total()
{
    std::uint64_t total = 0;
    for (const zip_entry& entry : archive.entries) {
        // Compressed sizes, because out_write advances progress by the entry data bytes written.
        total += entry.compressed_size;
    }
    return total;
}
