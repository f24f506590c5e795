// Bad input: images that end early at each boundary of the layout, and texts at
// and beyond every capacity. Whatever comes in, every operation stays inside its
// buffers, reads past the end of the image as FF bytes, and changes no byte of
// the image that it was not asked to write.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "codec/codec_state.h"
#include "codec/text_decoder.h"
#include "codec/text_encoder.h"
#include "core/test_image.h"
#include "rom/entry_edit.h"
#include "rom/entry_table.h"
#include "rom/listing_dump.h"
#include "rom/rom_file.h"
#include "rom/text_ranges.h"
#include "rom/tpt_record.h"
#include "sample/sample_image.h"

namespace stonehaven {
namespace {

constexpr std::size_t kTextMax = kTextBufferSize - 1;
constexpr std::size_t kInterpreterMax = kInterpreterBufferSize - 1;
constexpr std::array<int, 3> kModes{kListingPointerTable, kListingRawText, kListingExpanded};

std::int32_t start_of(const TextEntry& entry) { return snes_to_file_offset(entry.snes_address); }

// The expanded sample image and what the editor makes of it whole: the
// reference that a copy cut short is held against.
const std::vector<std::uint8_t>& whole_image() {
    static const std::vector<std::uint8_t> image = sample::build_sample_image(true);
    return image;
}

struct Reference {
    std::vector<std::uint8_t> image = whole_image();
    MemoryBytes bytes{image};
    CodecState codec;
    std::array<std::unique_ptr<EntryTable>, 3> tables;
    std::array<std::vector<std::int32_t>, 3> lengths;  // byte_count of each row
    std::vector<std::size_t> dictionary_ends;          // offset of each string's zero byte

    Reference() {
        load_text_dictionary(bytes, codec.dictionary);
        for (const int mode : kModes) {
            tables[mode] = std::make_unique<EntryTable>();
            build_entry_table(bytes, mode, *tables[mode], codec);
            for (std::int32_t i = 0; i < tables[mode]->entry_count; ++i) {
                lengths[mode].push_back(decode(start_of((*tables[mode])[i])).second);
            }
        }
        std::size_t at = kDictionaryOffset;
        for (std::size_t slot = 1; slot < kDictionarySlots; ++slot) {
            at = static_cast<std::size_t>(std::find(image.begin() + static_cast<std::ptrdiff_t>(at), image.end(), 0) -
                                          image.begin());
            dictionary_ends.push_back(at++);
        }
    }

    std::pair<std::string, std::int32_t> decode(std::int32_t offset) {
        DecodedText d = stonehaven::decode(bytes, offset, {}, codec);
        return {std::move(d.text), d.byte_count};
    }
};

Reference& reference() {
    static Reference r;
    return r;
}

// Where a copy of the expanded sample image ends.
struct CutCase {
    const char* name;
    std::size_t size;
    friend std::ostream& operator<<(std::ostream& os, const CutCase& c) { return os << c.name; }
};

const CutCase kCutCases[] = {
    {"Empty", 0},
    {"InsideTheCopierHeader", 0x100},
    {"InsideTheTitle", kTitleOffset + 7},
    {"OneByteShortOfTheTitle", kTitleOffset + kTitleLength - 1},
    {"RightBehindTheTitle", kTitleOffset + kTitleLength},
    {"InsideRawRangeOne", 0x51D12 + 1000},
    {"InsideTheDictionary", kDictionaryOffset + 500},
    {"InsideRawRangeNine", 0x90200 + 777},
    {"InsideThePointerTable", kTptFirstRecord + 100 * kTptRecordSize + 9},
    {"InsideRawRangeEleven", 0x2F5020 + 5000},
    {"WithoutTheExpandedArea", 0x300200},
    {"InsideTheExpandedArea", 0x300200 + 100 * 256 + 77},
    {"OneByteShortOfExpanded", expanded_rom_size - 1},
};

class CutImageTest : public ::testing::TestWithParam<CutCase> {
protected:
    void SetUp() override {
        const auto& full = whole_image();
        bytes_.assign(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(GetParam().size));
        image_ = testing::open_test_image(bytes_);
        ASSERT_TRUE(image_.is_open());
    }

    std::size_t size() const { return GetParam().size; }
    const ImageView& view() const { return image_.view(); }

    // The listing as the editor builds it: dictionary first, then the table.
    std::unique_ptr<EntryTable> build(int mode) {
        auto table = std::make_unique<EntryTable>();
        load_text_dictionary(view(), codec_.dictionary);
        build_entry_table(view(), mode, *table, codec_);
        return table;
    }

