// The decoder: bracket text, plain text, byte counts and interpreter text of
// entries, the 4000-byte limit, output capacities and cuts, reads past the end
// of the image, the flag that carries over between decodes, and the codes-only
// view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/codec_state.h"
#include "codec/text_decoder.h"
#include "codec/text_dictionary.h"
#include "core/test_image.h"

namespace stonehaven {
namespace {

using sample::ImageBuilder;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kImageSize = 0x100000;
// Entries are written from here on. The 0x40000 bytes up to the end of the image leave room for
// the widest layout used below, six entries 0x2000 apart.
constexpr std::int32_t kEntryOffset = 0xC0000;

// The ways the editor decodes an entry.
const DecodeOptions kBracket{};
// The option sets differ from the default in the named fields alone, so bracket notation and the
// default max_length apply wherever a field is left out.
const DecodeOptions kBracketInterpreted{.interpret = true};
const DecodeOptions kPlain{.codes = CodeRendering::kOmitted};
const DecodeOptions kPlainInterpreted{.codes = CodeRendering::kOmitted, .interpret = true};

// The parentheses matter: with braces the two values would be read as a two-element list instead
// of a count and a fill byte.
Bytes repeated(std::size_t count, std::uint8_t b) { return Bytes(count, b); }

// Joins long runs from repeated() with short literal tails, so that an end code can be put at an
// exact distance from the start of an entry.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(ClassifyByte, RangeBoundaries) {
    struct Case {
        std::uint8_t b;
        int expected;
    };
    // Both sides of each change of class are listed: 14/15, 17/18, 4F/50 and AA/AB, plus the two
    // ends of the byte range. 8B counts as printable here although bracket text shows it as a code
    // group.
    const Case cases[] = {
        {0x00, kControlCode},   {0x14, kControlCode}, {0x15, kDictionaryRef}, {0x16, kDictionaryRef},
        {0x17, kDictionaryRef}, {0x18, kControlCode}, {0x4F, kControlCode},   {0x50, kPrintable},
        {0x8B, kPrintable},     {0xAA, kPrintable},   {0xAB, kControlCode},   {0xFF, kControlCode},
    };
    // The cast makes a failure print the byte as a number; a uint8_t would be streamed as a
    // character.
    for (const auto& c : cases) EXPECT_EQ(classify_byte(c.b), c.expected) << int(c.b);
}

// Each entry decoded three ways: bracket text with interpreter text, then plain
// text, whose byte count must agree.
TEST(DecodeText, Entries) {
    // byte_count includes the end code and the bytes of arguments and slot numbers, so it can
    // differ widely from the length of either text: 15 02 02 is 3 bytes but "ing" in plain text.
    struct Case {
        const char* name;
        Bytes entry;
        const char* bracket;
        const char* plain;
        std::int32_t byte_count;
        const char* interpreter;
    };
    // A command whose next byte does not fit it takes less, and the rest is decoded again as codes
    // of its own. In 18 01 05 12 00 02 the selector 05 is not accepted, so 18 stands alone, 01
    // becomes CLEAR WINDOW, 05 12 00 becomes CLEAR FLAG 0012 and 02 ends the entry. Arguments are
    // low byte first, which is why 12 00 prints as 0012.
    const Case cases[] = {
        {"characters and end code",
         {0x78, 0x95, 0x9C, 0x9C, 0x9F, 0x02},
         "Hello[02]",
         "Hello",
         6,
         "Hello\r\nEND OF STRING"},
        {"codes between characters",
         {0x04, 0x12, 0x00, 0x78, 0x95, 0x9C, 0x9C, 0x9F, 0x00, 0x0E, 0x9F, 0x02},
         "[04 12 00]Hello[00 0E]o[02]",
         "Helloo",
         12,
         "SET FLAG 0012\r\nHello\r\nNEWLINE\r\n0E \r\no\r\nEND OF STRING"},
        {"empty slot stands as its bytes in the group",
         {0x00, 0x15, 0x00, 0x01, 0x02},
         "[00 15 00 01 02]",
         "",
         5,
         "NEWLINE\r\n\r\nCLEAR WINDOW\r\nEND OF STRING"},
        {"empty slot between characters",
         {0x78, 0x15, 0x00, 0x78, 0x02},
         "H[15 00]H[02]",
         "HH",
         5,
         "HH\r\nEND OF STRING"},
        {"slot with a character the game does not show",
         {0x78, 0x16, 0x01, 0x02},
         "H[16 01 02]",
         "H\xD1-",
         4,
         // The interpreter text is UTF-8: the character D1 as U+00D1.
         "H\xC3\x91-\r\nEND OF STRING"},
        {"slot with a bracket character", {0x16, 0x02, 0x02}, "[16 02 02]", "a[b", 3, "a[b\r\nEND OF STRING"},
        {"slot byte 02 is not the end code", {0x15, 0x02, 0x02}, "ing[02]", "ing", 3, "ing\r\nEND OF STRING"},
        {"first and last slot",
         {0x15, 0x01, 0x9F, 0x17, 0xFF, 0x02},
         "the o...[02]",
         "the o...",
         6,
         "the o...\r\nEND OF STRING"},
        {"dictionary string after a code",
         {0x00, 0x16, 0x00, 0x02},
         "[00]a[02]",
         "a",
         4,
         "NEWLINE\r\na\r\nEND OF STRING"},
        {"8B and 8D stand as groups", {0x8B, 0x8D, 0x02}, "[8B 8D 02]", "[]", 3, "[]\r\nEND OF STRING"},
        {"8B and 8D between characters",
         {0x78, 0x8B, 0x9F, 0x8D, 0x9F, 0x02},
         "H[8B]o[8D]o[02]",
         "H[o]o",
         6,
         "H[o]o\r\nEND OF STRING"},
        {"8D after a code joins its group",
         {0x00, 0x8D, 0x78, 0x02},
         "[00 8D]H[02]",
         "]H",
         4,
         "NEWLINE\r\n]H\r\nEND OF STRING"},
        {"argument 02 does not end the entry",
         {0x04, 0x02, 0x00, 0x02},
         "[04 02 00 02]",
         "",
         4,
         "SET FLAG 0002\r\nEND OF STRING"},
        {"1E command covers its bytes only",
         {0x1E, 0x08, 0x01, 0x02, 0x02},
         "[1E 08 01 02 02]",
         "",
         5,
         "CHANGE 01'S LEVEL TO 02\r\nEND OF STRING"},
        {"unlisted sub-code is given back",
         {0x1C, 0x07, 0x78, 0x02},
         "[1C 07]H[02]",
         "H",
         4,
         "1C 07 \r\nH\r\nEND OF STRING"},
        {"unlisted selector is given back",
         {0x18, 0x01, 0x05, 0x12, 0x00, 0x02},
         "[18 01 05 12 00 02]",
         "",
         6,
         "18 \r\nCLEAR WINDOW\r\nCLEAR FLAG 0012\r\nEND OF STRING"},
        {"MENU gives its sub-code back", {0x19, 0x02}, "[19 02]", "", 2, "MENU\r\nEND OF STRING"},
        {"run of undescribed codes on one line",
         {0x00, 0x07, 0x09, 0x78, 0x02},
         "[00 07 09]H[02]",
         "H",
         5,
         "NEWLINE\r\n07 09 \r\nH\r\nEND OF STRING"},
        {"end code alone", {0x02}, "[02]", "", 1, "END OF STRING"},
    };

    // The string at index i lands in slot i + 1, since slot 0 is the empty one and is not passed
    // in. Each resize pads with "x" so that the next push_back falls on the wanted slot: after 255
    // strings the next is slot 256, after 766 it is slot 767. Changing the number of strings
    // before a push_back moves the references the cases rely on.
    std::vector<std::string> strings = {"the ", "ing"};
    strings.resize(255, "x");
    strings.push_back("a");      // slot 256, 16 00
    strings.push_back("\xD1-");  // slot 257, 16 01: byte 01 has no character
    strings.push_back("a[b");    // slot 258, 16 02
    strings.resize(766, "x");
    strings.push_back("...");  // slot 767, 17 FF
    ImageBuilder builder(kImageSize);
    builder.dictionary(strings);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // A stride of 0x100 keeps the entries apart, the longest being 12 bytes. The decode loop
        // below must use the same stride.
        builder.bytes(kEntryOffset + static_cast<std::int32_t>(i) * 0x100, cases[i].entry);
    }
    auto rom = testing::open_test_image(builder.image());
    CodecState codec;
    load_text_dictionary(rom.view(), codec.dictionary);

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::int32_t offset = kEntryOffset + static_cast<std::int32_t>(i) * 0x100;
        // Set for each case, so that no result depends on its place in the table; a fresh codec
        // would start the first case with 0.
        codec.flags.last_code_described = 1;  // as after any complete entry

