// The free-space map of the expanded area: which blocks count as free, which
// hold a pointed-at text and which are otherwise used, and the summary.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "codec/codec_state.h"
#include "core/test_image.h"
#include "document/rom_document.h"
#include "rom/free_space.h"
#include "rom/rom_file.h"
#include "rom/tpt_record.h"
#include "sample/sample_image.h"

namespace stonehaven {
namespace {

using Image = std::vector<std::uint8_t>;

void set_record_address(Image& image, int index, std::int32_t address) {
    const auto p = static_cast<std::size_t>(kTptFirstRecord + index * kTptRecordSize + kTptAddressField);
    const auto a = static_cast<std::uint32_t>(address);
    for (std::size_t i = 0; i < 4; ++i) image[p + i] = static_cast<std::uint8_t>((a >> (8 * i)) & 0xFF);
}

FreeSpaceMap map_of(const Image& image) {
    auto file = testing::open_test_image(image);
    CodecState codec;
    return build_free_space_map(*file.image, codec);
}

// The image that expansion makes of `before` (through the image layer).
Image expanded_from(const Image& before) {
    auto file = testing::open_test_image(before);
    EXPECT_TRUE(file.writer().expand(static_cast<std::uint32_t>(expanded_rom_size), "expand").ok);
    return file.bytes();
}

TEST(FreeSpaceMapTest, AFreshExpansionIsAllFree) {
    const FreeSpaceMap map = map_of(expanded_from(sample::build_sample_image(false)));
    ASSERT_TRUE(map.expanded);
    ASSERT_EQ(map.blocks.size(), std::size_t(kExpandedBlockCount));
    EXPECT_EQ(map.free_blocks, 4096);
    EXPECT_EQ(map.in_use_blocks(), 0);
    EXPECT_EQ(map.free_bytes, 0x100000);
    EXPECT_EQ(map.largest_run_bytes(), 0x10000);
    EXPECT_EQ(map.largest_run_address, 0xF00000);
    for (const std::int32_t n : map.bank_free) EXPECT_EQ(n, 256);
}

TEST(FreeSpaceMapTest, AnImageThatIsNotExpandedHasNoMap) {
    const FreeSpaceMap map = map_of(sample::build_sample_image(false));
    EXPECT_FALSE(map.expanded);
    EXPECT_TRUE(map.blocks.empty());
    EXPECT_EQ(map.image_size, sample::kSampleImageSize);
    EXPECT_FALSE(find_free_run(map, 10).found);
}

// Records pointed into the area by hand: the blocks their texts start in or
// run into hold text, named by the first record's line; bytes that differ
// from the pattern with no record in them are "used".
TEST(FreeSpaceMapTest, PointedAtTextsAndOtherBytes) {
    Image image = sample::build_sample_image(true);
    // Record 0 at $F3:0150: the pattern's 00 bytes up to the block's end code.
    set_record_address(image, 0, 0xF30150);
    // Record 2 and record 5 share a text that runs from block 10 into block 11.
    for (std::size_t i = 0; i < 300; ++i) image[std::size_t(block_file_offset(10)) + i] = 0x51;
    set_record_address(image, 2, block_snes_address(10));
    set_record_address(image, 5, block_snes_address(10));
    // Block 20 changed, no record pointing at it.
    image[std::size_t(block_file_offset(20) + 7)] = 0x60;
    // The end code of block 30 gone: the block is no longer the pattern.
    image[std::size_t(block_file_offset(31) - 1)] = 0x00;

    const FreeSpaceMap map = map_of(image);
    const std::int32_t f3 = block_of_address(0xF30150);
    EXPECT_EQ(f3, 3 * 256 + 1);
    EXPECT_EQ(map.blocks[std::size_t(f3)].state, BlockState::kText);
    EXPECT_EQ(map.blocks[std::size_t(f3)].line, 1);
    EXPECT_EQ(map.blocks[std::size_t(f3)].record, 0);
    EXPECT_EQ(map.blocks[std::size_t(f3 + 1)].state, BlockState::kFree);
    for (const std::int32_t b : {10, 11}) {
        EXPECT_EQ(map.blocks[std::size_t(b)].state, BlockState::kText) << b;
        EXPECT_EQ(map.blocks[std::size_t(b)].record, 2) << b;
        EXPECT_EQ(map.blocks[std::size_t(b)].texts, 2) << b;
    }
    EXPECT_EQ(map.blocks[12].state, BlockState::kFree);
    EXPECT_EQ(map.blocks[20].state, BlockState::kUsed);
    EXPECT_EQ(map.blocks[30].state, BlockState::kUsed);
    EXPECT_EQ(map.text_blocks, 3);
    EXPECT_EQ(map.used_blocks, 2);
    EXPECT_EQ(map.free_blocks, 4096 - 5);
    EXPECT_EQ(map.bank_free[0], 256 - 4);
    EXPECT_EQ(map.bank_free[3], 255);
    // Bank $F1 is the first one left whole.
    EXPECT_EQ(map.largest_run_address, 0xF10000);
    EXPECT_EQ(map.largest_run_blocks, 256);
}

// A pattern-only block that a record points into holds text, not free space.
TEST(FreeSpaceMapTest, ABlockOfThePatternWithARecordIsText) {
    Image image = sample::build_sample_image(true);
    set_record_address(image, 7, 0xF00000);
    const FreeSpaceMap map = map_of(image);
    EXPECT_EQ(map.blocks[0].state, BlockState::kText);
    EXPECT_EQ(map.blocks[1].state, BlockState::kFree);
    const FreeRun run = find_free_run(map, 1);
    EXPECT_EQ(run.snes_address, 0xF00100);
}

// A short text applied in the expanded listing: the block is no longer the
// pattern, and no record points at it.
TEST(FreeSpaceMapTest, ABlockEditedInTheExpandedListingIsUsed) {
    const auto file = testing::open_test_image(sample::build_sample_image(true));
    RomDocument document;
    DocumentOptions options;
    options.journal = false;
    document.set_options(options);
    ASSERT_TRUE(document.open(file.path.string(), ImageAccess::kWrite).ok);
    document.set_listing(Listing::kExpanded);
    document.rebuild();
    ASSERT_EQ(document.apply_text(3, "Hi[02]").outcome, RelocationOutcome::kWrittenInPlace);

    const FreeSpaceMap map = build_free_space_map(*document.image(), document.codec());
    EXPECT_EQ(map.blocks[3].state, BlockState::kUsed);
    EXPECT_EQ(map.used_blocks, 1);
    EXPECT_EQ(map.free_blocks, 4095);
    EXPECT_EQ(map.bank_free[0], 255);
}

struct OddSizeCase {
    const char* name;
    std::size_t size_before;
    std::int32_t free_blocks;
    friend std::ostream& operator<<(std::ostream& os, const OddSizeCase& c) { return os << c.name; }
};

class OddSizeTest : public ::testing::TestWithParam<OddSizeCase> {};

// Blocks appended behind another size line up with the map's only where the
// pattern falls on a 256-byte step from $F0:0000.
TEST_P(OddSizeTest, OnlyAlignedPatternBlocksAreFree) {
    const OddSizeCase& c = GetParam();
    Image before = sample::build_sample_image(false);
    before.resize(c.size_before, 0xFF);
    const FreeSpaceMap map = map_of(expanded_from(before));
    ASSERT_TRUE(map.expanded);
    EXPECT_EQ(map.free_blocks, c.free_blocks);
    EXPECT_EQ(map.free_blocks + map.in_use_blocks(), kExpandedBlockCount);
}

INSTANTIATE_TEST_SUITE_P(Sizes, OddSizeTest,
                         ::testing::Values(OddSizeCase{"ThreeMegabytes", 0x300200, 4096},
                                           OddSizeCase{"OneBlockShort", 0x300100, 4096},
                                           OddSizeCase{"Misaligned", 0x300250, 0},
                                           OddSizeCase{"HalfFilled", 0x380200, 2048},
                                           OddSizeCase{"OneBlockLeft", 0x400100, 1}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(FindFreeRunTest, SizesAndBlocks) {
    const FreeSpaceMap map = map_of(sample::build_sample_image(true));
    struct Case {
        std::int64_t bytes;
        bool found;
        std::int32_t blocks;
    };
    const Case cases[] = {{0, false, 0},  {1, true, 1},         {256, true, 1},
                          {257, true, 2}, {0x10000, true, 256}, {0x10001, false, 0}};
    for (const Case& c : cases) {
        const FreeRun run = find_free_run(map, c.bytes);
        EXPECT_EQ(run.found, c.found) << c.bytes;
        if (c.found) {
            EXPECT_EQ(run.blocks, c.blocks) << c.bytes;
            EXPECT_EQ(run.snes_address, 0xF00000) << c.bytes;
        }
    }
}

TEST(FreeSpaceAddressTest, BlocksAndBanks) {
    EXPECT_EQ(block_snes_address(0), 0xF00000);
    EXPECT_EQ(block_snes_address(4095), 0xFFFF00);
    EXPECT_EQ(block_of_address(0xF0FFFF), 255);
    EXPECT_EQ(block_of_address(0xF10000), 256);
    EXPECT_EQ(block_of_address(0xEFFFFF), -1);
    EXPECT_EQ(format_bank_address(0xF30150), "$F3:0150");
}

}  // namespace
}  // namespace stonehaven
