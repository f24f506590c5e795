// The dictionary of shared strings that two-byte references (15 xx to 17 xx) in
// the text stream point at.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace stonehaven {

class ByteSource;

inline constexpr std::int32_t kDictionaryOffset = 0x8BE3E;  // SNES $C8:BC3E
inline constexpr std::size_t kDictionarySlots = 768;        // slot 0 stays empty
inline constexpr std::size_t kDictionaryStringMax = 24;     // characters per slot

struct TextDictionary {
    // Each slot: up to 24 display characters and a terminating zero.
    std::array<std::array<char, kDictionaryStringMax + 1>, kDictionarySlots> slots{};

    // The slot's string (up to its zero). Index must be below kDictionarySlots.
    std::string_view slot(std::size_t index) const;
    // The slot that the reference bytes c (0x15 to 0x17) and d select:
    // (c - 0x15) * 256 + d.
    static std::size_t slot_index(std::uint8_t c, std::uint8_t d) {
        return static_cast<std::size_t>(c - 0x15) * 256u + d;
    }
};

// Fills slots 1 to 767 from the region at kDictionaryOffset: 767 zero-terminated
// strings back to back, each byte stored less 0x30. A string longer than 24
// characters is cut at 24 and read on to its zero byte; an image that ends
// inside the region leaves the unfinished slots empty.
void load_text_dictionary(const ByteSource& image, TextDictionary& dictionary);

}  // namespace stonehaven
