// The decoder and the codes-only view on arbitrary images at arbitrary offsets.
//
// Input: byte 0 chooses how bytes 1 to 4 give the offset (bit 0 and 1 both 0: as
// a raw 32-bit value, negative and huge ones included; otherwise as a position
// from 8 bytes before the image to 8 bytes past its end), bytes 5 and 6 are the
// length of a second codes-only view (signed 16-bit), and the rest is the image.
// Bit 2 of byte 0 is the last_code_described flag that the decode starts with.
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace sf = stonehaven::fuzz;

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

    stonehaven::RomHandle file = sf::open_memory(image);
    if (!file) return 0;
    static stonehaven::CodecState codec;
    static const bool filled = (sf::fill_dictionary(codec.dictionary), true);
    (void)filled;
    // The flag that carries over from the previous decode, set by the input so
    // that a run depends on nothing but its input.
    codec.flags.last_code_described = (input[0] >> 2) & 1;
    sf::check_decode(file.get(), image, offset, codes_length, codec);
    return 0;
}
