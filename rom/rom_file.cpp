#include "rom/rom_file.h"

#include <span>

#include "codec/byte_source.h"

namespace stonehaven {

std::string_view rom_kind_name(int kind) {
    switch (kind) {
    case kRomStandard: return "StoneHaven ROM";
    case kRomForeign: return "Harbor 2 ROM";
    case kRomSecondTitle: return "StoneHaven ROM (bad)";
    default: return "Unknown/invalid ROM";
    }
}

int identify_rom(const ByteSource& image) {
    // One byte more than the title so that the title reads as a zero-terminated
    // string: a zero byte among the 15 ends it early and matches nothing.
    char title[kTitleLength + 1] = {};
    const std::span<const std::uint8_t> bytes = image.bytes(kTitleOffset, kTitleLength);
    for (std::size_t i = 0; i < kTitleLength; ++i) {
        // Past the end of the image every byte reads as FF; no title holds it.
        title[i] = static_cast<char>(i < bytes.size() ? bytes[i] : 0xFF);
    }
    const std::string_view read(title);
    if (read == kStandardTitle) return kRomStandard;
    if (read == kForeignTitle) return kRomForeign;
    if (read == kSecondTitle) return kRomSecondTitle;
    return kRomUnknown;
}

// Unsigned arithmetic wraps by definition; the result is brought back into the
// signed range modulo 2^32.
std::int32_t snes_to_file_offset(std::int32_t address) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(address) -
                                     static_cast<std::uint32_t>(kSnesToFileDelta));
}

std::int32_t file_offset_to_snes(std::int32_t offset) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(offset) + static_cast<std::uint32_t>(kSnesToFileDelta));
}

bool is_expanded_size(std::int32_t size) { return size >= expanded_rom_size; }

}  // namespace stonehaven
