// Wrapping to the game's window: lines broken at their last space that fits,
// long words left and reported, full windows broken with [03 01], bracket text
// kept in its own notation, nothing else changed and no command read
// differently, a second wrap changing nothing; over random bytes and every
// entry of the sample image.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codec/codec_state.h"
#include "codec/text_decoder.h"
#include "codec/text_encoder.h"
#include "codec/text_wrap.h"
#include "core/layout_support.h"

namespace stonehaven {
namespace {

using testing::Bytes;
using testing::layout_of;

// Runs wrap_text and wrap_bracket_text over chosen, random and sample texts. expect_wrap_holds
// keeps the shared rules: it wraps bytes, compares the result with the original byte by byte in
// only_breaks_changed and command by command through reading, then wraps the result again and
// expects the same bytes. The table test also holds the two functions against each other, since
// the wrapped bracket text must encode to the wrapped bytes. The dictionary here is built on first
// use and then shared; the sample test takes the sample's own instead.
const TextDictionary& dictionary() {
    static const TextDictionary d = testing::layout_dictionary();
    return d;
}

// The entry's commands and characters as the decoder reads them, without the
// breaks wrapping may add (NEWLINE, WAIT FOR USER - PROMPT, CLEAR WINDOW) and
// without spaces: what wrapping must leave as it was.
std::string reading(const Bytes& bytes, const TextDictionary& words) {
    CodecState codec;
    codec.dictionary = words;
    // End codes for bytes without one of their own, enough that a command's
    // arguments cannot take them all.
    Bytes entry = bytes;
    entry.insert(entry.end(), 8, 0x02);
    const std::string interpreted =
        decode(MemoryBytes(entry), 0, {.codes = CodeRendering::kOmitted, .interpret = true}, codec).interpreter_text;
    std::string kept;
    std::size_t at = 0;
    // With <= an empty last line is handled too: find gives npos, the line is empty, and at then
    // passes the size and ends the loop.
    while (at <= interpreted.size()) {
        std::size_t end = interpreted.find("\r\n", at);
        if (end == std::string::npos) end = interpreted.size();
        const std::string_view line(interpreted.data() + at, end - at);
        // The whole line has to match, so game text that merely contains one of these words is
        // kept.
        if (line != "NEWLINE" && line != "WAIT FOR USER - PROMPT" && line != "CLEAR WINDOW") {
            for (const char c : line) {
                // Lines are joined without a separator, so the line "aa bb" and the lines "aa",
                // NEWLINE, "bb" both come out as aabb.
                if (c != ' ') kept.push_back(c);
            }
        }
        at = end + 2;
    }
    return kept;
}

// Whether `wrapped` is `original` with only spaces and line breaks (00) replaced
// by the breaks wrapping writes.
bool only_breaks_changed(const Bytes& original, const Bytes& wrapped) {
    // Ordered from short to long, as the loop below goes through them backwards. An unchanged
    // space or line break is not listed, because the plain comparison at the end of the loop
    // accepts it.
    const std::vector<Bytes> from_space = {{0x00}, {0x03, 0x01}, {0x00, 0x03, 0x01}};
    const std::vector<Bytes> from_newline = {{0x03, 0x01}, {0x00, 0x03, 0x01}};
    std::size_t j = 0;
    for (std::size_t i = 0; i < original.size(); ++i) {
        // j never passes wrapped.size(), so the subtraction cannot wrap round, and the length is
        // tested before std::equal reads from wrapped.
        const auto starts_with = [&](const Bytes& b) {
            return wrapped.size() - j >= b.size() && std::equal(b.begin(), b.end(), wrapped.begin() + j);
        };
        // Only the byte counts here, so a 50 or 00 that is a command's argument can be matched as
        // a break too; the commands are covered by comparing the two readings in
        // expect_wrap_holds.
        const std::vector<Bytes>* replacements = original[i] == 0x50   ? &from_space
                                                 : original[i] == 0x00 ? &from_newline
                                                                       : nullptr;
        if (replacements != nullptr) {
            // The longest replacement that fits here and still lets the rest match.
            bool matched = false;
            for (auto r = replacements->rbegin(); r != replacements->rend() && !matched; ++r) {
                if (!starts_with(*r)) continue;
                // A choice may have to be taken back, so the tails are tried by recursion. With
                // original 50 03 01 and wrapped 00 03 01, the longest replacement uses up wrapped
                // and leaves 03 01 unmatched; 03 01 does not start there; then 00 leaves 03 01 on
                // both sides and matches.
                const Bytes rest_original(original.begin() + static_cast<std::ptrdiff_t>(i) + 1, original.end());
                const Bytes rest_wrapped(wrapped.begin() + static_cast<std::ptrdiff_t>(j + r->size()), wrapped.end());
                matched = only_breaks_changed(rest_original, rest_wrapped);
            }
            if (matched) return true;
        }
        // Also reached by a space or line break for which no replacement worked: it must then
        // stand unchanged.
        if (j >= wrapped.size() || wrapped[j] != original[i]) return false;
        ++j;
    }
    return j == wrapped.size();
}

// What every wrap must give: every line within the width but the long words',
// no window of too many lines, only breaks changed, every command read as
// before, and the same bytes from a second wrap.
void expect_wrap_holds(const Bytes& original, const TextLayout& layout, const TextDictionary& words) {
    const WrappedBytes wrapped = wrap_text(original, layout, words);
    std::size_t too_wide = 0;
    for (const LayoutFault& fault : wrapped.layout.faults) {
        // A failed ASSERT leaves only this function, so the random and sample loops look at
        // HasFailure themselves.
        ASSERT_EQ(fault.kind, LayoutFaultKind::kLineTooWide);
        ++too_wide;
    }
    EXPECT_EQ(too_wide, wrapped.long_words.size());
    EXPECT_EQ(wrapped.changed, wrapped.bytes != original);
    EXPECT_TRUE(only_breaks_changed(original, wrapped.bytes));
    // Allowed bytes can still read differently: a 03 right after 1C would be taken as its
    // sub-code, which is why the table expects 1C 00 03 01 there and not 1C 03 01.
    EXPECT_EQ(reading(original, words), reading(wrapped.bytes, words));
    const WrappedBytes again = wrap_text(wrapped.bytes, layout, words);
    EXPECT_EQ(again.bytes, wrapped.bytes);
    EXPECT_FALSE(again.changed);
}

// Filled by position, so the order of the fields matters. The width counts characters shown, lines
// is the height of one window, and both texts are in bracket notation.
struct WrapCase {
    const char* name;
    std::string text;
    int width;
    int lines;
    std::string wrapped;
    std::vector<std::string> long_words;  // as their lines show them
};

TEST(WrapBracketText, Texts) {
    const std::string name = testing::kNameShown;
    // At width 5, "aa bb" is exactly 5 wide and "aa bb cc" would be 8, so the space after bb
    // becomes 00. With "aaaa  bbbb" the first space is still the fifth character, so it stays and
    // the second one becomes the break. With two lines to a window, every second break has to be
    // 03 01.
    const WrapCase cases[] = {
        {"a text that fits", "Hello world[00]Bye[02]", 28, 3, "Hello world[00]Bye[02]", {}},
        {"a break at the last space that fits", "aa bb cc dd[02]", 5, 3, "aa bb[00]cc dd[02]", {}},
        {"several breaks", "one two three four five[02]", 9, 9, "one two[00]three[00]four five[02]", {}},
        {"exactly the width", "aaaaa bbbbb[02]", 11, 3, "aaaaa bbbbb[02]", {}},
        {"a space at the edge", "aaaaa bbbbb[02]", 5, 3, "aaaaa[00]bbbbb[02]", {}},
        {"two spaces: the later one that fits", "aaaa  bbbb[02]", 5, 3, "aaaa [00]bbbb[02]", {}},
        {"only the line too wide",
         "Hello there[00]Bye now, friend[02]",
         11,
         3,
         "Hello there[00]Bye now,[00]friend[02]",
         {}},
        {"a long word stays and is reported",
         "a Supercalifragilistic b[02]",
         10,
         9,
         "a[00]Supercalifragilistic[00]b[02]",
         {"Supercalifragilistic"}},
        {"a long word at the start",
         "Supercalifragilistic is long[02]",
         10,
         9,
         "Supercalifragilistic[00]is long[02]",
         {"Supercalifragilistic"}},
        {"a full window gets a window break", "a b c d[02]", 1, 2, "a[00]b[03 01]c[00]d[02]", {}},
        {"at a line break of the text", "a[00]b[00]c[02]", 10, 2, "a[00]b[03 01]c[02]", {}},
        {"in a group, the notation kept", "a[00]b[10 5 00 04 01 0]c[02]", 10, 2, "a[00]b[10 5 03 01 04 01 0]c[02]", {}},
        {"a blank line is a line", "a[00 00]b[00]c[02]", 10, 2, "a[00 03 01]b[00]c[02]", {}},
        {"each window in turn", "a b c d e[02]", 1, 2, "a[00]b[03 01]c[00]d[03 01]e[02]", {}},
        {"windows that fit stay", "a[00]b[03]c[00]d[02]", 10, 2, "a[00]b[03]c[00]d[02]", {}},
        {"inserted text has its width", "Oh, [1C 02 01]! Come in.[02]", 14, 3, "Oh, [1C 02 01]![00]Come in.[02]", {}},
        {"an inserted text wider than a line",
         "[1C 02 01] [1C 0D][02]",
         5,
         3,
         "[1C 02 01][00][1C 0D][02]",
         {name, name}},
        {"a reference is not broken", "[15 03]cat sat[02]", 7, 3, "[15 03]cat[00]sat[02]", {}},
        {"nor is the space inside it", "[15 03]cat sat[02]", 3, 3, "[15 03]cat[00]sat[02]", {"the cat"}},
        {"codes stay where they were", "ab[1F 02 05] cd ef[02]", 5, 3, "ab[1F 02 05] cd[00]ef[02]", {}},
        {"a space in a group", "aaa[50]bbb[02]", 3, 3, "aaa[00]bbb[02]", {}},
        {"a character written as 00",
         "aaa\xD0"
         "bbb[02]",
         3,
         1,
         "aaa[03 01]bbb[02]",
         {}},
        {"an argument is not a space", "[04 50 50]aaaa[02]", 3, 3, "[04 50 50]aaaa[02]", {"aaaa"}},
        {"a space a code reads as its sub-code is no break", "aaa[18] bbb[02]", 3, 3, "aaa[18] bbb[02]", {"aaa bbb"}},
        {"where [03] would be read as a sub-code, the break stays",
         "aaa[1C] bbb[02]",
         3,
         1,
         "aaa[1C][00 03 01]bbb[02]",
         {}},
        {"and a line break of the text stays before it", "a[00]b[1B 00]c[02]", 3, 2, "a[00]b[1B 00 03 01]c[02]", {}},
        {"no end code", "aaa bbb", 3, 3, "aaa[00]bbb", {}},
        {"nothing after the end code", "aaa[02]b b b b", 1, 1, "aaa[02]b b b b", {"aaa"}},
        {"jumps are not followed", "Yes[0A 00 00 C6 00] No way[02]", 6, 3, "Yes[0A 00 00 C6 00] No[00]way[02]", {}},
        {"empty", "", 5, 1, "", {}},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TextLayout layout = layout_of(c.width, c.lines);
        const WrappedText wrapped = wrap_bracket_text(c.text, layout, dictionary());
        EXPECT_TRUE(wrapped.brackets_match);
        EXPECT_EQ(wrapped.text, c.wrapped);
        EXPECT_EQ(wrapped.changed, c.wrapped != c.text);

        // The bracket text is the bytes' wrap, written in place.
        const Bytes bytes = encode_text(c.text);
        const WrappedBytes from_bytes = wrap_text(bytes, layout, dictionary());
        // Both functions must choose the same breaks, whichever form the text comes in.
        EXPECT_EQ(encode_text(wrapped.text), from_bytes.bytes);
        expect_wrap_holds(bytes, layout, dictionary());

        std::vector<std::string> words;
        // The loop below indexes both lists with k, so a difference in length has to end the test
        // here.
        ASSERT_EQ(wrapped.long_words.size(), from_bytes.long_words.size());
        for (std::size_t k = 0; k < wrapped.long_words.size(); ++k) {
            const LongWord& word = wrapped.long_words[k];
            // The two reports give begin and end in different units: characters of the bracket
            // text in one, bytes in the other.
            const LongWord& in_bytes = from_bytes.long_words[k];
            words.push_back(word.text);
            // Strictly greater: "aaa" at width 3 fits and is not reported.
            EXPECT_GT(word.width, layout.line_width);
            // The word's characters in the text write the word's bytes.
            const std::string characters = wrapped.text.substr(static_cast<std::size_t>(word.begin),
                                                               static_cast<std::size_t>(word.end - word.begin));
            EXPECT_EQ(encode_text(characters),
                      Bytes(from_bytes.bytes.begin() + in_bytes.begin, from_bytes.bytes.begin() + in_bytes.end))
                << characters;
        }
        EXPECT_EQ(words, c.long_words);

        const WrappedText again = wrap_bracket_text(wrapped.text, layout, dictionary());
        EXPECT_EQ(again.text, wrapped.text);
        EXPECT_FALSE(again.changed);
    }
}

TEST(WrapBracketText, LongWordsAreFoundInTheText) {
    const WrappedText wrapped =
        wrap_bracket_text("Look: [1F 02 05]Supercalifragilistic!", layout_of(10, 3), dictionary());
    ASSERT_EQ(wrapped.long_words.size(), 1u);
    const LongWord& word = wrapped.long_words[0];
    // The break goes where the space was, before the command, so the command moves to the new line
    // with its word.
    EXPECT_EQ(wrapped.text, "Look:[00][1F 02 05]Supercalifragilistic!");
    EXPECT_EQ(word.window, 0);
    EXPECT_EQ(word.line, 1);
    EXPECT_EQ(word.width, 21);
    EXPECT_EQ(word.text, "Supercalifragilistic!");
    // The command before the word shows nothing and is not part of it.
    EXPECT_EQ(
        wrapped.text.substr(static_cast<std::size_t>(word.begin), static_cast<std::size_t>(word.end - word.begin)),
        "Supercalifragilistic!");

    // The two codes in the first group have no space between them, so they form one word, reported
    // with both widths added. The three resulting lines just fill the window, so both breaks are
    // plain 00.
    const WrappedText names = wrap_bracket_text("Oh [1C 02 01 1C 02 02] [1C 0D][02]", layout_of(4, 3), dictionary());
    ASSERT_EQ(names.long_words.size(), 2u);
    EXPECT_EQ(names.text, "Oh[00][1C 02 01 1C 02 02][00][1C 0D][02]");
    EXPECT_EQ(names.long_words[0].width, 16);
    EXPECT_EQ(names.text.substr(static_cast<std::size_t>(names.long_words[0].begin),
                                static_cast<std::size_t>(names.long_words[0].end - names.long_words[0].begin)),
              "[1C 02 01 1C 02 02]");
    EXPECT_EQ(names.text.substr(static_cast<std::size_t>(names.long_words[1].begin),
                                static_cast<std::size_t>(names.long_words[1].end - names.long_words[1].begin)),
              "[1C 0D]");
}

TEST(WrapBracketText, UnpairedBracketsAreLeftAlone) {
    for (const char* text : {"a b c[00", "a b]c", "[[05]"}) {
        // In a window of one character and one line the spaces would have to become breaks if the
        // text were wrapped at all.
        const WrappedText wrapped = wrap_bracket_text(text, layout_of(1, 1), dictionary());
        EXPECT_FALSE(wrapped.brackets_match) << text;
        EXPECT_EQ(wrapped.text, text);
        EXPECT_FALSE(wrapped.changed);
    }
}

TEST(WrapText, RandomBytes) {
    const TextLayout layout = layout_of(8, 2);
    // The fixed seed gives the same bytes on every run, so a round number in a failure can be
    // repeated.
    std::mt19937 random(7031u);
    // The space is listed three times to make places for breaks frequent, and the bytes of the
    // breaks themselves are in the list so that they also turn up after commands and as arguments.
    const std::uint8_t common[] = {0x50, 0x50, 0x50, 0x71, 0x72, 0x91, 0x92, 0x00, 0x01, 0x03,
                                   0x13, 0x15, 0x16, 0x18, 0x19, 0x1B, 0x1C, 0x1F, 0x0A, 0x10};
    for (int round = 0; round < 2000; ++round) {
        // Lengths run from 0 to 59, so empty input is among them.
        Bytes bytes(random() % 60);
        for (auto& b : bytes) {
            // Three bytes in four come from the list, the rest from the full range of byte values.
            b = random() % 4 ? common[random() % std::size(common)] : static_cast<std::uint8_t>(random());
        }
        SCOPED_TRACE(round);
        expect_wrap_holds(bytes, layout, dictionary());
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(WrapText, EverySampleEntry) {
    const testing::SampleEntries& sample = testing::sample_entries();
    CodecState codec;
    codec.dictionary = sample.dictionary;
    const MemoryBytes image(sample.image);
    const TextLayout layouts[] = {TextLayout{}, layout_of(16, 2)};
    std::size_t changed = 0;
    for (const std::int32_t offset : sample.offsets) {
        SCOPED_TRACE(offset);
        const DecodedText decoded = decode(image, offset, {}, codec);
        const std::string& text = decoded.text;
        const std::int32_t byte_count = decoded.byte_count;
        // The decoder's byte count is the only source of the entry's length, so the entry is
        // decoded before its bytes are cut out.
        const Bytes bytes(sample.image.begin() + offset, sample.image.begin() + offset + byte_count);
        for (const TextLayout& layout : layouts) {
            expect_wrap_holds(bytes, layout, sample.dictionary);
            const WrappedText wrapped = wrap_bracket_text(text, layout, sample.dictionary);
            const WrappedText again = wrap_bracket_text(wrapped.text, layout, sample.dictionary);
            EXPECT_EQ(again.text, wrapped.text);
            // Counts pairs of entry and layout, so one entry can add two.
            changed += wrapped.changed ? 1 : 0;
        }
        if (::testing::Test::HasFailure()) return;
    }
    // Without this, a wrap that never changed anything would pass the checks above.
    EXPECT_GT(changed, 100u);
}

}  // namespace
}  // namespace stonehaven
