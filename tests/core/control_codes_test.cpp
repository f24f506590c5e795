// The control-code table and its interpreter: every row's length, description
// and fill order, undescribed codes, sub-codes and selectors that are given
// back, the line-break rules of the interpreter text, and the routine itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "codec/byte_reader.h"
#include "codec/codec_state.h"
#include "codec/control_codes.h"
#include "codec/text_decoder.h"
#include "core/test_image.h"

namespace stonehaven {
namespace {

using sample::ImageBuilder;
using Bytes = std::vector<std::uint8_t>;

// Decodes short control-code sequences and compares the bracket text, byte count and interpreter
// lines with expected values. Most tests go through decode_all, which writes a batch of entries
// into one image and decodes them in turn with a shared CodecState; the last one calls
// interpret_control_code_from on a reader of its own. Entries decoded from an image end with 02,
// which stops the decode. Results come back in entry order, so the tests pair them with their
// cases by index.
constexpr std::size_t kImageSize = 0x100000;
constexpr std::int32_t kEntryOffset = 0xC0000;
// Must be no less than the longest entry, 8 bytes here, or one entry would overwrite the start of
// the next. The 0x40000 bytes from kEntryOffset to the image's end hold 4096 entries at this
// spacing; the largest batch has 141.
constexpr std::int32_t kSpacing = 0x40;

// Writes a space after each byte and then turns the last space into the closing bracket, so {1F,
// 02} gives "[1F 02]". Needs at least one byte, since the last character is overwritten whatever
// it is.
std::string hex_group(const Bytes& bytes) {
    std::string text = "[";
    for (const std::uint8_t b : bytes) {
        // Two digits, a space and the terminating null fill the four bytes exactly.
        char hex[4];
        std::snprintf(hex, sizeof hex, "%.2X ", b);
        text += hex;
    }
    text.back() = ']';
    return text;
}

struct Decoded {
    std::string bracket;
    std::int32_t byte_count = -1;
    // Lines are parted by \r\n, with none after the last.
    std::string interpreter;
};

// Writes each entry into one image, `kSpacing` bytes apart, and decodes them in
// order with bracket text and interpretation on; each decode starts with
// last_code_described at `flag_at_start`.
std::vector<Decoded> decode_all(const std::vector<Bytes>& entries, int flag_at_start = 1) {
    ImageBuilder builder(kImageSize);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        builder.bytes(kEntryOffset + static_cast<std::int32_t>(i) * kSpacing, entries[i]);
    }
    // Opened only after the loop has written all entries, so each decode reads the finished image.
    auto rom = testing::open_test_image(builder.image());
    CodecState codec;
    std::vector<Decoded> results;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Interpreting a code rewrites this flag in the shared codec. Without the reset, the line
        // breaks of an entry could depend on the entry decoded before it.
        codec.flags.last_code_described = flag_at_start;
        DecodedText d =
            decode(rom.view(), kEntryOffset + static_cast<std::int32_t>(i) * kSpacing, {.interpret = true}, codec);
        results.push_back({std::move(d.text), d.byte_count, std::move(d.interpreter_text)});
    }
    return results;
}

// One case per row of the table: the command's bytes (code byte first) and the
// line it describes as. Argument values differ so that the fill order shows.
struct RowCase {
    Bytes command;
    // Multi-byte values are read low byte first, so 10 27 shows as 2710. Arguments may appear out
    // of byte order: 1D 01 03 45 names item 45 before 03.
    const char* description;
};

