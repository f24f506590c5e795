// TPT records: writing the three interpreted fields, and the address box's text
// in both directions.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "codec/codec_state.h"
#include "core/test_image.h"
#include "rom/entry_table.h"
#include "rom/rom_file.h"
#include "rom/tpt_record.h"
#include "sample/sample_image.h"

namespace stonehaven {
namespace {

// Checks how a TPT record is written into an image and how its address is turned into hex text and
// back. The write tests change one record and compare the whole image with a copy edited by hand,
// or rebuild the listing and read the fields from it. Failed writes must be reported and leave the
// bytes as they were. The record used here is the eighth, so there are other bytes on both sides
// of it to be damaged.
constexpr std::int32_t kRecord = kTptFirstRecord + 7 * kTptRecordSize;

// Every record byte distinct, so that a byte written in the wrong place shows.
sample::ImageBuilder patterned_image() {
    sample::ImageBuilder builder(0x100000, 0xEE);
    std::vector<std::uint8_t> record;
    for (std::uint8_t i = 0; i < kTptRecordSize; ++i) record.push_back(static_cast<std::uint8_t>(0xA0 + i));
    builder.bytes(kRecord, record);
    return builder;
}

// Three values to write, then the bytes expected for them. Numbers are stored low byte first, so
// the sprite 0x1234 is 34 12 and the address 0xC51B12 is 12 1B C5 00.
struct WriteCase {
    const char* name;
    std::int32_t snes_address;
    std::int32_t sprite;
    std::int32_t movement;
    std::vector<std::uint8_t> sprite_bytes;
    std::uint8_t movement_byte;
    std::vector<std::uint8_t> address_bytes;
    // Failure messages name the case.
    friend std::ostream& operator<<(std::ostream& os, const WriteCase& c) { return os << c.name; }
};

class WriteTptRecordTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteTptRecordTest, WritesOnlyTheThreeFields) {
    const WriteCase& c = GetParam();
    auto before = patterned_image().image();
    auto image = testing::open_test_image(before);
    ASSERT_TRUE(write_tpt_record(image.writer(), kRecord, c.snes_address, c.sprite, c.movement).ok);
    auto expected = before;
    // The fields lie at 5, 8 and 13 within the record; the bytes between them keep their pattern,
    // and the comparison of whole images shows a write that strays.
    std::copy(c.sprite_bytes.begin(), c.sprite_bytes.end(), expected.begin() + kRecord + 5);
    expected[kRecord + 8] = c.movement_byte;
    std::copy(c.address_bytes.begin(), c.address_bytes.end(), expected.begin() + kRecord + 13);
    EXPECT_EQ(image.bytes(), expected);
}

// In the first row the movement 0x105 is cut to 05, and in the last -2 becomes FE.
const WriteCase kWriteCases[] = {
    {"Example", 0xC51B12, 0x1234, 0x105, {0x34, 0x12}, 0x05, {0x12, 0x1B, 0xC5, 0x00}},
    {"Zero", 0, 0, 0, {0x00, 0x00}, 0x00, {0x00, 0x00, 0x00, 0x00}},
    // Only the low 16 bits of the sprite and the low 8 of the movement reach the file.
    {"WideValues", -1, 0x7ABCD, -2, {0xCD, 0xAB}, 0xFE, {0xFF, 0xFF, 0xFF, 0xFF}},
};

// The case name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fields, WriteTptRecordTest, ::testing::ValuesIn(kWriteCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(WriteTptRecord, TheListingReadsTheWrittenRecordBack) {
    auto builder = sample::ImageBuilder(sample::kSampleImageSize, 0xFF).tpt_record(0, 0xC60000, 1, 2);
    auto image = testing::open_test_image(builder.image());
    auto table = std::make_unique<EntryTable>();
    CodecState codec;
    build_entry_table(image.view(), kListingPointerTable, *table, codec);
    ASSERT_EQ(table->entry_count, 1);
    // Reading and writing alternate on the one update stream.
    ASSERT_TRUE(write_tpt_record(image.writer(), (*table)[0].location, 0xF00000, 463, 255).ok);
    // A write goes to the image alone; the table shows it only after being built again.
    build_entry_table(image.view(), kListingPointerTable, *table, codec);
    ASSERT_EQ(table->entry_count, 1);
    EXPECT_EQ((*table)[0].snes_address, 0xF00000);
    // 463 is 0x1CF, so both bytes of the sprite have to be right.
    EXPECT_EQ((*table)[0].sprite, 463);
    EXPECT_EQ((*table)[0].movement, 255);
    // An address outside the text bounds drops the record at the next rebuild.
    ASSERT_TRUE(write_tpt_record(image.writer(), (*table)[0].location, 0xC00000, 463, 255).ok);
    build_entry_table(image.view(), kListingPointerTable, *table, codec);
    EXPECT_EQ(table->entry_count, 0);
}

