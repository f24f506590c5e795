// The character table: the reader of table files (what it takes, what it
// refuses, naming the file, the line and the reason, and that nothing of a
// refused file is used), and a translator's table through every conversion
// (the decoder's views, typed text, the strict check, searching, packing, the
// layout and the interpreter text), with the bracket text still coming back
// for every entry.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "codec/charset.h"
#include "codec/codec_state.h"
#include "codec/text_check.h"
#include "codec/text_decoder.h"
#include "codec/text_encoder.h"
#include "codec/text_layout.h"
#include "codec/text_packer.h"
#include "core/table_support.h"
#include "core/test_image.h"
#include "exchange/table_file.h"
#include "platform/crc32.h"
#include "rom/entry_edit.h"
#include "rom/entry_table.h"
#include "rom/rom_file.h"
#include "sample/sample_image.h"

namespace stonehaven {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::french_table_file;
using testing::kFrenchLetters;

// Shared by the tests that need the sample's dictionary strings. The static local is built on the
// first call and kept until the program ends, so the returned reference stays valid and the image
// is built once for all of them. It is const, so no test can change it for the next.
const TextDictionary& sample_dictionary() {
    static const auto dictionary = [] {
        // This vector is gone when the lambda returns; what outlives it is the heap object that
        // the unique_ptr holds.
        const Bytes image = sample::build_sample_image();
        auto loaded = std::make_unique<TextDictionary>();
        load_text_dictionary(MemoryBytes(image), *loaded);
        return loaded;
    }();
    return *dictionary;
}

// Builds a new table at each call, so a caller may keep it, copy it into a CodecState or take
// single characters from it without affecting another test.
CharacterTable french() { return testing::french_table(sample_dictionary()); }

// Takes the game's own characters, not the translator's: "@" becomes byte 70, which the French
// table then shows as é. The end code is added as the raw byte 02, so the argument must not bring
// one of its own.
Bytes entry_of(std::string_view characters) {
    Bytes bytes = sample::game_bytes(characters);
    bytes.push_back(0x02);
    return bytes;
}

// ---------------------------------------------------------------------------
// The reader

TEST(TableFileReader, TakesTheGameTableAsTheTableCommandWritesIt) {
    const std::string file = make_table_file(sample_dictionary());
    const TableFileRead read = parse_table_file(file, "game.tbl", "game.tbl");
    ASSERT_TRUE(read.ok) << read.error;
    // Equality looks at the characters and not at where the table came from: the two compare equal
    // here although is_game() differs on the next line.
    EXPECT_TRUE(read.table == CharacterTable::game());
    EXPECT_FALSE(read.table.is_game());  // a file's, even with the game's characters
    // The dictionary lines were written from this same dictionary, so not one may differ and the
    // warning is empty.
    EXPECT_EQ(dictionary_lines_warning(read, "game.tbl", sample_dictionary()), "");
    // Writing the table that was read must give the file back byte for byte, which also fixes the
    // order and form of its lines.
    EXPECT_EQ(make_table_file(sample_dictionary(), read.table), file);
}

TEST(TableFileReader, ATranslatorsTableComesBackAsWritten) {
    const std::string file = french_table_file(sample_dictionary());
    ASSERT_FALSE(file.empty());
    // The second argument is the path used in messages, the third the short name that the table
    // keeps and returns from file_name().
    const TableFileRead read = parse_table_file(file, "tables/fr.tbl", "fr.tbl");
    ASSERT_TRUE(read.ok) << read.error;
    const CharacterTable& table = read.table;
    EXPECT_EQ(table.file_name(), "fr.tbl");
    // The checksum covers the raw bytes of the file, not the parsed characters, so two files with
    // the same table but other line ends may have different values. The cast is needed because
    // crc32_of is given unsigned bytes and the file is held as char.
    EXPECT_EQ(table.file_crc(), crc32_of(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size())));
    // Must stand in the order of kFrenchLetters, é è à ç, and have as many members: the loop below
    // uses one index for both arrays and takes its bound from the other one.
    const char32_t letters[] = {U'\u00E9', U'\u00E8', U'\u00E0', U'\u00E7'};
    for (std::size_t i = 0; i < std::size(kFrenchLetters); ++i) {
        EXPECT_EQ(table.character(kFrenchLetters[i].byte), letters[i]);
        EXPECT_EQ(table.byte_for(letters[i]), kFrenchLetters[i].byte);
    }
    // The characters the four bytes showed before have no byte now; the rest are the game's.
    for (const char32_t gone : {U'@', U'\\', U'^', U'`'}) EXPECT_FALSE(table.byte_for(gone).has_value());
    // Two bytes the translator left alone: 71 is "A" (0x41 + 0x30) and 8B is "[" (0x5B + 0x30).
    EXPECT_EQ(table.character(0x71), U'A');
    EXPECT_EQ(table.character(0x8B), U'[');
    // The table export writes the table in use: the file as the translator made it.
    EXPECT_EQ(make_table_file(sample_dictionary(), table), file);
    EXPECT_EQ(dictionary_lines_warning(read, "fr.tbl", sample_dictionary()), "");
}

