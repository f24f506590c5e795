// build_entry_table for every listing mode on short and cut-off images, with the
// dictionary loaded from the same image, then the listing dump and the search
// over the rows it made.
//
// Input: byte 0 chooses the listing mode (0, 1, 2 or an invalid one), byte 1 the
// place where the rest of the input lands (the start of a raw-text range, just
// below a range's bound, the pointer table, the dictionary, the expanded area,
// ...), byte 2 where the file ends (right behind the input, in its middle, or at
// one of the image sizes that matter), byte 3 what fills the rest of the image
// (00, a code that takes no arguments; 02, the end code; FF, what the end of the
// file reads as; or copies of the input over 64 KB from its place). The rest of
// the input is the bytes placed.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "rom/entry_edit.h"
#include "rom/entry_table.h"
#include "rom/listing_dump.h"
#include "rom/text_ranges.h"
#include "rom/tpt_record.h"

namespace sf = stonehaven::fuzz;
namespace sh = stonehaven;

namespace {

constexpr std::array<std::int32_t, 18> kPlaces{
    0x51D12,  0x5B5B1,  0x68200, 0x70200, 0x78200,          0x80200,
    0x88200,  0x8DC31,  0x90200, 0x98200, 0x2F5020,         0x581C1 - 6,
    0x8BE2C - 6, 0x8BE3E /* dictionary */, 0xF8B92 /* first TPT record */,
    0xFE8DF /* last TPT record */, 0x300200 /* expanded area */, 0x400100 - 6};

constexpr std::array<int, 8> kModes{0, 0, 1, 1, 2, 2, 3, -1};
constexpr std::size_t kTileLength = 0x10000;

std::int32_t le(std::span<const std::uint8_t> image, std::int32_t at, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes; i-- > 0;) value = value * 256u + image[static_cast<std::size_t>(at + i)];
    return static_cast<std::int32_t>(value);
}

// The dictionary as the region of this image holds it: strings back to back, each
// byte less 0x30, cut at 24 characters; a string that the end of the file cuts
// off, and every slot after it, stays empty.
void check_dictionary(std::span<const std::uint8_t> image, const sh::TextDictionary& dictionary) {
    FUZZ_CHECK(dictionary.slot(0).empty());
    std::size_t at = sh::kDictionaryOffset;
    bool ended = false;
    for (std::size_t slot = 1; slot < sh::kDictionarySlots; ++slot) {
        std::string expected;
        if (!ended) {
            const std::size_t zero = std::find(image.begin() + static_cast<std::ptrdiff_t>(std::min(at, image.size())),
                                               image.end(), 0) - image.begin();
            if (zero >= image.size()) {
                ended = true;
            } else {
                for (std::size_t k = at; k < zero && expected.size() < sh::kDictionaryStringMax; ++k) {
                    expected.push_back(static_cast<char>(image[k] - 0x30));
                }
                at = zero + 1;
            }
        }
        if (ended) expected.clear();
        FUZZ_CHECK(dictionary.slot(slot) == expected);
    }
}

// Mode 0: every record wholly inside the file whose address maps into the text
// span, in table order, with its fields as stored.
void check_pointer_listing(std::span<const std::uint8_t> image, const sh::EntryTable& table) {
    std::int32_t row = 0;
    for (std::int32_t r = sh::kTptFirstRecord; r < sh::kTptEnd; r += sh::kTptRecordSize) {
        if (static_cast<std::size_t>(r + sh::kTptRecordSize) > image.size()) break;
        const std::int32_t address = le(image, r + sh::kTptAddressField, 4);
        const std::int32_t offset = sh::snes_to_file_offset(address);
        if (offset < sh::kLowestTextOffset || offset > sh::kLastImageOffset) continue;
        FUZZ_CHECK(row < table.entry_count);
        const sh::TextEntry& e = table[row++];
        FUZZ_CHECK(e.location == r && e.snes_address == address);
        FUZZ_CHECK(e.sprite == le(image, r + sh::kTptSpriteField, 2));
        FUZZ_CHECK(e.movement == image[static_cast<std::size_t>(r + sh::kTptMovementField)]);
    }
    FUZZ_CHECK(row == table.entry_count);
    FUZZ_CHECK(!table.cut);
}