    // Whether the whole image's row `row` of `mode` lies wholly inside this file:
    // its record in the pointer listing, its string in the walks.
    bool inside(int mode, std::int32_t row) const {
        const TextEntry& entry = (*reference().tables[mode])[row];
        if (mode == kListingPointerTable) return static_cast<std::size_t>(entry.location + kTptRecordSize) <= size();
        return std::size_t(start_of(entry)) + std::size_t(reference().lengths[mode][row]) <= size();
    }

    bool dictionary_whole() const { return reference().dictionary_ends.back() < size(); }

    std::vector<std::uint8_t> bytes_;
    testing::TestImage image_;
    CodecState codec_;
};

TEST_P(CutImageTest, OnlyAFileHoldingTheWholeTitleIsRecognised) {
    EXPECT_EQ(identify_rom(view()), size() >= kTitleOffset + kTitleLength ? kRomStandard : kRomUnknown);
    EXPECT_EQ(image_.image->size().bytes, static_cast<std::int64_t>(size()));
    EXPECT_EQ(view().failed_reads(), 0u) << view().last_read_error();
}

TEST_P(CutImageTest, DictionaryKeepsTheStringsThatEndInsideTheFile) {
    load_text_dictionary(view(), codec_.dictionary);
    const Reference& ref = reference();
    for (std::size_t slot = 1; slot < kDictionarySlots; ++slot) {
        const bool whole = ref.dictionary_ends[slot - 1] < size();
        ASSERT_EQ(codec_.dictionary.slot(slot), whole ? ref.codec.dictionary.slot(slot) : "") << "slot " << slot;
    }
    EXPECT_EQ(codec_.dictionary.slot(0), "");
}

TEST_P(CutImageTest, PointerListingKeepsTheRecordsInsideTheFile) {
    const auto table = build(kListingPointerTable);
    const EntryTable& full = *reference().tables[kListingPointerTable];
    std::vector<std::int32_t> expected;
    for (std::int32_t i = 0; i < full.entry_count; ++i) {
        if (inside(kListingPointerTable, i)) expected.push_back(full[i].location);
    }
    std::vector<std::int32_t> locations;
    for (std::int32_t i = 0; i < table->entry_count; ++i) {
        locations.push_back((*table)[i].location);
        ASSERT_EQ((*table)[i].snes_address, full[i].snes_address);
    }
    EXPECT_EQ(locations, expected);
}

// The strings that lie wholly inside the file are listed as in the whole image;
// from the first one that the end cuts into, the walk goes on through FF bytes,
// 4000 of them a string, to the bound of every range.
TEST_P(CutImageTest, WalksListWhatIsInsideAndGoOnToEveryBound) {
    for (const int mode : {kListingRawText, kListingExpanded}) {
        SCOPED_TRACE(mode == kListingRawText ? "raw-text listing" : "expanded listing");
        const auto table = build(mode);
        const EntryTable& full = *reference().tables[mode];
        std::int32_t whole = 0;
        while (whole < full.entry_count && inside(mode, whole)) ++whole;
        ASSERT_GE(table->entry_count, whole);
        for (std::int32_t i = 0; i < whole; ++i) ASSERT_EQ((*table)[i].snes_address, full[i].snes_address) << i;
        if (whole == full.entry_count) {
            EXPECT_EQ(table->entry_count, whole);
            continue;
        }
        EXPECT_FALSE(table->cut);

        std::span<const TextRange> ranges = kRawTextRanges;
        if (mode == kListingExpanded) ranges = std::span(&kExpandedRange, 1);
        std::size_t range = 0;
        for (std::int32_t i = whole; i < table->entry_count; ++i) {
            const std::int32_t start = start_of((*table)[i]);
            if (i == whole) {
                ASSERT_EQ(start, start_of(full[i]));  // the string that the end cuts into
                while (ranges[range].bound <= start) ++range;
                continue;
            }
            const std::int32_t previous = start_of((*table)[i - 1]);
            const DecodedText decoded = decode(view(), previous, {}, codec_);
            const std::string& text = decoded.text;
            const std::int32_t length = decoded.byte_count;
            if (static_cast<std::size_t>(previous) >= size()) {
                ASSERT_EQ(length, kEntryByteLimit) << "row " << i - 1;
                ASSERT_EQ(text.substr(0, 9), "[FF FF FF") << "row " << i - 1;
            }
            if (previous + length < ranges[range].bound) {
                ASSERT_EQ(start, previous + length) << "row " << i;
            } else {
                ++range;
                ASSERT_LT(range, ranges.size());
                ASSERT_EQ(start, ranges[range].first) << "row " << i;
            }
        }
        EXPECT_EQ(range, ranges.size() - 1) << "the walk stopped before its last range";
        const std::int32_t last = start_of((*table)[table->entry_count - 1]);
        const std::int32_t length = entry_byte_count(view(), last, codec_);
        EXPECT_GE(last + length, ranges.back().bound) << "the last string stops short of the bound";
    }
}

// Show, the codes-only view, the list rows, the dump and search over every row
// of each listing: rows inside the file are shown as in the whole image, rows
// past its end as FF bytes, every rendering inside its buffer.
TEST_P(CutImageTest, ShowDumpAndSearchStayInsideTheirBuffers) {
    for (const int mode : kModes) {
        SCOPED_TRACE(listing_dump_file_name(mode));
        const auto table = build(mode);
        for (std::int32_t i = 0; i < table->entry_count; ++i) {
            const std::int32_t offset = start_of((*table)[i]);
            DecodedText decoded = decode(view(), offset, {}, codec_);
            ASSERT_LE(decoded.text.size(), kTextMax);
            const std::int32_t count = decoded.byte_count;
            ASSERT_TRUE(count >= 1 && count <= kEntryByteLimit + 6) << count;
            const std::string codes = render_codes_only(view(), offset, count);
            ASSERT_LE(codes.size(), kTextMax);
            ASSERT_LE(entry_row_text(view(), (*table)[i], codec_).size(), kListRowLength);
            const DecodedText interpreted =
                decode(view(), offset, {.codes = CodeRendering::kOmitted, .interpret = true}, codec_);
            ASSERT_EQ(interpreted.byte_count, count);
            ASSERT_LE(interpreted.interpreter_text.size(), kInterpreterMax);
            // A text wholly inside the file is as long as in the whole image, and
            // reads the same once the whole dictionary is inside too.
            const auto [whole_text, whole_count] = reference().decode(offset);
            if (offset >= 0 && static_cast<std::size_t>(offset) + static_cast<std::size_t>(whole_count) <= size()) {
                ASSERT_EQ(count, whole_count) << "row " << i;
                if (dictionary_whole()) {
                    ASSERT_EQ(decoded.text, whole_text) << "row " << i;
                }
            } else if (offset >= 0 && static_cast<std::size_t>(offset) >= size()) {
                ASSERT_EQ(count, kEntryByteLimit) << "row " << i;
                ASSERT_EQ(codes.find_first_not_of("[F ]"), std::string::npos) << "row " << i;
            }
        }

        const std::string dump = listing_dump_text(view(), *table, codec_);
        EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), table->entry_count);