        const DecodedText full = decode(rom.view(), offset, kBracketInterpreted, codec);
        EXPECT_EQ(full.text, c.bracket);
        EXPECT_EQ(full.byte_count, c.byte_count);
        EXPECT_EQ(full.interpreter_text, c.interpreter);

        // Leaving the codes out of the text must not change how far the decoder reads, so the
        // count is compared with the same number as for bracket text.
        const DecodedText plain = decode(rom.view(), offset, kPlain, codec);
        EXPECT_EQ(plain.text, c.plain);
        EXPECT_EQ(plain.byte_count, c.byte_count);
        EXPECT_EQ(plain.interpreter_text, "");

        // Bracket text without interpretation: same text, nothing interpreted.
        const DecodedText bracket = decode(rom.view(), offset, kBracket, codec);
        EXPECT_EQ(bracket.text, c.bracket);
        EXPECT_EQ(bracket.interpreter_text, "");
    }
}

// The notation texts were written in before: the game's "[" and "]" and every
// dictionary string as characters, an empty string as nothing.
TEST(DecodeText, EarlierNotationShowsEveryCharacter) {
    struct Case {
        Bytes entry;
        const char* earlier;
        const char* now;
    };
    // The first string holds a bracket, so the current notation keeps the reference as bytes,
    // while the earlier one writes "a[b" out as characters. "ing" has no such character and reads
    // the same in both.
    const Case cases[] = {
        {{0x00, 0x15, 0x00, 0x01, 0x02}, "[00][01 02]", "[00 15 00 01 02]"},
        {{0x8B, 0x9F, 0x8D, 0x02}, "[o][02]", "[8B]o[8D 02]"},
        {{0x78, 0x15, 0x01, 0x02}, "Ha[b[02]", "H[15 01 02]"},
        {{0x78, 0x15, 0x02, 0x02}, "Hing[02]", "Hing[02]"},
    };
    ImageBuilder builder(kImageSize);
    // These become slots 1 and 2, reached by 15 01 and 15 02; slot 0 stays empty for the first
    // case.
    builder.dictionary({"a[b", "ing"});
    for (std::size_t i = 0; i < std::size(cases); ++i)
        builder.bytes(kEntryOffset + static_cast<std::int32_t>(i) * 0x100, cases[i].entry);
    auto rom = testing::open_test_image(builder.image());
    CodecState codec;
    load_text_dictionary(rom.view(), codec.dictionary);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].earlier);
        const std::int32_t offset = kEntryOffset + static_cast<std::int32_t>(i) * 0x100;
        const DecodedText earlier = decode(rom.view(), offset, {.notation = BracketNotation::kEarlier}, codec);
        EXPECT_EQ(earlier.text, cases[i].earlier);
        // Each entry ends at its last byte, so the count equals its size whichever notation is
        // used.
        EXPECT_EQ(earlier.byte_count, static_cast<std::int32_t>(cases[i].entry.size()));
        EXPECT_EQ(decode(rom.view(), offset, kBracket, codec).text, cases[i].now);
    }
}