TEST(WriteTptRecord, ReportsAStreamThatCannotBeWritten) {
    const auto before = patterned_image().image();
    auto image = testing::open_test_image(before);
    // A second handle on the same file, opened for reading only.
    auto read_only = RomImage::open(image.path.string(), ImageAccess::kRead).image;
    ASSERT_NE(read_only, nullptr);
    EXPECT_FALSE(write_tpt_record(*read_only, kRecord, 0xC51B12, 1, 1).ok);
    EXPECT_FALSE(write_tpt_record(image.writer(), -20, 0xC51B12, 1, 1).ok);  // no such position
    // The extra handle is let go before the file's bytes are compared.
    read_only.reset();
    EXPECT_EQ(image.bytes(), before);
}

TEST(FormatTptAddress, IsUpperCaseHexWithoutLeadingZeros) {
    EXPECT_EQ(format_tpt_address(0), "0");
    EXPECT_EQ(format_tpt_address(0xC51B12), "C51B12");
    EXPECT_EQ(format_tpt_address(0xABC), "ABC");
    EXPECT_EQ(format_tpt_address(0x1000000), "1000000");
    // Negative numbers are shown as their 32-bit pattern.
    EXPECT_EQ(format_tpt_address(-1), "FFFFFFFF");
}

struct ParseCase {
    const char* text;
    std::uint32_t value;
};

// Reading stops at the first character that is no hex digit, so "12zz34" gives 0x12 and "0x0x5"
// gives 0. A minus sign wraps modulo 2^32, so "-0x10" gives FFFFFFF0. In the last two rows the F
// is the 31st character and is read, then the 32nd and is not.
const ParseCase kParseCases[] = {
    {"C51B12", 0xC51B12},
    {"c51b12", 0xC51B12},
    {"F00000", 0xF00000},
    {"", 0},
    {"zz", 0},
    {"g1", 0},
    {"12zz34", 0x12},
    {"  \t\n\v\f\rC5", 0xC5},
    {"+1F", 0x1F},
    {"-1", 0xFFFFFFFF},
    {"-C51B12", 0u - 0xC51B12u},
    {"- 5", 0},  // no white space after the sign
    {"0x1F", 0x1F},
    {"0X1f", 0x1F},
    {"-0x10", 0xFFFFFFF0},
    {"0x", 0},
    {"0xg", 0},
    {"0x0x5", 0},
    {"00000000C5", 0xC5},
    {"FFFFFFFF", 0xFFFFFFFF},
    // Too large for 32 bits: the largest value, whatever the sign.
    {"100000000", 0xFFFFFFFF},
    {"-123456789", 0xFFFFFFFF},
    // Only the first 31 characters are read.
    {"000000000000000000000000000000F", 0xF},
    {"0000000000000000000000000000000F", 0},
};

// There is no separate sign of failure: text without a number gives 0, the same as a written zero.
TEST(ParseTptAddress, ReadsLikeAnUnsignedHexConversion) {
    for (const ParseCase& c : kParseCases) {
        EXPECT_EQ(parse_tpt_address(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(ParseTptAddress, RoundTripsTheFormattedAddress) {
    // -1 goes out as FFFFFFFF and comes back as that unsigned number, hence the cast before
    // comparing.
    for (const std::int32_t address : {0, 0xC51B12, 0xFFFFFF, 0x7FFFFFFF, -1}) {
        EXPECT_EQ(parse_tpt_address(format_tpt_address(address)), static_cast<std::uint32_t>(address));
    }
}

}  // namespace
}  // namespace stonehaven