// A row added to the table needs a case here, or the matching at the end of the row test fails.
// Some arguments are consumed but not printed: 1F E1 11 22 33 shows only 2211, yet the 33 belongs
// to the command and is counted.
const RowCase kRowCases[] = {
    {{0x00}, "NEWLINE"},
    {{0x01}, "CLEAR WINDOW"},
    {{0x02}, "END OF STRING"},
    {{0x03}, "WAIT FOR USER - PROMPT"},
    {{0x04, 0x12, 0x00}, "SET FLAG 0012"},
    {{0x05, 0x34, 0x12}, "CLEAR FLAG 1234"},
    {{0x06, 0x34, 0x12, 0x00, 0x00, 0xC6, 0x00}, "IF FLAG 1234 IS SET GOTO 00C60000"},
    {{0x08, 0x11, 0x22, 0x33, 0x44}, "BRANCH TO 44332211"},
    {{0x0A, 0x11, 0x22, 0x33, 0x44}, "GOTO 44332211"},
    {{0x0D, 0x5A}, "SET VARIABLE TO 5A"},
    {{0x10, 0x3C}, "PAUSE FOR 3C"},
    {{0x13}, "WAIT FOR USER - NO PROMPT"},
    {{0x14}, "WAIT FOR USER - BATTLE TEXT PROMPT"},
    {{0x18, 0x00}, "CLOSE WINDOW IN BATTLE"},
    {{0x18, 0x01, 0x01}, "OPEN MAIN WINDOW"},
    {{0x18, 0x01, 0x0E}, "OPEN BATTLE WINDOW"},
    {{0x18, 0x04}, "CLOSE WINDOW OUT OF BATTLE"},
    {{0x18, 0x0A}, "OPEN MONEY WINDOW"},
    {{0x18, 0x0B}, "CLOSE MONEY WINDOW"},
    {{0x18, 0x0D}, "OPEN STATUS WINDOW"},
    {{0x19, 0x10, 0x01}, "SELECT FIRST CHARACTER IN PARTY"},
    {{0x19}, "MENU"},  // its sub-code, here the end code, is not covered
    {{0x1A, 0x0A}, "PHONE MENU"},
    {{0x1B, 0x03, 0x11, 0x22, 0x33, 0x44}, "IF FALSE GOTO 44332211"},
    {{0x1B, 0x04}, "PREPARE VARIABLE"},
    {{0x1C, 0x01, 0x05}, "PLAYER STAT 05"},
    {{0x1C, 0x02, 0x07}, "PLAYER NAME 07"},
    {{0x1C, 0x03, 0x0C}, "DISPLAY CHARACTER 0C"},
    {{0x1C, 0x04}, "DISPLAY HP/PP BOXES"},
    {{0x1C, 0x05, 0x2A}, "ITEM NAME 2A"},
    {{0x1C, 0x06, 0x09}, "TELEPORT NAME 09"},
    {{0x1C, 0x08, 0x01}, "TEXT IMG 01"},
    {{0x1C, 0x0A, 0x11, 0x22, 0x33, 0x44}, "NUMBER AMOUNT 44332211"},
    {{0x1C, 0x0D}, "SOURCE NAME"},
    {{0x1C, 0x0E}, "TARGET NAME"},
    {{0x1C, 0x0F}, "NUMERICAL AMOUNT"},
    {{0x1D, 0x01, 0x03, 0x45}, "TAKE ITEM 45 FROM 03"},
    {{0x1D, 0x08, 0x10, 0x27}, "ADD $2710"},
    {{0x1D, 0x09, 0xE8, 0x03}, "SUBTRACT $03E8"},
    {{0x1D, 0x0E, 0x01, 0x7F}, "GIVE ITEM 7F TO 01"},
    {{0x1D, 0x14, 0x11, 0x22, 0x33, 0x44}, "CHECK IF PARTY HAS >= $44332211"},
    {{0x1D, 0x15, 0x0A, 0x00}, "MULTIPLY PARTY SIZE AND 000A"},
    {{0x1E, 0x07, 0x01, 0x05}, "DECREASE 01'S CURRENT PP BY 05"},
    {{0x1E, 0x08, 0x02, 0x1E}, "CHANGE 02'S LEVEL TO 1E"},
    {{0x1E, 0x09, 0x03, 0x11, 0x22, 0x33, 0x44}, "INCREASE 03'S EXP BY 44332211"},
    {{0x1E, 0x0A, 0x04, 0x02}, "INCREASE 04'S IQ BY 02"},
    {{0x1E, 0x0B, 0x01, 0x03}, "INCREASE 01'S GUTS BY 03"},
    {{0x1E, 0x0C, 0x02, 0x04}, "INCREASE 02'S SPEED BY 04"},
    {{0x1E, 0x0D, 0x03, 0x05}, "INCREASE 03'S VITALITY BY 05"},
    {{0x1E, 0x0E, 0x04, 0x06}, "INCREASE 04'S LUCK BY 06"},
    {{0x1F, 0x00, 0x01, 0x25}, "PLAY MUSIC 25"},
    {{0x1F, 0x02, 0x3B}, "PLAY SOUND 3B"},
    {{0x1F, 0x03}, "RELOAD MUSIC"},
    {{0x1F, 0x11, 0x04}, "ADD 04 TO PARTY"},
    {{0x1F, 0x12, 0x04}, "REMOVE 04 FROM PARTY"},
    {{0x1F, 0x1A, 0x11, 0x22, 0x33}, "MANIP CHAR 2211 WITH SPRITE 33"},
    {{0x1F, 0x1B, 0x11, 0x22}, "RESET CHAR 2211"},
    {{0x1F, 0x1C, 0x11, 0x22}, "DISPLAY SPRITE 22 ABOVE CHAR 11"},
    {{0x1F, 0x1D, 0x11}, "RESET CHAR SPRITE 11"},
    {{0x1F, 0x1E, 0x11, 0x22, 0x33}, "REMOVE SPRITE 2211 METHOD 33"},
    {{0x1F, 0x21, 0x0F}, "TELEPORT TO 0F"},
    {{0x1F, 0x23, 0x11, 0x22}, "FIGHT ENEMY 2211"},
    {{0x1F, 0x30}, "REGULAR FONT"},
    {{0x1F, 0x31}, "MR. PEBBLE FONT"},
    {{0x1F, 0x41, 0x0B}, "SPECIAL EVENT 0B"},
    {{0x1F, 0x52, 0x03}, "NUMBER CHOOSER SIZE 03"},
    {{0x1F, 0x71, 0x11, 0x22}, "GIVE PSI 22 TO 11"},
    {{0x1F, 0xE1, 0x11, 0x22, 0x33}, "CHANGE TO PALETTE 2211"},
    {{0x1F, 0xF0}, "RIDE BICYCLE"},
};

