// The mapping of game characters to Unicode and back: UTF-8 read into game
// characters, with a letter and a combining mark composed, and every kind of
// malformed UTF-8 refused at its byte.
#include <gtest/gtest.h>

#include <string>

#include "codec/charset.h"

namespace stonehaven {
namespace {

// Runs a table of UTF-8 inputs through utf8_to_game_text and expects one of two outcomes for each.
// An accepted input must give the listed bytes and keep them through game_text_to_utf8 and back; a
// refused one must report its byte offset, its column and a known piece of the message. The ok
// field decides which of the other fields are compared.
TEST(Utf8ToGameText, TakesCharactersComposesMarksAndRefusesTheRest) {
    const struct {
        const char* name;
        // A literal is split where a hex digit follows an escape, as in "\xA7" "a"; otherwise the
        // escape would take the a as another digit.
        std::string utf8;
        bool ok;
        std::string bytes;   // when ok
        std::size_t offset;  // otherwise: where
        // Counted from 1 in characters, a composed pair being one: the second mark after e is at
        // byte 3 but column 2.
        std::size_t column;
        const char* error_part;
    } cases[] = {
        {"ASCII", "Hello[02]", true, "Hello[02]", 0, 0, ""},
        {"a composed letter", "Caf\xC3\xA9[02]", true, "Caf\xE9[02]", 0, 0, ""},
        {"a letter and its mark", "Cafe\xCC\x81[02]", true, "Caf\xE9[02]", 0, 0, ""},
        {"an upper-case letter and a cedilla",
         "C\xCC\xA7"
         "a",
         true,
         "\xC7"
         "a",
         0, 0, ""},
        {"a mark with no letter before it",
         "\xCC\x81"
         "e",
         false, "", 0, 1, "U+0301"},
        {"a mark that makes no letter", "q\xCC\x81", false, "", 1, 2, "type the letter itself"},
        {"a second mark", "e\xCC\x81\xCC\x81", false, "", 3, 2, "U+0301"},
        {"a character beyond the game's", "ab\xC5\x91", false, "", 2, 3, "U+0151 has no game character"},
        {"a stray continuation byte", "ab\x80", false, "", 2, 3, "not UTF-8"},
        {"a cut sequence", "abc\xC3", false, "", 3, 4, "cut"},
        {"an overlong form", "\xC1\x81", false, "", 0, 1, "not UTF-8"},
        {"a surrogate", "x\xED\xA0\x80", false, "", 1, 2, "not UTF-8"},
        {"a Latin-1 byte read as UTF-8", "Caf\xE9", false, "", 3, 4, "not UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Utf8Decoded d = utf8_to_game_text(c.utf8);
        ASSERT_EQ(d.ok, c.ok) << d.error;
        if (c.ok) {
            EXPECT_EQ(d.bytes, c.bytes);
            // Compares game bytes, not UTF-8, because both spellings of the accented e become E9
            // and the input's own spelling cannot be recovered.
            EXPECT_EQ(utf8_to_game_text(game_text_to_utf8(d.bytes)).bytes, d.bytes);
        } else {
            EXPECT_EQ(d.error_offset, c.offset);
            EXPECT_EQ(d.error_column, c.column);
            EXPECT_NE(d.error.find(c.error_part), std::string::npos) << d.error;
            // Good characters before the error are dropped too, such as the ab before U+0151.
            EXPECT_TRUE(d.bytes.empty());
        }
    }
}

}  // namespace
}  // namespace stonehaven