TEST(TableFileReader, TakesTheFormsEditorsWrite) {
    const std::string file = french_table_file(sample_dictionary());
    // Replaces every occurrence and goes on searching behind the inserted text. This matters where
    // the new text contains the old one: turning "\n" into "\n\n" would otherwise find its own
    // output again and not end. A text that is not found leaves the file as it was, so the cases
    // below must spell the lines exactly as the writer does.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = file;
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    };
    const struct {
        const char* name;
        std::string text;
        // What byte 70 shows after reading. It is empty for the file without a line for 70: a byte
        // left out has no character, and does not fall back to the "@" of the game's table.
        std::optional<char32_t> byte_70;
    } cases[] = {
        {"CR LF line ends", replaced("\n", "\r\n"), U'\u00E9'},
        {"a byte-order mark", "\xEF\xBB\xBF" + file, U'\u00E9'},
        {"lower-case hex digits", replaced("8C=", "8c="), U'\u00E9'},
        {"empty lines", replaced("\n", "\n\n"), U'\u00E9'},
        {"a letter and its mark typed apart", replaced("70=\xC3\xA9", "70=e\xCC\x81"), U'\u00E9'},
        {"a byte left out", replaced("70=\xC3\xA9\n", ""), std::nullopt},
        {"no line end at the end", file.substr(0, file.size() - 1), U'\u00E9'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TableFileRead read = parse_table_file(c.text, "fr.tbl", "fr.tbl");
        // A failed ASSERT leaves the whole test, so the cases after it do not run; the trace above
        // tells which case it was.
        ASSERT_TRUE(read.ok) << read.error;
        EXPECT_EQ(read.table.character(0x70), c.byte_70);
        // Has to agree with character(): a byte without a character cannot show as one.
        EXPECT_EQ(read.table.byte_shows_as_character(0x70), c.byte_70.has_value());
        EXPECT_EQ(read.table.character(0x8C), U'\u00E8');
    }
}

TEST(TableFileReader, RefusesWithTheFileTheLineAndTheReason) {
    const struct {
        const char* name;
        std::string second_line;
        std::size_t line;
        // A part of the message, looked for anywhere in it. Positions inside a line count from 1:
        // in "71=" followed by C3 and "(", the bad sequence starts at byte 4, after "7", "1" and
        // "=".
        const char* reason;
    } cases[] = {
        {"two bytes with one character", "71=\xC3\xA9", 2,
         "'\xC3\xA9' is given to byte 70 (line 1) and to byte 71: a character may have one byte only"},
        {"a byte given twice", "70=x", 2, "byte 70 is given twice (lines 1 and here)"},
        {"a line that is not HEX=TEXT", "hello", 2, "not a table line"},
        {"a line without a key", "=x", 2, "not a table line"},
        {"a key of three digits", "700=x", 2, "'700' is not a key"},
        {"a key that is not hex", "7G=x", 2, "'7G' is not a key"},
        {"'[' given to another byte than 8B", "71=[", 2,
         "'[' is a group's delimiter in bracket text: only bytes 8B and 8D"},
        {"']' given to another byte than 8B and 8D", "71=]", 2, "only bytes 8B and 8D may show it"},
        {"a control character", "71=\x07", 2, "U+0007 is a control or format character, which no byte may show"},
        {"a format character", "71=\xE2\x80\x8B", 2, "U+200B is a control or format character"},
        {"a line separator", "71=\xE2\x80\xA8", 2, "U+2028 is a control or format character"},
        {"two characters", "71=ab", 2, "'ab' is not one character: byte 71 shows one character"},
        {"no character", "71=", 2, "byte 71 is given no character"},
        {"not UTF-8", "71=\xC3(", 2, "the text is not UTF-8 (byte 4)"},
        {"a cut character", "71=\xE2\x82", 2, "the text is not UTF-8"},
        {"a control code given a character", "03=x", 2, "byte 03 is a control code, which shows no character"},
        {"a dictionary prefix alone", "15=x", 2, "15 is the first byte of a dictionary reference"},
        {"'/' before another byte", "/03=[03]", 2, "only the end code 02 is written with '/'"},
        {"a reference given twice", "1503=the \n1503=the ", 3, "1503 is given twice (lines 2 and here)"},
        {"a two-byte key that is no reference", "7071=x", 2, "7071 is not a dictionary reference"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The good first line gives the cases something to collide with: "71=é" repeats its
        // character and "70=x" its byte. It also makes the check at the end meaningful, because a
        // valid character has been read before the fault is met.
        const std::string file = "70=\xC3\xA9\n" + c.second_line + "\n72=B\n";
        const TableFileRead read = parse_table_file(file, "tables/fr.tbl", "fr.tbl");
        EXPECT_FALSE(read.ok);
        const std::string start = "tables/fr.tbl: line " + std::to_string(c.line) + ": ";
        // The message opens with the path as the caller gave it, not with the short name, so that
        // the user can find the file.
        EXPECT_EQ(read.error.substr(0, start.size()), start) << read.error;
        EXPECT_NE(read.error.find(c.reason), std::string::npos) << read.error;
        // Nothing of the file is kept: no table, no dictionary lines.
        EXPECT_TRUE(read.table.is_game());
        EXPECT_TRUE(read.dictionary_lines.empty());
    }
}

TEST(TableFileReader, TakesTheControlCodeAndEndCodeLinesAsWritten) {
    // A control code or end code line is accepted when its text is the code's own group, such as
    // "03=[03]"; the test above shows "03=x" refused. The fourth line ends in a space that belongs
    // to the dictionary string.
    const TableFileRead read = parse_table_file("/02=[02]\n03=[03]\nAB=[AB]\n1503=the \n70=\xC3\xA9\n", "t", "t");
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.table.character(0x70), U'\u00E9');
    // Only what the file gives: every other printable byte is left out.
    EXPECT_FALSE(read.table.character(0x71).has_value());
    ASSERT_EQ(read.dictionary_lines.size(), 1u);
    EXPECT_EQ(read.dictionary_lines[0].slot, 3u);
    EXPECT_EQ(read.dictionary_lines[0].line, 4u);
}

