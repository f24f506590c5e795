// build_entry_table for every listing mode, with the dictionary loaded from the
// same image, then the row texts, the listing dump and the search over the rows
// that the fuzzer's bytes made.
//
// The image is the expanded sample image (a valid title, a full dictionary,
// 1406 TPT records, every raw-text range filled with strings, the expanded
// area's fresh blocks), built once; each input changes a few stretches of it and
// they are put back afterwards, so every run starts from a valid image and its
// time goes into the listings.
//
// Input: byte 0 chooses the listing mode (0, 1, 2 or an invalid one), byte 1
// where the file ends (at 0x400200, the size expansion gives; at 0x4001FF, the
// least that counts as expanded; at 0x300200, not expanded; right behind the
// last chunk; in the middle of the last chunk). The rest is chunks, each a
// region byte, a three-byte offset into the region, a two-byte length and that
// many bytes (fewer at the end of the input), all little-endian. The regions:
// the header title, the dictionary, the TPT records, each raw-text range from
// its first offset, the last 4 KB below each range's bound (and a little past
// it), the expanded area, the last 4 KB below its bound, and the whole image.
// An offset wraps within its region.
//
// Each listing is checked row by row near the chunks; elsewhere (the sample's
// own text, which only makes the walks long) only its shape is checked, so
// that a run stays fast enough to be worth fuzzing.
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
#include "sample/sample_image.h"

namespace sf = stonehaven::fuzz;
namespace sh = stonehaven;

namespace {

constexpr std::array<int, 8> kModes{0, 0, 1, 1, 2, 2, 3, -1};
constexpr std::int32_t kImageCapacity = 0x400200;  // the sample image, expanded
// How far from the chunks a row still gets the full checks.
constexpr std::int64_t kNear = 4096;
// The most rows the row texts, the dump and the search go over.
constexpr std::int32_t kCheckedRows = 64;
constexpr std::int32_t kBelowBound = 0x1000;
constexpr std::int32_t kPastBound = 0x100;

// Where a chunk may land: from `start`, `span` bytes.
struct Region {
    std::int32_t start;
    std::int32_t span;
};

std::vector<Region> make_regions() {
    std::vector<Region> regions{
        {sh::kTitleOffset, static_cast<std::int32_t>(sh::kTitleLength)},
        {sh::kDictionaryOffset, sh::kRawTextRanges[7].first - sh::kDictionaryOffset},
        {sh::kTptFirstRecord, sh::kTptEnd - sh::kTptFirstRecord},
    };
    for (const sh::TextRange& r : sh::kRawTextRanges) regions.push_back({r.first, r.bound - r.first});
    for (const sh::TextRange& r : sh::kRawTextRanges) {
        regions.push_back({r.bound - kBelowBound, kBelowBound + kPastBound});
    }
    regions.push_back({sh::kExpandedRange.first, kImageCapacity - sh::kExpandedRange.first});
    regions.push_back(
        {sh::kExpandedRange.bound - kBelowBound, kImageCapacity - (sh::kExpandedRange.bound - kBelowBound)});
    regions.push_back({0, kImageCapacity});
    return regions;
}

// One stretch of the input placed over the image.
struct Chunk {
    std::int32_t at;
    std::span<const std::uint8_t> bytes;
};

std::vector<Chunk> read_chunks(std::span<const std::uint8_t> input) {
    static const std::vector<Region> regions = make_regions();
    constexpr std::size_t kChunkHeader = 6;
    std::vector<Chunk> chunks;
    std::size_t at = 0;
    while (at + kChunkHeader <= input.size()) {
        const Region& region = regions[input[at] % regions.size()];
        const std::uint32_t offset = input[at + 1] | input[at + 2] << 8 | input[at + 3] << 16;
        const std::size_t length = input[at + 4] | input[at + 5] << 8;
        at += kChunkHeader;
        const auto place = static_cast<std::int32_t>(region.start + offset % static_cast<std::uint32_t>(region.span));
        const std::size_t taken =
            std::min({length, input.size() - at, static_cast<std::size_t>(kImageCapacity - place)});
        chunks.push_back({place, input.subspan(at, taken)});
        at += taken;
    }
    return chunks;
}

// Whether a file offset lies within kNear of a chunk.
struct NearChunks {
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    bool operator()(std::int64_t offset) const {
        return std::any_of(spans.begin(), spans.end(),
                           [&](const auto& s) { return offset >= s.first && offset < s.second; });
    }
};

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
            const std::size_t zero =
                std::find(image.begin() + static_cast<std::ptrdiff_t>(std::min(at, image.size())), image.end(), 0) -
                image.begin();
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
// table's capacity. Near the chunks each string is also decoded with every
// check of a decode of its own, and the next row must start right behind it.
void check_walk(std::span<const std::uint8_t> image, std::span<const sh::TextRange> ranges, const sh::EntryTable& table,
                sh::CodecState& codec, const NearChunks& near) {
    auto length_of = [&](std::int32_t start) {
        if (near(start)) return sf::check_decode(image, start, 0, codec);
        return sh::entry_byte_count(sh::MemoryBytes(image), start, codec);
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
        } else if (near(previous)) {
            FUZZ_CHECK(start == previous + length_of(previous));
        }
        previous = start;
    }
    const bool finished =
        range + 1 == ranges.size() && std::int64_t{previous} + length_of(previous) >= ranges[range].bound;
    FUZZ_CHECK(table.cut == !finished);
    if (table.cut) FUZZ_CHECK(table.entry_count == sh::kEntryCapacity);
}