// Whether the bytes of a case (its command followed by 02) select the row.
bool selects(const ControlCodeRow& row, const Bytes& entry) {
    // The lookups of entry[1] below rely on the appended 02: even a one-byte command such as 00
    // arrives as two bytes.
    if (entry[0] != row.code) return false;
    if (row.sub_code == kNoByte) return true;
    // The 10 belongs to code 19, where 19 10 01 has a row of its own. MENU is thus selected by 19
    // 02 but not by 19 10. Another code with a kAnyOther row would need its own listed sub-codes
    // excluded here.
    if (row.sub_code == kAnyOther) return entry[1] != 0x10;
    if (entry[1] != row.sub_code) return false;
    // 18 01 01 and 18 01 0E share code and sub-code, so only the third byte tells them apart.
    return row.selector == kNoByte || entry[2] == row.selector;
}

// The 02 added to each command shows that its length is right: a command read too short would
// leave an argument to be taken as a code, and one read too long would swallow the 02 and lose the
// END OF STRING line.
TEST(ControlCodeTable, EveryRowCoversItsBytesAndDescribesItsArguments) {
    std::vector<Bytes> entries;
    for (const auto& c : kRowCases) {
        Bytes entry = c.command;
        entry.push_back(0x02);
        entries.push_back(entry);
    }
    const auto results = decode_all(entries);
    for (std::size_t i = 0; i < std::size(kRowCases); ++i) {
        const RowCase& c = kRowCases[i];
        SCOPED_TRACE(c.description);
        // The command 02 ends the string by itself, so the 02 appended to it is not reached: one
        // byte and one line are expected instead of two.
        const bool is_end = c.command == Bytes{0x02};
        const Bytes consumed = is_end ? c.command : entries[i];
        // Adjacent codes share one pair of brackets, so 1C 04 and its closing 02 give "[1C 04
        // 02]".
        EXPECT_EQ(results[i].bracket, hex_group(consumed));
        EXPECT_EQ(results[i].byte_count, static_cast<std::int32_t>(consumed.size()));
        EXPECT_EQ(results[i].interpreter, std::string(c.description) + (is_end ? "" : "\r\nEND OF STRING"));
    }

    // The cases above and the table's rows match one to one.
    const auto table = control_code_table();
    for (const auto& row : table) {
        int hits = 0;
        // A row without a case ends at 0 hits and a row chosen by two cases at 2, so both fail the
        // check for exactly 1.
        for (const auto& entry : entries) hits += selects(row, entry) ? 1 : 0;
        EXPECT_EQ(hits, 1) << "row " << int(row.code) << " " << row.sub_code << " " << row.description;
    }
    // The loop goes over rows and would not notice a case that selects none. Such a case makes the
    // list of cases longer than the table, provided no other case selects two rows.
    EXPECT_EQ(table.size(), std::size(kRowCases));
}

