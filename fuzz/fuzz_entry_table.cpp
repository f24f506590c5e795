// build_entry_table for every listing mode on short and cut-off images, with the
// dictionary loaded from the same image, then the listing dump and the search
// over the rows it made.
//
// Input: byte 0 chooses the listing mode (0, 1, 2 or an invalid one), byte 1 the
// place where the rest of the input lands, among those that matter to the mode
// (the pointer table's first, middle and last records; the start of each
// raw-text range, just below a range's bound, the dictionary; the start, middle
// and bound of the expanded area), byte 2 where the file ends (right behind the
// input, in its middle, or at one of the image sizes that matter), byte 3 what
// fills the rest of the image (02, the end code; 00, a code that takes no
// arguments; copies of the input, over 64 KB from its place or over the whole
// expanded area; FF, what the end of the file reads as). The rest of the input
// is the bytes placed.
//
// Each listing is checked row by row where the input lies; elsewhere (the
// filler, which only makes the walks long) only its shape is checked, so that a
// run stays fast enough to be worth fuzzing.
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

constexpr std::array<std::int32_t, 4> kPointerPlaces{0xF8B92, 0xF8B92 + 17 * 700, 0xFE8DF, 0x8BE3E};
constexpr std::array<std::int32_t, 14> kRawPlaces{0x51D12, 0x5B5B1, 0x68200, 0x70200, 0x78200,
                                                  0x80200, 0x88200, 0x8DC31, 0x90200, 0x98200,
                                                  0x2F5020, 0x581C1 - 6, 0x8BE2C - 6, 0x8BE3E};
constexpr std::array<std::int32_t, 3> kExpandedPlaces{0x300200, 0x380200, 0x400100 - 6};

constexpr std::array<int, 8> kModes{0, 0, 1, 1, 2, 2, 3, -1};
constexpr std::size_t kTileLength = 0x10000;
// How far from the placed bytes a row still gets the full checks.
constexpr std::int64_t kNear = 4096;
// The most rows the row texts, the dump and the search go over.
constexpr std::int32_t kCheckedRows = 64;

std::int32_t place_for(int mode, std::uint8_t choice) {
    switch (mode) {
    case stonehaven::kListingPointerTable: return kPointerPlaces[choice % kPointerPlaces.size()];
    case stonehaven::kListingExpanded: return kExpandedPlaces[choice % kExpandedPlaces.size()];
    default: return kRawPlaces[choice % kRawPlaces.size()];
    }
}

std::int32_t le(std::span<const std::uint8_t> image, std::int32_t at, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes; i-- > 0;) value = value * 256u + image[static_cast<std::size_t>(at + i)];
    return static_cast<std::int32_t>(value);
}

// The dictionary as the region of this image holds it: strings back to back, each
// byte less 0x30, cut at 24 characters (and ended early by a byte 30, which is
// stored as a zero); a string that the end of the file cuts off, and every slot
// after it, stays empty.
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
        // A byte 30 is stored as a zero, which ends the slot's string there.
        expected.resize(std::min(expected.size(), expected.find('\0')));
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

