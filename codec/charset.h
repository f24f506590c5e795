// The one mapping between the game's characters and Unicode: the character
// table. The library's text is 8-bit: a printable game byte (50 to AA) is the
// character byte - 0x30 (8B and 8D aside where a table makes them
// characters, see kOpenBracketByteCharacter), so that the decoder, the
// encoder, the packer and the layout work on bytes alone; the table says
// which Unicode character each printable byte shows, and every conversion
// between the library's text and Unicode (UTF-8 for the tool, the PO and
// table files, QString for the editor) goes through here.
//
// The game's own table gives every printable byte its character (space to
// "z"); a translator's table, read from a table file (exchange/table_file.h),
// gives some bytes other characters ("70=é") or leaves bytes out. Characters
// that are no printable byte's (the dictionary can hold them) stand for the
// code point of their own value (Latin-1), as they always did.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/unicode_tables.h"

namespace stonehaven {

inline constexpr std::uint8_t kFirstPrintableByte = 0x50;
inline constexpr std::uint8_t kLastPrintableByte = 0xAA;
// The game's own "[" and "]": in bracket text they are the group delimiters.
inline constexpr std::uint8_t kGameOpenBracket = 0x8B;
inline constexpr std::uint8_t kGameCloseBracket = 0x8D;

constexpr bool is_printable_byte(std::uint8_t byte) {
    return byte >= kFirstPrintableByte && byte <= kLastPrintableByte;
}

// The byte a character of the library's text is written as (character + 0x30,
// kept to 8 bits), and back.
constexpr std::uint8_t byte_of_character(char c) {
    return static_cast<std::uint8_t>(static_cast<unsigned char>(c) + 0x30);
}
constexpr char character_of_byte(std::uint8_t byte) {
    return static_cast<char>(static_cast<std::uint8_t>(byte - 0x30));
}

// Bytes 8B and 8D as characters, where a table gives them characters other
// than the delimiters ("8B=«"): their own values, "[" and "]", are the group
// delimiters of bracket text, so the library's text holds them as these two
// values instead (the C1 control code points of the same numbers, which no
// table gives a byte). With the game's own table they are never used so.
inline constexpr char kOpenBracketByteCharacter = '\x8B';
inline constexpr char kCloseBracketByteCharacter = '\x8D';

class CharacterTable {
public:
    // The game's own table.
    CharacterTable();
    static const CharacterTable& game();

    // A table of a file: `characters[b]` is the character of printable byte b,
    // 0 where the table leaves the byte out (the reader has checked them all:
    // one character per byte, no two bytes with one, "[" only for 8B and "]"
    // only for 8D, and no control or format character). `file_name` and `crc` name the file (its CRC-32).
    static CharacterTable from_file(const std::array<char32_t, 256>& characters, std::string file_name,
                                    std::uint32_t crc);

    // The game's own table, not one of a file.
    bool is_game() const { return game_; }
    // The file's name (without folders) and the CRC-32 of its bytes; empty and
    // 0 for the game's own table.
    const std::string& file_name() const { return file_name_; }
    std::uint32_t file_crc() const { return file_crc_; }

    // The character a printable byte shows; none where the table leaves the
    // byte out, and for every other byte.
    std::optional<char32_t> character(std::uint8_t byte) const {
        if (!is_printable_byte(byte) || characters_[byte] == 0) return std::nullopt;
        return characters_[byte];
    }
    // The printable byte that shows `c`, if any.
    std::optional<std::uint8_t> byte_for(char32_t c) const;

    // Whether a byte stands in bracket text as its character: a printable
    // byte whose character the table gives and is not a group delimiter. Every
    // other printable byte (with the game's table 8B and 8D) stands as a hex
    // group, [8B], so that the text reads back as the bytes it came from.
    bool byte_shows_as_character(std::uint8_t byte) const { return shows_[byte]; }

    // Whether bytes 8B and 8D stand as kOpenBracketByteCharacter and
    // kCloseBracketByteCharacter in the library's text: where the table gives
    // them characters other than "[" and "]".
    bool brackets_are_characters() const { return brackets_are_characters_; }
    // The character of the library's text that a byte stands as: byte - 0x30,
    // and for 8B and 8D the two values above where the table makes them
    // characters.
    char character_of(std::uint8_t byte) const {
        if (brackets_are_characters_ && byte == kGameOpenBracket && shows_[byte]) return kOpenBracketByteCharacter;
        if (brackets_are_characters_ && byte == kGameCloseBracket && shows_[byte]) return kCloseBracketByteCharacter;
        return character_of_byte(byte);
    }
    // The byte a character of the library's text (outside groups) is written
    // as: the inverse of character_of.
    std::uint8_t byte_of(char c) const {
        if (brackets_are_characters_ && c == kOpenBracketByteCharacter && shows_[kGameOpenBracket]) {
            return kGameOpenBracket;
        }
        if (brackets_are_characters_ && c == kCloseBracketByteCharacter && shows_[kGameCloseBracket]) {
            return kGameCloseBracket;
        }
        return byte_of_character(c);
    }
    // A dictionary string (each byte less 0x30, as stored) as the characters
    // of the library's text that stand for its bytes: itself, but for bytes
    // 8B and 8D where the table makes them characters.
    std::string text_of_string(std::string_view stored) const;
    // Whether a dictionary string (characters of the library's text) stands
    // in bracket text as its characters: not empty, and every character one
    // that byte_shows_as_character lets stand. A reference to any other string
    // stands as its two bytes in a group, [15 00].
    bool string_shows_as_characters(std::string_view characters) const;

