// The strict check of bracket text: what it accepts, where and why it refuses,
// and the end-code rule for whole entries.
#include <gtest/gtest.h>

#include <string>

#include "codec/text_check.h"
#include "codec/text_encoder.h"

namespace stonehaven {
namespace {

// Runs tables of bracket text through the strict check and compares verdict, position and reason
// with what stands beside each text. The shared table pins one fault per refused text, and a
// second table inside the last test pins the full list of faults and its order. The tests between
// them tie an accepted text to the bytes it encodes to, to the decoder's byte limit and to the
// printed form. Texts are Latin-1, so a column is one byte, while reasons are UTF-8. The tests
// share only constant data, so their order does not matter.
struct Case {
    const char* name;
    std::string text;
    // Decides whether a missing or misplaced end code counts as a fault: "Hello" passes as a piece
    // but is refused as an entry.
    EndCodeRule rule;
    bool ok;
    // Counted from 1, and 0 in accepted rows, where it is not compared. A missing end code is
    // placed just past the text, so "Hello" gives 6 and the empty text gives 1.
    std::size_t column;  // of the fault (all faults lie on line 1)
    // Only searched for inside the real reason, so a rewording around the fragment does not break
    // the row.
    const char* reason;  // a fragment of the reason
};

// For text that may stand anywhere in an entry: only its form is judged.
constexpr EndCodeRule kPiece = EndCodeRule::kNotChecked;
// For a whole entry: the last byte must be an end code that no command before it takes as an
// argument.
constexpr EndCodeRule kEntry = EndCodeRule::kRequired;

// Rows with a control character in the text give its length, since a string built from "ab\0"
// alone would stop before the zero. In the entry rows the column depends on the command lengths:
// in "Hi[04 12 02]" the 04 takes 12 and 02 as its two arguments, so the fault is on the 02 at
// column 10. In "[19 02 02]" the 19 takes nothing, so the first 02 already ends the text and the
// second, at column 8, is one too many.
const Case kCases[] = {
    // Accepted: what the decoder writes, and hex digits of either case.
    {"empty text", "", kPiece, true, 0, ""},
    {"every character the game shows",
     " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ\\^_`abcdefghijklmnopqrstuvwxyz", kPiece, true, 0,
     ""},
    {"groups between characters", "[04 12 00]Hello[00 0E]o[02]", kPiece, true, 0, ""},
    {"lower-case digits", "[1a 0f]", kPiece, true, 0, ""},
    {"two groups side by side", "[00][01 02]", kPiece, true, 0, ""},
    {"spaces outside groups", "  Hi  [02]", kPiece, true, 0, ""},

    // Brackets.
    {"stray ]", "Hi]", kPiece, false, 3, "']' closes no '['"},
    {"] before its [", "]05[", kPiece, false, 1, "']' closes no '['"},
    {"[ never closed", "Hi[03 02", kPiece, false, 3, "not closed"},
    {"[ never closed, at once", "Hi[", kPiece, false, 3, "not closed"},
    {"[ never closed after a space", "[03 ", kPiece, false, 1, "not closed"},
    {"[ inside a group", "ab[03[02]", kPiece, false, 6, "inside the group opened at column 3"},
    {"[ right after [", "[[05]]", kPiece, false, 2, "inside the group"},
    {"[ after a space", "[05 [06]", kPiece, false, 5, "inside the group"},

    // Characters outside groups.
    {"{", "ab{", kPiece, false, 3, "'{' is not in the character table"},
    {"~", "~", kPiece, false, 1, "'~' is not in the character table"},
    {"e acute", "caf\xE9", kPiece, false, 4, "'\xC3\xA9' is not in the character table"},
    {"a control character", std::string("a\x01", 2), kPiece, false, 2, "U+0001"},
    {"a zero character", std::string("ab\0", 3), kPiece, false, 3, "U+0000"},
    {"line feed", "Hi\nthere", kPiece, false, 3, "a line break is not in the character table"},
    {"carriage return", "Hi\r\nthere", kPiece, false, 3, "a line break"},
    {"tab", "a\tb", kPiece, false, 2, "a tab"},

    // Numbers in groups.
    {"not hex", "[ZZ]", kPiece, false, 2, "'Z' is not a hex digit"},
    {"0x prefix", "[0x1F]", kPiece, false, 3, "'x' is not a hex digit"},
    {"three digits", "[123]", kPiece, false, 2, "'123' is not a two-digit hex number"},
    {"one digit", "[03 2]", kPiece, false, 5, "'2' is not a two-digit hex number"},
    {"comma", "[03,02]", kPiece, false, 4, "','"},
    {"line break in a group", "[01\n02]", kPiece, false, 4, "a line break in a group"},
    {"e acute in a group", "[0\xE9]", kPiece, false, 3, "'\xC3\xA9' in a group"},
    {"space after [", "[ 03]", kPiece, false, 2, "a space after '['"},
    {"space before ]", "[03 ]", kPiece, false, 4, "a space before ']'"},
    {"two spaces", "[03  02]", kPiece, false, 5, "two spaces in a row"},
    {"empty group", "Hi[]", kPiece, false, 3, "an empty group"},
    {"group of a space", "[ ]", kPiece, false, 2, "a space after '['"},
    {"the first fault is named", "[ZZ]{", kPiece, false, 2, "'Z'"},

    // Whole entries: the end code ends the text, exactly.
    {"entry ending in its end code", "Hello[02]", kEntry, true, 0, ""},
    {"end code after other codes", "[04 12 00]Hi[00 02]", kEntry, true, 0, ""},
    {"only the end code", "[02]", kEntry, true, 0, ""},
    {"an argument 02 does not end it", "[04 02 00 02]", kEntry, true, 0, ""},
    {"dictionary reference then end", "[15 02 02]", kEntry, true, 0, ""},
    {"empty entry", "", kEntry, false, 1, "does not end with the end code"},
    {"no end code", "Hello", kEntry, false, 6, "does not end with the end code"},
    {"a group without end code", "Hi[00]", kEntry, false, 7, "does not end with the end code"},
    {"end code as an argument", "Hi[04 12 02]", kEntry, false, 10, "taken as part of the command before it"},
    {"end code as a slot number", "Hi[15 02]", kEntry, false, 7, "taken as part of the command"},
    {"text after the end code", "Hi[02]there", kEntry, false, 7, "after the end code"},
    {"a code after the end code", "Hi[02 00 02]", kEntry, false, 7, "after the end code"},
    {"19 gives back its sub-code", "[19 02 02]", kEntry, false, 8, "after the end code"},
    {"form comes first", "Hi[02]{", kEntry, false, 7, "'{'"},
};

// Goes through the shared table, where a refused text is judged by its first fault alone; later
// faults in the same text are not looked at here.
TEST(TextCheck, AcceptsWhatTheEncoderWritesAsTypedAndNamesTheFirstFault) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const TextCheck check = check_text_strict(c.text, c.rule);
        EXPECT_EQ(check.ok, c.ok) << check.reason;
        // An accepted text has no position to compare, so the row ends once its reason is seen to
        // be empty.
        if (c.ok) {
            EXPECT_TRUE(check.reason.empty());
            continue;
        }
        EXPECT_EQ(check.line, 1u);
        EXPECT_EQ(check.column, c.column);
        EXPECT_EQ(check.offset, c.column - 1);
        EXPECT_NE(check.reason.find(c.reason), std::string::npos) << check.reason;
        // The character itself, in UTF-8, where it shows; never a control character.
        for (const char ch : check.reason) {
            // The cast matters where char is signed: the UTF-8 bytes of é, C3 and A9, would be
            // negative and fail the comparison with 0x20.
            EXPECT_TRUE(static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F)
                << "the reason holds a control character: " << check.reason;
        }
    }
}