TEST(TableFileReader, ADictionaryLineThatDiffersFromTheImageGivesOneWarning) {
    const std::string file = french_table_file(sample_dictionary());
    std::string edited = file;
    // The line breaks on both sides of each pattern tie it to a whole line, so a longer string
    // that starts the same way is not changed by mistake. Two lines are edited so that the count
    // in the warning can be told from a fixed 1.
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"\n1503=the \n", "\n1503=le \n"},
                                   std::pair<std::string, std::string>{"\n1504=ther\n", "\n1504=ter\n"}}) {
        const std::size_t at = edited.find(from);
        // Without this stop, a pattern that is missing would hand npos to replace, which throws.
        ASSERT_NE(at, std::string::npos) << from;
        edited.replace(at, from.size(), to);
    }
    const TableFileRead read = parse_table_file(edited, "fr.tbl", "fr.tbl");
    ASSERT_TRUE(read.ok) << read.error;
    // The warning is asked for separately, after a successful read, because the parser sees no
    // image: the comparison needs the dictionary passed here.
    const std::string warning = dictionary_lines_warning(read, "fr.tbl", sample_dictionary());
    // The line number is worked out from the text, as the line breaks before the key plus one, so
    // the test does not depend on how many lines the writer puts before the dictionary.
    const std::size_t line =
        static_cast<std::size_t>(std::count(edited.begin(), edited.begin() + edited.find("1503="), '\n')) + 1;
    // The first differing line is quoted in full and the second is only counted, which gives one
    // message however many strings differ.
    EXPECT_EQ(warning, "fr.tbl: line " + std::to_string(line) +
                           ": the dictionary string 1503 is \"le \" here and \"the \" in the image (2 dictionary "
                           "lines differ); a table's dictionary lines are read and ignored");
    // The lines are ignored: the characters are the file's all the same.
    EXPECT_EQ(read.table.character(0x70), U'\u00E9');
}

TEST(TableFileReader, ReadsOnlyARegularFileOfAtMost256MiB) {
    const std::filesystem::path dir = testing::fresh_temp_dir();
    const std::string file = french_table_file(sample_dictionary());
    const std::filesystem::path good = dir / "fr.tbl";
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before it is read.
    std::ofstream(good, std::ios::binary) << file;
    const TableFileRead read = read_table_file(good.string());
    ASSERT_TRUE(read.ok) << read.error;
    // The table keeps the last part of the path, without the directory.
    EXPECT_EQ(read.table.file_name(), "fr.tbl");
    EXPECT_EQ(read.table.character(0x70), U'\u00E9');

    struct Case {
        std::string path;
        const char* reason;
    };
    // The message for the missing file is compared up to the colon, since what follows may be the
    // system's own wording.
    std::vector<Case> cases = {
        {(dir / "missing.tbl").string(), ": cannot read it: "},
        {dir.string(), ": it is a directory"},
    };
#ifndef _WIN32
    // Sparse here: nothing of it is written.
    const std::filesystem::path large = dir / "large.tbl";
    // Starts with a valid table, so that its size is the one reason to refuse it.
    std::ofstream(large, std::ios::binary) << file;
    // One byte over the limit, the smallest size that must be refused.
    std::filesystem::resize_file(large, kTableFileSizeLimit + 1);
    cases.push_back({large.string(), "more than the 256 MiB it may have"});
    const std::filesystem::path fifo = dir / "fifo.tbl";
    // Opening a FIFO to read waits until something opens it to write, and nothing here does. A
    // reader that opened the path before looking at its type would hang the test instead of
    // failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    cases.push_back({fifo.string(), ": it is not a regular file"});  // refused, not waited on
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const TableFileRead refused = read_table_file(c.path);
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.error.substr(0, c.path.size()), c.path);
        EXPECT_NE(refused.error.find(c.reason), std::string::npos) << refused.error;
    }
}

// ---------------------------------------------------------------------------
// A translator's table in the codec

