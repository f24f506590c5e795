// The raw-text (mode 1) and expanded-ROM (mode 2) listings: regions walked string
// by string, each string starting right behind the one before.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "codec/codec_state.h"
#include "core/test_image.h"
#include "rom/entry_edit.h"
#include "rom/entry_table.h"
#include "rom/rom_file.h"
#include "sample/sample_image.h"

namespace stonehaven {
namespace {

struct Listing {
    std::unique_ptr<EntryTable> table = std::make_unique<EntryTable>();
    CodecState codec;
};

Listing build(const ByteSource& image, int mode) {
    Listing listing;
    build_entry_table(image, mode, *listing.table, listing.codec);
    return listing;
}

std::vector<std::int32_t> row_offsets(const EntryTable& table) {
    std::vector<std::int32_t> offsets;
    for (std::int32_t i = 0; i < table.entry_count; ++i) offsets.push_back(snes_to_file_offset(table[i].snes_address));
    return offsets;
}

// The ranges as the game lays them out: first string, and the bound below which
// further strings start.
struct RangeBounds {
    std::int32_t first;
    std::int32_t bound;
};
const RangeBounds kRanges[] = {
    {0x51D12, 0x581C1}, {0x5B5B1, 0x680EC}, {0x68200, 0x701E2},   {0x70200, 0x78100},
    {0x78200, 0x8013B}, {0x80200, 0x88120}, {0x88200, 0x8BE2C},   {0x8DC31, 0x901F2},
    {0x90200, 0x981B2}, {0x98200, 0xA0123}, {0x2F5020, 0x2FA579},
};

// An image of 00 bytes: 00 is a code without arguments, so with no end code in
// sight every string is cut at the decoder's 4000-byte limit.
sample::ImageBuilder zero_image() { return sample::ImageBuilder(sample::kSampleImageSize, 0x00); }

std::vector<std::int32_t> strides_of_4000(const RangeBounds& range) {
    std::vector<std::int32_t> offsets;
    for (std::int32_t o = range.first; o == range.first || o < range.bound; o += 4000) offsets.push_back(o);
    return offsets;
}

TEST(RawListing, WalksTheElevenRangesInOrderIntoOneTable) {
    auto image = testing::open_test_image(zero_image().image());
    const Listing listing = build(image.view(), kListingRawText);
    std::vector<std::int32_t> expected;
    for (const RangeBounds& range : kRanges) {
        const auto part = strides_of_4000(range);
        expected.insert(expected.end(), part.begin(), part.end());
    }
    EXPECT_EQ(row_offsets(*listing.table), expected);
    EXPECT_FALSE(listing.table->cut);
    EXPECT_EQ((*listing.table)[0].snes_address, 0xC51B12);
    for (std::int32_t i = 0; i < listing.table->entry_count; ++i) {
        const TextEntry& row = (*listing.table)[i];
        ASSERT_EQ(row.location, 0) << i;
        ASSERT_EQ(row.sprite, 0) << i;
        ASSERT_EQ(row.movement, 0) << i;
    }
}

TEST(RawListing, AnEndCodeAloneIsAStringOfOneByte) {
    auto image = testing::open_test_image(zero_image().bytes(0x51D12, {0x02, 0x02, 0x9F, 0x02}).image());
    const Listing listing = build(image.view(), kListingRawText);
    const auto offsets = row_offsets(*listing.table);
    ASSERT_GE(offsets.size(), 4u);
    EXPECT_EQ(offsets[0], 0x51D12);
    EXPECT_EQ(offsets[1], 0x51D13);
    EXPECT_EQ(offsets[2], 0x51D14);  // "o" and its end code: two bytes
    EXPECT_EQ(offsets[3], 0x51D16);
}

// Range 4 runs from 0x70200 to its bound 0x78100. Its strings are 4000 bytes
// long except where an end code ends one earlier.
struct BoundCase {
    const char* name;
    std::int32_t end_code;                // where an end code is placed
    std::vector<std::int32_t> last_rows;  // the range's last string starts, in order
    // Failure messages name the case.
    friend std::ostream& operator<<(std::ostream& os, const BoundCase& c) { return os << c.name; }
};

class RawRangeBoundTest : public ::testing::TestWithParam<BoundCase> {};

TEST_P(RawRangeBoundTest, NoStringStartsAtOrAboveTheBound) {
    const BoundCase& c = GetParam();
    auto image = testing::open_test_image(zero_image().bytes(c.end_code, {0x02}).image());
    const Listing listing = build(image.view(), kListingRawText);
    const auto offsets = row_offsets(*listing.table);
    std::vector<std::int32_t> in_range;
    for (const std::int32_t o : offsets) {
        if (o >= 0x70200 && o < 0x78200) in_range.push_back(o);
    }
    ASSERT_GE(in_range.size(), c.last_rows.size());
    EXPECT_EQ(
        std::vector<std::int32_t>(in_range.end() - static_cast<std::ptrdiff_t>(c.last_rows.size()), in_range.end()),
        c.last_rows);
    // Whatever lies behind the bound, the next string listed is range 5's first.
    const auto next = std::find(offsets.begin(), offsets.end(), in_range.back()) + 1;
    ASSERT_NE(next, offsets.end());
    EXPECT_EQ(*next, 0x78200);
}

// Strings start at 0x70200 + 4000 k; the ninth, at 0x77F00, would run to 0x78EA0.
const BoundCase kBoundCases[] = {
    // An end code in the gap behind the bound ends the string that crosses the
    // bound; the walk does not go on from there.
    {"CrossingStringIsLast", 0x78150, {0x77F00}},
    // A string ends exactly at the bound: nothing starts there.
    {"EndsAtTheBound", 0x780FF, {0x77F00}},
    // A string ends one byte short of the bound: one more starts below it.
    {"EndsJustBelowTheBound", 0x780FE, {0x77F00, 0x780FF}},
};

INSTANTIATE_TEST_SUITE_P(Bounds, RawRangeBoundTest, ::testing::ValuesIn(kBoundCases),
                         [](const auto& row) { return std::string(row.param.name); });

Listing expanded_listing(const std::vector<std::uint8_t>& area, std::uint8_t rest) {
    sample::ImageBuilder builder(0x400200, rest);
    builder.bytes(0x300200, area);
    auto image = testing::open_test_image(builder.image());
    return build(image.view(), kListingExpanded);
}

// The expanded area as `count` strings of `length` bytes (00 ... 00 02) from
// 0x300200, the rest of the image FF.
std::vector<std::uint8_t> short_strings(std::int32_t count, std::int32_t length) {
    std::vector<std::uint8_t> area;
    for (std::int32_t i = 0; i < count; ++i) {
        area.insert(area.end(), static_cast<std::size_t>(length - 1), 0x00);
        area.push_back(0x02);
    }
    return area;
}

TEST(ExpandedListing, StopsStoringRowsWhenTheTableIsFull) {
    // 8000 strings of 131 bytes end at 0x300200 + 1048000, still below the
    // bound 0x400100: an 8001st string would start there.
    const Listing listing = expanded_listing(short_strings(8000, 131), 0xFF);
    EXPECT_EQ(listing.table->entry_count, kEntryCapacity);
    EXPECT_TRUE(listing.table->cut);
    EXPECT_EQ((*listing.table)[7999].snes_address, file_offset_to_snes(0x300200 + 7999 * 131));
}

TEST(ExpandedListing, ExactlyFullIsNotCut) {
    // 7999 short strings end 451 bytes below the bound; the 8000th, a run of FF
    // bytes cut at 4000, crosses it.
    const Listing listing = expanded_listing(short_strings(7999, 131), 0xFF);
    EXPECT_EQ(listing.table->entry_count, kEntryCapacity);
    EXPECT_FALSE(listing.table->cut);
}

TEST(RawListing, StopsAtTheCapacity) {
    // Range 1 full of one-byte strings alone holds more than the table.
    auto builder = zero_image();
    builder.bytes(0x51D12, std::vector<std::uint8_t>(0x581C1 - 0x51D12, 0x02));
    auto image = testing::open_test_image(builder.image());
    const Listing listing = build(image.view(), kListingRawText);
    EXPECT_EQ(listing.table->entry_count, kEntryCapacity);
    EXPECT_TRUE(listing.table->cut);
    EXPECT_EQ(snes_to_file_offset((*listing.table)[7999].snes_address), 0x51D12 + 7999);
    // A rebuild of another listing clears the mark.
    Listing again;
    build_entry_table(image.view(), kListingPointerTable, *listing.table, again.codec);
    EXPECT_FALSE(listing.table->cut);
}

class ExpandedAreaTest : public ::testing::Test {
protected:
    void SetUp() override {
        image_ = testing::open_test_image(sample::ImageBuilder(0x300200, 0xFF).title("STONE HAVEN (J)").image());
        const WriteOutcome expanded = image_.writer().expand(static_cast<std::uint32_t>(expanded_rom_size), "expand");
        ASSERT_TRUE(expanded.ok) << expanded.error;
    }
    testing::TestImage image_;
};

TEST_F(ExpandedAreaTest, ListsOneEntryPerBlockUpToTheBound) {
    const Listing listing = build(image_.view(), kListingExpanded);
    ASSERT_EQ(listing.table->entry_count, 4095);
    EXPECT_FALSE(listing.table->cut);
    EXPECT_EQ((*listing.table)[0].snes_address, 0xF00000);
    EXPECT_EQ((*listing.table)[4094].snes_address, 0xFFFE00);
    for (std::int32_t i = 0; i < 4095; ++i) {
        const TextEntry& row = (*listing.table)[i];
        ASSERT_EQ(row.snes_address, 0xF00000 + 256 * i) << i;
        ASSERT_EQ(row.location, 0) << i;
        ASSERT_EQ(row.sprite, 0) << i;
        ASSERT_EQ(row.movement, 0) << i;
    }
}

TEST_F(ExpandedAreaTest, AShortTextSplitsItsBlockInTwo) {
    Listing listing = build(image_.view(), kListingExpanded);
    const ApplyResult applied = apply_entry_text(image_.writer(), (*listing.table)[0], "Hi[02]", true, listing.codec);
    ASSERT_EQ(applied.outcome, ApplyOutcome::kWritten);
    ASSERT_TRUE(applied.write_ok);

    build_entry_table(image_.view(), kListingExpanded, *listing.table, listing.codec);
    ASSERT_EQ(listing.table->entry_count, 4096);
    EXPECT_EQ((*listing.table)[0].snes_address, 0xF00000);
    EXPECT_EQ((*listing.table)[1].snes_address, 0xF00003);  // the rest of the block
    EXPECT_EQ((*listing.table)[2].snes_address, 0xF00100);
    EXPECT_EQ(entry_row_text(image_.view(), (*listing.table)[0], listing.codec), "Hi");
}

TEST(ExpandedListing, AnUnexpandedFileStillAdvancesToTheBound) {
    // Reads past the end of the file count like bytes, so the walk ends.
    auto image = testing::open_test_image(sample::ImageBuilder(0x300200, 0xFF).image());
    const Listing listing = build(image.view(), kListingExpanded);
    EXPECT_EQ(listing.table->entry_count, (0x400100 - 0x300200 + 3999) / 4000);
}

}  // namespace
}  // namespace stonehaven
