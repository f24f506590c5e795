// The ROM file: recognition by the header title, the file size, and the mapping
// between SNES addresses and file offsets.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include "core/test_image.h"
#include "rom/rom_file.h"
#include "sample/sample_image.h"

namespace stonehaven {
namespace {

// Checks how a ROM image is recognised, measured and addressed, and how its file is opened. Title
// cases go as table rows through one parameterised test, which builds an image, opens it as a test
// image and compares the kind found through its view. Address pairs run through a loop in both
// directions, while the size and open tests start from plain byte vectors. Tests that need an
// image make their own, so they can run in any order.
struct TitleCase {
    // Also becomes the suffix of the generated test's name, so it must be unique in the table and
    // made of letters and digits.
    const char* name;
    std::vector<std::uint8_t> title;  // bytes written at `offset`
    std::int32_t offset;
    std::size_t file_size;
    int kind;
    // Failure messages name the case.
    friend std::ostream& operator<<(std::ostream& os, const TitleCase& c) { return os << c.name; }
};

// A literal converts to a view that stops at its first zero byte, so a title containing one has to
// arrive as a view with an explicit length.
std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

class IdentifyRomTest : public ::testing::TestWithParam<TitleCase> {};

TEST_P(IdentifyRomTest, ClassifiesByTheFifteenTitleBytes) {
    const TitleCase& c = GetParam();
    sample::ImageBuilder builder(0x20000, 0x00);
    builder.bytes(c.offset, c.title);
    // Sizing comes after the title is written, so a short size cuts the title: 65998 leaves 14 of
    // its 15 bytes.
    builder.resize(c.file_size);
    auto image = testing::open_test_image(builder.image());
    EXPECT_EQ(identify_rom(image.view()), c.kind);
}

// The sizes of the cut-off cases follow from kTitleOffset: 65999 - 15 = 65984, or 0x101C0, which
// is 0x200 past the 0xFFC0 used by the case without a copier header.
const TitleCase kTitleCases[] = {
    {"Standard", bytes_of("STONE HAVEN (J)"), kTitleOffset, 0x20000, kRomStandard},
    {"SecondTitle", bytes_of("STONE HAVEN    "), kTitleOffset, 0x20000, kRomSecondTitle},
    {"Foreign", bytes_of("HARBOR-2       "), kTitleOffset, 0x20000, kRomForeign},
    // Whatever follows the fifteen bytes does not take part.
    {"StandardThenMore", bytes_of("STONE HAVEN (J)XYZ"), kTitleOffset, 0x20000, kRomStandard},
    {"SecondTitleThenMore", bytes_of("STONE HAVEN    !"), kTitleOffset, 0x20000, kRomSecondTitle},
    {"LowerCase", bytes_of("stone haven (j)"), kTitleOffset, 0x20000, kRomUnknown},
    {"ZeroForTrailingSpace", bytes_of(std::string_view("STONE HAVEN   \0", 15)), kTitleOffset, 0x20000, kRomUnknown},
    {"ForeignOneSpaceShort", bytes_of("HARBOR-2      X"), kTitleOffset, 0x20000, kRomUnknown},
    {"WithoutCopierHeader", bytes_of("STONE HAVEN (J)"), 0xFFC0, 0x20000, kRomUnknown},
    {"Blank", {}, kTitleOffset, 0x20000, kRomUnknown},
    // The file ends right after the title: all fifteen bytes are there.
    {"FileEndsAfterTitle", bytes_of("STONE HAVEN (J)"), kTitleOffset, 65999, kRomStandard},
    // One byte short: the last read is the end of the file.
    {"FileEndsInsideTitle", bytes_of("STONE HAVEN (J)"), kTitleOffset, 65998, kRomUnknown},
    {"FileEndsBeforeTitle", {}, kTitleOffset, 0x1000, kRomUnknown},
    {"EmptyFile", {}, kTitleOffset, 0, kRomUnknown},
};

INSTANTIATE_TEST_SUITE_P(Titles, IdentifyRomTest, ::testing::ValuesIn(kTitleCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(RomKindName, NamesEachKindAndFallsBackToUnknown) {
    EXPECT_EQ(rom_kind_name(kRomUnknown), "Unknown/invalid ROM");
    EXPECT_EQ(rom_kind_name(kRomStandard), "StoneHaven ROM");
    EXPECT_EQ(rom_kind_name(kRomForeign), "Harbor 2 ROM");
    EXPECT_EQ(rom_kind_name(kRomSecondTitle), "StoneHaven ROM (bad)");
    EXPECT_EQ(rom_kind_name(4), "Unknown/invalid ROM");
    EXPECT_EQ(rom_kind_name(-1), "Unknown/invalid ROM");
}

TEST(ImageSize, ReportsTheLengthOfTheFile) {
    // The last two sizes lie on either side of the expanded bound, one byte apart.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{0x4001FE}, std::size_t{0x4001FF}}) {
        SCOPED_TRACE(size);
        auto image = testing::open_test_image(std::vector<std::uint8_t>(size, 0x5A));
        const ImageSize reported = image.image->size();
        ASSERT_TRUE(reported.ok) << reported.error;
        EXPECT_EQ(reported.bytes, static_cast<std::int64_t>(size));
        EXPECT_EQ(is_expanded_size(static_cast<std::int32_t>(reported.bytes)), size >= 0x4001FF);
    }
}

TEST(ExpandedSize, TheBoundIsIncluded) {
    EXPECT_TRUE(is_expanded_size(0x4001FF));
    EXPECT_TRUE(is_expanded_size(0x400200));
    EXPECT_FALSE(is_expanded_size(0x4001FE));
    EXPECT_FALSE(is_expanded_size(0x300200));
    // The comparison has to be signed: read as unsigned, -1 would be 0xFFFFFFFF and pass the
    // bound.
    EXPECT_FALSE(is_expanded_size(-1));
}

// In each pair the offset is the address minus 0xBFFE00, modulo 2^32: 0xC51B12 gives 0x51D12.
struct MappingCase {
    std::int32_t snes;
    std::int32_t offset;
};

// Both directions for each pair; the last ones wrap around the 32-bit range.
const MappingCase kMappingCases[] = {
    {0xC00000, 0x200},
    {0xFFFFFF, 0x4001FF},
    {0xF00000, 0x300200},
    {0xC51B12, 0x51D12},
    {0xCF8992, 0xF8B92},
    {0xBFFE00, 0},
    {0, -12582400},
    {0x1000000, 0x400200},
    {INT32_MIN, 0x7F400200},
    {static_cast<std::int32_t>(0x80BFFDFFu), INT32_MAX},
    {-1, static_cast<std::int32_t>(0xFF4001FFu)},
};

TEST(AddressMapping, ConvertsBothWaysWithWrapping) {
    for (const MappingCase& c : kMappingCases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "snes " << c.snes << " offset " << c.offset);
        EXPECT_EQ(snes_to_file_offset(c.snes), c.offset);
        // INT32_MAX plus 0xBFFE00 leaves the signed range and must come back as 0x80BFFDFF.
        EXPECT_EQ(file_offset_to_snes(c.offset), c.snes);
    }
}

TEST(OpenRom, OpensAnExistingFileForUpdateAndReportsAMissingOne) {
    auto image = testing::open_test_image(std::vector<std::uint8_t>{1, 2, 3});
    int error = 0;
    RomHandle missing = open_rom((image.path.parent_path() / "missing.smc").string(), "rb+", &error);
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(error, ENOENT);
    // "rb+" demands an existing file, so the failed open must not leave an empty one behind.
    EXPECT_FALSE(std::filesystem::exists(image.path.parent_path() / "missing.smc"));

    // Update mode: a byte written after seek and flush is read back, and the file
    // keeps its length.
    RomHandle file = open_rom(image.path.string(), "rb+", &error);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fseek(file.get(), 1, SEEK_SET), 0);
    ASSERT_EQ(std::fflush(file.get()), 0);
    // 0x0A is the byte that a text-mode stream on Windows would expand to 0D 0A, making the file
    // four bytes long.
    ASSERT_NE(std::fputc(0x0A, file.get()), EOF);
    // The byte may still be in the stream's buffer; giving up the handle must bring it to disk
    // before the file is read back.
    file.reset();
    EXPECT_EQ(testing::read_file_bytes(image.path), (std::vector<std::uint8_t>{1, 0x0A, 3}));
}

}  // namespace
}  // namespace stonehaven