    // The Unicode character of one character of the library's text: a
    // printable byte's as the table gives it, any other by the code point of
    // its value. None for a printable byte the table leaves out.
    std::optional<char32_t> unicode_of(char c) const {
        const std::uint8_t byte = byte_of(c);
        if (is_printable_byte(byte)) return character(byte);
        return static_cast<char32_t>(static_cast<unsigned char>(c));
    }
    // Appends one character of the library's text in UTF-8; a printable byte
    // the table leaves out as its hex group ("[70]").
    void append_utf8(std::string& out, char c) const;

    // The character with which searches compare `c` without case: that of the
    // upper-case letter of its character where the table has one (the game's
    // table: "a" to "z" as "A" to "Z"), `c` itself otherwise.
    char fold_case(char c) const { return fold_[static_cast<unsigned char>(c)]; }

    bool operator==(const CharacterTable& other) const { return characters_ == other.characters_; }

private:
    void index();

    std::array<char32_t, 256> characters_{};  // by byte, printable bytes only; 0: left out
    std::array<bool, 256> shows_{};
    bool brackets_are_characters_ = false;
    std::array<char, 256> fold_{};
    std::vector<std::pair<char32_t, std::uint8_t>> bytes_;  // by character
    bool game_ = true;
    std::string file_name_;
    std::uint32_t file_crc_ = 0;
};

// Appends a code point in UTF-8.
void append_utf8(std::string& out, char32_t c);
// 'é' for a message: the character in UTF-8 between single quotes, or its
// name where it shows nothing ("a space", "a line break", "a tab", "U+0001").
std::string describe_character(char32_t c);

// The library's text in UTF-8: every character through the table (plain text,
// row texts, dictionary strings, the interpreter text's game characters).
std::string game_text_to_utf8(std::string_view text, const CharacterTable& table = CharacterTable::game());
// Bracket text in UTF-8: the characters through the table, the groups ("[",
// their hex digits and spaces, "]") as the ASCII they are, since a table may
// give the byte that shows "0" or " " another character.
std::string bracket_text_to_utf8(std::string_view text, const CharacterTable& table = CharacterTable::game());

// A character of typed text that the table does not have (and that no
// character outside the printable bytes stands for either): it stands in the
// library's text as kForeignCharacter, at `offset`, so that the strict check
// can name it.
struct ForeignCharacter {
    std::size_t offset = 0;
    char32_t code_point = 0;
};
inline constexpr char kForeignCharacter = '\x7F';

enum class ForeignCharacters {
    kRefused,  // the first one is a fault of the conversion
    kKept,     // each stands as kForeignCharacter and is listed, for the strict check to name
};

struct Utf8Decoded {
    std::string bytes;  // the library's text, when ok
    bool ok = true;
    std::size_t error_offset = 0;           // byte offset in the UTF-8 input of the first fault
    std::size_t error_column = 0;           // 1-based character column of the first fault
    std::string error;                      // what is wrong ("not UTF-8", "U+0151 has no game character")
    std::vector<ForeignCharacter> foreign;  // with ForeignCharacters::kKept, in the order of the text
};

// Typed bracket text (UTF-8) into the library's text. "[" and "]" are the
// group delimiters, and inside a group the ASCII characters stand as
// themselves (hex digits and spaces never go through the table); every other
// character goes through the table, or, where the table does not have it and
// its code point is no printable byte's character, stands as that code point's
// value (the game's table thus takes all of Latin-1, and the strict check
// refuses what the game does not show). Refuses malformed UTF-8 (overlong
// forms, surrogates, cut sequences), naming where. A letter typed as the
// letter and a combining mark, as some systems write it, is taken as the
// composed letter; a mark with no composed letter is refused, saying so,
// unless the table has the mark itself.
Utf8Decoded utf8_to_game_text(std::string_view utf8, const CharacterTable& table = CharacterTable::game(),
                              ForeignCharacters foreign = ForeignCharacters::kRefused);

// Reads one code point of UTF-8 at `at`: its value and length, or length 0
// where the bytes there are not UTF-8 (`cut` when the text ends inside it).
struct Utf8Character {
    char32_t code_point = 0;
    std::size_t length = 0;
    bool cut = false;
};
Utf8Character read_utf8_character(std::string_view utf8, std::size_t at);

}  // namespace stonehaven
