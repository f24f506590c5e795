// The sample image: what the editor finds in it, and the promises the other
// tests, the first run and the benchmarks rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "codec/codec_state.h"
#include "codec/control_codes.h"
#include "codec/text_decoder.h"
#include "codec/text_dictionary.h"
#include "codec/text_encoder.h"
#include "rom/entry_table.h"
#include "rom/rom_file.h"
#include "rom/text_ranges.h"
#include "rom/tpt_record.h"
#include "sample/sample_image.h"
#include "test_image.h"

namespace stonehaven {
namespace {

const DecodeOptions kPlain{.codes = CodeRendering::kOmitted};

using Bytes = std::vector<std::uint8_t>;

const Bytes& sample(bool expanded = false) {
    static const Bytes plain = sample::build_sample_image(false);
    static const Bytes grown = sample::build_sample_image(true);
    return expanded ? grown : plain;
}

// The sample opened as the editor opens it: dictionary loaded, listing built.
class SampleImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        image_ = testing::open_test_image(sample());
        load_text_dictionary(image_.view(), codec_.dictionary);
        // Every slot of bank 15 xx reads as the character 01, of 16 xx as 02 and of
        // 17 xx as 03, characters no game byte decodes to.
        for (std::size_t slot = 0; slot < kDictionarySlots; ++slot) {
            marked_.dictionary.slots[slot][0] = static_cast<char>(1 + slot / 256);
            marked_.dictionary.slots[slot][1] = '\0';
        }
    }
    const EntryTable& listing(int mode) {
        build_entry_table(image_.view(), mode, *table_, codec_);
        return *table_;
    }
    // The bytes of the entry at `offset`, as far as a decode takes them.
    Bytes entry_bytes(std::int32_t offset, std::string* bracket_text = nullptr) {
        const DecodedText d = decode(image_.view(), offset, {}, codec_);
        if (bracket_text != nullptr) *bracket_text = d.text;
        const auto& bytes = sample();
        return {bytes.begin() + offset, bytes.begin() + offset + d.byte_count};
    }
    // The banks of the dictionary references the entry holds (15, 16, 17), the
    // empty slot 15 00 included.
    std::set<int> reference_banks(std::int32_t offset) {
        const std::string text = decode(image_.view(), offset, kPlain, marked_).text;
        std::set<int> banks;
        for (const char c : text) {
            if (c >= 1 && c <= 3) banks.insert(0x14 + c);
        }
        return banks;
    }
    // Whether the entry holds the bytes 8B or 8D: in plain text, without bracket
    // groups, they are the only source of "[" and "]".
    bool has_bracket_bytes(std::int32_t offset) {
        return decode(image_.view(), offset, kPlain, codec_).text.find_first_of("[]") != std::string::npos;
    }
    // The entry's interpreter rendering, line by line.
    std::vector<std::string> interpreter_lines(std::int32_t offset) {
        const std::string all =
            decode(image_.view(), offset, {.codes = CodeRendering::kOmitted, .interpret = true}, codec_)
                .interpreter_text;
        std::vector<std::string> lines;
        for (std::size_t start = 0;;) {
            const std::size_t end = all.find("\r\n", start);
            lines.push_back(all.substr(start, end - start));
            if (end == std::string::npos) break;
            start = end + 2;
        }
        return lines;
    }

    testing::TestImage image_;
    CodecState codec_;
    CodecState marked_;
    std::unique_ptr<EntryTable> table_ = std::make_unique<EntryTable>();
};

TEST_F(SampleImageTest, IsARecognisedImageOfThreeMegabytes) {
    EXPECT_EQ(sample().size(), 0x300200u);
    EXPECT_EQ(identify_rom(image_.view()), kRomStandard);
    EXPECT_EQ(image_.image->size().bytes, 0x300200);
    EXPECT_EQ(sample::build_sample_image(false), sample());  // the same every time
}

