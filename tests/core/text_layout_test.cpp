// The layout of an entry in the game's window: lines and windows as the control
// codes break them, the room each piece takes, the two faults and where they
// are, jumps, commands read with the decoder's lengths, the image case, the
// options' parsers, and every entry of the sample image.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "codec/codec_state.h"
#include "codec/text_decoder.h"
#include "codec/text_encoder.h"
#include "codec/text_layout.h"
#include "core/layout_support.h"

namespace stonehaven {
namespace {

using testing::Bytes;
using testing::kNameShown;
using testing::kNumberShown;
using testing::layout_of;

using F = LayoutFaultKind;

// Lays out entries given as bracket text, as raw bytes or as places in an image, and compares the
// windows, lines, widths and faults that come back. Readable cases go through lay_out, which
// encodes the text first, and expect_layout, which compares the result field by field. Other tests
// hold the byte count against entry_byte_count, since layout and decoder must agree on where an
// entry ends. The rest covers the option parsers, the command table and whether results for random
// bytes are consistent. No test needs another to have run.
struct ExpectedFault {
    LayoutFaultKind kind;
    // Counted from 0 among the windows that show something; one with nothing in it is not in the
    // result and has no number.
    int window;
    // Counted from 0 within the window. For too many lines it is the first line that no longer
    // fits, so with two lines allowed it is 2.
    int line;
    // The measured size, not the excess: the line's width, or the number of lines in the window.
    // Four lines where two fit give 4.
    int amount;
};

// The expected result of one layout. windows and widths run in parallel, one inner list per window
// and one element per line.
struct LayoutCase {
    const char* name;
    std::string text;  // bracket text
    // Each window's lines as they show, and their widths.
    std::vector<std::vector<std::string>> windows;
    // Not always the length of the text shown: an item's placeholder has six characters but counts
    // as 8 by default.
    std::vector<std::vector<int>> widths;
    std::vector<ExpectedFault> faults;
    bool has_jumps = false;
};

// Builds the dictionary on the first call and keeps it for later ones, so a long table of cases
// does not build it again for each row.
EntryLayout lay_out(std::string_view text, const TextLayout& layout) {
    static const TextDictionary dictionary = testing::layout_dictionary();
    return lay_out_text(encode_text(text), layout, dictionary);
}

// Copies texts and widths into plain nested vectors first, so that one comparison covers the
// number of windows, the number of lines and their contents, and a failure prints both sides.
void expect_layout(const LayoutCase& c, const EntryLayout& laid, const TextLayout& layout) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<std::string>> shown;
    std::vector<std::vector<int>> widths;
    for (const LayoutWindow& window : laid.windows) {
        shown.emplace_back();
        widths.emplace_back();
        for (const LayoutLine& line : window.lines) {
            shown.back().push_back(line.text);
            widths.back().push_back(line.width);
        }
    }
    EXPECT_EQ(shown, c.windows);
    EXPECT_EQ(widths, c.widths);
    // Guards the indexing below. A failed ASSERT leaves only this helper, so the caller's loop
    // still goes on to its next case.
    ASSERT_EQ(laid.faults.size(), c.faults.size());
    for (std::size_t i = 0; i < c.faults.size(); ++i) {
        const LayoutFault& f = laid.faults[i];
        const ExpectedFault& e = c.faults[i];
        EXPECT_EQ(f.kind, e.kind) << "fault " << i;
        EXPECT_EQ(f.window, e.window) << "fault " << i;
        EXPECT_EQ(f.line, e.line) << "fault " << i;
        EXPECT_EQ(f.amount, e.amount) << "fault " << i;
        // The limit is not written in the cases; it follows from the kind of fault and the layout
        // in use, so the same helper serves layouts of any size.
        EXPECT_EQ(f.limit, e.kind == F::kLineTooWide ? layout.line_width : layout.lines_per_window);
    }
    EXPECT_EQ(laid.has_jumps, c.has_jumps);
}

// Most cases sit at an edge: ten characters fit and eleven do not. Inserted text counts by its set
// width, so "Oh, " with a name and "!" is 4 + 8 + 1 = 13 and too wide, while a number and " coins"
// is 4 + 6 = 10 and fits.
TEST(LayOutText, LinesWindowsAndFaults) {
    // Ten characters a line, two lines a window; names 8 wide, numbers 4.
    const TextLayout layout = layout_of(10, 2);
    const std::string name = kNameShown;
    const std::string number = kNumberShown;
    // A break only adds a line when something follows it in the same window, so "a[00 00 03]b" has
    // the lines "a" and "" before its window break, not three. In "[18 01 05 12 00]" no row
    // matches selector 05, so 18 covers only itself and the 01 is then read as a code that ends
    // the window. Literals are cut after "\xAB" because a hex escape takes the hex digits that
    // follow: the C of "CHAR" would become part of it.
    const LayoutCase cases[] = {
        {"fits", "Hello[00]world[02]", {{"Hello", "world"}}, {{5, 5}}, {}},
        {"exactly the width", "abcdefghij[02]", {{"abcdefghij"}}, {{10}}, {}},
        {"first line too wide",
         "Hello there[00]you[02]",
         {{"Hello there", "you"}},
         {{11, 3}},
         {{F::kLineTooWide, 0, 0, 11}}},
        {"second line too wide",
         "Hi[00]Hello there[02]",
         {{"Hi", "Hello there"}},
         {{2, 11}},
         {{F::kLineTooWide, 0, 1, 11}}},
        {"a space counts", "abcdefghij [00]x[02]", {{"abcdefghij ", "x"}}, {{11, 1}}, {{F::kLineTooWide, 0, 0, 11}}},
        {"too many lines", "a[00]b[00]c[02]", {{"a", "b", "c"}}, {{1, 1, 1}}, {{F::kTooManyLines, 0, 2, 3}}},
        {"both faults, in line order",
         "a[00]bbbbbbbbbbbb[00]c[00]dddddddddddd[02]",
         {{"a", "bbbbbbbbbbbb", "c", "dddddddddddd"}},
         {{1, 12, 1, 12}},
         {{F::kLineTooWide, 0, 1, 12}, {F::kTooManyLines, 0, 2, 4}, {F::kLineTooWide, 0, 3, 12}}},
        {"a fault in the second window",
         "a[03]b[00]c[00]d[02]",
         {{"a"}, {"b", "c", "d"}},
         {{1}, {1, 1, 1}},
         {{F::kTooManyLines, 1, 2, 3}}},
        {"WAIT FOR USER ends the window", "a[00]b[03]c[00]d[02]", {{"a", "b"}, {"c", "d"}}, {{1, 1}, {1, 1}}, {}},
        {"a break after a window break adds no line",
         "a[00]b[03 00]c[00]d[02]",
         {{"a", "b"}, {"c", "d"}},
         {{1, 1}, {1, 1}},
         {}},
        {"two window breaks make one", "a[13 01]b[02]", {{"a"}, {"b"}}, {{1}, {1}}, {}},
        {"the battle prompt", "a[14]b[02]", {{"a"}, {"b"}}, {{1}, {1}}, {}},
        {"CLOSE WINDOW, in and out of battle", "a[18 04]b[18 00]c[02]", {{"a"}, {"b"}, {"c"}}, {{1}, {1}, {1}}, {}},
        {"the money window is another window", "a[18 0B]b[18 0A]c[02]", {{"abc"}}, {{3}}, {}},
        {"MENU gives back its sub-code", "a[19 03]b[02]", {{"a"}, {"b"}}, {{1}, {1}}, {}},
        {"an unlisted selector gives back CLEAR WINDOW", "a[18 01 05 12 00]b[02]", {{"a"}, {"b"}}, {{1}, {1}}, {}},
        {"a blank line is a line", "a[00 00]b[02]", {{"a", "", "b"}}, {{1, 0, 1}}, {{F::kTooManyLines, 0, 2, 3}}},
        {"a break before the end adds no line", "a[00]b[00 13 02]", {{"a", "b"}}, {{1, 1}}, {}},
        {"a break at the entry's start adds no line", "[00]a[00]b[02]", {{"a", "b"}}, {{1, 1}}, {}},
        {"nothing shown is no window", "[18 01 01 1F 30 01 00 13 02]", {}, {}, {}},
        {"nor are blank lines alone", "[00 00 00 03]a[02]", {{"a"}}, {{1}}, {}},
        {"a blank line before a window break is a line", "a[00 00 03]b[02]", {{"a", ""}, {"b"}}, {{1, 0}, {1}}, {}},
        {"a player name", "Oh, [1C 02 01]![02]", {{"Oh, " + name + "!"}}, {{13}}, {{F::kLineTooWide, 0, 0, 13}}},
        {"a number amount", "[1C 0A 01 02 03 04] coins[02]", {{number + " coins"}}, {{10}}, {}},
        {"source and target names",
         "[1C 0D] hit [1C 0E][02]",
         {{name + " hit " + name}},
         {{21}},
         {{F::kLineTooWide, 0, 0, 21}}},
        {"an item, a teleport name, a stat and a character",
         "[1C 05 01][00][1C 06 02][00][1C 01 03][1C 03 04][02]",
         {{"\xAB"
           "ITEM"
           "\xBB",
           "\xAB"
           "TELEPORT"
           "\xBB",
           number + "\xAB"
                    "CHAR"
                    "\xBB"}},
         {{8, 8, 5}},
         {{F::kTooManyLines, 0, 2, 3}}},
        {"other commands take no room", "He[10 20]llo[04 01 00 1F 02 05 1C 04][02]", {{"Hello"}}, {{5}}, {}},
        {"undescribed codes take no room", "A[07]B[1C 07]C[FF][02]", {{"ABC"}}, {{3}}, {}},
        {"argument bytes are neither characters nor breaks", "[04 00 50]ab[1D 08 03 00][02]", {{"ab"}}, {{2}}, {}},
        {"a reference counts its string", "[15 03]end[00][16 05][02]", {{"the end", "lantern"}}, {{7, 7}}, {}},
        {"a long reference", "[17 FF][02]", {{"Lantern Ford Ferry Docks"}}, {{24}}, {{F::kLineTooWide, 0, 0, 24}}},
        {"the empty slot", "[15 00]x[02]", {{"x"}}, {{1}}, {}},
        {"GOTO: the text goes on", "Yes[0A 00 00 C6 00]No[02]", {{"YesNo"}}, {{5}}, {}, true},
        {"BRANCH", "a[08 00 00 C6 00][02]", {{"a"}}, {{1}}, {}, true},
        {"IF FLAG", "a[06 01 00 00 00 C6 00]b[02]", {{"ab"}}, {{2}}, {}, true},
        {"IF FALSE", "a[1B 03 00 00 C6 00]b[02]", {{"ab"}}, {{2}}, {}, true},
        {"no end code", "abc", {{"abc"}}, {{3}}, {}},
        {"nothing after the end code", "a[02]bbbbbbbbbbbbbbb[00]c[00]d", {{"a"}}, {{1}}, {}},
        {"empty", "", {}, {}, {}},
    };
    for (const LayoutCase& c : cases) expect_layout(c, lay_out(c.text, layout), layout);
}

// Shows that widths come from the layout and not from the placeholder: the texts stay as they were
// while the line widths change.
TEST(LayOutText, InsertWidthsAreTheLayouts) {
    TextLayout layout = layout_of(10, 2);
    // In the order name, item, teleport, number, character. The first line is then 4 + 3 + 1 = 8,
    // the item alone is 12 and exceeds the ten allowed, and number plus character is 1 + 2 = 3.
    layout.insert_widths = {3, 12, 8, 1, 2};
    const LayoutCase c{"set widths",
                       "Oh, [1C 02 01]![00][1C 05 01][00][1C 0F 1C 03 01][02]",
                       {{"Oh, " + kNameShown + "!",
                         "\xAB"
                         "ITEM"
                         "\xBB",
                         kNumberShown + "\xAB"
                                        "CHAR"
                                        "\xBB"}},
                       {{8, 12, 3}},
                       {{F::kLineTooWide, 0, 1, 12}, {F::kTooManyLines, 0, 2, 3}}};
    expect_layout(c, lay_out(c.text, layout), layout);
}

// begin and end are byte offsets in the entry, with end one past the last byte held. The break or
// end code that closes a line is left out of it, though it does count in byte_count.
TEST(LayOutText, LinesSayWhichBytesTheyHold) {
    // "ab" 00 "cd" 03 00 1F 02 05 "e" 02
    const EntryLayout laid = lay_out("ab[00]cd[03 00 1F 02 05]e[02]", layout_of(10, 2));
    // The sizes must be settled before the references below are taken into the vectors.
    ASSERT_EQ(laid.windows.size(), 2u);
    ASSERT_EQ(laid.windows[0].lines.size(), 2u);
    ASSERT_EQ(laid.windows[1].lines.size(), 1u);
    const LayoutLine& ab = laid.windows[0].lines[0];
    const LayoutLine& cd = laid.windows[0].lines[1];
    const LayoutLine& e = laid.windows[1].lines[0];
    EXPECT_EQ(ab.begin, 0);
    EXPECT_EQ(ab.end, 2);
    // Byte 2 is the line break, so "cd" starts at 3; it ends at 5, where the window break stands.
    EXPECT_EQ(cd.begin, 3);
    EXPECT_EQ(cd.end, 5);
    EXPECT_EQ(e.begin, 7);  // after the break that the window's start takes
    EXPECT_EQ(e.end, 11);   // the end code
    EXPECT_TRUE(laid.ended);
    // Tells an entry broken off inside a command or reference from one that merely has no end
    // code; here neither happened.
    EXPECT_FALSE(laid.cut);
    EXPECT_EQ(laid.byte_count, 12);
}

// A command or reference whose bytes run out is not counted at all: in the first case 1C 0A needs
// four argument bytes and has one, so the count stays at the two letters.
TEST(LayOutText, BytesThatEndInsideAPieceStopThere) {
    const TextDictionary dictionary = testing::layout_dictionary();
    const TextLayout layout;
    struct Case {
        const char* name;
        Bytes bytes;
        // In the last case 18 finds no row without its selector and covers only itself. The 01 is
        // then read as a code of its own, which makes 3 bytes and nothing cut.
        std::int32_t byte_count;
        bool cut;
    };
    const Case cases[] = {
        {"a command's arguments", {0x71, 0x72, 0x1C, 0x0A, 0x01}, 2, true},
        {"a reference's second byte", {0x71, 0x15}, 1, true},
        {"a code whose sub-code is missing covers nothing", {0x71, 0x1C}, 2, false},
        {"a missing selector chooses no row", {0x71, 0x18, 0x01}, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EntryLayout laid = lay_out_text(c.bytes, layout, dictionary);
        // None of the cases contains an end code, so this holds whether or not the bytes were cut.
        EXPECT_FALSE(laid.ended);
        EXPECT_EQ(laid.cut, c.cut);
        EXPECT_EQ(laid.byte_count, c.byte_count);
        ASSERT_EQ(laid.windows.size(), 1u);
        // Only the first character is compared, since the first case shows a second letter after
        // it.
        EXPECT_EQ(laid.windows[0].lines[0].text.substr(0, 1), "A");
    }
}

// The layout takes each command's bytes as the decoder does: an entry of one
// command and end codes ends at the same byte for both, for every code,
// sub-code and the selectors that matter.
TEST(ControlCommandAt, CoversWhatTheDecoderCovers) {
    // The decoder and the layout must use the same dictionary for the comparison to mean anything,
    // so the layout borrows the one held here.
    CodecState codec;
    const TextLayout layout;
    int checked = 0;
    for (int code = 0; code < 256; ++code) {
        if (classify_byte(static_cast<std::uint8_t>(code)) != kControlCode) continue;
        // These codes choose their command by the byte after them, so all 256 values of that byte
        // are tried; other codes need a single round.
        const bool family = code >= 0x18 && code <= 0x1F;
        for (int sub_code = 0; sub_code < (family ? 256 : 1); ++sub_code) {
            for (const int selector : {0x00, 0x01, 0x02, 0x0E, 0xFF}) {
                // Filled with end codes, so that whatever number of bytes the command takes, the
                // next one read ends the entry. Code 04 takes two arguments, for example, so its
                // entry ends with byte 3 and counts 4.
                Bytes entry(12, 0x02);
                entry[0] = static_cast<std::uint8_t>(code);
                if (family) {
                    entry[1] = static_cast<std::uint8_t>(sub_code);
                    entry[2] = static_cast<std::uint8_t>(selector);
                }
                const std::int32_t expected = entry_byte_count(MemoryBytes(entry), 0, codec);
                const EntryLayout laid = lay_out_text(entry, layout, codec.dictionary);
                // Stops at the first difference and prints the code, sub-code and selector in hex,
                // rather than reporting thousands of rounds.
                ASSERT_EQ(laid.byte_count, expected) << std::hex << code << " " << sub_code << " " << selector;
                ASSERT_TRUE(laid.ended);
                ++checked;
            }
        }
    }
    // Keeps the test from passing on empty loops. The 248 codes outside the family could add at
    // most 248 × 5 = 1240 rounds, so passing 2048 needs the family to have been tried.
    EXPECT_GT(checked, 8 * 256);
}

// Looks up single commands directly, without laying out an entry.
TEST(ControlCommandAt, RowsAndRoles) {
    struct Case {
        Bytes bytes;
        const char* description;  // null: undescribed
        // The bytes covered after the code itself. A sub-code counts when the command keeps it, so
        // 1C 02 01 gives 2, but MENU gives its sub-code back and has 0. An undescribed code also
        // has 0.
        int length;
        LayoutRole role;
    };
    const Case cases[] = {
        {{0x00}, "NEWLINE", 0, LayoutRole::kLineBreak},
        {{0x13}, "WAIT FOR USER - NO PROMPT", 0, LayoutRole::kWindowBreak},
        {{0x18, 0x01, 0x0E}, "OPEN BATTLE WINDOW", 2, LayoutRole::kNone},
        {{0x18, 0x01, 0x05}, nullptr, 0, LayoutRole::kNone},
        {{0x19, 0x05}, "MENU", 0, LayoutRole::kNone},
        {{0x1C, 0x02, 0x01}, "PLAYER NAME %.2X", 2, LayoutRole::kName},
        {{0x1C, 0x07}, nullptr, 0, LayoutRole::kNone},
        {{0x1C}, nullptr, 0, LayoutRole::kNone},  // the sub-code past the end reads as FF
        {{0x0A, 1, 2, 3, 4}, "GOTO %.2X%.2X%.2X%.2X", 4, LayoutRole::kJump},
        {{0x07}, nullptr, 0, LayoutRole::kNone},
    };
    for (const Case& c : cases) {
        const ControlCommand command = control_command_at(c.bytes, 0);
        SCOPED_TRACE(c.description ? c.description : "undescribed");
        // Checks that both are null or neither is, and stops otherwise, so that the row is only
        // read where one is expected.
        ASSERT_EQ(command.row == nullptr, c.description == nullptr);
        if (command.row != nullptr) {
            EXPECT_EQ(command.row->description, c.description);
            EXPECT_EQ(command.row->layout, c.role);
        }
        EXPECT_EQ(command.length, c.length);
    }
}

// An entry read at an offset must give the same result as its bytes alone, with byte_count
// measured from the entry's start and not from the image's.
TEST(LayOutEntry, ReadsTheEntryInTheImage) {
    const TextDictionary dictionary = testing::layout_dictionary();
    const TextLayout layout = layout_of(10, 2);
    sample::ImageBuilder builder(0x2000);
    const Bytes entry = encode_text("Hello there[00][15 03]end[03]more[02]");
    builder.bytes(0x100, entry);
    // Fills the last three bytes, 0x1FFD to 0x1FFF, so the layout has to stop at the image's edge.
    builder.text(0x1FFD, "abc");  // no end code before the image ends
    const MemoryBytes image(builder.image());

    const EntryLayout from_image = lay_out_entry(image, 0x100, layout, dictionary);
    const EntryLayout from_bytes = lay_out_text(entry, layout, dictionary);
    ASSERT_EQ(from_image.windows.size(), 2u);
    EXPECT_EQ(from_image.windows[0].lines[1].text, "the end");
    // "Hello there" is eleven wide where ten fit; the reference line "the end" is seven and adds
    // no fault.
    EXPECT_EQ(from_image.faults.size(), 1u);
    EXPECT_EQ(from_image.byte_count, from_bytes.byte_count);
    EXPECT_TRUE(from_image.ended);

    const EntryLayout at_end = lay_out_entry(image, 0x1FFD, layout, dictionary);
    EXPECT_FALSE(at_end.ended);
    EXPECT_EQ(at_end.byte_count, 3);
    ASSERT_EQ(at_end.windows.size(), 1u);
    EXPECT_EQ(at_end.windows[0].lines[0].text, "abc");

    // Just before the image, just past it, and the largest offset, where adding to it would
    // overflow. The result is empty instead of a read outside the image.
    for (const std::int32_t outside : {-1, 0x2000, 0x7FFFFFFF}) {
        const EntryLayout none = lay_out_entry(image, outside, layout, dictionary);
        EXPECT_TRUE(none.windows.empty());
        EXPECT_EQ(none.byte_count, 0);
    }
}

// The command 1C 0A covers six bytes with its four arguments, so its start decides how far the
// count may pass the limit.
TEST(LayOutEntry, StopsWhereTheDecoderStops) {
    // No end code for well over 4000 bytes, and a command begun just below the
    // limit: the layout takes as many bytes as the decoder.
    const TextDictionary dictionary = testing::layout_dictionary();
    CodecState codec;
    // Begun at 3990 it ends well below 4000; begun at 3999 it is still taken whole, up to 4005; at
    // 4000 it is not reached.
    for (const std::size_t command_at : {3990u, 3999u, 4000u}) {
        // Well longer than the limit, so that the limit and not the end of the image stops the
        // reading.
        Bytes image(6000, 0x71);
        image[command_at] = 0x1C;
        image[command_at + 1] = 0x0A;
        const MemoryBytes source(image);
        const EntryLayout laid = lay_out_entry(source, 0, TextLayout{}, dictionary);
        EXPECT_EQ(laid.byte_count, entry_byte_count(source, 0, codec)) << command_at;
        EXPECT_FALSE(laid.ended);
    }
}

// Fixes the values used when no option is given, and that roles which insert nothing have width 0.
TEST(LayoutOptions, KindsAndDefaults) {
    const TextLayout layout;
    EXPECT_EQ(layout.line_width, 28);
    EXPECT_EQ(layout.lines_per_window, 3);
    EXPECT_EQ(layout.insert_width(LayoutRole::kName), 8);
    EXPECT_EQ(layout.insert_width(LayoutRole::kNumber), 4);
    EXPECT_EQ(layout.insert_width(LayoutRole::kLineBreak), 0);
    EXPECT_EQ(layout.insert_width(LayoutRole::kNone), 0);
    for (const InsertKind& kind : kInsertKinds) {
        // Compares addresses: the lookup must return the table's own element, not an equal one.
        EXPECT_EQ(find_insert_kind(kind.name), &kind);
        EXPECT_EQ(insert_kind_of(kind.role), &kind);
    }
    // Names are matched with their case, and an unknown or empty name gives null.
    EXPECT_EQ(find_insert_kind("Name"), nullptr);
    EXPECT_EQ(find_insert_kind(""), nullptr);
    EXPECT_EQ(insert_kind_of(LayoutRole::kJump), nullptr);
    // Every kind is inserted by some row of the table, and every row that
    // inserts text inserts a listed kind.
    for (const InsertKind& kind : kInsertKinds) {
        // Looks for at least one command of this kind, since a width option for a kind that no
        // command inserts would have no effect.
        bool used = false;
        for (const ControlCodeRow& row : control_code_table()) used = used || row.layout == kind.role;
        EXPECT_TRUE(used) << kind.name;
    }
}

// The text is split at its first colon, so "28:3:1" fails on the lines part "3:1". Leading zeros
// are accepted, while signs and spaces are not.
TEST(LayoutOptions, WindowSize) {
    struct Case {
        const char* text;
        int width;  // 0: refused
        int lines;
        const char* error;
    };
    const Case cases[] = {
        {"28:3", 28, 3, ""},
        {"1:1", 1, 1, ""},
        {"999:999", 999, 999, ""},
        {"32:04", 32, 4, ""},
        {"28x3", 0, 0, "window size \"28x3\" is not WIDTH:LINES, such as 28:3"},
        {"", 0, 0, "window size \"\" is not WIDTH:LINES, such as 28:3"},
        {"0:3", 0, 0, "line width \"0\" in window size \"0:3\" is not a whole number from 1 to 999"},
        {":3", 0, 0, "line width \"\" in window size \":3\" is not a whole number from 1 to 999"},
        {"28:", 0, 0, "lines per window \"\" in window size \"28:\" is not a whole number from 1 to 999"},
        {"28:3:1", 0, 0, "lines per window \"3:1\" in window size \"28:3:1\" is not a whole number from 1 to 999"},
        {"1000:3", 0, 0, "line width \"1000\" in window size \"1000:3\" is not a whole number from 1 to 999"},
        {"-5:3", 0, 0, "line width \"-5\" in window size \"-5:3\" is not a whole number from 1 to 999"},
        {"+5:3", 0, 0, "line width \"+5\" in window size \"+5:3\" is not a whole number from 1 to 999"},
        {" 5:3", 0, 0, "line width \" 5\" in window size \" 5:3\" is not a whole number from 1 to 999"},
        {"28:3 ", 0, 0, "lines per window \"3 \" in window size \"28:3 \" is not a whole number from 1 to 999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts from values that are neither the defaults nor in any case, so a write by a
        // refused text would show. "28:" has a valid width, yet line_width must still be 11
        // afterwards: nothing is stored until both parts are good.
        TextLayout layout = layout_of(11, 7);
        std::string error;
        EXPECT_EQ(parse_window_size(c.text, layout, error), c.width != 0);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(layout.line_width, c.width != 0 ? c.width : 11);
        EXPECT_EQ(layout.lines_per_window, c.width != 0 ? c.lines : 7);
    }
}

// Zero is allowed here, unlike in the window size, because inserted text may be set to take no
// room.
TEST(LayoutOptions, InsertWidth) {
    struct Case {
        const char* text;
        LayoutRole role;  // kNone: refused
        int width;
        const char* error;
    };
    const Case cases[] = {
        {"name=12", LayoutRole::kName, 12, ""},
        {"item=0", LayoutRole::kItem, 0, ""},
        {"teleport=999", LayoutRole::kTeleport, 999, ""},
        {"number=6", LayoutRole::kNumber, 6, ""},
        {"char=2", LayoutRole::kCharacter, 2, ""},
        {"name", LayoutRole::kNone, 0, "inserted text width \"name\" is not NAME=N, such as name=8"},
        {"NAME=3", LayoutRole::kNone, 0,
         "\"NAME\" in \"NAME=3\" is not a kind of inserted text (name, item, teleport, number, char)"},
        {"=3", LayoutRole::kNone, 0,
         "\"\" in \"=3\" is not a kind of inserted text (name, item, teleport, number, char)"},
        {"name=", LayoutRole::kNone, 0, "width \"\" in \"name=\" is not a whole number from 0 to 999"},
        {"name=x", LayoutRole::kNone, 0, "width \"x\" in \"name=x\" is not a whole number from 0 to 999"},
        {"name=1000", LayoutRole::kNone, 0, "width \"1000\" in \"name=1000\" is not a whole number from 0 to 999"},
        {"name=8=9", LayoutRole::kNone, 0, "width \"8=9\" in \"name=8=9\" is not a whole number from 0 to 999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Fresh for each case, so that the kinds a case does not name can be held against their
        // defaults.
        TextLayout layout;
        std::string error;
        EXPECT_EQ(parse_insert_width(c.text, layout, error), c.role != LayoutRole::kNone);
        EXPECT_EQ(error, c.error);
        // Goes over all kinds to show that only the named one changes. A refused case has kNone,
        // which matches none of them, so all must keep their defaults.
        for (const InsertKind& kind : kInsertKinds) {
            EXPECT_EQ(layout.insert_width(kind.role), kind.role == c.role ? c.width : kind.default_width) << kind.name;
        }
    }
}

// Random bytes, biased to the ones that matter: laying them out never reads
// past them, and what it finds holds together.
TEST(LayOutText, RandomBytesHoldTogether) {
    const TextDictionary dictionary = testing::layout_dictionary();
    const TextLayout layout = layout_of(12, 2);
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(20240611u);
    // Uniform bytes would rarely form references, breaks and commands close together; half of the
    // bytes are drawn from this list instead. The space stands twice to come up more often.
    const std::uint8_t common[] = {0x50, 0x50, 0x71, 0x72, 0x91, 0x00, 0x01, 0x02, 0x03, 0x13,
                                   0x15, 0x16, 0x17, 0x18, 0x19, 0x1B, 0x1C, 0x1F, 0x0A, 0x06};
    for (int round = 0; round < 3000; ++round) {
        // From 0 to 79 bytes, so empty input and commands cut off at the end both occur.
        Bytes bytes(random() % 80);
        for (auto& b : bytes) {
            b = random() % 2 ? common[random() % std::size(common)] : static_cast<std::uint8_t>(random());
        }
        const EntryLayout laid = lay_out_text(bytes, layout, dictionary);
        ASSERT_LE(laid.byte_count, static_cast<std::int32_t>(bytes.size()));
        // Kept across windows as well as lines, so that no byte belongs to two lines and the lines
        // follow the order of the entry.
        std::int32_t previous_end = 0;
        std::size_t faults = 0;
        for (std::size_t w = 0; w < laid.windows.size(); ++w) {
            const auto& lines = laid.windows[w].lines;
            ASSERT_FALSE(lines.empty());
            // A window may hold blank lines, but not only blank lines.
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const LayoutLine& l) { return !l.text.empty(); }));
            for (const LayoutLine& line : lines) {
                EXPECT_LE(previous_end, line.begin);
                EXPECT_LE(line.begin, line.end);
                EXPECT_LE(line.end, laid.byte_count);
                // A loose upper bound: a plain character counts 1 and the widest insert 8, and an
                // insert shows at least one character.
                EXPECT_LE(static_cast<std::size_t>(line.width), line.text.size() * 8);
                previous_end = line.end;
                faults += line.width > layout.line_width ? 1 : 0;
            }
            // The 2 is this layout's lines per window. A window adds one such fault however many
            // lines it has too many, while each wide line adds its own.
            faults += lines.size() > 2 ? 1 : 0;
        }
        EXPECT_EQ(laid.faults.size(), faults);
    }
}

// Holds the layout to the decoder's byte counts on real dialogue, with the default window size.
TEST(LayOutEntry, EverySampleEntry) {
    const testing::SampleEntries& sample = testing::sample_entries();
    // Without this, a sample that yielded no entries would pass the loop unseen.
    ASSERT_GT(sample.offsets.size(), 1000u);
    const MemoryBytes image(sample.image);
    const TextLayout layout;
    CodecState codec;
    std::size_t inserted = 0;
    std::size_t jumps = 0;
    for (const std::int32_t offset : sample.offsets) {
        const EntryLayout laid = lay_out_entry(image, offset, layout, sample.dictionary);
        ASSERT_EQ(laid.byte_count, entry_byte_count(image, offset, codec)) << offset;
        jumps += laid.has_jumps ? 1 : 0;
        for (const LayoutWindow& window : laid.windows) {
            for (const LayoutLine& line : window.lines) {
                for (const InsertKind& kind : kInsertKinds) {
                    // Searches on from one past the last find, so several inserts in the same line
                    // are all counted.
                    for (std::size_t at = line.text.find(kind.placeholder); at != std::string::npos;
                         at = line.text.find(kind.placeholder, at + 1)) {
                        ++inserted;
                    }
                }
            }
        }
    }
    // The sample's dialogue addresses the player by name and uses every command.
    EXPECT_GT(inserted, 100u);
    EXPECT_GT(jumps, 0u);
}

}  // namespace
}  // namespace stonehaven
