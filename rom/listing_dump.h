// The listing dump: every entry of the current listing as one line of bracket
// text, for reading and comparing outside the editor.
#pragma once

#include <string>
#include <string_view>

#include "rom/entry_table.h"

namespace stonehaven {

struct CodecState;
class ByteSource;

// "ptrlist.txt", "rawlist.txt" or "explist.txt" by listing mode ("" for others).
std::string_view listing_dump_file_name(int listing_mode);

// The dump's text: one line per row of `table`, the entry's bracket text (up to
// its first zero byte, as "%s" prints it) in UTF-8 through the codec's
// character table, and "\n". The caller saves it whole,
// with save_file_replacing (image/output_file.h), as a text file of its
// platform (platform::text_file_bytes).
std::string listing_dump_text(const ByteSource& rom, const EntryTable& table, CodecState& codec);

}  // namespace stonehaven