// Three numbers, four characters, one number, three characters and two numbers make 13 bytes. The
// 02 in the first group is an argument of 1C, so the text still ends only at its last number.
TEST(TextCheck, TextThatPassesEncodesToOneByteForEachCharacterAndNumber) {
    // What "as typed" means: no digit or character is dropped or merged.
    const std::string text = "[1C 02 01]Hi, [00]you[13 02]";
    // Stops the test on a refusal, because the byte comparison below is only promised for text
    // that passes.
    ASSERT_TRUE(check_text_strict(text, EndCodeRule::kRequired).ok);
    EXPECT_EQ(encode_text(text), (std::vector<std::uint8_t>{0x1C, 0x02, 0x01, 0x78, 0x99, 0x5C, 0x50, 0x00, 0xA9, 0x9F,
                                                            0xA5, 0x13, 0x02}));
}

// Each "a" is one byte, so the number of letters is also the number of bytes held when the decoder
// comes to the end code.
TEST(TextCheck, EntriesAtTheDecodersByteLimit) {
    // A decode takes tokens while it holds fewer than 4000 bytes.
    const std::string fits = std::string(3999, 'a') + "[02]";
    // With 3999 bytes held the decoder takes one more token, and that token is the end code.
    EXPECT_TRUE(check_text_strict(fits, EndCodeRule::kRequired).ok);

    // One letter more and the decoder stops at 4000 bytes with the end code still unread. The
    // bracket is column 4001, so the number inside it is column 4002.
    const std::string too_long = std::string(4000, 'a') + "[02]";
    const TextCheck check = check_text_strict(too_long, EndCodeRule::kRequired);
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(check.column, 4002u);  // the "02" that the decode never reaches
    EXPECT_NE(check.reason.find("longer than"), std::string::npos) << check.reason;
    // As a piece of text, the same is well formed.
    EXPECT_TRUE(check_text_strict(too_long).ok);
}