// The flag decides whether the first undescribed code after characters starts a new line. With 0
// the probe gives "H07 ", with 1 it gives "H", a line break and "07 ". Decodes that share a codec
// therefore depend on their order.
TEST(DecodeText, LastCodeDescribedCarriesOverBetweenDecodes) {
    // Nothing is written here, so the image's fill is read. The next entry is 0x2000 (8192) bytes
    // on, well beyond the 4000 bytes a decode of FF codes covers.
    const std::int32_t no_end = kEntryOffset;          // FF bytes up to the limit
    const std::int32_t hello = kEntryOffset + 0x2000;  // ends with the described 02
    const std::int32_t probe = kEntryOffset + 0x2100;  // H, then an undescribed code
    ImageBuilder builder(kImageSize);
    builder.bytes(hello, {0x78, 0x95, 0x02}).bytes(probe, {0x78, 0x07, 0x02});
    auto rom = testing::open_test_image(builder.image());
    CodecState codec;

    // A fresh codec starts with the flag at 0.
    EXPECT_EQ(decode(rom.view(), probe, kBracketInterpreted, codec).interpreter_text, "H07 \r\nEND OF STRING");
    // The probe itself ended with 02, so the next decode of it breaks the line.
    EXPECT_EQ(decode(rom.view(), probe, kBracketInterpreted, codec).interpreter_text, "H\r\n07 \r\nEND OF STRING");

    // The flag follows the last code of the previous entry, whatever that
    // decode's modes were.
    decode(rom.view(), no_end, kPlain, codec);
    // FF is an undescribed code, so a decode stopped by the limit leaves 0 behind, even though
    // this one produced no interpreter text.
    EXPECT_EQ(codec.flags.last_code_described, 0);
    EXPECT_EQ(decode(rom.view(), probe, kPlainInterpreted, codec).interpreter_text, "H07 \r\nEND OF STRING");

    decode(rom.view(), hello, kPlain, codec);
    // The 02 at the end of the entry is described, which sets the flag although interpretation was
    // off.
    EXPECT_EQ(codec.flags.last_code_described, 1);
    EXPECT_EQ(decode(rom.view(), probe, kPlainInterpreted, codec).interpreter_text, "H\r\n07 \r\nEND OF STRING");
}

