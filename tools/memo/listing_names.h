// Names in the comment listing: the text of a name line, and the name a line stands for.
#pragma once

#include <string>
#include <string_view>

// The text after "@ " in an entry's name line: the name in its shown form, with blanks at
// its start and end and a name that reads as a marker line escaped too, so that no name
// can pass for another line and an editor that trims lines changes none.
std::string listing_name_text(std::string_view name);

// Appends that text to `text`.
void append_listing_name(std::string& text, std::string_view name);

// The name that the text of a name line or a rename line (after "@ " or "@=") stands for.
std::string listing_name_bytes(std::string_view text);
