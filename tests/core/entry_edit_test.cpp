// Apply Changes (the checks and the write of an edited entry) and Search (the
// next row whose bracket text holds a string).
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "codec/codec_state.h"
#include "codec/text_decoder.h"
#include "codec/text_dictionary.h"
#include "core/test_image.h"
#include "rom/entry_edit.h"
#include "rom/entry_table.h"
#include "rom/rom_file.h"
#include "sample/sample_image.h"

namespace stonehaven {
namespace {

constexpr std::int32_t kEntry = 0x60000;
const TextEntry kEntryRow{0, file_offset_to_snes(kEntry), 0, 0};

// "Hello" and its end code, directly followed by "Bye" and its end code.
const std::vector<std::uint8_t> kWindow{0x78, 0x95, 0x9C, 0x9C, 0x9F, 0x02, 0x72, 0xA9, 0x95, 0x02, 0xFF, 0xFF};

std::vector<std::uint8_t> window_image() { return sample::ImageBuilder(0x100000, 0xFF).bytes(kEntry, kWindow).image(); }

std::vector<std::uint8_t> with_window(std::vector<std::uint8_t> image, const std::vector<std::uint8_t>& window) {
    std::copy(window.begin(), window.end(), image.begin() + kEntry);
    return image;
}

struct ApplyCase {
    const char* name;
    const char* text;
    bool prevent_overwrites;
    ApplyOutcome outcome;
    std::int32_t new_size;
    std::int32_t written;
    std::vector<std::uint8_t> window;  // the 12 bytes from the entry on afterwards
    // Failure messages name the case.
    friend std::ostream& operator<<(std::ostream& os, const ApplyCase& c) { return os << c.name; }
};

class ApplyEntryTextTest : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(ApplyEntryTextTest, ChecksThenWritesOverTheEntry) {
    const ApplyCase& c = GetParam();
    const auto before = window_image();
    auto image = testing::open_test_image(before);
    CodecState codec;
    const ApplyResult result = apply_entry_text(image.writer(), kEntryRow, c.text, c.prevent_overwrites, codec);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.new_size, c.new_size);
    if (c.outcome != ApplyOutcome::kBracketError) {
        EXPECT_EQ(result.old_size, 6);
    }
    EXPECT_EQ(result.written, c.written);
    EXPECT_TRUE(result.write_ok);
    EXPECT_EQ(image.bytes(), with_window(before, c.window));
}

using O = ApplyOutcome;
const ApplyCase kApplyCases[] = {
    // The text just shown, unchanged: the same six bytes go back.
    {"Unchanged", "Hello[02]", true, O::kWritten, 6, 6, kWindow},
    {"SameSize",
     "Jelly[02]",
     true,
     O::kWritten,
     6,
     6,
     {0x7A, 0x95, 0x9C, 0x9C, 0xA9, 0x02, 0x72, 0xA9, 0x95, 0x02, 0xFF, 0xFF}},
    {"OneLongerPrevented", "Hello![02]", true, O::kTooLarge, 7, 0, kWindow},
    // Without the guard the next entry's first byte is overwritten.
    {"OneLongerAllowed",
     "Hello![02]",
     false,
     O::kWritten,
     7,
     7,
     {0x78, 0x95, 0x9C, 0x9C, 0x9F, 0x51, 0x02, 0xA9, 0x95, 0x02, 0xFF, 0xFF}},
    // A shorter text leaves the old bytes behind it as they were.
    {"Shorter",
     "Hi[02]",
     true,
     O::kWritten,
     3,
     3,
     {0x78, 0x99, 0x02, 0x9C, 0x9F, 0x02, 0x72, 0xA9, 0x95, 0x02, 0xFF, 0xFF}},
    {"Codes",
     "[04 12 00]A[02]",
     true,
     O::kWritten,
     5,
     5,
     {0x04, 0x12, 0x00, 0x71, 0x02, 0x02, 0x72, 0xA9, 0x95, 0x02, 0xFF, 0xFF}},
    {"Empty", "", true, O::kWritten, 0, 0, kWindow},
    {"UnclosedBracket", "Hello[02", true, O::kBracketError, -1, 0, kWindow},
    {"UnopenedBracket", "Hello02]", false, O::kBracketError, -1, 0, kWindow},
    {"ExtraOpening", "[[02]", false, O::kBracketError, -1, 0, kWindow},
};

INSTANTIATE_TEST_SUITE_P(Texts, ApplyEntryTextTest, ::testing::ValuesIn(kApplyCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ApplyEntryText, WritesATextLongerThanTheWriteBufferInFull) {
    const auto before = window_image();
    auto image = testing::open_test_image(before);
    CodecState codec;
    const std::string text = std::string(1500, 'A') + "[02]";
    const ApplyResult result = apply_entry_text(image.writer(), kEntryRow, text, false, codec);
    ASSERT_EQ(result.outcome, ApplyOutcome::kWritten);
    EXPECT_EQ(result.new_size, 1501);
    EXPECT_EQ(result.written, 1501);
    auto expected = before;
    std::fill_n(expected.begin() + kEntry, 1500, 0x71);
    expected[kEntry + 1500] = 0x02;
    EXPECT_EQ(image.bytes(), expected);

    const DecodedText decoded = decode(image.view(), kEntry, {}, codec);
    EXPECT_EQ(decoded.byte_count, 1501);
    EXPECT_EQ(decoded.text, text);
}

TEST(ApplyEntryText, TakesNoMoreThanTheEditBoxHolds) {
    const auto before = window_image();
    auto image = testing::open_test_image(before);
    CodecState codec;
    const ApplyResult result = apply_entry_text(image.writer(), kEntryRow, std::string(4000, 'A') + "BB", false, codec);
    ASSERT_EQ(result.outcome, ApplyOutcome::kWritten);
    EXPECT_EQ(result.written, 4000);
    const auto after = image.bytes();
    EXPECT_EQ(after[kEntry + 3999], 0x71);
    EXPECT_EQ(after[kEntry + 4000], before[kEntry + 4000]);
}

// An entry that uses the dictionary grows when written back, since the encoder
// writes the dictionary string's characters one byte each.
TEST(ApplyEntryText, ADictionaryEntryGrowsWhenWrittenBack) {
    auto builder = sample::ImageBuilder(0x100000, 0xFF).dictionary({"Hello there"});
    builder.bytes(kEntry, {0x15, 0x01, 0x02});
    const auto before = builder.image();
    auto image = testing::open_test_image(before);
    CodecState codec;
    load_text_dictionary(image.view(), codec.dictionary);

    const std::string shown = decode(image.view(), kEntry, {}, codec).text;
    ASSERT_EQ(shown, "Hello there[02]");

    ApplyResult result = apply_entry_text(image.writer(), kEntryRow, shown, true, codec);
    EXPECT_EQ(result.outcome, ApplyOutcome::kTooLarge);
    EXPECT_EQ(result.new_size, 12);
    EXPECT_EQ(result.old_size, 3);
    EXPECT_EQ(image.bytes(), before);

    result = apply_entry_text(image.writer(), kEntryRow, shown, false, codec);
    EXPECT_EQ(result.outcome, ApplyOutcome::kWritten);
    EXPECT_EQ(result.written, 12);
    auto expected = before;
    const auto plain = sample::game_bytes("Hello there");
    std::copy(plain.begin(), plain.end(), expected.begin() + kEntry);
    expected[kEntry + 11] = 0x02;
    EXPECT_EQ(image.bytes(), expected);
}

// Packed with the image's dictionary, the same entry measures and writes as
// the dictionary reference again.
TEST(ApplyEntryText, CompressedTextIsMeasuredAndWrittenPacked) {
    auto builder = sample::ImageBuilder(0x100000, 0xFF).dictionary({"Hello there", "Bye"});
    builder.bytes(kEntry, {0x15, 0x01, 0x02, 0x72, 0xA9, 0x95, 0x02});
    const auto before = builder.image();
    const struct {
        const char* name;
        const char* text;
        ApplyOutcome outcome;
        std::int32_t new_size;
        std::vector<std::uint8_t> written;  // the bytes at the entry afterwards
    } cases[] = {
        {"the entry as shown packs to its own bytes", "Hello there[02]", ApplyOutcome::kWritten, 3, {0x15, 0x01, 0x02}},
        {"another slot of the same size", "Bye[02]", ApplyOutcome::kWritten, 3, {0x15, 0x02, 0x02}},
        {"still longer when packed", "Hello there![02]", ApplyOutcome::kTooLarge, 4, {}},
        {"bracket error", "Bye[02", ApplyOutcome::kBracketError, -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = testing::open_test_image(before);
        CodecState codec;
        load_text_dictionary(image.view(), codec.dictionary);
        const ApplyResult result = apply_entry_text(image.writer(), kEntryRow, c.text, true, codec, "apply", true);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.new_size, c.new_size);
        auto expected = before;
        std::copy(c.written.begin(), c.written.end(), expected.begin() + kEntry);
        EXPECT_EQ(image.bytes(), expected);
        if (c.outcome == ApplyOutcome::kWritten) {
            EXPECT_EQ(result.written, c.new_size);
        }
    }
}

TEST(ApplyEntryText, ReportsAStreamThatCannotBeWritten) {
    const auto before = window_image();
    auto image = testing::open_test_image(before);
    auto read_only = RomImage::open(image.path.string(), ImageAccess::kRead).image;
    ASSERT_NE(read_only, nullptr);
    CodecState codec;
    const ApplyResult result = apply_entry_text(*read_only, kEntryRow, "Jelly[02]", true, codec);
    EXPECT_EQ(result.outcome, ApplyOutcome::kWritten);
    EXPECT_FALSE(result.write_ok);
    read_only.reset();
    EXPECT_EQ(image.bytes(), before);
}

// An entry whose address maps to no file offset: nothing is written, and the
// result says why (a caller shows the reason as it is).
TEST(ApplyEntryText, AnAddressOutsideTheFileIsNotWrittenAndSaysWhy) {
    const auto before = window_image();
    auto image = testing::open_test_image(before);
    CodecState codec;
    const TextEntry outside{0, 0x000010, 0, 0};
    ASSERT_LT(snes_to_file_offset(outside.snes_address), 0);
    for (const bool prevent : {true, false}) {
        const ApplyResult result = apply_entry_text(image.writer(), outside, "Hi[02]", prevent, codec);
        EXPECT_FALSE(result.write_ok);
        EXPECT_EQ(result.write_error, kEntryOutsideImage);
        EXPECT_EQ(result.written, 0);
    }
    EXPECT_EQ(image.bytes(), before);
}

// Rows of a small listing for Search, one entry each, in the ROM at
// 0x60000 + 0x100 * row.
const std::vector<std::vector<std::uint8_t>> kSearchEntries{
    sample::game_bytes("Hello"),                 // 0: "Hello[02]"
    sample::game_bytes("The KEY is here"),       // 1
    {0x04, 0x12, 0x00, 0x94, 0x9F, 0x9F, 0xA2},  // 2: "[04 12 00]door[02]"
    sample::game_bytes("mIxEd Key"),             // 3
    sample::game_bytes("last one"),              // 4
    {0x1F, 0x30, 0x9F, 0x9B},                    // 5: "[1F 30]ok[02]"
};

class FindNextEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        sample::ImageBuilder builder(0x100000, 0xFF);
        for (std::size_t i = 0; i < kSearchEntries.size(); ++i) {
            const auto offset = static_cast<std::int32_t>(0x60000 + 0x100 * i);
            auto bytes = kSearchEntries[i];
            bytes.push_back(0x02);
            builder.bytes(offset, bytes);
            (*table_)[static_cast<std::int32_t>(i)] = TextEntry{0, file_offset_to_snes(offset), 0, 0};
        }
        table_->entry_count = static_cast<std::int32_t>(kSearchEntries.size());
        image_ = testing::open_test_image(builder.image());
    }
    std::unique_ptr<EntryTable> table_ = std::make_unique<EntryTable>();
    testing::TestImage image_;
    CodecState codec_;
};