// A token begun below the limit is read to its end, so the count can pass 4000; no further token
// is begun once it has reached 4000.
TEST(DecodeText, ByteLimitIsTestedBeforeEachToken) {
    struct Case {
        const char* name;
        Bytes entry;
        std::int32_t byte_count;
        std::string bracket;  // cut at 3999 characters
    };
    const std::string h3999(3999, 'H');
    // With 3999 characters first, an end code brings the count to 4000, a two-byte dictionary
    // reference to 4001, and 06 with its six argument bytes to 3999 + 7 = 4006. In the fifth case
    // 3997 + 3 is exactly 4000, so the 02 behind the command is not read, and the text has room
    // for just "[0" of its group.
    const Case cases[] = {
        {"stops at 4000 without reading the end code", concat({repeated(4000, 0x78), {0x02}}), 4000, h3999},
        {"end code at 3999 is still read", concat({repeated(3999, 0x78), {0x02}}), 4000, h3999},
        {"six-byte command begun at 3999 is taken whole",
         concat({repeated(3999, 0x78), {0x06, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x02}}), 4006, h3999},
        {"dictionary reference begun at 3999", concat({repeated(3999, 0x78), {0x15, 0x00, 0x02}}), 4001, h3999},
        {"command ending at 4000", concat({repeated(3997, 0x78), {0x04, 0x12, 0x00, 0x02}}), 4000,
         std::string(3997, 'H') + "[0"},
        {"no end code anywhere",
         {},
         4000,
         "[FF" +
             [] {
                 // The loop stops at 1332 * 3 = 3996 characters, which with the leading "[FF"
                 // makes exactly 3999.
                 std::string s;
                 while (s.size() < 3996) s += " FF";
                 return s;
             }()},
    };
    ImageBuilder builder(kImageSize);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The stride must exceed the longest entry, 4007 bytes, or one case would overwrite the
        // end of another. The case with no bytes leaves the fill of its area in place.
        builder.bytes(kEntryOffset + static_cast<std::int32_t>(i) * 0x2000, cases[i].entry);
    }
    auto rom = testing::open_test_image(builder.image());
    // No dictionary is loaded: the one reference in the table is to slot 0, the empty slot, and it
    // comes after the text is already full.
    CodecState codec;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::int32_t offset = kEntryOffset + static_cast<std::int32_t>(i) * 0x2000;
        const DecodedText d = decode(rom.view(), offset, kBracket, codec);
        EXPECT_EQ(d.byte_count, c.byte_count);
        EXPECT_EQ(d.text.size(), kTextBufferSize - 1);
        EXPECT_EQ(d.text, c.bracket);
    }
}