TEST(FrenchTable, EntriesShowItsLettersInEveryView) {
    CodecState codec;
    codec.table = french();
    // Written with the game's characters for the four redrawn bytes: "@" is é, "`" is ç, "^" is à
    // and "\\" (one backslash) is è.
    const Bytes entry = entry_of("Caf@ `a va? ^ tr\\s bien");
    const MemoryBytes source(entry);
    const DecodedText bracket = decode(source, 0, {}, codec);
    // decode() gives game text, in which byte 70 is still "@"; the translator's letters appear in
    // the conversion to UTF-8. Both steps must be given the same table.
    EXPECT_EQ(bracket_text_to_utf8(bracket.text, codec.table),
              "Caf\xC3\xA9 \xC3\xA7"
              "a va? \xC3\xA0 tr\xC3\xA8s bien[02]");
    // With the codes omitted there is no "[02]" to keep apart, so the text goes through
    // game_text_to_utf8 and not through the bracket conversion. The interpreter text below is
    // already UTF-8 and is compared as it is.
    const DecodedText plain = decode(source, 0, {.codes = CodeRendering::kOmitted, .interpret = true}, codec);
    EXPECT_EQ(game_text_to_utf8(plain.text, codec.table),
              "Caf\xC3\xA9 \xC3\xA7"
              "a va? \xC3\xA0 tr\xC3\xA8s bien");
    // The interpreter text maps the game's characters, not the descriptions.
    EXPECT_EQ(plain.interpreter_text,
              "Caf\xC3\xA9 \xC3\xA7"
              "a va? \xC3\xA0 tr\xC3\xA8s bien\r\nEND OF STRING");
    // The layout shows them too; its 8-bit text stays the bytes' characters.
    const EntryLayout laid = lay_out_text(entry, TextLayout{}, sample_dictionary(), codec.table);
    ASSERT_EQ(laid.windows.size(), 1u);
    EXPECT_EQ(laid.windows[0].lines[0].shown,
              "Caf\xC3\xA9 \xC3\xA7"
              "a va? \xC3\xA0 tr\xC3\xA8s bien");
    EXPECT_EQ(laid.windows[0].lines[0].text, "Caf@ `a va? ^ tr\\s bien");
    // Width counts one for each character of the game: 23 here, while the shown text has 27 bytes,
    // as each of its four accented letters takes two in UTF-8.
    EXPECT_EQ(laid.windows[0].lines[0].width, 23);
}

