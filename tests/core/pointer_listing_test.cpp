// The pointer-table listing (mode 0): 1406 TPT records read in sequence, each
// listed when its text address lies between the start of the raw text and the
// last byte of an expanded image.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "codec/codec_state.h"
#include "core/test_image.h"
#include "rom/entry_table.h"
#include "rom/rom_file.h"
#include "rom/tpt_record.h"
#include "sample/sample_image.h"

namespace stonehaven {
namespace {

// File offset of a record, counted from 0. It uses the same constants as the code under test, so
// ReadsEveryRecordInOrder also checks two offsets written as plain numbers.
constexpr std::int32_t record_location(int index) { return kTptFirstRecord + index * kTptRecordSize; }

// An image whose records all hold address FFFFFFFF (dropped) unless set.
sample::ImageBuilder blank_image() { return sample::ImageBuilder(sample::kSampleImageSize, 0xFF); }

// Keeps the codec state beside the table so that a test can build again into the same table with
// the same state.
struct Listing {
    std::unique_ptr<EntryTable> table = std::make_unique<EntryTable>();
    CodecState codec;
};

// Starts from a new table and a new codec state, so nothing carries over between listings.
Listing build(const ByteSource& image, int mode) {
    Listing listing;
    build_entry_table(image, mode, *listing.table, listing.codec);
    return listing;
}

struct AddressCase {
    const char* name;
    // Signed, as the table's addresses are, so all ones is -1 and an address with the top bit set
    // is negative.
    std::int32_t snes_address;
    bool listed;
    // Failure messages name the case.
    friend std::ostream& operator<<(std::ostream& os, const AddressCase& c) { return os << c.name; }
};

class PointerAddressFilterTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(PointerAddressFilterTest, ListsOnlyAddressesInsideTheTextBounds) {
    const AddressCase& c = GetParam();
    // Only record 0 gets an address. The others keep FFFFFFFF and are dropped, so the count is 1
    // or 0 by this address alone.
    auto image = testing::open_test_image(blank_image().tpt_record(0, c.snes_address, 0x1A2, 0x33).image());
    const Listing listing = build(image.view(), kListingPointerTable);
    ASSERT_EQ(listing.table->entry_count, c.listed ? 1 : 0);
    if (c.listed) {
        const TextEntry& row = (*listing.table)[0];
        EXPECT_EQ(row.location, kTptFirstRecord);
        EXPECT_EQ(row.snes_address, c.snes_address);
        EXPECT_EQ(row.sprite, 0x1A2);
        EXPECT_EQ(row.movement, 0x33);
    }
}

// An address becomes a file offset by taking off 0xC00000 and adding 0x200: 0xC51B12 gives
// 0x51D12, and 0xFFFFFF gives 0x4001FF, the last byte of an expanded image. The upper bound is
// that of an expanded image and not of the open file, so 0xF00000, offset 0x300200, is listed
// although this image ends right there.
const AddressCase kAddressCases[] = {
    {"FirstRawTextByte", 0xC51B12, true},  // offset 0x51D12
    {"OneBelowRawText", 0xC51B11, false},  // offset 0x51D11
    {"LastByteOfExpandedImage", 0xFFFFFF, true},
    {"OneBeyondExpandedImage", 0x1000000, false},  // offset 0x400200
    {"Null", 0, false},
    {"ExpandedAreaOfShortFile", 0xF00000, true},  // the image is 0x300200 bytes
    {"InsideTheHeaderBank", 0xC00000, false},
    {"AllOnes", -1, false},
    {"TopBitSet", static_cast<std::int32_t>(0x80C51B12u), false},  // wraps to a large positive offset
};

INSTANTIATE_TEST_SUITE_P(Addresses, PointerAddressFilterTest, ::testing::ValuesIn(kAddressCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(PointerListing, ReadsEveryRecordInOrder) {
    auto builder = blank_image();
    // Address, sprite and movement run with different periods, so a row that takes a field from a
    // neighbouring record shows up. Record 1405 gets address 0xC6057D, sprite 13 and movement 125.
    for (int i = 0; i < kTptRecordCount; ++i) builder.tpt_record(i, 0xC60000 + i, i % 464, i % 256);
    auto image = testing::open_test_image(builder.image());
    const Listing listing = build(image.view(), kListingPointerTable);
    ASSERT_EQ(listing.table->entry_count, 1406);
    for (int i = 0; i < kTptRecordCount; ++i) {
        const TextEntry& row = (*listing.table)[i];
        ASSERT_EQ(row.location, record_location(i)) << i;
        ASSERT_EQ(row.snes_address, 0xC60000 + i) << i;
        ASSERT_EQ(row.sprite, i % 464) << i;
        ASSERT_EQ(row.movement, i % 256) << i;
    }
    // Plain numbers pin the table's place and the record size: the two offsets are 1404 records
    // apart, 0x5D3C bytes, which makes 17 bytes a record.
    EXPECT_EQ((*listing.table)[1].location, 0xF8BA3);
    EXPECT_EQ((*listing.table)[1405].location, 0xFE8DF);
}

TEST(PointerListing, IgnoresTheUninterpretedRecordBytes) {
    auto builder = blank_image();
    // All 17 bytes are set. Counting from 0, bytes 5 and 6 hold the sprite, low byte first, so 34
    // 12 reads as 0x1234; byte 8 is the movement; bytes 13 to 16 are the address, so 12 1B C5 00
    // reads as 0xC51B12. The rest are filler that must not reach the row.
    builder.bytes(record_location(0), {0x11, 0x22, 0x33, 0x44, 0x55, 0x34, 0x12, 0x66, 0x05, 0x77, 0x88, 0x99, 0xAA,
                                       0x12, 0x1B, 0xC5, 0x00});
    auto image = testing::open_test_image(builder.image());
    const Listing listing = build(image.view(), kListingPointerTable);
    ASSERT_EQ(listing.table->entry_count, 1);
    EXPECT_EQ((*listing.table)[0].sprite, 0x1234);
    EXPECT_EQ((*listing.table)[0].movement, 0x05);
    EXPECT_EQ((*listing.table)[0].snes_address, 0xC51B12);
}

// Records 1 and 2 fail the address bounds, one as null and one just below the raw text, so record
// 3 moves up to row 1. A row number is therefore not a record number; the row's location tells
// which record it came from.
TEST(PointerListing, DroppedRecordsLeaveNoGap) {
    auto image = testing::open_test_image(blank_image()
                                              .tpt_record(0, 0xC60000, 1, 1)
                                              .tpt_record(1, 0, 2, 2)
                                              .tpt_record(2, 0xC51B11, 3, 3)
                                              .tpt_record(3, 0xC60010, 4, 4)
                                              .image());
    const Listing listing = build(image.view(), kListingPointerTable);
    ASSERT_EQ(listing.table->entry_count, 2);
    EXPECT_EQ((*listing.table)[0].location, record_location(0));
    EXPECT_EQ((*listing.table)[1].location, record_location(3));
    EXPECT_EQ((*listing.table)[1].snes_address, 0xC60010);
    EXPECT_EQ((*listing.table)[1].sprite, 4);
}

struct ShortFileCase {
    const char* name;
    std::int32_t file_size;
    std::int32_t listed;  // records 0 .. listed - 1 survive
    // Failure messages name the case.
    friend std::ostream& operator<<(std::ostream& os, const ShortFileCase& c) { return os << c.name; }
};

class PointerShortFileTest : public ::testing::TestWithParam<ShortFileCase> {};

// Every record holds a valid address; the end of the file cuts into the table.
TEST_P(PointerShortFileTest, DropsRecordsFromTheOneThatIsCutOff) {
    const ShortFileCase& c = GetParam();
    auto builder = blank_image();
    for (int i = 0; i < kTptRecordCount; ++i) builder.tpt_record(i, 0xC60000 + i, 1, 1);
    // Cut only after all records are written, so each record before the cut is complete and valid,
    // and the count depends on the file size alone.
    builder.resize(static_cast<std::size_t>(c.file_size));
    auto image = testing::open_test_image(builder.image());
    const Listing listing = build(image.view(), kListingPointerTable);
    ASSERT_EQ(listing.table->entry_count, c.listed);
    // With nothing listed, the index below would be -1.
    if (c.listed > 0) {
        EXPECT_EQ((*listing.table)[c.listed - 1].location, record_location(c.listed - 1));
    }
}

// A record counts only if all its 17 bytes are in the file. A cut at byte 6 of record 10 splits
// its sprite field, and a cut at byte 16 lacks just the last address byte; both leave records 0 to
// 9, which is 10 rows.
const ShortFileCase kShortFileCases[] = {
    {"EndsAtARecordStart", record_location(10), 10},
    {"EndsInsideTheSpriteField", record_location(10) + 6, 10},
    {"EndsBeforeTheLastAddressByte", record_location(10) + 16, 10},
    {"EndsAfterTheRecord", record_location(11), 11},
    {"EndsBeforeTheTable", 0x1000, 0},
    {"EndsInsideTheLastRecord", record_location(1405) + 16, 1405},
    {"EndsRightAfterTheTable", kTptEnd, 1406},
};

INSTANTIATE_TEST_SUITE_P(ShortFiles, PointerShortFileTest, ::testing::ValuesIn(kShortFileCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(EntryTableBuild, AnUnknownModeEmptiesTheTable) {
    auto image = testing::open_test_image(blank_image().tpt_record(0, 0xC60000, 1, 1).image());
    Listing listing = build(image.view(), kListingPointerTable);
    ASSERT_EQ(listing.table->entry_count, 1);
    for (const int mode : {3, -1}) {
        // Set by hand in each round, so the check below shows that the build itself clears the
        // flag even when it lists nothing.
        listing.table->cut = true;
        build_entry_table(image.view(), mode, *listing.table, listing.codec);
        EXPECT_EQ(listing.table->entry_count, 0) << mode;
        EXPECT_FALSE(listing.table->cut) << mode;
    }
}

// If the second build added to the table instead of starting over, the count would be 2.
TEST(EntryTableBuild, ARebuildStartsFromAnEmptyTable) {
    auto image = testing::open_test_image(blank_image().tpt_record(0, 0xC60000, 1, 1).image());
    Listing listing = build(image.view(), kListingPointerTable);
    build_entry_table(image.view(), kListingPointerTable, *listing.table, listing.codec);
    EXPECT_EQ(listing.table->entry_count, 1);
}

TEST(EntryRowText, IsThePlainTextCutTo149Characters) {
    auto builder = blank_image();
    std::string long_text(200, 'a');
    // Index 148 is the 149th character, the last one that a row keeps. A row ending in Z was
    // therefore cut neither earlier nor later.
    long_text[148] = 'Z';
    // The bytes 00 0E between the two parts add nothing to the plain text, and 02 ends it, so the
    // row reads Hiyo.
    builder.text(0x60000, "Hi").bytes(0x60002, {0x00, 0x0E}).text(0x60004, "yo").bytes(0x60006, {0x02});
    builder.text(0x61000, long_text).bytes(0x61000 + 200, {0x02});
    auto image = testing::open_test_image(builder.image());
    CodecState codec;
    // Only the text address is filled in; the row text does not need the entry's other fields
    // here.
    EXPECT_EQ(entry_row_text(image.view(), TextEntry{0, file_offset_to_snes(0x60000), 0, 0}, codec), "Hiyo");
    const std::string row = entry_row_text(image.view(), TextEntry{0, file_offset_to_snes(0x61000), 0, 0}, codec);
    EXPECT_EQ(row.size(), kListRowLength);
    EXPECT_EQ(row.back(), 'Z');
}

}  // namespace
}  // namespace stonehaven