TEST(DecodeText, RenderingsStopAtTheirCapacity) {
    // 1500 NEWLINE codes: 4501 characters of bracket text and 13500 of
    // interpreter text, both beyond their buffers; counting goes on regardless.
    ImageBuilder builder(kImageSize);
    builder.bytes(kEntryOffset, concat({repeated(1500, 0x00), {0x02}}));
    // Placed 0x1000 bytes on, clear of the 1501 bytes of the first entry.
    builder.bytes(kEntryOffset + 0x1000, {0x78, 0x02});
    auto rom = testing::open_test_image(builder.image());
    CodecState codec;

    const DecodedText d = decode(rom.view(), kEntryOffset, kBracketInterpreted, codec);
    EXPECT_EQ(d.byte_count, 1501);
    // An assertion that ends the test, because the substr calls below count back from the size and
    // would throw on a text that is too short.
    ASSERT_EQ(d.text.size(), kTextBufferSize - 1);
    EXPECT_EQ(d.text.substr(0, 9), "[00 00 00");
    EXPECT_EQ(d.text.substr(d.text.size() - 4), "0 00");  // 3999 = "[00" + 1332 * " 00"
    // The line break goes before each description but the first. The text is built past the buffer
    // size and then cut to one less, so the cut may fall in the middle of a word.
    std::string expected_interpreter = "NEWLINE";
    while (expected_interpreter.size() < kInterpreterBufferSize) expected_interpreter += "\r\nNEWLINE";
    expected_interpreter.resize(kInterpreterBufferSize - 1);
    EXPECT_EQ(d.interpreter_text, expected_interpreter);

    // The next decode starts from an empty interpreter text.
    EXPECT_EQ(decode(rom.view(), kEntryOffset + 0x1000, kBracketInterpreted, codec).interpreter_text,
              "H\r\nEND OF STRING");
}

