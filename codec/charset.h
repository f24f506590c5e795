// The one mapping between the game's 8-bit characters and Unicode. Every byte
// value 0 to 255 stands for the code point of the same value (Latin-1), so a
// byte string survives a trip through any Unicode form unchanged. The editor's
// widgets, the PO files and the table files all convert through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace stonehaven {

// The code point a game byte stands for.
constexpr char32_t game_char_to_unicode(unsigned char byte) { return static_cast<char32_t>(byte); }

// The game byte of a code point; none above U+00FF.
constexpr std::optional<unsigned char> unicode_to_game_char(char32_t code_point) {
    if (code_point > 0xFF) return std::nullopt;
    return static_cast<unsigned char>(code_point);
}

// Whether a game byte stands in bracket text as its character: a printable
// byte (50 to AA) whose character is not one of the group delimiters. The
// game's own "[" and "]" (8B and 8D) stand as hex groups, [8B] and [8D], so
// that the text reads back as the bytes it came from.
constexpr bool byte_shows_as_character(std::uint8_t byte) {
    return byte >= 0x50 && byte <= 0xAA && byte != 0x8B && byte != 0x8D;
}

// Whether a dictionary string (characters, each its byte less 0x30) stands in
// bracket text as its characters: not empty, and every character one that
// byte_shows_as_character lets stand. A reference to any other string stands as
// its two bytes in a group, [15 00].
constexpr bool string_shows_as_characters(std::string_view characters) {
    if (characters.empty()) return false;
    for (const char c : characters) {
        if (!byte_shows_as_character(static_cast<std::uint8_t>(static_cast<unsigned char>(c) + 0x30))) return false;
    }
    return true;
}

// Bytes to UTF-8: each byte as its code point.
std::string game_text_to_utf8(std::string_view bytes);

struct Utf8Decoded {
    std::string bytes;  // the game bytes, when ok
    bool ok = true;
    std::size_t error_offset = 0;  // byte offset in the UTF-8 input of the first fault
    std::size_t error_column = 0;  // 1-based character column of the first fault
    std::string error;             // what is wrong ("not UTF-8", "U+0151 has no game byte")
};

// The letter that `base` and the combining mark `mark` compose to, as Unicode
// composes them (e and U+0301 to U+00E9); none where there is no such letter
// among those a game byte stands for.
std::optional<char32_t> compose_letter(char32_t base, char32_t mark);

// UTF-8 back to bytes. Refuses malformed UTF-8 (overlong forms, surrogates,
// cut sequences) and code points above U+00FF, naming where. A letter typed
// as the letter and a combining mark, as some systems write it, is taken as
// the composed letter; a mark with no composed letter is refused, saying so.
Utf8Decoded utf8_to_game_text(std::string_view utf8);

}  // namespace stonehaven