TEST_F(SampleImageTest, ExpandedSampleIsThePlainOneWithExpansionBlocks) {
    const Bytes& grown = sample(true);
    ASSERT_EQ(grown.size(), 0x400200u);
    EXPECT_TRUE(std::equal(sample().begin(), sample().end(), grown.begin()));
    for (std::size_t offset = 0x300200; offset < grown.size(); ++offset) {
        const bool block_end = (offset - 0x300200) % kExpansionBlockSize == kExpansionBlockSize - 1;
        ASSERT_EQ(grown[offset], block_end ? 0x02 : 0x00) << std::hex << offset;
    }
    testing::TestImage image = testing::open_test_image(grown, "grown.smc");
    build_entry_table(image.view(), kListingExpanded, *table_, codec_);
    EXPECT_EQ(table_->entry_count, 4095);
}

TEST_F(SampleImageTest, DictionaryHolds767StringsBeforeRangeEight) {
    for (std::size_t slot = 1; slot < kDictionarySlots; ++slot) {
        const std::string_view s = codec_.dictionary.slot(slot);
        EXPECT_FALSE(s.empty()) << slot;
        EXPECT_LE(s.size(), kDictionaryStringMax) << slot;
    }
    EXPECT_EQ(codec_.dictionary.slot(767).size(), kDictionaryStringMax);  // a full slot
    // The region's 767 terminators all lie before raw range 8 begins.
    std::size_t end = kDictionaryOffset;
    for (std::size_t strings = 0; strings < kDictionarySlots - 1; ++end) {
        if (sample()[end] == 0x00) ++strings;
    }
    EXPECT_LE(end, static_cast<std::size_t>(kRawTextRanges[7].first));
}

TEST_F(SampleImageTest, EveryRawRangeWalksStringByStringToItsBound) {
    std::int32_t strings = 0;
    for (const TextRange& range : kRawTextRanges) {
        SCOPED_TRACE(::testing::Message() << std::hex << range.first);
        std::int32_t offset = range.first;
        while (offset < range.bound) {
            const Bytes entry = entry_bytes(offset);
            ASSERT_EQ(entry.back(), 0x02) << std::hex << offset;  // ended by its own end code
            offset += static_cast<std::int32_t>(entry.size());
            ++strings;
        }
        EXPECT_EQ(offset, range.bound);  // the last string ends exactly there
    }
    const EntryTable& raw = listing(kListingRawText);
    EXPECT_FALSE(raw.cut);
    EXPECT_EQ(raw.entry_count, strings);
}

TEST_F(SampleImageTest, PointerListingHoldsEveryRecordButTheFiveDropped) {
    const EntryTable& raw = listing(kListingRawText);
    std::set<std::int32_t> raw_starts;
    for (std::int32_t row = 0; row < raw.entry_count; ++row) raw_starts.insert(raw[row].snes_address);

    const EntryTable& pointers = listing(kListingPointerTable);
    ASSERT_EQ(pointers.entry_count, kTptRecordCount - 5);
    std::set<std::int32_t> locations;
    int zero_sprite = 0, zero_movement = 0;
    for (std::int32_t row = 0; row < pointers.entry_count; ++row) {
        const TextEntry& e = pointers[row];
        locations.insert(e.location);
        EXPECT_TRUE(raw_starts.count(e.snes_address)) << "row " << row << " points between strings";
        EXPECT_LE(e.sprite, kTptSpriteMax);
        EXPECT_LE(e.movement, kTptMovementMax);
        zero_sprite += e.sprite == 0;
        zero_movement += e.movement == 0;
    }
    for (const int dropped : {3, 250, 700, 1111, 1400})
        EXPECT_FALSE(locations.count(kTptFirstRecord + dropped * kTptRecordSize)) << dropped;
    EXPECT_TRUE(locations.count(kTptFirstRecord + (kTptRecordCount - 1) * kTptRecordSize));
    EXPECT_GT(zero_sprite, 0);
    EXPECT_GT(zero_movement, 0);
    EXPECT_LT(zero_sprite + zero_movement, pointers.entry_count / 10);  // most have both
}

