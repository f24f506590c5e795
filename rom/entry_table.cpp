#include "rom/entry_table.h"

#include <algorithm>
#include <cstdio>

#include "codec/byte_source.h"
#include "codec/codec_state.h"
#include "codec/text_decoder.h"
#include "rom/rom_file.h"
#include "rom/text_ranges.h"
#include "rom/tpt_record.h"

namespace stonehaven {

namespace {

// Mode 0: every record read byte by byte in sequence, each byte from `next`. A
// read past the end of the file gives EOF (-1); in the address that turns into a
// negative value, so the filter drops every record that the end of the file
// cuts into.
template <typename NextByte>
void read_pointer_table(NextByte next, EntryTable& table) {
    for (std::int32_t r = kTptFirstRecord; r < kTptEnd; r += kTptRecordSize) {
        // A dropped record leaves entry_count as it is, and the next one
        // overwrites the same row.
        TextEntry& row = table[table.entry_count];
        row.location = r;
        int bytes[kTptRecordSize];
        for (int& b : bytes) b = next();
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
// and a further string is left that it cannot hold. `measure` decodes the entry
// at an offset and gives its byte count.
template <typename Measure>
bool walk_range(Measure measure, const TextRange& range, EntryTable& table) {
    std::int32_t offset = range.first;
    do {
        if (table.entry_count >= kEntryCapacity) {
            table.cut = true;
            return false;
        }
        const std::int32_t length = measure(offset);
        TextEntry& row = table[table.entry_count];
        row = TextEntry{0, file_offset_to_snes(offset), 0, 0};
        ++table.entry_count;
        // Every decode counts at least the byte it reads; the floor keeps the
        // walk moving whatever the decoder reports.
        offset += std::max<std::int32_t>(length, 1);
    } while (offset < range.bound);
    return true;
}

template <typename Measure>
void walk_listing(Measure measure, int mode, EntryTable& table) {
    if (mode == kListingRawText) {
        for (const TextRange& range : kRawTextRanges) {
            if (!walk_range(measure, range, table)) break;
        }
    } else if (mode == kListingExpanded) {
        walk_range(measure, kExpandedRange, table);
    }
}

}  // namespace

void build_entry_table(const ByteSource& image, int mode, EntryTable& table, CodecState& codec) {
    table.entry_count = 0;
    table.cut = false;
    if (mode == kListingPointerTable) {
        const std::span<const std::uint8_t> records = image.bytes(kTptFirstRecord, kTptEnd - kTptFirstRecord);
        std::size_t at = 0;
        read_pointer_table([&] { return at < records.size() ? int{records[at++]} : EOF; }, table);
        return;
    }
    // Only the count matters to the walk (and the flags it leaves, which the
    // count-only decode leaves alike).
    walk_listing([&](std::int32_t offset) { return entry_byte_count(image, offset, codec); }, mode, table);
}

std::string entry_row_text(const ByteSource& image, const TextEntry& entry, CodecState& codec) {
    return decode(image, snes_to_file_offset(entry.snes_address),
                  {.codes = CodeRendering::kOmitted, .max_length = kListRowLength}, codec)
        .text;
}

}  // namespace stonehaven