// Modes 1 and 2: the walk again, string by string, each string checked as a
// decode of its own; the rows stop at the table's capacity.
void check_walk(std::FILE* file, std::span<const std::uint8_t> image, std::span<const sh::TextRange> ranges,
                const sh::EntryTable& table, sh::CodecState& codec) {
    std::int32_t row = 0;
    bool full = false;
    for (const sh::TextRange& range : ranges) {
        std::int32_t offset = range.first;
        do {
            if (row == sh::kEntryCapacity) {
                full = true;
                break;
            }
            FUZZ_CHECK(row < table.entry_count);
            const sh::TextEntry& e = table[row++];
            FUZZ_CHECK(e.location == 0 && e.sprite == 0 && e.movement == 0);
            FUZZ_CHECK(e.snes_address == sh::file_offset_to_snes(offset));
            offset += sf::check_decode(file, image, offset, 0, codec);
        } while (offset < range.bound);
        if (full) break;
    }
    FUZZ_CHECK(row == table.entry_count);
    FUZZ_CHECK(table.cut == full);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kHeader = 4;
    if (size < kHeader) return 0;
    const std::span<const std::uint8_t> placed(data + kHeader, size - kHeader);
    const int mode = kModes[data[0] % kModes.size()];
    const auto place = static_cast<std::size_t>(kPlaces[data[1] % kPlaces.size()]);
    std::size_t image_size = 0;
    switch (data[2] % 5) {
    case 0: image_size = place + placed.size(); break;
    case 1: image_size = place + placed.size() / 2; break;
    case 2: image_size = 0x400200; break;
    case 3: image_size = sh::expanded_rom_size; break;
    default: image_size = 0x300200; break;
    }
    const int filler = data[3] % 4;

    static std::vector<std::uint8_t> buffer;
    buffer.resize(std::max(buffer.size(), std::max(image_size, place + std::max(placed.size(), kTileLength))));
    std::fill(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(image_size),
              filler == 1 ? 0x02 : filler == 2 ? 0xFF : 0x00);
    if (filler == 3 && !placed.empty()) {
        for (std::size_t at = place; at < place + kTileLength; at += placed.size()) {
            std::copy_n(placed.begin(), std::min(placed.size(), place + kTileLength - at), buffer.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }
    std::copy(placed.begin(), placed.end(), buffer.begin() + static_cast<std::ptrdiff_t>(place));
    const std::span<const std::uint8_t> image(buffer.data(), image_size);

    sh::RomHandle file(fmemopen(buffer.data(), image_size, "rb+"));
    if (!file) return 0;

    static sh::CodecState codec;
    static auto table = std::make_unique<sh::EntryTable>();
    codec.flags.last_code_described = 1;
    sh::load_text_dictionary(file.get(), codec.dictionary);
    check_dictionary(image, codec.dictionary);

    sh::build_entry_table(file.get(), mode, *table, codec);
    FUZZ_CHECK(table->entry_count >= 0 && table->entry_count <= sh::kEntryCapacity);
    switch (mode) {
    case sh::kListingPointerTable: check_pointer_listing(image, *table); break;
    case sh::kListingRawText: check_walk(file.get(), image, sh::kRawTextRanges, *table, codec); break;
    case sh::kListingExpanded: check_walk(file.get(), image, std::span(&sh::kExpandedRange, 1), *table, codec); break;
    default: FUZZ_CHECK(table->entry_count == 0); break;
    }

    for (std::int32_t row = 0; row < table->entry_count; ++row) {
        FUZZ_CHECK(sh::entry_row_text(file.get(), (*table)[row], codec).size() <= sh::kListRowLength);
    }

    // The dump has one line per row.
    char* dump = nullptr;
    std::size_t dump_size = 0;
    std::FILE* out = open_memstream(&dump, &dump_size);
    FUZZ_CHECK(out != nullptr);
    FUZZ_CHECK(sh::write_listing_dump(file.get(), *table, codec, out));
    std::fclose(out);
    FUZZ_CHECK(std::count(dump, dump + dump_size, '\n') == table->entry_count);
    std::free(dump);

    // A search for a few of the placed characters finds a row that holds them.
    const std::string needle(placed.begin(), placed.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(placed.size(), 3)));
    const std::int32_t found = sh::find_next_entry(file.get(), *table, codec, -1, needle);
    FUZZ_CHECK(found == -1 || table->valid_row(found));
    if (found >= 0) {
        std::string text;
        std::int32_t count = 0;
        sh::decode_text(file.get(), sh::snes_to_file_offset((*table)[found].snes_address), text, 1, 0, count, codec);
        std::string folded_text = text, folded_needle = needle;
        for (std::string* s : {&folded_text, &folded_needle}) {
            for (char& c : *s) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
        FUZZ_CHECK(folded_text.find(folded_needle) != std::string::npos);
    }
    return 0;
}