TEST(FrenchTable, TypedTextGoesBackThroughIt) {
    const CharacterTable table = french();
    const struct {
        const char* name;
        std::string utf8;
        // The expected game text. 7F holds the place of a character that no byte shows, so the
        // text keeps its length and the characters behind it keep their places.
        std::string bytes;
        // Where each replaced character stood and what it was: in "a@b`" they are at 1 and 3. A
        // Latin-1 letter such as ñ is not listed even though the table lacks it; it passes as the
        // value F1 and is left to the strict check.
        std::vector<ForeignCharacter> foreign;
    } cases[] = {
        {"its letters", "Caf\xC3\xA9 tr\xC3\xA8s[02]", "Caf@ tr\\s[02]", {}},
        {"a letter and its mark", "Cafe\xCC\x81[02]", "Caf@[02]", {}},
        {"the characters it gave away",
         "a@b`[02]",
         "a\x7F"
         "b\x7F[02]",
         {{1, U'@'}, {3, U'`'}}},
        {"a letter no byte shows", "\xC5\x91[02]", "\x7F[02]", {{0, U'\u0151'}}},
        {"a Latin-1 letter stands as its own value", "\xC3\xB1", "\xF1", {}},
        {"digits in a group never go through it", "[70 8C]", "[70 8C]", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Utf8Decoded kept = utf8_to_game_text(c.utf8, table, ForeignCharacters::kKept);
        ASSERT_TRUE(kept.ok) << kept.error;
        EXPECT_EQ(kept.bytes, c.bytes);
        // Has to stop the test on a mismatch, because the loop below uses one index for both
        // lists.
        ASSERT_EQ(kept.foreign.size(), c.foreign.size());
        for (std::size_t i = 0; i < c.foreign.size(); ++i) {
            EXPECT_EQ(kept.foreign[i].offset, c.foreign[i].offset);
            EXPECT_EQ(kept.foreign[i].code_point, c.foreign[i].code_point);
        }
        // Refused where it would be kept: the first one is a fault.
        const Utf8Decoded refused = utf8_to_game_text(c.utf8, table);
        // Without kKept, the conversion must fail in exactly the cases where kKept had something
        // to list.
        EXPECT_EQ(refused.ok, c.foreign.empty());
        if (!c.foreign.empty()) {
            EXPECT_NE(refused.error.find("is not in the character table"), std::string::npos);
        }
    }
}

TEST(FrenchTable, AHexDigitsByteGivenAnotherCharacterStaysADigitInGroups) {
    // Zero means that a byte shows no character, so the bytes outside the printable range stay
    // without one. The loop then copies the game's table, and relies on each printable byte having
    // a character there, since it dereferences the optional unchecked.
    std::array<char32_t, 256> characters{};
    for (int b = kFirstPrintableByte; b <= kLastPrintableByte; ++b)
        characters[static_cast<std::size_t>(b)] = *CharacterTable::game().character(static_cast<std::uint8_t>(b));
    characters[0x60] = U'\u00F8';  // the byte of "0" shows "ø"
    characters[0x50] = U'\u00B7';  // the byte of " " shows "·"
    const CharacterTable table = CharacterTable::from_file(characters, "digits.tbl", 1);
    CodecState codec;
    codec.table = table;
    const Bytes entry = {0x60, 0x50, 0x60, 0x00, 0x02};  // "0 0", NEWLINE, the end code
    const DecodedText bracket = decode(MemoryBytes(entry), 0, {}, codec);
    // Game text does not depend on the new characters: bytes 60 and 50 are still "0" and " ".
    // NEWLINE and the end code stand next to each other and share one group.
    EXPECT_EQ(bracket.text, "0 0[00 02]");
    const std::string shown = bracket_text_to_utf8(bracket.text, table);
    // The conversion has to know where it is: the same "0" and " " become ø and · outside the
    // group but stay a digit and a separator inside it. Otherwise "[00 02]" could not be read
    // back.
    EXPECT_EQ(shown, "\xC3\xB8\xC2\xB7\xC3\xB8[00 02]");
    const Utf8Decoded typed = utf8_to_game_text(shown, table);
    ASSERT_TRUE(typed.ok) << typed.error;
    // The five bytes come back, so ø was read as byte 60 while the zeros in the group were read as
    // digits.
    EXPECT_EQ(encode_text(typed.bytes), entry);
    // Outside groups "0" and " " are characters the table no longer has.
    EXPECT_FALSE(utf8_to_game_text("0 [02]", table).ok);
}

TEST(FrenchTable, TheStrictCheckTakesItsLettersAndNamesEveryOtherCharacter) {
    const CharacterTable table = french();
    // Converts with kKept so that foreign characters do not end the conversion at the first one;
    // the check can then name all of them with their places.
    const auto check = [&](const std::string& utf8) {
        return check_text_strict(utf8_to_game_text(utf8, table, ForeignCharacters::kKept), EndCodeRule::kRequired,
                                 table);
    };
    EXPECT_TRUE(check("Caf\xC3\xA9 tr\xC3\xA8s \xC3\xA0 \xC3\xA7[02]").ok);
    // Columns count characters, not UTF-8 bytes: ï takes two bytes, yet ő behind it is at column
    // 12 and not 13. The three come by different ways: "@" and ő were replaced in the conversion,
    // while ï passed as its Latin-1 value and is caught by the check itself.
    EXPECT_EQ(format_text_check(check("Caf@ na\xC3\xAFve \xC5\x91[02]")),
              "line 1, column 4: '@' is not in the character table; "
              "line 1, column 8: '\xC3\xAF' is not in the character table; "
              "line 1, column 12: '\xC5\x91' is not in the character table");
    // é is in the table, but a group takes hex digits, so the fault is worded for the group and
    // not for the table.
    EXPECT_EQ(format_text_check(check("[0\xC3\xA9]x[02]")),
              "line 1, column 3: '\xC3\xA9' in a group, which holds two-digit hex numbers separated by single spaces");
    // Only the foreign ones, for a text that cannot be encoded at all.
    EXPECT_EQ(format_foreign_characters(utf8_to_game_text("[0x] @", table, ForeignCharacters::kKept), table),
              "line 1, column 6: '@' is not in the character table");
    // With the game's own table it is the other way round.
    const CharacterTable& game = CharacterTable::game();
    EXPECT_TRUE(check_text_strict(utf8_to_game_text("a@b[02]"), EndCodeRule::kRequired, game).ok);
    EXPECT_EQ(format_text_check(check_text_strict(utf8_to_game_text("Caf\xC3\xA9[02]"), EndCodeRule::kRequired, game)),
              "line 1, column 4: '\xC3\xA9' is not in the character table");
}

TEST(FrenchTable, SearchesFoldItsLettersWhereItHasBoth) {
    std::array<char32_t, 256> characters{};
    for (int b = kFirstPrintableByte; b <= kLastPrintableByte; ++b)
        characters[static_cast<std::size_t>(b)] = *french().character(static_cast<std::uint8_t>(b));
    // The French table has é but no É. Adding it gives one letter in both cases, which folding
    // needs.
    characters[0x53] = U'\u00C9';  // "#" redrawn as "É"
    CodecState codec;
    codec.table = CharacterTable::from_file(characters, "fr.tbl", 1);
    sample::ImageBuilder builder(0x100000);
    const std::int32_t offsets[] = {0x60000, 0x60100, 0x60200};
    builder.bytes(offsets[0], entry_of("Un caf@ noir"));
    builder.bytes(offsets[1], entry_of("UN CAF# NOIR"));
    builder.bytes(offsets[2], entry_of("Un cafe"));
    auto image = testing::open_test_image(builder.image());
    auto table = std::make_unique<EntryTable>();
    // The rows are made by hand because the search needs their addresses; an entry table stores
    // SNES addresses, so the file offsets are converted.
    for (int i = 0; i < 3; ++i) (*table)[i] = TextEntry{0, file_offset_to_snes(offsets[i]), 0, 0};
    table->entry_count = 3;
    // The search begins with the row after start, so -1 takes in row 0. It returns a row number,
    // or -1 if nothing is found. The typed text is converted with the table of the codec that
    // reads the entries, or the bytes would not match.
    const auto find = [&](std::int32_t start, const std::string& utf8) {
        return find_next_entry(image.view(), *table, codec, start, utf8_to_game_text(utf8, codec.table).bytes);
    };
    EXPECT_EQ(find(-1, "caf\xC3\xA9"), 0);       // é
    EXPECT_EQ(find(0, "caf\xC3\xA9"), 1);        // É
    EXPECT_EQ(find(-1, "CAF\xC3\x89 NOIR"), 0);  // É finds é
    // It also shows that the search does not start again at the top: rows 0 and 1 both hold the
    // word, but from row 1 on nothing matches.
    EXPECT_EQ(find(1, "caf\xC3\xA9"), -1);       // "e" is another letter
    // A letter whose upper case the table lacks is compared as it is.
    EXPECT_EQ(find(-1, "\xC3\xA7"), -1);
}

TEST(FrenchTable, PacksOnlyWhatItShowsAsCharacters) {
    // Slot 1 holds "@" (é here), slot 2 a character the table leaves out.
    auto image = testing::open_test_image(sample::ImageBuilder(0x100000).dictionary({"caf@ ", "and q"}).image());
    TextDictionary dictionary;
    load_text_dictionary(image.view(), dictionary);
    std::array<char32_t, 256> characters{};
    for (int b = kFirstPrintableByte; b <= kLastPrintableByte; ++b)
        characters[static_cast<std::size_t>(b)] = *french().character(static_cast<std::uint8_t>(b));
    characters[0xA1] = 0;  // "q" left out
    const CharacterTable table = CharacterTable::from_file(characters, "fr.tbl", 1);
    // A string may be packed if the table shows every byte of it as a character; one missing
    // letter, the "q" of slot 2, rules out the whole string.
    EXPECT_TRUE(packable_string("caf@ ", table));
    EXPECT_FALSE(packable_string("and q", table));
    EXPECT_TRUE(packable_string("and q"));  // the game's table shows "q"
    // The reference 15 01 stands for the five characters "caf@ ", so twelve characters become 12 -
    // 5 + 2 = 9 bytes. No end code is added, because the text has none.
    EXPECT_EQ(pack_text("Un caf@ noir", dictionary, table).bytes,
              (Bytes{0x85, 0x9E, 0x50, 0x15, 0x01, 0x9E, 0x9F, 0x99, 0xA2}));
    // The decoder shows the unpackable slot as its two bytes, so the text comes back.
    CodecState codec;
    codec.dictionary = dictionary;
    codec.table = table;
    const Bytes entry = {0x15, 0x02, 0x02};
    // The reference and the end code are neighbours, so they share a group. If the string were
    // spelled out here, the packer could not turn it into a reference again and the text would
    // take more bytes than the entry had.
    EXPECT_EQ(decode(MemoryBytes(entry), 0, {}, codec).text, "[15 02 02]");
    // The plain view has no need to come back, so the string is spelled out and the letter without
    // a character appears as its byte, A1.
    EXPECT_EQ(game_text_to_utf8(decode(MemoryBytes(entry), 0, {.codes = CodeRendering::kOmitted}, codec).text, table),
              "and [A1]");
}

// ---------------------------------------------------------------------------
// The game's "[" and "]" given characters of their own

// The game's table with bytes 8B and 8D redrawn: « and » unless told otherwise.
CharacterTable brackets_table(char32_t open = U'\u00AB', char32_t close = U'\u00BB') {
    // Starts from the game's characters and changes the two bytes alone, so whatever differs in
    // the tests below comes from the brackets.
    std::array<char32_t, 256> characters{};
    for (int b = kFirstPrintableByte; b <= kLastPrintableByte; ++b)
        characters[static_cast<std::size_t>(b)] = *CharacterTable::game().character(static_cast<std::uint8_t>(b));
    characters[kGameOpenBracket] = open;
    characters[kGameCloseBracket] = close;
    return CharacterTable::from_file(characters, "quotes.tbl", 3);
}

TEST(BracketsTable, TheReaderTakesOtherCharactersForTheGamesBrackets) {
    const TableFileRead read = parse_table_file("8B=\xC2\xAB\n8D=\xC2\xBB\n70=x\n", "q.tbl", "q.tbl");
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.table.character(0x8B), U'\u00AB');
    EXPECT_TRUE(read.table.byte_shows_as_character(0x8B));
    EXPECT_TRUE(read.table.brackets_are_characters());
    // Its own "[" and "]" still stand as groups; no other byte may have them.
    const TableFileRead own = parse_table_file("8B=[\n8D=]\n", "q.tbl", "q.tbl");
    ASSERT_TRUE(own.ok) << own.error;
    EXPECT_FALSE(own.table.byte_shows_as_character(0x8B));
    EXPECT_FALSE(own.table.brackets_are_characters());
    EXPECT_FALSE(CharacterTable::game().brackets_are_characters());
    for (const char* file : {"8B=\xC2\xAB\n70=[\n", "8D=\xC2\xBB\n70=]\n"}) {
        SCOPED_TRACE(file);
        const TableFileRead refused = parse_table_file(file, "q.tbl", "q.tbl");
        EXPECT_FALSE(refused.ok);
        EXPECT_NE(refused.error.find("line 2: "), std::string::npos) << refused.error;
        EXPECT_NE(refused.error.find("a group's delimiter in bracket text"), std::string::npos) << refused.error;
    }
}