// The kind identify_rom must give for the title bytes of this image.
int expected_kind(std::span<const std::uint8_t> image) {
    std::string title;
    for (std::size_t i = 0; i < sh::kTitleLength; ++i) {
        title.push_back(static_cast<char>(sf::image_byte(image, sh::kTitleOffset + static_cast<std::int64_t>(i))));
    }
    if (title == sh::kStandardTitle) return sh::kRomStandard;
    if (title == sh::kForeignTitle) return sh::kRomForeign;
    if (title == sh::kSecondTitle) return sh::kRomSecondTitle;
    return sh::kRomUnknown;
}

// The expanded sample image, its expanded area written over with texts: blocks
// of 256 bytes as expansion lays them out, each 255 characters and an end code.
// A walk over characters costs a fraction of one over the fresh blocks' codes
// 00, which keeps the expanded listing fast enough to fuzz; chunks bring codes.
std::vector<std::uint8_t> base_image() {
    std::vector<std::uint8_t> image = sh::sample::build_sample_image(true);
    for (std::size_t at = sh::kExpandedRange.first; at < image.size(); ++at) {
        const std::size_t in_block = (at - sh::kExpandedRange.first) % 256;
        image[at] = in_block == 255 ? std::uint8_t{0x02} : static_cast<std::uint8_t>(0x91 + in_block % 26);
    }
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kHeader = 2;
    if (size < kHeader) return 0;
    const int mode = kModes[data[0] % kModes.size()];
    const std::vector<Chunk> chunks = read_chunks(std::span(data + kHeader, size - kHeader));

    // The sample image, and a working copy that the chunks land in and that is
    // put back to the sample's bytes when the run is over.
    static const std::vector<std::uint8_t> sample = base_image();
    static std::vector<std::uint8_t> buffer = sample;
    struct Restore {
        const std::vector<Chunk>& chunks;
        ~Restore() {
            for (const Chunk& c : chunks) {
                std::copy_n(sample.begin() + c.at, c.bytes.size(), buffer.begin() + c.at);
            }
        }
    } restore{chunks};
    for (const Chunk& c : chunks) std::copy(c.bytes.begin(), c.bytes.end(), buffer.begin() + c.at);

    std::size_t image_size = 0;
    const std::int32_t last_at = chunks.empty() ? sh::sample::kSampleImageSize : chunks.back().at;
    const std::size_t last_size = chunks.empty() ? 0 : chunks.back().bytes.size();
    switch (data[1] % 5) {
    case 0: image_size = kImageCapacity; break;
    case 1: image_size = sh::expanded_rom_size; break;
    case 2: image_size = sh::sample::kSampleImageSize; break;
    case 3: image_size = static_cast<std::size_t>(last_at) + last_size; break;
    default: image_size = static_cast<std::size_t>(last_at) + last_size / 2; break;
    }
    if (image_size == 0) return 0;
    const std::span<const std::uint8_t> image(buffer.data(), image_size);

    const sh::MemoryBytes file(image);
    FUZZ_CHECK(sh::identify_rom(file) == expected_kind(image));

    static sh::CodecState codec;
    static auto table = std::make_unique<sh::EntryTable>();
    codec.flags.last_code_described = 1;
    sh::load_text_dictionary(file, codec.dictionary);
    check_dictionary(image, codec.dictionary);

    NearChunks near;
    for (const Chunk& c : chunks) {
        near.spans.emplace_back(std::int64_t{c.at} - kNear,
                                std::int64_t{c.at} + static_cast<std::int64_t>(c.bytes.size()) + kNear);
    }
    sh::build_entry_table(file, mode, *table, codec);
    FUZZ_CHECK(table->entry_count >= 0 && table->entry_count <= sh::kEntryCapacity);
    switch (mode) {
    case sh::kListingPointerTable: check_pointer_listing(image, *table); break;
    case sh::kListingRawText: check_walk(image, sh::kRawTextRanges, *table, codec, near); break;
    case sh::kListingExpanded: check_walk(image, std::span(&sh::kExpandedRange, 1), *table, codec, near); break;
    default: FUZZ_CHECK(table->entry_count == 0 && !table->cut); break;
    }

    // The rows that the chunks made (by their record in mode 0, by their text
    // elsewhere), a few of them, for the row texts, the dump and the search.
    static auto some = std::make_unique<sh::EntryTable>();
    some->entry_count = 0;
    for (std::int32_t row = 0; row < table->entry_count && some->entry_count < kCheckedRows; ++row) {
        const sh::TextEntry& e = (*table)[row];
        const std::int64_t at = mode == sh::kListingPointerTable ? e.location : sh::snes_to_file_offset(e.snes_address);
        if (near(at)) (*some)[some->entry_count++] = e;
    }
    for (std::int32_t row = 0; row < some->entry_count; ++row) {
        FUZZ_CHECK(sh::entry_row_text(file, (*some)[row], codec).size() <= sh::kListRowLength);
    }

    // The dump has one line per row.
    const std::string dump = sh::listing_dump_text(file, *some, codec);
    FUZZ_CHECK(std::count(dump.begin(), dump.end(), '\n') == some->entry_count);

    // A search for a few of the first chunk's characters finds only a row that holds
    // them, letters compared without case.
    auto fold = [](std::string text) {
        for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        return text;
    };
    const std::span<const std::uint8_t> first = chunks.empty() ? std::span<const std::uint8_t>() : chunks.front().bytes;
    const std::string needle(first.begin(),
                             first.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(first.size(), 3)));
    const std::int32_t found = sh::find_next_entry(file, *some, codec, -1, needle);
    FUZZ_CHECK(found == -1 || some->valid_row(found));
    if (found >= 0) {
        const std::string text = sh::decode(file, sh::snes_to_file_offset((*some)[found].snes_address), {}, codec).text;
        FUZZ_CHECK(fold(text).find(fold(needle)) != std::string::npos);
    }
    return 0;
}
