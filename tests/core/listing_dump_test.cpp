// The listing dump: one line of bracket text per entry of the listing, saved
// as a text file of the platform.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "codec/codec_state.h"
#include "codec/text_dictionary.h"
#include "core/test_image.h"
#include "image/output_file.h"
#include "platform/platform_file.h"
#include "rom/entry_table.h"
#include "rom/listing_dump.h"
#include "rom/rom_file.h"
#include "sample/sample_image.h"

namespace stonehaven {
namespace {

TEST(ListingDumpFileName, NamesTheFileAfterTheListing) {
    EXPECT_EQ(listing_dump_file_name(kListingPointerTable), "ptrlist.txt");
    EXPECT_EQ(listing_dump_file_name(kListingRawText), "rawlist.txt");
    EXPECT_EQ(listing_dump_file_name(kListingExpanded), "explist.txt");
    EXPECT_EQ(listing_dump_file_name(3), "");
    EXPECT_EQ(listing_dump_file_name(-1), "");
}

std::string file_text(const std::filesystem::path& path) {
    const auto bytes = testing::read_file_bytes(path);
    return {bytes.begin(), bytes.end()};
}

class ListingDumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto builder = sample::ImageBuilder(0x100000, 0xFF).dictionary({"the"});
        add(builder, {0x78, 0x95, 0x9C, 0x9C, 0x9F, 0x02});                    // "Hello[02]"
        add(builder, {0x04, 0x12, 0x00, 0x00, 0x02});                          // only control codes
        add(builder, {0x15, 0x01, 0x50, 0xA6, 0x95, 0xA3, 0xA4, 0x00, 0x02});  // a dictionary reference
        add(builder, {0x02});
        image_ = testing::open_test_image(builder.image());
        load_text_dictionary(image_.view(), codec_.dictionary);
        out_path_ = image_.path.parent_path() / "ptrlist.txt";
    }

    void add(sample::ImageBuilder& builder, const std::vector<std::uint8_t>& bytes) {
        const std::int32_t offset = 0x60000 + 0x100 * table_->entry_count;
        builder.bytes(offset, bytes);
        (*table_)[table_->entry_count++] = TextEntry{0, file_offset_to_snes(offset), 0, 0};
    }

    // The dump saved as the tool and the editor save it: a text file of the
    // platform, written whole beside the old one.
    SaveResult save(const std::filesystem::path& path) {
        const std::string text = platform::text_file_bytes(listing_dump_text(image_.view(), *table_, codec_));
        return save_file_replacing(path.string(), {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }
    bool dump() { return save(out_path_).ok; }

    std::unique_ptr<EntryTable> table_ = std::make_unique<EntryTable>();
    testing::TestImage image_;
    CodecState codec_;
    std::filesystem::path out_path_;
};

// The dump is a text file: its lines end the platform's way (CR LF on Windows).
std::string text_lines(std::string_view lines) {
    std::string out;
    for (const char c : lines) {
#ifdef _WIN32
        if (c == '\n') out += '\r';
#endif
        out += c;
    }
    return out;
}

TEST_F(ListingDumpTest, MakesOneBracketTextLinePerEntry) {
    EXPECT_EQ(listing_dump_text(image_.view(), *table_, codec_),
              "Hello[02]\n[04 12 00 00 02]\nthe vest[00 02]\n[02]\n");
    ASSERT_TRUE(dump());
    EXPECT_EQ(file_text(out_path_), text_lines("Hello[02]\n[04 12 00 00 02]\nthe vest[00 02]\n[02]\n"));
}

TEST_F(ListingDumpTest, ADumpReplacesTheLastOne) {
    ASSERT_TRUE(dump());
    table_->entry_count = 1;
    ASSERT_TRUE(dump());
    EXPECT_EQ(file_text(out_path_), text_lines("Hello[02]\n"));
}

TEST_F(ListingDumpTest, AnEmptyListingGivesAnEmptyFile) {
    table_->entry_count = 0;
    EXPECT_EQ(listing_dump_text(image_.view(), *table_, codec_), "");
    ASSERT_TRUE(dump());
    EXPECT_EQ(file_text(out_path_), "");
}

TEST_F(ListingDumpTest, LeavesTheRomAsItWas) {
    const auto before = image_.bytes();
    ASSERT_TRUE(dump());
    EXPECT_EQ(image_.bytes(), before);
}

TEST_F(ListingDumpTest, AFailedSaveIsReportedAndLeavesNoHalfFile) {
    // A name that is a folder takes no dump.
    const auto folder = image_.path.parent_path() / "rawlist.txt";
    std::filesystem::create_directory(folder);
    const SaveResult refused = save(folder);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find("directory"), std::string::npos) << refused.error;
    // A device that takes no data: the dump fails as it is written.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    const SaveResult full = save("/dev/full");
    EXPECT_FALSE(full.ok);
    EXPECT_NE(full.error.find(std::strerror(ENOSPC)), std::string::npos) << full.error;
}

}  // namespace
}  // namespace stonehaven
