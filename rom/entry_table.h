// The table of text entries that every window works on, and the three listings
// that fill it: the Text Pointer Table (mode 0), the raw-text regions (mode 1)
// and the expanded area (mode 2).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace stonehaven {

struct CodecState;
class ByteSource;

// One row. In the pointer-table listing `location` is the file offset of the
// entry's 17-byte TPT record; rows of the other listings have location, sprite
// and movement 0.
struct TextEntry {
    std::int32_t location = 0;
    std::int32_t snes_address = 0;
    std::int32_t sprite = 0;
    std::int32_t movement = 0;
};

enum ListingMode : int {
    kListingPointerTable = 0,
    kListingRawText = 1,
    kListingExpanded = 2,
};

inline constexpr std::int32_t kEntryCapacity = 8000;
// A list row shows at most this many characters of the entry's plain text.
inline constexpr std::size_t kListRowLength = 149;

// Fixed capacity of kEntryCapacity rows; rows 0 to entry_count - 1 are valid.
struct EntryTable {
    std::int32_t entry_count = 0;
    // Set by a walk that found more strings than the table holds: the rows stop
    // at kEntryCapacity and the listing is cut.
    bool cut = false;
    std::array<TextEntry, kEntryCapacity> rows{};

    TextEntry& operator[](std::int32_t row) { return rows[static_cast<std::size_t>(row)]; }
    const TextEntry& operator[](std::int32_t row) const { return rows[static_cast<std::size_t>(row)]; }
    bool valid_row(std::int32_t row) const { return row >= 0 && row < entry_count; }
};

// Empties the table, then fills it for `mode` from the image's bytes. Modes 1
// and 2 walk their regions decoding each string to learn its length (which is
// why the codec state is needed: the walk leaves its flags as every decode
// does). Any other mode leaves it empty. The dictionary in `codec` must have
// been loaded from the same image.
void build_entry_table(const ByteSource& image, int mode, EntryTable& table, CodecState& codec);

// The row text of the main list: the entry's plain decode (no control codes),
// cut to kListRowLength characters.
std::string entry_row_text(const ByteSource& image, const TextEntry& entry, CodecState& codec);

}  // namespace stonehaven
