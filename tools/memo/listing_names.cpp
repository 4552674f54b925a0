// Names in the comment listing: the text of a name line, and the name a line stands for.
#include "tools/memo/listing_names.h"

#include <algorithm>

#include "core/text/shown_text.h"

namespace {

// The texts of the marker lines after their "@ ".
constexpr std::string_view marker_texts[] = {"(comment above this line)", "(zip file comment below this line)"};

constexpr std::string_view blank_escape = "#U0020";

// A name of printable ASCII without "#" and blanks at its ends lists as it is: most do.
bool lists_as_itself(std::string_view name)
{
    if (!shown_as_it_is(name)) {
        return false;
    }
    if (!name.empty() && (name.front() == ' ' || name.back() == ' ')) {
        return false;
    }
    for (const std::string_view marker : marker_texts) {
        if (name == marker) {
            return false;
        }
    }
    return true;
}

}  // namespace

void append_listing_name(std::string& text, std::string_view name)
{
    if (lists_as_itself(name)) {
        text.append(name);
        return;
    }
    const std::string shown = shown_text(name);
    for (const std::string_view marker : marker_texts) {
        if (shown == marker) {
            text += "#U0028";
            text.append(shown, 1);
            return;
        }
    }
    // Blanks at the ends are the shown text's own: no escape starts or ends with one.
    const std::size_t first = std::min(shown.find_first_not_of(' '), shown.size());
    const std::size_t end = first == shown.size() ? first : shown.find_last_not_of(' ') + 1;
    for (std::size_t k = 0; k < first; ++k) {
        text += blank_escape;
    }
    text.append(shown, first, end - first);
    for (std::size_t k = end; k < shown.size(); ++k) {
        text += blank_escape;
    }
}

std::string listing_name_text(std::string_view name)
{
    std::string text;
    append_listing_name(text, name);
    return text;
}

std::string listing_name_bytes(std::string_view text)
{
    if (text.find('#') == std::string_view::npos) {
        return std::string(text);
    }
    return shown_text_bytes(text);
}