// Modes 1 and 2: the rows in walking order, each range's rows rising from its
// first offset and below its bound, every range's last string reaching the
// bound, and the rows stopping only at the end of the last range or at the
// table's capacity. Near the placed bytes each string is also decoded with every
// check of a decode of its own, and the next row must start right behind it.
void check_walk(std::FILE* file, std::span<const std::uint8_t> image, std::span<const sh::TextRange> ranges,
                const sh::EntryTable& table, sh::CodecState& codec, std::int64_t near_first, std::int64_t near_end) {
    auto length_of = [&](std::int32_t start) {
        if (start >= near_first && start < near_end) return sf::check_decode(file, image, start, 0, codec);
        std::string text;
        std::int32_t count = 0;
        sh::decode_text(file, start, text, 1, 0, count, codec);
        return count;
    };
    FUZZ_CHECK(table.entry_count > 0);
    std::size_t range = 0;
    std::int32_t previous = 0;
    for (std::int32_t row = 0; row < table.entry_count; ++row) {
        const sh::TextEntry& e = table[row];
        FUZZ_CHECK(e.location == 0 && e.sprite == 0 && e.movement == 0);
        const std::int32_t start = sh::snes_to_file_offset(e.snes_address);
        if (row == 0 || start <= previous || start >= ranges[range].bound) {
            if (row > 0) {
                FUZZ_CHECK(std::int64_t{previous} + length_of(previous) >= ranges[range].bound);
                ++range;
            }
            FUZZ_CHECK(range < ranges.size() && start == ranges[range].first);
        } else if (previous >= near_first && previous < near_end) {
            FUZZ_CHECK(start == previous + length_of(previous));
        }
        previous = start;
    }
    const bool finished = range + 1 == ranges.size() &&
                          std::int64_t{previous} + length_of(previous) >= ranges[range].bound;
    FUZZ_CHECK(table.cut == !finished);
    if (table.cut) FUZZ_CHECK(table.entry_count == sh::kEntryCapacity);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kHeader = 4;
    if (size < kHeader) return 0;
    const std::span<const std::uint8_t> placed(data + kHeader, size - kHeader);
    const int mode = kModes[data[0] % kModes.size()];
    const auto place = static_cast<std::size_t>(place_for(mode, data[1]));
    std::size_t image_size = 0;
    switch (data[2] % 5) {
    case 0: image_size = place + placed.size(); break;
    case 1: image_size = place + placed.size() / 2; break;
    case 2: image_size = 0x400200; break;  // expanded from 0x300200 bytes
    case 3: image_size = sh::expanded_rom_size; break;
    default: image_size = 0x300200; break;  // not expanded
    }
    const int filler = data[3] % 4;
    const std::size_t tile_end = std::min(image_size, place + (mode == sh::kListingExpanded ? 0x100000 : kTileLength));

    static std::vector<std::uint8_t> buffer;
    buffer.resize(std::max({buffer.size(), image_size, place + placed.size()}));
    std::fill(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(image_size),
              filler == 0 ? 0x02 : filler == 3 ? 0xFF : 0x00);
    if (filler == 2 && !placed.empty()) {
        for (std::size_t at = place; at < tile_end; at += placed.size()) {
            std::copy_n(placed.begin(), std::min(placed.size(), tile_end - at),
                        buffer.begin() + static_cast<std::ptrdiff_t>(at));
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

    const std::int64_t near_first = static_cast<std::int64_t>(place) - kNear;
    const std::int64_t near_end = static_cast<std::int64_t>(place + placed.size()) + kNear;
    sh::build_entry_table(file.get(), mode, *table, codec);
    FUZZ_CHECK(table->entry_count >= 0 && table->entry_count <= sh::kEntryCapacity);
    switch (mode) {
    case sh::kListingPointerTable: check_pointer_listing(image, *table); break;
    case sh::kListingRawText:
        check_walk(file.get(), image, sh::kRawTextRanges, *table, codec, near_first, near_end);
        break;
    case sh::kListingExpanded:
        check_walk(file.get(), image, std::span(&sh::kExpandedRange, 1), *table, codec, near_first, near_end);
        break;
    default: FUZZ_CHECK(table->entry_count == 0 && !table->cut); break;
    }

    // The rows that the placed bytes made (by their record in mode 0, by their
    // text elsewhere), a few of them, for the row texts, the dump and the search.
    static auto some = std::make_unique<sh::EntryTable>();
    some->entry_count = 0;
    for (std::int32_t row = 0; row < table->entry_count && some->entry_count < kCheckedRows; ++row) {
        const sh::TextEntry& e = (*table)[row];
        const std::int64_t at = mode == sh::kListingPointerTable ? e.location : sh::snes_to_file_offset(e.snes_address);
        if (at >= near_first && at < near_end) (*some)[some->entry_count++] = e;
    }
    for (std::int32_t row = 0; row < some->entry_count; ++row) {
        FUZZ_CHECK(sh::entry_row_text(file.get(), (*some)[row], codec).size() <= sh::kListRowLength);
    }

    // The dump has one line per row.
    char* dump = nullptr;
    std::size_t dump_size = 0;
    std::FILE* out = open_memstream(&dump, &dump_size);
    FUZZ_CHECK(out != nullptr);
    FUZZ_CHECK(sh::write_listing_dump(file.get(), *some, codec, out));
    std::fclose(out);
    FUZZ_CHECK(std::count(dump, dump + dump_size, '\n') == some->entry_count);
    std::free(dump);

    // A search for a few of the placed characters finds only a row that holds
    // them, letters compared without case.
    auto fold = [](std::string text) {
        for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        return text;
    };
    const std::string needle(placed.begin(), placed.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(placed.size(), 3)));
    const std::int32_t found = sh::find_next_entry(file.get(), *some, codec, -1, needle);
    FUZZ_CHECK(found == -1 || some->valid_row(found));
    if (found >= 0) {
        std::string text;
        std::int32_t count = 0;
        sh::decode_text(file.get(), sh::snes_to_file_offset((*some)[found].snes_address), text, 1, 0, count, codec);
        FUZZ_CHECK(fold(text).find(fold(needle)) != std::string::npos);
    }
    return 0;
}