TEST(BracketsTable, EntriesShowItsCharactersInEveryView) {
    // 8B, "Hi", 8D, a dictionary reference to "[ok]" (8B "ok" 8D), the end code.
    auto image = testing::open_test_image(sample::ImageBuilder(0x100000).dictionary({"[ok]"}).image());
    // The dictionary is loaded from the image and the table set beside it; whether slot 1 shows as
    // characters is decided by both together.
    CodecState codec;
    load_text_dictionary(image.view(), codec.dictionary);
    codec.table = brackets_table();
    const Bytes entry = {0x8B, 0x78, 0x99, 0x8D, 0x50, 0x15, 0x01, 0x02};
    const MemoryBytes source(entry);
    // The bytes in the entry and those from the dictionary string must look the same: «Hi» and
    // «ok».
    const std::string utf8 = "\xC2\xABHi\xC2\xBB \xC2\xABok\xC2\xBB";
    const DecodedText bracket = decode(source, 0, {}, codec);
    EXPECT_EQ(bracket_text_to_utf8(bracket.text, codec.table), utf8 + "[02]");
    const DecodedText plain = decode(source, 0, {.codes = CodeRendering::kOmitted, .interpret = true}, codec);
    EXPECT_EQ(game_text_to_utf8(plain.text, codec.table), utf8);
    EXPECT_EQ(plain.interpreter_text, utf8 + "\r\nEND OF STRING");
    const EntryLayout laid = lay_out_text(entry, TextLayout{}, codec.dictionary, codec.table);
    ASSERT_EQ(laid.windows.size(), 1u);
    EXPECT_EQ(laid.windows[0].lines[0].shown, utf8);
    // Nine characters, with the four inside the dictionary string counted one by one and not as a
    // two-byte reference.
    EXPECT_EQ(laid.windows[0].lines[0].width, 9);
    // Typed back, the text is the decoder's again and writes the same bytes,
    // the dictionary string packed as the reference.
    const Utf8Decoded typed = utf8_to_game_text(utf8 + "[02]", codec.table);
    ASSERT_TRUE(typed.ok) << typed.error;
    // Game text cannot hold "[" for byte 8B, where it would open a group. The value 8B stands for
    // it instead, and both the decoder and the conversion of typed text must use it.
    EXPECT_EQ(typed.bytes, bracket.text);
    EXPECT_EQ(pack_text(typed.bytes, codec.dictionary, codec.table).bytes, entry);
    // Without the dictionary the string is spelled out as 8B 9F 9B 8D, so the text takes ten bytes
    // where the packed one takes eight.
    EXPECT_EQ(encode_text(typed.bytes, codec.table),
              (Bytes{0x8B, 0x78, 0x99, 0x8D, 0x50, 0x8B, 0x9F, 0x9B, 0x8D, 0x02}));
    EXPECT_TRUE(check_text_strict(typed, EndCodeRule::kRequired, codec.table).ok);
    // The measured size must equal the number of bytes that pack_text gives for the same text,
    // dictionary and table.
    EXPECT_EQ(measure_packed_text(typed.bytes, codec.dictionary, codec.table), 8);
    // With the game's own table the same bytes stand as groups, as always.
    CodecState game;
    game.dictionary = codec.dictionary;
    // The game's table shows 8B as a group, so the string "[ok]" is not made of characters alone.
    // Its reference therefore stays as two bytes and joins the end code.
    EXPECT_EQ(decode(source, 0, {}, game).text, "[8B]Hi[8D] [15 01 02]");
}