// The text is cut at max_length wherever it is: the first characters of the
// whole text, inside a group as well; the count, the flags and the interpreter
// text are the uncut decode's.
TEST(DecodeText, MaxLengthCutsTheTextOnly) {
    // 1500 NEWLINE codes, then "Hi" and the end code: 4506 characters of
    // bracket text, 2 of plain text.
    ImageBuilder builder(kImageSize);
    builder.bytes(kEntryOffset, concat({repeated(1500, 0x00), {0x78, 0x99, 0x02}}));
    auto rom = testing::open_test_image(builder.image());
    std::string whole = "[00";
    for (int i = 1; i < 1500; ++i) whole += " 00";
    whole += "]Hi[02]";
    struct Case {
        const char* name;
        DecodeOptions options;
        std::string text;
    };
    // A cut adds no closing bracket: 5 characters of "[00 00 ..." are "[00 0". An empty set of
    // options gives the default limit, kTextBufferSize - 1.
    const Case cases[] = {
        {"whole bracket text", {.max_length = kWholeText}, whole},
        {"the edit box's buffer", {}, whole.substr(0, kTextBufferSize - 1)},
        {"a list row", {.max_length = 149}, whole.substr(0, 149)},
        {"inside a group", {.max_length = 5}, "[00 0"},
        {"nothing", {.max_length = 0}, ""},
        {"plain text, whole", {.codes = CodeRendering::kOmitted, .max_length = kWholeText}, "Hi"},
        {"plain text cut", {.codes = CodeRendering::kOmitted, .max_length = 1}, "H"},
        {"interpreted, cut", {.interpret = true, .max_length = 7}, "[00 00 "},
    };
    // The uncut decode has a codec of its own, so its final flags stay as a reference while the
    // cases run.
    CodecState reference;
    const DecodedText uncut = decode(rom.view(), kEntryOffset, kBracketInterpreted, reference);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new codec for each case gives it the same starting flags as the reference decode; a
        // shared one would carry flags over from the case before.
        CodecState codec;
        const DecodedText d = decode(rom.view(), kEntryOffset, c.options, codec);
        EXPECT_EQ(d.text, c.text);
        EXPECT_EQ(d.byte_count, 1503);
        EXPECT_EQ(d.interpreter_text, c.options.interpret ? uncut.interpreter_text : "");
        // The flags must match even where interpretation is off or the text is cut to nothing,
        // since the next decode with the codec depends on them.
        EXPECT_EQ(codec.flags.first_token, reference.flags.first_token);
        EXPECT_EQ(codec.flags.last_code_described, reference.flags.last_code_described);
    }
}

TEST(DecodeText, LongDictionaryStringsAreCutAtTextCapacity) {
    // 200 references to a 24-character string: 4800 characters from 400 bytes.
    std::vector<std::string> strings = {std::string(24, 'w')};
    Bytes entry;
    // Each pair 15 01 is two bytes for 24 characters, so the text fills up long before the byte
    // limit is near: 200 * 2 + 1 = 401 bytes.
    for (int i = 0; i < 200; ++i) entry.insert(entry.end(), {0x15, 0x01});
    entry.push_back(0x02);
    ImageBuilder builder(kImageSize);
    builder.dictionary(strings).bytes(kEntryOffset, entry);
    auto rom = testing::open_test_image(builder.image());
    CodecState codec;
    load_text_dictionary(rom.view(), codec.dictionary);

    const DecodedText d = decode(rom.view(), kEntryOffset, kBracketInterpreted, codec);
    EXPECT_EQ(d.byte_count, 401);
    // The cut falls inside a string: 166 whole ones give 3984 characters and the 167th adds 15.
    EXPECT_EQ(d.text, std::string(3999, 'w'));
    // The interpreter text has its own, larger capacity, so all 4800 characters are in it although
    // the other text was cut.
    EXPECT_EQ(d.interpreter_text, std::string(4800, 'w') + "\r\nEND OF STRING");
}

