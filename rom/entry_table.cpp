#include "rom/entry_table.h"

#include <algorithm>

#include "codec/codec_state.h"
#include "codec/text_decoder.h"
#include "rom/rom_file.h"
#include "rom/text_ranges.h"
#include "rom/tpt_record.h"

namespace stonehaven {

namespace {

// Mode 0: one seek to the first record, then every record read byte by byte in
// sequence. A read past the end of the file gives EOF (-1); in the address that
// turns into a negative value, so the filter drops every record that the end of
// the file cuts into.
void read_pointer_table(std::FILE* file, EntryTable& table) {
    if (std::fseek(file, kTptFirstRecord, SEEK_SET) != 0) return;
    for (std::int32_t r = kTptFirstRecord; r < kTptEnd; r += kTptRecordSize) {
        // A dropped record leaves entry_count as it is, and the next one
        // overwrites the same row.
        TextEntry& row = table[table.entry_count];
        row.location = r;
        int bytes[kTptRecordSize];
        for (int& b : bytes) b = std::fgetc(file);
        row.sprite = bytes[kTptSpriteField] + 256 * bytes[kTptSpriteField + 1];
        row.movement = bytes[kTptMovementField];
        // Assembled in 32-bit unsigned arithmetic, which wraps as the stored
        // little-endian value demands (a top byte of 80 or more is negative).
        std::uint32_t address = 0;
        for (int i = 3; i >= 0; --i) {
            address = address * 256u + static_cast<std::uint32_t>(bytes[kTptAddressField + i]);
        }
        row.snes_address = static_cast<std::int32_t>(address);
        const std::int32_t offset = snes_to_file_offset(row.snes_address);
        if (offset >= kLowestTextOffset && offset <= kLastImageOffset) ++table.entry_count;
    }
}

// Walks one region string by string: a string at range.first and one at every
// following offset still below range.bound. Returns false once the table is full
// and a further string is left that it cannot hold.
bool walk_range(std::FILE* file, const TextRange& range, EntryTable& table, CodecState& codec) {
    std::string scratch;
    std::int32_t offset = range.first;
    do {
        if (table.entry_count >= kEntryCapacity) {
            table.cut = true;
            return false;
        }
        std::int32_t length = 0;
        decode_text(file, offset, scratch, 1, 0, length, codec);
        TextEntry& row = table[table.entry_count];
        row = TextEntry{0, file_offset_to_snes(offset), 0, 0};
        ++table.entry_count;
        // Every decode counts at least the byte it reads; the floor keeps the
        // walk moving whatever the decoder reports.
        offset += std::max<std::int32_t>(length, 1);
    } while (offset < range.bound);
    return true;
}

}  // namespace

void build_entry_table(std::FILE* file, int mode, EntryTable& table, CodecState& codec) {
    table.entry_count = 0;
    table.cut = false;
    if (file == nullptr) return;
    switch (mode) {
    case kListingPointerTable:
        read_pointer_table(file, table);
        break;
    case kListingRawText:
        for (const TextRange& range : kRawTextRanges) {
            if (!walk_range(file, range, table, codec)) break;
        }
        break;
    case kListingExpanded:
        walk_range(file, kExpandedRange, table, codec);
        break;
    default:
        break;
    }
}

std::string entry_row_text(std::FILE* file, const TextEntry& entry, CodecState& codec) {
    std::string text;
    std::int32_t byte_count = 0;
    decode_text(file, snes_to_file_offset(entry.snes_address), text, 0, 0, byte_count, codec);
    // A copy of just the row's characters: the decode buffer keeps room for a
    // whole entry, and a listing holds up to 8000 rows.
    return text.substr(0, kListRowLength);
}

}  // namespace stonehaven