struct FindCase {
    std::int32_t start;
    const char* needle;
    std::int32_t found;
};

const FindCase kFindCases[] = {
    {-1, "hello", 0},                     // no selection: the search starts at row 0
    {0, "hello", -1},                     // the selected row itself is not searched
    {0, "key", 1},    {1, "key", 3},      // find-next from the last hit, mixed case
    {3, "key", -1},                       // no wrap to the rows above
    {0, "key IS", 1}, {-1, "LAST", 4},    // upper-case needle, lower-case text
    {0, "]DOOR[", 2},                     // matched against the bracket text
    {0, "[04 12", 2}, {0, "[1f 30]", 5},  // lower-case hex digits fold too
    {0, "[02]", 1},   {1, "", 2},         // the empty needle matches the next row
    {4, "", 5},       {5, "", -1},        // the last row selected: nothing after it
    {9, "", -1},      {-1, "absent", -1},
};

TEST_F(FindNextEntryTest, FindsTheNextRowHoldingTheText) {
    for (const FindCase& c : kFindCases) {
        EXPECT_EQ(find_next_entry(image_.view(), *table_, codec_, c.start, c.needle), c.found)
            << "start " << c.start << " needle \"" << c.needle << '"';
    }
}

TEST_F(FindNextEntryTest, FoldsOnlyTheLettersAToZ) {
    // Other characters are compared as they are: "{" and "}" are not "[" and "]".
    EXPECT_EQ(find_next_entry(image_.view(), *table_, codec_, -1, "{02}"), -1);
}

TEST(FindNextEntry, OnlyTheFirst3999CharactersOfTheNeedleCount) {
    // The entry's bracket text is 3999 "X" and its end-code group, which the
    // decoder's buffer cuts to the 3999 letters.
    const std::int32_t offset = 0x60000;
    auto builder = sample::ImageBuilder(0x100000, 0xFF).text(offset, std::string(3999, 'X'));
    builder.bytes(offset + 3999, {0x02});
    auto image = testing::open_test_image(builder.image());
    auto table = std::make_unique<EntryTable>();
    (*table)[0] = TextEntry{0, file_offset_to_snes(offset), 0, 0};
    table->entry_count = 1;
    CodecState codec;
    EXPECT_EQ(find_next_entry(image.view(), *table, codec, -1, std::string(3999, 'x') + "Q"), 0);
    EXPECT_EQ(find_next_entry(image.view(), *table, codec, -1, std::string(3998, 'x') + "Q"), -1);
}

}  // namespace
}  // namespace stonehaven