// What Apply Changes relies on: the text shown for an entry without dictionary
// references encodes back to its bytes, the game's "[" and "]" included.
TEST_F(SampleImageTest, DecodedPointerEntriesEncodeBackToTheirBytes) {
    const EntryTable& pointers = listing(kListingPointerTable);
    int round_trips = 0, compressed = 0;
    for (std::int32_t row = 0; row < pointers.entry_count; ++row) {
        const std::int32_t offset = snes_to_file_offset(pointers[row].snes_address);
        std::string text;
        const Bytes entry = entry_bytes(offset, &text);
        SCOPED_TRACE(text);
        if (!reference_banks(offset).empty()) {
            ++compressed;
            // References come back as the characters of their strings, or
            // as their own bytes.
            EXPECT_GE(encode_text(text).size(), entry.size());
        } else {
            ++round_trips;
            EXPECT_EQ(encode_text(text), entry);
        }
    }
    EXPECT_GT(round_trips, pointers.entry_count / 4);
    EXPECT_GT(compressed, 0);
}

// "%.2X" matches two upper-case hex digits; everything else itself.
bool matches_description(std::string_view description, std::string_view line) {
    std::size_t j = 0;
    for (std::size_t i = 0; i < description.size(); ++i) {
        if (description.substr(i, 4) == "%.2X") {
            for (int k = 0; k < 2; ++k, ++j) {
                if (j >= line.size() || !std::isxdigit(static_cast<unsigned char>(line[j])) ||
                    std::islower(static_cast<unsigned char>(line[j])))
                    return false;
            }
            i += 3;
        } else if (j >= line.size() || line[j++] != description[i]) {
            return false;
        }
    }
    return j == line.size();
}

TEST_F(SampleImageTest, RawTextUsesEveryControlCodeRowAndTheDictionary) {
    const EntryTable& raw = listing(kListingRawText);
    std::set<std::string> lines;
    std::set<int> banks;
    bool undescribed = false;
    for (std::int32_t row = 0; row < raw.entry_count; ++row) {
        const std::int32_t offset = snes_to_file_offset(raw[row].snes_address);
        banks.merge(reference_banks(offset));
        for (std::string& line : interpreter_lines(offset)) {
            // An undescribed code shows as its byte and a space, e.g. "07 ".
            if (line.size() >= 3 && line.ends_with(' ') && std::isxdigit(static_cast<unsigned char>(line[0])))
                undescribed = true;
            lines.insert(std::move(line));
        }
    }
    for (const ControlCodeRow& row : control_code_table()) {
        const bool used = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return matches_description(row.description, line);
        });
        EXPECT_TRUE(used) << row.description;
    }
    EXPECT_TRUE(undescribed);
    EXPECT_EQ(banks, (std::set<int>{0x15, 0x16, 0x17}));
}

TEST_F(SampleImageTest, TextHasBothCasesLongRowsAndBracketBytesOnlyInTheSigns) {
    const EntryTable& raw = listing(kListingRawText);
    bool lower = false, upper = false;
    int long_rows = 0;
    std::vector<std::int32_t> with_brackets;
    for (std::int32_t row = 0; row < raw.entry_count; ++row) {
        const std::int32_t offset = snes_to_file_offset(raw[row].snes_address);
        if (has_bracket_bytes(offset)) with_brackets.push_back(offset);
        const std::string plain = decode(image_.view(), offset, kPlain, codec_).text;
        long_rows += plain.size() > kListRowLength;
        lower = lower || std::any_of(plain.begin(), plain.end(), [](char c) { return c >= 'a' && c <= 'z'; });
        upper = upper || std::any_of(plain.begin(), plain.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    }
    EXPECT_TRUE(lower);
    EXPECT_TRUE(upper);
    EXPECT_GT(long_rows, 0);
    // The three sign strings at the start of range 2, and no other entry.
    ASSERT_EQ(with_brackets.size(), 3u);
    EXPECT_EQ(with_brackets[0], kRawTextRanges[1].first);
    std::string sign;
    entry_bytes(with_brackets[0], &sign);
    EXPECT_EQ(sign, "The sign reads: [8B]North[8D] Cinder Hill  [8B]East[8D] Greywater[13 02]");
}

}  // namespace
}  // namespace stonehaven
