// The encoder: bracket text back to game bytes and the bracket check that also
// measures. The bytes reach the image through the image layer (rom/rom_image.h).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "codec/charset.h"

namespace stonehaven {

inline constexpr std::size_t kEditTextCapacity = 4000;  // characters the edit box holds

// -1 when the numbers of "[" and "]" differ; otherwise the encoded size in bytes.
std::int32_t measure_text(std::string_view text);

// The bytes of the text: each character outside brackets as character + 0x30
// (8 bits; CharacterTable::byte_of, which writes the values that stand for 8B
// and 8D as those bytes where the table makes them characters), each group as
// the low bytes of its numbers. No end code is added. A "[" with no "]" after
// it ends its group at the end of the text.
std::vector<std::uint8_t> encode_text(std::string_view text, const CharacterTable& table = CharacterTable::game());

// encode_text's bytes, each with the characters of the text that write it: a
// character outside brackets, or a number inside a group (in_group).
struct EncodedByte {
    std::uint8_t byte;
    std::size_t begin;  // the span [begin, end) of the text
    std::size_t end;
    bool in_group;
};
std::vector<EncodedByte> encode_text_traced(std::string_view text,
                                            const CharacterTable& table = CharacterTable::game());

// Parses one group "[...]" into its numbers (all of them, however many); returns
// their count, or -1 when the text does not start with "[". Only the space
// separates numbers; the group ends at the first "]" or at the end of the text.
std::int32_t parse_bracket_group(std::string_view group, std::vector<std::int32_t>& numbers);

// "1".."9" -> 1..9, "A".."F" and "a".."f" -> 10..15, everything else 0.
int hex_digit_value(char c);

}  // namespace stonehaven
