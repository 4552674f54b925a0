// Which character set an entry's name and comment are in, as read and as written back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/model/archive_state.h"

// The central rule: the central header's name and comment are in the OEM code page. The
// host and version of version made by decide, and for MS-DOS the external attributes too;
// a name flagged UTF-8 is never OEM.
bool central_texts_are_oem(const zip_entry& entry);

// The local rule: the local header's name is in the OEM code page, judged on the central
// entry's version made by alone, since a local header has no external attributes.
bool local_name_is_oem(std::uint16_t version_made_by);

// A central entry's name and comment in the local character set: from UTF-8 when flagged
// (the bytes as read kept as its UTF-8 name), else with its UTF-8 path block read; then
// from the OEM code page by the central rule, which oem_text records.
void convert_central_texts(zip_entry& entry);

// A local record's name in the local character set, converted by the local rule, for an
// entry that is rewritten from its local header.
void convert_local_name_by_local_rule(const zip_entry& central, local_entry& local);

// A local record's name in the local character set, converted as its central entry's name
// was, for an entry that is copied with its central entry.
void convert_local_name_as_central(const zip_entry& entry, local_entry& local);

// The bytes a header writer writes for `text`, one of the entry's name and comment: back in
// the OEM code page when they were converted from it on reading, else as they are. A
// character that code page lacks becomes "_", with the warning `what` (when not null)
// followed by the entry's name.
std::string oem_form(const zip_entry& entry, std::string_view text, const char* what);

// The name a header writer writes: the UTF-8 name for an entry flagged UTF-8, else
// stored_name in the character set it was read in. Refreshes the UTF-8 path block where one
// is kept, and clears the UTF-8 flag of an entry that has no UTF-8 name. The bytes are the
// entry's own or, once converted, those kept in `converted`. `local` is the entry itself
// when it is a local record, else null; `oem_context` names a failed allocation.
std::string_view name_as_written(zip_entry& entry, local_entry* local, const char* oem_context,
                                 std::string& converted);

// The comment a central header writes, in the character set it was read in; its bytes are
// the entry's own or, once converted, those kept in `converted`.
std::string_view comment_as_written(const zip_entry& entry, std::string& converted);

// Set utf8_name from the UTF-8 path block of the central or local extra field, when the
// block's CRC matches the entry's stored_name (still the name bytes as read).
void read_utf8_path_central(zip_entry& entry);
void read_utf8_path_local(local_entry& local);

// The UTF-8 path block, with the CRC of the name as the header writer writes it.
void write_utf8_path_local(local_entry& entry);
void write_utf8_path_central(zip_entry& entry);
