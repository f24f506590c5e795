// The dictionary of shared strings: loading the region, slot numbering, slots
// that are empty, full or cut, and files that end inside the region.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/text_dictionary.h"
#include "core/test_image.h"

namespace stonehaven {
namespace {

using sample::ImageBuilder;

constexpr std::size_t kImageSize = 0x100000;

// A dictionary region of 767 strings "s1", "s2", ... so that every slot can be
// told from its neighbours.
std::vector<std::string> numbered_strings() {
    std::vector<std::string> strings;
    for (int i = 1; i < static_cast<int>(kDictionarySlots); ++i) strings.push_back("s" + std::to_string(i));
    return strings;
}

TextDictionary load_from(const std::vector<std::uint8_t>& image) {
    auto rom = testing::open_test_image(image);
    TextDictionary dictionary;
    load_text_dictionary(rom.view(), dictionary);
    return dictionary;
}

TEST(TextDictionary, SlotNumberingFollowsReferenceBytes) {
    struct Case {
        std::uint8_t c, d;
        std::size_t slot;
        const char* text;
    };
    const Case cases[] = {
        {0x15, 0x00, 0, ""},    // the empty slot
        {0x15, 0x01, 1, "s1"},  // the region's first string
        {0x15, 0xFF, 255, "s255"}, {0x16, 0x00, 256, "s256"}, {0x16, 0x2A, 298, "s298"},
        {0x17, 0x00, 512, "s512"}, {0x17, 0xFF, 767, "s767"},  // the region's last string
    };
    const auto dictionary = load_from(ImageBuilder(kImageSize).dictionary(numbered_strings()).image());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        EXPECT_EQ(TextDictionary::slot_index(c.c, c.d), c.slot);
        EXPECT_EQ(dictionary.slot(c.slot), c.text);
    }
}

TEST(TextDictionary, StringsAreStoredLessHex30AndCutToTheirSlot) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> region;  // from the start of the dictionary
        std::vector<std::string> slots;    // expected slots 1, 2, ...
    };
    const std::string twenty_four(24, 'x');
    const std::vector<std::uint8_t> x24(24, 'x' + 0x30);
    std::vector<std::uint8_t> x30(30, 'y' + 0x30);
    std::vector<std::uint8_t> long_then_next = x30;
    long_then_next.insert(long_then_next.end(), {0x00, 0x71, 0x00});
    std::vector<std::uint8_t> full_then_next = x24;
    full_then_next.insert(full_then_next.end(), {0x00, 0x71, 0x00});

    const Case cases[] = {
        {"characters", {0x78, 0x95, 0x00, 0x9F, 0x00}, {"He", "o"}},
        {"lone zero leaves slot 1 empty", {0x00, 0x71, 0x00, 0x72, 0x00}, {"", "A", "B"}},
        {"any non-zero byte less 0x30, modulo 256", {0x01, 0xFF, 0x2F, 0x00, 0x71, 0x00}, {"\xD1\xCF\xFF", "A"}},
        {"exactly 24 characters fill the slot", full_then_next, {twenty_four, "A"}},
        {"a longer string is cut at 24 and read on", long_then_next, {std::string(24, 'y'), "A"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dictionary = load_from(ImageBuilder(kImageSize, 0x00).bytes(kDictionaryOffset, c.region).image());
        EXPECT_EQ(dictionary.slot(0), "");
        for (std::size_t i = 0; i < c.slots.size(); ++i) {
            EXPECT_EQ(dictionary.slot(i + 1), c.slots[i]) << "slot " << i + 1;
        }
        // Every slot keeps its terminator, whatever was read into it.
        for (const auto& slot : dictionary.slots) EXPECT_EQ(slot[kDictionaryStringMax], '\0');
    }
}

TEST(TextDictionary, FileEndingInsideRegionLeavesUnfinishedSlotsEmpty) {
    // A full dictionary is loaded first, so stale strings would show.
    TextDictionary dictionary;
    {
        auto full =
            testing::open_test_image(ImageBuilder(kImageSize).dictionary(numbered_strings()).image(), "full.smc");
        load_text_dictionary(full.view(), dictionary);
        ASSERT_EQ(dictionary.slot(767), "s767");
    }

    // The file ends after "s1\0s2\0s" : slot 3 is never terminated.
    ImageBuilder cut(kImageSize);
    cut.dictionary(numbered_strings());
    cut.resize(kDictionaryOffset + 7);
    auto rom = testing::open_test_image(cut.image(), "cut.smc");
    load_text_dictionary(rom.view(), dictionary);

    EXPECT_EQ(dictionary.slot(1), "s1");
    EXPECT_EQ(dictionary.slot(2), "s2");
    for (std::size_t slot = 3; slot < kDictionarySlots; ++slot) {
        EXPECT_EQ(dictionary.slot(slot), "") << "slot " << slot;
    }
}

TEST(TextDictionary, FileEndingBeforeRegionGivesEmptyDictionary) {
    auto rom = testing::open_test_image(ImageBuilder(0x1000).image());
    TextDictionary dictionary;
    dictionary.slots[5][0] = 'z';
    load_text_dictionary(rom.view(), dictionary);
    for (std::size_t slot = 0; slot < kDictionarySlots; ++slot) EXPECT_EQ(dictionary.slot(slot), "");
}

TEST(TextDictionary, ReloadReplacesEveryString) {
    TextDictionary dictionary;
    {
        auto first = testing::open_test_image(ImageBuilder(kImageSize).dictionary({"one", "two"}).image(), "first.smc");
        load_text_dictionary(first.view(), dictionary);
    }
    auto second = testing::open_test_image(ImageBuilder(kImageSize).dictionary({"uno"}).image(), "second.smc");
    load_text_dictionary(second.view(), dictionary);
    EXPECT_EQ(dictionary.slot(1), "uno");
    EXPECT_EQ(dictionary.slot(2), "?");  // the builder's filler for strings not given
}

}  // namespace
}  // namespace stonehaven