// An undescribed code takes only itself, leaving the 02 to be read as the end, which makes 2
// bytes. Its interpreter text is its two digits and a space, so 07 gives "07 " before the break.
TEST(ControlCodeTable, UndescribedCodesCoverNothing) {
    Bytes codes = {0x07, 0x09, 0x0B, 0x0C, 0x0E, 0x0F, 0x11, 0x12};
    // The codes from 50 to AA are passed over; the line-break cases use 78 and 95 from that range
    // as the characters H and e.
    for (int b = 0x20; b <= 0x4F; ++b) codes.push_back(static_cast<std::uint8_t>(b));
    // The counter is an int because a std::uint8_t would wrap from FF to 00 and the loop would not
    // end.
    for (int b = 0xAB; b <= 0xFF; ++b) codes.push_back(static_cast<std::uint8_t>(b));
    std::vector<Bytes> entries;
    for (const std::uint8_t code : codes) entries.push_back({code, 0x02});
    const auto results = decode_all(entries);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        SCOPED_TRACE(int(codes[i]));
        EXPECT_EQ(results[i].bracket, hex_group(entries[i]));
        EXPECT_EQ(results[i].byte_count, 2);
        // For code 07 hex_group gives "[07]", and substr(1, 2) takes the digits from between the
        // brackets.
        EXPECT_EQ(results[i].interpreter, hex_group({codes[i]}).substr(1, 2) + " \r\nEND OF STRING");
    }
}