// The second text would lack an end code as an entry; it is "ok" because without a rule argument
// the end code is not asked about.
TEST(TextCheck, FormatsLineColumnAndReason) {
    EXPECT_EQ(format_text_check(check_text_strict("Hello{")), "line 1, column 6: '{' is not in the character table");
    EXPECT_EQ(format_text_check(check_text_strict("Hello")), "ok");
}

// The faults are sorted by place, not by when they become known. In "a{[03 zz" the missing bracket
// can only be noticed at the end, yet it is listed at column 3, before the "z" at column 7. A bad
// number yields one fault, so "ZZ" is named once.
TEST(TextCheck, NamesEveryFaultInTheOrderOfTheText) {
    const struct {
        const char* name;
        std::string text;
        EndCodeRule rule;
        // The complete output, faults joined by "; ". In the row with later lines, a carriage
        // return is a fault of its own but does not start a line: after "b{" it is column 3 and
        // the line feed is column 4 of the same line.
        const char* formatted;
    } cases[] = {
        {"each refused character", "Caf\xE9 cr\xE8me{", kPiece,
         "line 1, column 4: '\xC3\xA9' is not in the character table; "
         "line 1, column 8: '\xC3\xA8' is not in the character table; "
         "line 1, column 11: '{' is not in the character table"},
        {"one fault for each number of a group", "[ZZ 1 03]", kPiece,
         "line 1, column 2: 'Z' is not a hex digit; line 1, column 5: '1' is not a two-digit hex number"},
        {"after a group, the text goes on", "[0x]~]", kPiece,
         "line 1, column 3: 'x' is not a hex digit; line 1, column 5: '~' is not in the character table; "
         "line 1, column 6: ']' closes no '['"},
        {"a [ inside a group opens the next", "[03 [0G]}", kPiece,
         "line 1, column 5: '[' inside the group opened at column 1; line 1, column 7: 'G' is not a hex digit; "
         "line 1, column 9: '}' is not in the character table"},
        {"an unclosed group comes before what it holds", "a{[03 zz", kPiece,
         "line 1, column 2: '{' is not in the character table; line 1, column 3: '[' is not closed by ']'; "
         "line 1, column 7: 'z' is not a hex digit"},
        {"spaces in a group", "[ 03  04 ]", kPiece,
         "line 1, column 2: a space after '['; line 1, column 6: two spaces in a row; "
         "line 1, column 9: a space before ']'"},
        {"faults on later lines", "a\nb{\r\n~", kPiece,
         "line 1, column 2: a line break is not in the character table (the game's own line break is [00]); "
         "line 2, column 2: '{' is not in the character table; "
         "line 2, column 3: a line break is not in the character table (the game's own line break is [00]); "
         "line 2, column 4: a line break is not in the character table (the game's own line break is [00]); "
         "line 3, column 1: '~' is not in the character table"},
        // The end code is asked about only once the form is right.
        {"faults of form before the end code", "{Hi", kEntry, "line 1, column 1: '{' is not in the character table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TextCheck check = check_text_strict(c.text, c.rule);
        ASSERT_FALSE(check.ok);
        // Compared whole, so an extra, missing or misplaced fault fails the row.
        EXPECT_EQ(format_text_check(check), c.formatted);
        // Must stop the test when the list is empty, since front() on an empty vector is
        // undefined.
        ASSERT_FALSE(check.faults.empty());
        // The first fault is the one the check itself holds.
        EXPECT_EQ(check.faults.front().offset, check.offset);
        EXPECT_EQ(check.faults.front().reason, check.reason);
    }
}

}  // namespace
}  // namespace stonehaven