TEST(BracketsTable, TypedTextAndTheStrictCheck) {
    const CharacterTable table = brackets_table();
    const struct {
        const char* name;
        std::string utf8;
        Bytes bytes;  // encoded; empty where the strict check refuses it
        // Used for the refused cases; an accepted one leaves it empty. For "[8B]]a[02]" the first
        // "]" at column 4 closes the group, so the one at column 5 has nothing to close.
        const char* fault;
    } cases[] = {
        {"its characters",
         "\xC2\xAB"
         "a\xC2\xBB[02]",
         {0x8B, 0x91, 0x8D, 0x02},
         ""},
        {"the bytes as groups", "[8B]a[8D 02]", {0x8B, 0x91, 0x8D, 0x02}, ""},
        {"[ and ] are the delimiters still", "[8B]]a[02]", {}, "line 1, column 5: ']' closes no '['"},
        {"the values that stand for them typed as themselves",
         "\xC2\x8B[02]",
         {},
         "line 1, column 1: U+008B is not in the character table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Utf8Decoded typed = utf8_to_game_text(c.utf8, table, ForeignCharacters::kKept);
        ASSERT_TRUE(typed.ok) << typed.error;
        const TextCheck check = check_text_strict(typed, EndCodeRule::kRequired, table);
        // An empty list cannot be mistaken for an accepted text, because the accepted ones here
        // hold at least the end code.
        if (c.bytes.empty()) {
            EXPECT_EQ(format_text_check(check), c.fault);
        } else {
            EXPECT_TRUE(check.ok) << format_text_check(check);
            EXPECT_EQ(encode_text(typed.bytes, table), c.bytes);
        }
    }
    // With the game's own table U+008B stands as its own value, as before.
    const Utf8Decoded own = utf8_to_game_text("\xC2\x8B");
    ASSERT_TRUE(own.ok);
    // A value standing for itself is encoded like other characters, by adding 0x30: 8B gives BB.
    // With the redrawn table the value 8B means byte 8B, which is why typing U+008B is refused
    // there.
    EXPECT_EQ(encode_text(own.bytes), Bytes{0xBB});
    // The text has no end code, so that rule is switched off and the one fault left is the
    // character.
    EXPECT_EQ(format_text_check(check_text_strict(own, EndCodeRule::kNotChecked, CharacterTable::game())),
              "line 1, column 1: U+008B is not in the character table");
}

TEST(BracketsTable, SearchesFindAndFoldTheirCharacters) {
    CodecState codec;
    // The two cases of one letter are put on bytes 8B and 8D, which are 2 apart, while "a" (91)
    // and "A" (71) are 0x20 apart. Folding by the distance between bytes would miss this pair; it
    // has to go by the table's characters.
    codec.table = brackets_table(U'\u00E4', U'\u00C4');  // ä and Ä
    sample::ImageBuilder builder(0x100000);
    const std::int32_t offsets[] = {0x60000, 0x60100, 0x60200};
    builder.bytes(offsets[0], Bytes{0x91, 0x8B, 0x91, 0x02});  // "aäa"
    builder.bytes(offsets[1], Bytes{0x71, 0x8D, 0x71, 0x02});  // "AÄA"
    // Holds "aa" without the letter, so a search that ignored it would stop here.
    builder.bytes(offsets[2], Bytes{0x91, 0x91, 0x02});
    auto image = testing::open_test_image(builder.image());
    auto table = std::make_unique<EntryTable>();
    for (int i = 0; i < 3; ++i) (*table)[i] = TextEntry{0, file_offset_to_snes(offsets[i]), 0, 0};
    table->entry_count = 3;
    const auto find = [&](std::int32_t start, const std::string& utf8) {
        const Utf8Decoded typed = utf8_to_game_text(utf8, codec.table);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda has to
        // return a row.
        EXPECT_TRUE(typed.ok) << typed.error;
        return find_next_entry(image.view(), *table, codec, start, typed.bytes);
    };
    EXPECT_EQ(find(-1, "a\xC3\xA4"), 0);
    // Both letters fold: the typed "aä" is found in "AÄA".
    EXPECT_EQ(find(0, "a\xC3\xA4"), 1);  // ä finds Ä
    EXPECT_EQ(find(-1, "\xC3\x84"), 0);  // and Ä finds ä
    EXPECT_EQ(find(1, "\xC3\xA4"), -1);
    EXPECT_EQ(find(-1, "[8B]"), -1);  // the byte is no longer a group
}

// ---------------------------------------------------------------------------
// The bracket text comes back with any table

// A table that leaves bytes out and gives others away: "e" and the game's
// "[" left out, the bytes of "0" and " " showing other characters.
CharacterTable sparse_table() {
    std::array<char32_t, 256> characters{};
    for (int b = kFirstPrintableByte; b <= kLastPrintableByte; ++b)
        characters[static_cast<std::size_t>(b)] = *CharacterTable::game().character(static_cast<std::uint8_t>(b));
    // A zero takes the character away, so "e" and the game's "[" must appear as the groups [95]
    // and [8B] and still be written back as the same bytes.
    characters[0x95] = 0;
    characters[0x8B] = 0;
    // The bytes of the digit 0 and of the space are the hard ones, since both signs also occur
    // inside groups, where they must stay as they are.
    characters[0x60] = U'\u00F8';
    characters[0x50] = U'\u00B7';
    return CharacterTable::from_file(characters, "sparse.tbl", 2);
}

TEST(CharacterTableWriteBack, EveryEntryComesBackThroughTheTableInUse) {
    const struct {
        const char* name;
        CharacterTable table;
    } tables[] = {{"the game's own", CharacterTable::game()},
                  {"French", french()},
                  {"sparse", sparse_table()},
                  {"brackets redrawn", brackets_table()}};
    for (const std::uint32_t seed : {sample::kSampleSeed, 0x00C0FFEEu}) {
        const Bytes image = sample::build_sample_image(true, seed);
        const MemoryBytes source(image);
        for (const auto& t : tables) {
            SCOPED_TRACE(std::string(t.name) + " table, seed " + std::to_string(seed));
            CodecState codec;
            codec.table = t.table;
            load_text_dictionary(source, codec.dictionary);
            // Made once for each table and used for all its entries, after the dictionary has been
            // loaded. It is given the table as well, because the strings it may pack must be those
            // the decoder shows as characters.
            const DictionaryPacker packer(codec.dictionary, codec.table);
            int checked = 0;
            int failures = 0;
            for (const int listing : {kListingPointerTable, kListingRawText}) {
                EntryTable table;
                // The codec goes in with its table and dictionary set, so both must be ready
                // before the listing is built.
                build_entry_table(source, listing, table, codec);
                for (std::int32_t row = 0; row < table.entry_count; ++row) {
                    const std::int32_t offset = snes_to_file_offset(table[row].snes_address);
                    // Asks for the whole entry: a text cut at the default length could not be
                    // compared with byte_count, the size that the packed text must not exceed.
                    const DecodedText whole = decode(source, offset, {.max_length = kWholeText}, codec);
                    if (whole.text.size() >= kTextBufferSize) continue;
                    ++checked;
                    // As the tool and the editor take it: UTF-8 through the table and back.
                    const std::string shown = bracket_text_to_utf8(whole.text, codec.table);
                    const Utf8Decoded typed = utf8_to_game_text(shown, codec.table);
                    const PackedText packed = packer.pack(typed.bytes);
                    // Read back with the same codec, from offset 0 of the packed bytes, which hold
                    // this one entry.
                    const DecodedText back = decode(MemoryBytes(packed.bytes), 0, {}, codec);
                    // All the links of the chain are tested together: the shown text is accepted,
                    // gives the decoder's text again, packs to at least one byte and no more than
                    // the entry had, and decodes to the same text.
                    if (!typed.ok || typed.bytes != whole.text || packed.size < 1 || packed.size > whole.byte_count ||
                        back.text != whole.text) {
                        // Prints the first three for each table and seed, so that a general fault
                        // does not flood the log; the count goes on and is checked after the
                        // loops.
                        if (++failures <= 3)
                            ADD_FAILURE() << "listing " << listing << " line " << row + 1 << ": " << shown;
                    }
                }
            }
            // Guards against passing with nothing tested, for example if the listings came out
            // empty or nearly all entries were skipped as too long.
            EXPECT_GT(checked, 1000);
            EXPECT_EQ(failures, 0);
        }
    }
}

}  // namespace
}  // namespace stonehaven