// When no row fits, the bytes looked at after the code are read again as tokens of their own. In
// 1B 05 12 00 02 the 1B is left undescribed, and the 05 then starts CLEAR FLAG 0012 with the two
// bytes after it.
TEST(ControlCodeTable, UnlistedSubCodesAndSelectorsAreGivenBack) {
    struct Case {
        const char* name;
        Bytes entry;
        // Bytes given back are counted once, when they are finally consumed: 18 01 00 02 gives 4,
        // not 6.
        std::int32_t byte_count;
        const char* interpreter;
    };
    const Case cases[] = {
        {"18 02: the sub-code ends the string", {0x18, 0x02}, 2, "18 \r\nEND OF STRING"},
        {"1A 0B: an undescribed sub-code stays on the line", {0x1A, 0x0B, 0x02}, 3, "1A 0B \r\nEND OF STRING"},
        {"1B 05: the sub-code starts a command",
         {0x1B, 0x05, 0x12, 0x00, 0x02},
         5,
         "1B \r\nCLEAR FLAG 0012\r\nEND OF STRING"},
        {"1C 00", {0x1C, 0x00, 0x02}, 3, "1C \r\nNEWLINE\r\nEND OF STRING"},
        {"1D 02", {0x1D, 0x02}, 2, "1D \r\nEND OF STRING"},
        {"1E 0F", {0x1E, 0x0F, 0x02}, 3, "1E 0F \r\nEND OF STRING"},
        {"1F 1F: the sub-code is a code of its own",
         {0x1F, 0x1F, 0x00, 0x01, 0x25, 0x02},
         6,
         "1F \r\nPLAY MUSIC 25\r\nEND OF STRING"},
        {"18 01 with selector 00: both bytes given back",
         {0x18, 0x01, 0x00, 0x02},
         4,
         "18 \r\nCLEAR WINDOW\r\nNEWLINE\r\nEND OF STRING"},
        {"19 10 with selector 02: both bytes given back",
         {0x19, 0x10, 0x02, 0x02},
         4,
         "19 \r\nPAUSE FOR 02\r\nEND OF STRING"},
        {"MENU then NEWLINE", {0x19, 0x00, 0x02}, 3, "MENU\r\nNEWLINE\r\nEND OF STRING"},
        {"MENU then a selected 19 command",
         {0x19, 0x19, 0x10, 0x01, 0x02},
         5,
         "MENU\r\nSELECT FIRST CHARACTER IN PARTY\r\nEND OF STRING"},
    };
    std::vector<Bytes> entries;
    for (const auto& c : cases) entries.push_back(c.entry);
    const auto results = decode_all(entries);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(results[i].bracket, hex_group(cases[i].entry));
        EXPECT_EQ(results[i].byte_count, cases[i].byte_count);
        EXPECT_EQ(results[i].interpreter, cases[i].interpreter);
    }
}

// Covers what may precede a token. A described command starts a line unless it is the first token;
// an undescribed code does so only if, besides that, last_code_described is 1. Undescribed codes
// in a row therefore share a line, as in "09 0B ", and a run of characters gets a single break
// before it.
TEST(InterpreterText, LineBreakRules) {
    struct Case {
        const char* name;
        // A character leaves the flag as it was: from 1, the bytes 78 07 give "H\r\n07 ", and from
        // 0 they give "H07 ".
        int flag_at_start;  // last_code_described when the decode begins
        Bytes entry;
        const char* interpreter;
    };
    const Case cases[] = {
        {"undescribed after a character, last code described", 1, {0x78, 0x07, 0x02}, "H\r\n07 \r\nEND OF STRING"},
        {"undescribed after a character, last code undescribed", 0, {0x78, 0x07, 0x02}, "H07 \r\nEND OF STRING"},
        {"undescribed first thing, flag 1", 1, {0x07, 0x02}, "07 \r\nEND OF STRING"},
        {"undescribed first thing, flag 0", 0, {0x07, 0x02}, "07 \r\nEND OF STRING"},
        {"described first thing", 0, {0x00, 0x78, 0x02}, "NEWLINE\r\nH\r\nEND OF STRING"},
        {"described always starts a line", 0, {0x78, 0x00, 0x02}, "H\r\nNEWLINE\r\nEND OF STRING"},
        {"undescribed between described",
         0,
         {0x07, 0x00, 0x09, 0x0B, 0x02},
         "07 \r\nNEWLINE\r\n09 0B \r\nEND OF STRING"},
        {"one break before a run of characters", 0, {0x00, 0x78, 0x95, 0x02}, "NEWLINE\r\nHe\r\nEND OF STRING"},
        // An empty dictionary slot renders nothing but ends "first thing": the
        // code after it is placed as after any other token.
        {"empty slot, then undescribed", 0, {0x15, 0x00, 0x07, 0x02}, "07 \r\nEND OF STRING"},
        {"empty slot, then undescribed, flag 1", 1, {0x15, 0x00, 0x07, 0x02}, "\r\n07 \r\nEND OF STRING"},
        {"empty slot, then described", 0, {0x15, 0x00, 0x00, 0x02}, "\r\nNEWLINE\r\nEND OF STRING"},
    };
    // decode_all takes one starting flag for its whole batch, so the cases are split into a batch
    // for each value.
    for (const int flag : {0, 1}) {
        std::vector<Bytes> entries;
        // Filled in step with entries, because results[i] no longer matches cases[i] once cases
        // have been skipped.
        std::vector<const Case*> selected;
        for (const auto& c : cases) {
            if (c.flag_at_start != flag) continue;
            entries.push_back(c.entry);
            selected.push_back(&c);
        }
        const auto results = decode_all(entries, flag);
        for (std::size_t i = 0; i < selected.size(); ++i) {
            EXPECT_EQ(results[i].interpreter, selected[i]->interpreter) << selected[i]->name;
        }
    }
}

