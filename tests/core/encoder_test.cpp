// The encoder: bracket text to bytes, the group parser and hex digits, the
// bracket check that measures, the write-back into the file, and the round trip
// from the decoder's notation back to the entry's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "codec/codec_state.h"
#include "codec/control_codes.h"
#include "codec/text_decoder.h"
#include "codec/text_encoder.h"
#include "core/test_image.h"
#include "image/rom_image.h"

namespace stonehaven {
namespace {

using sample::ImageBuilder;
using Bytes = std::vector<std::uint8_t>;

// Checks that bracket text and entry bytes convert into each other in both directions.
// Table-driven tests pass literal text to the encoder, the measuring function, the group parser
// and the digit function. The later tests build a ROM image, write encoded text into it or decode
// entries out of it, and encode the decoded text again to compare bytes. Each of those builds its
// own image, so the tests share constants and the write_encoded helper but no state, and can run
// in any order.
constexpr std::size_t kImageSize = 0x100000;
constexpr std::int32_t kEntryOffset = 0xC0000;

TEST(EncodeText, Texts) {
    struct Case {
        const char* name;
        // A std::string rather than a char pointer, so that the case with a zero byte keeps its
        // full length of 3.
        std::string text;
        Bytes bytes;
    };
    // Outside a group a character becomes its code plus 0x30, kept to one byte: "A" is 0x41 and
    // gives 0x71, while 0xD0 wraps to 0x00. Inside a group only a space separates numbers, and any
    // other non-digit shifts in a 0. So "01", CR, LF, "02" is read as the single number 0x010002,
    // whose low byte is 02.
    const Case cases[] = {
        {"empty", "", {}},
        {"characters", "AB", {0x71, 0x72}},
        {"characters and a group", "Hi[03 02]", {0x78, 0x99, 0x03, 0x02}},
        {"the end code", "[02]", {0x02}},
        {"decoder's notation",
         "[04 12 00]Hello[00 0E]o[02]",
         {0x04, 0x12, 0x00, 0x78, 0x95, 0x9C, 0x9C, 0x9F, 0x00, 0x0E, 0x9F, 0x02}},
        {"lower case, one digit, extra spaces", "[ 1a   2 ]", {0x1A, 0x02}},
        {"only the low byte of a number", "[123]", {0x23}},
        {"non-digits count as 0", "[0x1F]", {0x1F}},
        {"a number of non-digits", "[ZZ]", {0x00}},
        {"empty group", "[]", {}},
        {"group of a space", "[ ]", {}},
        {"line break joins numbers", "[01\r\n02]", {0x02}},
        {"bare line feed joins numbers", "[01\n02]", {0x02}},
        {"line break outside brackets", "A\r\nB", {0x71, 0x3D, 0x3A, 0x72}},
        {"group ends at the first ]", "[[05]]", {0x05, 0x8D}},
        {"tab is part of a number", "[0\t5]", {0x05}},
        {"value wraps in 32 bits", "[123456789AB]", {0xAB}},
        {"characters the decoder never shows", "{\xD0\xFF", {0xAB, 0x00, 0x2F}},
        {"unmatched [ takes the rest of the text", "]x[05 0", {0x8D, 0xA8, 0x05, 0x00}},
        {"unmatched [ at the very end", "AB]C[", {0x71, 0x72, 0x8D, 0x73}},
        {"a zero byte is an ordinary character", std::string("A\0B", 3), {0x71, 0x30, 0x72}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encode_text(c.text), c.bytes);
        // Every text in the table has as many "[" as "]", even those with an unmatched bracket, so
        // the measure is a size here and not -1.
        EXPECT_EQ(measure_text(c.text), static_cast<std::int32_t>(c.bytes.size()));
    }
}

TEST(EncodeText, GroupKeepsAllItsNumbers) {
    std::string text = "[";
    Bytes expected;
    for (int i = 0; i < 300; ++i) {
        // Two digits, a space and the terminator fill the four characters exactly.
        char hex[4];
        std::snprintf(hex, sizeof hex, "%.2X ", i & 0xFF);
        text += hex;
        expected.push_back(static_cast<std::uint8_t>(i));
    }
    // The last loop pass left a space at the end, so this 02 starts a number of its own, the
    // 301st.
    text += "02]";
    expected.push_back(0x02);
    EXPECT_EQ(encode_text(text), expected);
    std::vector<std::int32_t> numbers;
    EXPECT_EQ(parse_bracket_group(text, numbers), 301);
    EXPECT_EQ(numbers.size(), 301u);
    // Index 256 holds 256 & 0xFF, which is 0, and shows that the list goes on past 256 numbers.
    EXPECT_EQ(numbers[256], 0);
}

TEST(MeasureText, BracketCountsMustAgree) {
    struct Case {
        const char* text;
        std::int32_t size;
    };
    // Only the totals of "[" and "]" are compared. "][" has one of each: the "]" outside a group
    // is one byte and the "[" at the end opens a group with no numbers, so the size is 1.
    const Case cases[] = {
        {"[05", -1},    {"05]", -1}, {"[[05]", -1},
        {"H[00]]", -1}, {"", 0},     {"][", 1},  // agree in number though not in order
        {"[[05]]", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(measure_text(c.text), c.size) << c.text;
    EXPECT_EQ(measure_text(std::string(4000, 'a')), 4000);
}

TEST(ParseBracketGroup, Groups) {
    struct Case {
        const char* group;
        std::int32_t result;
        std::vector<std::int32_t> numbers;
    };
    // The parser returns how many numbers it read, or -1 if the first character is not "[".
    // Numbers keep 32 bits here, so "[123]" gives 0x123, where encode_text keeps only 0x23.
    const Case cases[] = {
        {"[04 12 00]", 3, {0x04, 0x12, 0x00}},
        {"[]", 0, {}},
        {"[   ]", 0, {}},
        {"[ 1a  2 ]", 2, {0x1A, 0x02}},
        {"[123]", 1, {0x123}},
        {"[FFFFFFFFF]", 1, {-1}},     // 36 bits kept to 32
        {"[01]02]", 1, {0x01}},       // ends at the first "]"
        {"[01 02", 2, {0x01, 0x02}},  // ends at the end of the text
        {"[", 0, {}},
        {"[[05]", 1, {0x05}},
        {"x[01]", -1, {}},
        {" [01]", -1, {}},
        {"", -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group);
        // The leftover 99 must be gone in every case, including those that return -1.
        std::vector<std::int32_t> numbers = {99};
        EXPECT_EQ(parse_bracket_group(c.group, numbers), c.result);
        EXPECT_EQ(numbers, c.numbers);
    }
}

TEST(HexDigitValue, Characters) {
    struct Case {
        char c;
        int value;
    };
    // Includes the characters just outside each digit range ("/" and ":", "@" and "G", "`" and
    // "g"), and 0xC1 and 0xE1, which are "A" and "a" with the top bit set.
    const Case cases[] = {
        {'0', 0}, {'1', 1},  {'9', 9},  {'A', 10},   {'F', 15},   {'a', 10},   {'f', 15}, {'G', 0},
        {'g', 0}, {'x', 0},  {'z', 0},  {' ', 0},    {']', 0},    {'/', 0},    {':', 0},  {'@', 0},
        {'`', 0}, {'\0', 0}, {'\t', 0}, {'\xE1', 0}, {'\xC1', 0}, {'\xFF', 0},
    };
    for (const auto& c : cases) EXPECT_EQ(hex_digit_value(c.c), c.value) << int(static_cast<unsigned char>(c.c));
}

// The encoding of a text written through the image layer, as Apply Changes writes it.
bool write_encoded(RomImage& image, std::int64_t offset, std::string_view text, std::int32_t& count) {
    WriteRequest request;
    request.what = "write";
    request.ranges.push_back({offset, encode_text(text)});
    const WriteOutcome outcome = image.write(request);
    // The count is set on failure too, so a caller's earlier value does not survive the call.
    count = outcome.ok ? static_cast<std::int32_t>(outcome.written) : 0;
    return outcome.ok;
}

TEST(WriteEncodedText, WritesEveryByteAtTheOffset) {
    struct Case {
        const char* name;
        std::string text;
    };
    // Longer than the old 1024-byte buffer: the end code must still be written.
    const Case cases[] = {
        {"short entry", "Hi[03 02]"},
        {"long entry", std::string(3000, 'x') + "[00 0E]" + std::string(990, 'y') + "[02]"},
        {"empty text", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fill byte 0xEE must not occur in any encoded case, because the count at the end
        // takes every 0xEE as an untouched byte.
        ImageBuilder builder(kImageSize, 0xEE);
        auto rom = testing::open_test_image(builder.image());
        const Bytes expected = encode_text(c.text);

        // Starts at -1 so that the 0 expected for the empty text has to come from the call.
        std::int32_t count = -1;
        EXPECT_TRUE(write_encoded(rom.writer(), kEntryOffset, c.text, count));
        EXPECT_EQ(count, static_cast<std::int32_t>(expected.size()));

        const Bytes after = rom.bytes();
        ASSERT_EQ(after.size(), kImageSize);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), after.begin() + kEntryOffset));
        // Nothing around the entry changes.
        EXPECT_EQ(after[kEntryOffset - 1], 0xEE);
        // For the empty text this is the byte at the entry offset itself, which must keep its
        // fill.
        EXPECT_EQ(after[kEntryOffset + expected.size()], 0xEE);
        EXPECT_EQ(std::count(after.begin(), after.end(), 0xEE),
                  static_cast<std::ptrdiff_t>(kImageSize - expected.size()));
    }
}

TEST(WriteEncodedText, WriteThenDecodeThroughTheSameImage) {
    ImageBuilder builder(kImageSize);
    builder.bytes(kEntryOffset, {0x78, 0x02});
    auto rom = testing::open_test_image(builder.image());
    CodecState codec;
    // One image and one codec state serve both decodes, so text kept from before the write would
    // show up in the second.
    RomImage& image = rom.writer();
    ASSERT_EQ(decode(image.view(), kEntryOffset, {}, codec).text, "H[02]");

    std::int32_t count = 0;
    ASSERT_TRUE(write_encoded(image, kEntryOffset, "Hello[02]", count));
    const DecodedText after = decode(image.view(), kEntryOffset, {}, codec);
    EXPECT_EQ(after.text, "Hello[02]");
    EXPECT_EQ(after.byte_count, 6);
}

TEST(WriteEncodedText, FailuresAreReported) {
    ImageBuilder builder(kImageSize, 0xEE);
    auto rom = testing::open_test_image(builder.image());
    std::int32_t count = -1;

    // A negative offset writes nothing anywhere.
    EXPECT_FALSE(write_encoded(rom.writer(), -1, "Hi[02]", count));
    EXPECT_EQ(count, 0);
    const Bytes after = rom.bytes();
    // None of the bytes of "Hi[02]" is 0xEE, so a stray write anywhere in the image would lower
    // this count.
    EXPECT_EQ(std::count(after.begin(), after.end(), 0xEE), static_cast<std::ptrdiff_t>(kImageSize));

    // An image open for reading only.
    auto read_only = RomImage::open(rom.path.string(), ImageAccess::kRead).image;
    ASSERT_TRUE(read_only);
    EXPECT_FALSE(write_encoded(*read_only, kEntryOffset, "Hi[02]", count));
}

// Entries made of printable bytes other than 8B and 8D and of control codes come
// back byte for byte from their bracket text.
TEST(EncodeText, RoundTripFromDecodedBracketText) {
    std::vector<Bytes> entries = {
        {0x78, 0x95, 0x9C, 0x9C, 0x9F, 0x02},
        {0x04, 0x12, 0x00, 0x78, 0x95, 0x9C, 0x9C, 0x9F, 0x00, 0x0E, 0x9F, 0x02},
        {0x18, 0x01, 0x05, 0x12, 0x00, 0x02},
        {0x19, 0x10, 0x02, 0x02},
        {0x1C, 0x07, 0x78, 0x02},
        {0x3D, 0x3A, 0xAB, 0xFF, 0x02},
    };
    // Every printable byte but the two bracket characters.
    Bytes printable;
    for (int b = 0x50; b <= 0xAA; ++b) {
        // 8B and 8D are "[" and "]" plus 0x30. As plain characters in the text they would be read
        // back as the bounds of a group.
        if (b != 0x8B && b != 0x8D) printable.push_back(static_cast<std::uint8_t>(b));
    }
    printable.push_back(0x02);
    entries.push_back(printable);
    // Every command of the table, with arguments, between characters; a MENU
    // command's sub-code is the character after it.
    Bytes commands;
    for (const auto& row : control_code_table()) {
        // The end code would stop the decoder before the commands that follow; it is added once,
        // after the loop.
        if (row.code == 0x02) continue;
        Bytes command = {row.code};
        if (row.sub_code >= 0) command.push_back(static_cast<std::uint8_t>(row.sub_code));
        // A negative sub-code or selector means the row has none. The row's length counts the
        // bytes after the code, these two included, so the padding fills only what is left.
        if (row.selector >= 0) command.push_back(static_cast<std::uint8_t>(row.selector));
        // Argument bytes of 02, which must not end the entry.
        while (command.size() < 1 + static_cast<std::size_t>(row.length)) command.push_back(0x02);
        commands.insert(commands.end(), command.begin(), command.end());
        // If the decoder took too few arguments, it would meet a padding 02 as the end code and
        // report too small a byte count.
        commands.push_back(0x71);
    }
    commands.push_back(0x02);
    entries.push_back(commands);

    ImageBuilder builder(kImageSize);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Entries lie 0x1000 apart, from 0xC0000 to 0xC7000 for the eight of them. One longer than
        // that would run into the next.
        builder.bytes(kEntryOffset + static_cast<std::int32_t>(i) * 0x1000, entries[i]);
    }
    auto rom = testing::open_test_image(builder.image());
    CodecState codec;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        const DecodedText d = decode(rom.view(), kEntryOffset + static_cast<std::int32_t>(i) * 0x1000, {}, codec);
        EXPECT_EQ(d.byte_count, static_cast<std::int32_t>(entries[i].size()));
        EXPECT_EQ(encode_text(d.text), entries[i]) << d.text;
        EXPECT_EQ(measure_text(d.text), d.byte_count);
    }
}

TEST(EncodeText, DictionaryStringsGrowAndBracketBytesSurvive) {
    ImageBuilder builder(kImageSize);
    // 15 01 refers to the first dictionary string.
    builder.dictionary({"the "}).bytes(kEntryOffset, {0x15, 0x01, 0x8B, 0x02});
    auto rom = testing::open_test_image(builder.image());
    CodecState codec;
    // Must come before the decode, which takes the string for the reference from this dictionary.
    load_text_dictionary(rom.view(), codec.dictionary);
    const std::string text = decode(rom.view(), kEntryOffset, {}, codec).text;
    ASSERT_EQ(text, "the [8B 02]");
    // The reference grows into its characters; the game's "[" comes back from
    // its group.
    EXPECT_EQ(encode_text(text), (Bytes{0xA4, 0x98, 0x95, 0x50, 0x8B, 0x02}));
}

}  // namespace
}  // namespace stonehaven