        EXPECT_EQ(find_next_entry(view(), *table, codec_, -1, "No such text in any entry"), -1);
    }
    EXPECT_EQ(image_.bytes(), bytes_) << "reading changed the image";
}

// Expansion appends its blocks behind whatever the file holds; the image reads
// the new area at once.
TEST_P(CutImageTest, ExpansionKeepsEveryByteBelowTheOldEnd) {
    RomImage& image = image_.writer();
    const WriteOutcome result = image.expand(static_cast<std::uint32_t>(expanded_rom_size), "expand to 4 MB");
    ASSERT_TRUE(result.ok) << result.error;
    const std::size_t blocks = (expanded_rom_size - size() + 255) / 256;
    EXPECT_EQ(image.size().bytes, static_cast<std::int64_t>(size() + 256 * blocks));

    CodecState codec;
    EXPECT_EQ(entry_byte_count(image.view(), static_cast<std::int32_t>(size() + 256 * (blocks - 1)), codec), 256)
        << "the last block is one string of 256 bytes";

    const auto after = testing::read_file_bytes(image_.path);
    ASSERT_EQ(after.size(), size() + 256 * blocks);
    EXPECT_TRUE(std::equal(bytes_.begin(), bytes_.end(), after.begin())) << "bytes below the old end changed";
    for (std::size_t i = size(); i < after.size(); ++i) {
        ASSERT_EQ(after[i], (i - size()) % 256 == 255 ? 0x02 : 0x00) << "offset " << std::hex << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cuts, CutImageTest, ::testing::ValuesIn(kCutCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Texts at and beyond the capacities, written over an entry with Prevent
// Overwrites off (so nothing stops them) and then shown again.
struct CapacityCase {
    const char* name;
    std::string text;
    std::int32_t byte_count;  // of the entry decoded afterwards
    bool bracket_cut;         // its bracket text fills the text buffer
    bool interpreter_cut;     // its interpreter text fills that buffer
    friend std::ostream& operator<<(std::ostream& os, const CapacityCase& c) { return os << c.name; }
};

std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

const CapacityCase kCapacityCases[] = {
    // 4000 characters, 1333 bytes of NEWLINE: one line each in the interpreter
    // text, which outgrows its 12000 characters.
    {"NewlinesOutgrowTheInterpreterText", "[" + repeated("00 ", 1332) + "02]", 1333, true, true},
    // 4000 characters, 666 references to a 24-character string: 15984
    // characters of bracket text, and as many of interpreter text.
    {"DictionaryReferencesOutgrowBothTexts", "[" + repeated("17 FF ", 666) + "02]", 1333, true, true},
    // More numbers in one group than the encoder's 256.
    {"GroupOfMoreThan256Numbers", "[" + repeated("01 ", 299) + "02]", 300, false, false},
    // An encoding larger than the 1024-byte write-back buffer.
    {"EncodingPassesTheWriteBuffer", repeated("A", 1500) + "[02]", 1501, false, false},
    // 4000 characters and no end code: the decode stops at its byte limit.
    {"FullEditBoxWithoutEndCode", repeated("B", 4000), kEntryByteLimit, true, false},
};

class CapacityTest : public ::testing::TestWithParam<CapacityCase> {};

TEST_P(CapacityTest, WritesExactlyTheEncodingAndShowsItWithinTheBuffers) {
    const CapacityCase& c = GetParam();
    constexpr std::int32_t kEntry = 0x51D12;
    std::vector<std::string> strings(kDictionarySlots - 1, "x");
    strings.back() = std::string(kDictionaryStringMax, 'w');  // slot 767, 17 FF
    sample::ImageBuilder builder(0x90000, 0x00);
    builder.title(kStandardTitle).dictionary(strings).text(kEntry, "Old").bytes(kEntry + 3, {0x02});
    auto image = testing::open_test_image(builder.image());
    const auto before = image.bytes();
    CodecState codec;
    load_text_dictionary(image.view(), codec.dictionary);

    const TextEntry entry{0, file_offset_to_snes(kEntry), 0, 0};
    const ApplyResult result = apply_entry_text(image.writer(), entry, c.text, false, codec);
    ASSERT_EQ(result.outcome, ApplyOutcome::kWritten);
    EXPECT_TRUE(result.write_ok);
    const std::vector<std::uint8_t> encoded = encode_text(c.text);
    EXPECT_EQ(result.written, static_cast<std::int32_t>(encoded.size()));

    auto expected = before;
    std::copy(encoded.begin(), encoded.end(), expected.begin() + kEntry);
    EXPECT_EQ(image.bytes(), expected) << "a byte outside the encoding changed";

    const DecodedText shown = decode(image.view(), kEntry, {}, codec);
    const std::string& bracket = shown.text;
    const std::int32_t count = shown.byte_count;
    EXPECT_EQ(count, c.byte_count);
    EXPECT_EQ(bracket.size() == kTextMax, c.bracket_cut) << bracket.size();
    ASSERT_LE(bracket.size(), kTextMax);
    if (!c.bracket_cut) {
        EXPECT_EQ(bracket, c.text);
    }

    const DecodedText plain =
        decode(image.view(), kEntry, {.codes = CodeRendering::kOmitted, .interpret = true}, codec);
    EXPECT_LE(plain.text.size(), kTextMax);
    EXPECT_EQ(plain.interpreter_text.size() == kInterpreterMax, c.interpreter_cut) << plain.interpreter_text.size();

    const std::string codes = render_codes_only(image.view(), kEntry, count);
    EXPECT_LE(codes.size(), kTextMax);
    EXPECT_EQ(codes.back(), ']');
    EXPECT_LE(entry_row_text(image.view(), entry, codec).size(), kListRowLength);
}

INSTANTIATE_TEST_SUITE_P(Texts, CapacityTest, ::testing::ValuesIn(kCapacityCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Found by fuzzing the listings: a dictionary byte 30 is stored less 30, as a
// zero, which ends the slot's string there; the region is still read on to the
// real zero byte, so the next string lands in the next slot.
TEST(DictionaryByte30, EndsItsSlotsStringWithoutShiftingTheNext) {
    sample::ImageBuilder builder(0x90000, 0x00);
    builder.bytes(kDictionaryOffset, {0x71, 0x72, 0x30, 0x73, 0x00, 0x74, 0x00});  // "AB", 30, "C"; "D"
    builder.bytes(0x51D12, {0x15, 0x01, 0x15, 0x02, 0x02});
    auto image = testing::open_test_image(builder.image());
    CodecState codec;
    load_text_dictionary(image.view(), codec.dictionary);
    EXPECT_EQ(codec.dictionary.slot(1), "AB");
    EXPECT_EQ(codec.dictionary.slot(2), "D");
    const DecodedText d = decode(image.view(), 0x51D12, {}, codec);
    EXPECT_EQ(d.text, "ABD[02]");
    EXPECT_EQ(d.byte_count, 5);
}

}  // namespace
}  // namespace stonehaven
