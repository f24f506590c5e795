// The decoder and the codes-only view on arbitrary images at arbitrary offsets.
//
// Input: byte 0 chooses how bytes 1 to 4 give the offset (bit 0 and 1 both 0: as
// a raw 32-bit value, negative and huge ones included; otherwise as a position
// from 8 bytes before the image to 8 bytes past its end), bytes 5 and 6 are the
// length of a second codes-only view (signed 16-bit), and the rest is the image.
// Bit 2 of byte 0 is the last_code_described flag that the decode starts with;
// bit 3 chooses the dictionary: 0 the one of fuzz_support.h, 1 one of short
// strings of "a" and "b" (game bytes 91 and 92), which the packer can use on
// the entry's text. Bit 4 chooses the character table: 0 the game's own, 1
// one that gives bytes 8B and 8D the characters « and », so that they stand
// as characters in bracket text rather than as groups.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace sf = stonehaven::fuzz;

namespace {

// Slot i holds 1 to 8 characters, "a" or "b" by the bits of i, so that texts of
// the two letters overlap many strings at once. A few slots hold strings that
// the packer must not use: one with "]", one with "{".
void fill_packable_dictionary(stonehaven::TextDictionary& dictionary) {
    for (std::size_t i = 1; i < stonehaven::kDictionarySlots; ++i) {
        auto& slot = dictionary.slots[i];
        slot.fill('\0');
        const std::size_t length = 1 + i % 8;
        for (std::size_t k = 0; k < length; ++k) slot[k] = ((i >> k) & 1) != 0 ? 'b' : 'a';
        if (i % 64 == 0 || i % 64 == 32) {
            const std::string_view odd = i % 64 == 0 ? "ab]ab" : "ab{ab";
            slot.fill('\0');
            std::copy(odd.begin(), odd.end(), slot.begin());
        }
    }
}

// The game's table with 8B and 8D redrawn as « and ».
stonehaven::CharacterTable quotes_table() {
    std::array<char32_t, 256> characters{};
    for (int b = stonehaven::kFirstPrintableByte; b <= stonehaven::kLastPrintableByte; ++b) {
        characters[static_cast<std::size_t>(b)] =
            *stonehaven::CharacterTable::game().character(static_cast<std::uint8_t>(b));
    }
    characters[stonehaven::kGameOpenBracket] = U'\u00AB';
    characters[stonehaven::kGameCloseBracket] = U'\u00BB';
    return stonehaven::CharacterTable::from_file(characters, "quotes.tbl", 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kHeader = 7;
    if (size < kHeader) return 0;
    const std::span<const std::uint8_t> input(data, size);
    std::vector<std::uint8_t> image(input.begin() + kHeader, input.end());

    const std::uint32_t raw = sf::take_u32(input, 1);
    std::int32_t offset = static_cast<std::int32_t>(raw);
    if ((input[0] & 3) != 0) {
        const auto span = static_cast<std::int64_t>(image.size()) + 16;
        offset = static_cast<std::int32_t>(static_cast<std::int64_t>(raw % static_cast<std::uint32_t>(span)) - 8);
    }
    const auto codes_length = static_cast<std::int16_t>(input[5] | input[6] << 8);

    static stonehaven::CodecState codecs[4];
    static const bool filled = [] {
        sf::fill_dictionary(codecs[0].dictionary);
        fill_packable_dictionary(codecs[1].dictionary);
        for (int k = 0; k < 2; ++k) {
            codecs[k + 2].dictionary = codecs[k].dictionary;
            codecs[k + 2].table = quotes_table();
        }
        return true;
    }();
    (void)filled;
    stonehaven::CodecState& codec = codecs[(input[0] >> 3) & 3];
    // The flag that carries over from the previous decode, set by the input so
    // that a run depends on nothing but its input.
    codec.flags.last_code_described = (input[0] >> 2) & 1;
    sf::check_decode(image, offset, codes_length, codec);
    return 0;
}
