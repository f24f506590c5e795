// The listing dump: every entry of the current listing as one line of bracket
// text, for reading and comparing outside the editor.
#pragma once

#include <cstdio>
#include <string_view>

#include "rom/entry_table.h"

namespace stonehaven {

struct CodecState;
class ByteSource;

// "ptrlist.txt", "rawlist.txt" or "explist.txt" by listing mode ("" for others).
std::string_view listing_dump_file_name(int listing_mode);

// Writes one line per row ("%s\n" of the entry's bracket text) to `out`, a stream
// opened for writing text ("w"). Returns false when a write failed.
bool write_listing_dump(std::FILE* rom, const EntryTable& table, CodecState& codec, std::FILE* out);
// The same from the image's bytes in memory.
bool write_listing_dump(const ByteSource& rom, const EntryTable& table, CodecState& codec, std::FILE* out);

}  // namespace stonehaven