TEST(DecodeText, ReadsPastEndOfFileGiveFF) {
    struct Case {
        const char* name;
        Bytes tail;  // the last bytes of the file, the entry starting at the first
        std::string bracket_start;
        std::string interpreter_start;
    };
    // A missing byte counts as FF in whatever role it is read. 04 12 takes FF as its high argument
    // byte and gives FF12; 15 takes FF as its slot number and reaches slot 255; 18 01 takes FF as
    // a selector, which is not accepted, so 01 is decoded as a code of its own.
    const Case cases[] = {
        {"characters then the end of the file", {0x78, 0x95}, "He[FF FF FF", "He\r\nFF FF FF "},
        {"argument past the end reads FF", {0x04, 0x12}, "[04 12 FF FF FF", "SET FLAG FF12\r\nFF FF "},
        {"MENU with its sub-code past the end", {0x19}, "[19 FF FF", "MENU\r\nFF FF "},
        {"selector past the end: the sub-code is given back",
         {0x18, 0x01},
         "[18 01 FF FF",
         "18 \r\nCLEAR WINDOW\r\nFF FF "},
        {"slot byte past the end selects slot 255", {0x15}, "z[FF FF", "z\r\nFF FF "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> strings(254, "x");
        strings.push_back("z");  // slot 255
        ImageBuilder builder(kImageSize);
        // The order matters: the dictionary is written first, the image is then cut at the entry's
        // offset, and the tail written last becomes the end of the file.
        builder.dictionary(strings).resize(kEntryOffset).bytes(kEntryOffset, c.tail);
        auto rom = testing::open_test_image(builder.image());
        CodecState codec;
        // With the flag at 1 the first FF after "He" or "z" starts a new line, as the expected
        // texts have it; at 0 it would follow on the same line.
        codec.flags.last_code_described = 1;
        load_text_dictionary(rom.view(), codec.dictionary);

        const DecodedText d = decode(rom.view(), kEntryOffset, kBracketInterpreted, codec);
        // FF is not an end code, so the decode runs on past the file until the limit stops it.
        EXPECT_EQ(d.byte_count, kEntryByteLimit);
        EXPECT_EQ(d.text.substr(0, c.bracket_start.size()), c.bracket_start);
        EXPECT_EQ(d.interpreter_text.substr(0, c.interpreter_start.size()), c.interpreter_start);
        EXPECT_EQ(d.text.size(), kTextBufferSize - 1);
    }
}

TEST(DecodeText, OffsetOutsideTheFileReadsAsFF) {
    ImageBuilder builder(0x1000);
    // A real entry at offset 0 shows whether a bad offset strays into the file. From -1 the second
    // byte would be this 78 and the third the end code, but the whole entry is expected to read as
    // FF. Likewise 0x7FFFFFFF must not wrap round when the position advances.
    builder.bytes(0, {0x78, 0x02});
    auto rom = testing::open_test_image(builder.image());
    CodecState codec;
    for (const std::int32_t offset : {0x1000, 0x7FFFFFFF, -1, -12582400}) {
        SCOPED_TRACE(offset);
        const DecodedText d = decode(rom.view(), offset, kBracket, codec);
        EXPECT_EQ(d.byte_count, kEntryByteLimit);
        EXPECT_EQ(d.text.substr(0, 6), "[FF FF");
    }
}

TEST(RenderCodesOnly, ShowsBytesAsStored) {
    struct Case {
        const char* name;
        std::int32_t offset;
        std::int32_t length;
        std::string expected;
    };
    // Leaves two bytes in the file, so a length of 4 takes two from the image and two from past
    // its end.
    const std::int32_t end = static_cast<std::int32_t>(kImageSize) - 2;
    // The longest result: 1332 bytes at three characters each after the "[" make 3997, the last
    // space giving way to the "]". One more byte would need 4000 characters, above the 3999
    // allowed.
    std::string longest = "[";
    for (int i = 0; i < 1332; ++i) longest += "FF ";
    longest.back() = ']';
    // The length given decides how much is shown; 02 does not end the view and 15 8B is not looked
    // up. Zero and negative lengths both give an empty pair of brackets.
    const Case cases[] = {
        {"an entry", kEntryOffset, 6, "[78 95 9C 9C 9F 02]"},
        {"one byte", kEntryOffset + 5, 1, "[02]"},
        {"bytes past the end show as FF", end, 4, "[15 8B FF FF]"},
        {"a negative offset shows FF", -5, 2, "[FF FF]"},
        {"length 0", kEntryOffset, 0, "[]"},
        {"negative length", kEntryOffset, -3, "[]"},
        {"only whole bytes that fit, still closed", kEntryOffset + 0x100, 4006, longest},
    };
    ImageBuilder builder(kImageSize);
    builder.bytes(kEntryOffset, {0x78, 0x95, 0x9C, 0x9C, 0x9F, 0x02}).bytes(end, {0x15, 0x8B});
    auto rom = testing::open_test_image(builder.image());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = render_codes_only(rom.view(), c.offset, c.length);
        EXPECT_EQ(text, c.expected);
        // Checked for each case, so the closing bracket has to fit within the limit too and may
        // not be added beyond it.
        EXPECT_LE(text.size(), kTextBufferSize - 1);
    }
}

}  // namespace
}  // namespace stonehaven