// The routine called directly, with the reader just after the code byte.
TEST(InterpretControlCode, ConsumesCountsAndAppendsTheCommandsBytes) {
    struct Case {
        const char* name;
        std::uint8_t code;
        // Some cases hold a byte beyond the command, such as the 78 after 1C 01 05, which must
        // stay unread.
        Bytes following;
        // kOmitted suppresses only the text; the same two bytes are still consumed and counted.
        CodeRendering codes;
        // Each byte comes with a space before it and none after. The code byte is not among them,
        // so 1C 01 05 adds " 01 05".
        const char* appended;
        // A command is taken whole or not at all: for 19 10 02 the 10 is given back along with the
        // unlisted 02, leaving 0.
        std::int32_t covered;  // bytes counted and consumed after the code byte
        // Independent of the bytes covered: MENU and 02 cover none and are still described.
        bool described;
        bool ends;
    };
    const Case cases[] = {
        {"argument bytes", 0x1C, {0x01, 0x05, 0x78}, CodeRendering::kBrackets, " 01 05", 2, true, false},
        {"codes omitted appends nothing", 0x1C, {0x01, 0x05, 0x78}, CodeRendering::kOmitted, "", 2, true, false},
        {"selected command", 0x19, {0x10, 0x01, 0x78}, CodeRendering::kBrackets, " 10 01", 2, true, false},
        {"unlisted selector", 0x19, {0x10, 0x02, 0x78}, CodeRendering::kBrackets, "", 0, false, false},
        {"unlisted selector of 18 01", 0x18, {0x01, 0x05, 0x12}, CodeRendering::kBrackets, "", 0, false, false},
        {"MENU", 0x19, {0x02}, CodeRendering::kBrackets, "", 0, true, false},
        {"undescribed code", 0x07, {0x04, 0x12, 0x00}, CodeRendering::kBrackets, "", 0, false, false},
        {"end of string", 0x02, {0x78}, CodeRendering::kBrackets, "", 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CodecState codec;
        // Starts as the opposite of the expected value, so a routine that never wrote the flag
        // would fail.
        codec.flags.last_code_described = c.described ? 0 : 1;
        // The text and the count below start out non-empty and non-zero, so that overwriting them
        // instead of adding to them would show.
        std::string out = "[XX";
        std::int32_t byte_count = 10;
        SpanReader reader(c.following);
        EXPECT_EQ(interpret_control_code_from(reader, c.code, out, byte_count, c.codes, nullptr, codec), c.ends);
        EXPECT_EQ(out, std::string("[XX") + c.appended);
        EXPECT_EQ(byte_count, 10 + c.covered);
        // The reader's position and byte_count are separate state and must advance by the same
        // amount; if they parted, the count would no longer tell where the next token starts.
        EXPECT_EQ(reader.at, static_cast<std::size_t>(c.covered));
        // Expected after undescribed codes as well, since any code seen means that the next token
        // is no longer the first and may need a break before it.
        EXPECT_EQ(codec.flags.first_token, 0);
        EXPECT_EQ(codec.flags.last_code_described, c.described ? 1 : 0);
    }
}

}  // namespace
}  // namespace stonehaven
