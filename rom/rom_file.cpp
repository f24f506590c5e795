#include "rom/rom_file.h"

#include <cerrno>

#include "platform/platform_file.h"

namespace stonehaven {

std::string_view rom_kind_name(int kind) {
    switch (kind) {
    case kRomStandard: return "StoneHaven ROM";
    case kRomForeign: return "Harbor 2 ROM";
    case kRomSecondTitle: return "StoneHaven ROM (bad)";
    default: return "Unknown/invalid ROM";
    }
}

int identify_rom(std::FILE* file) {
    if (file == nullptr) return kRomUnknown;
    // One byte more than the title so that the title reads as a zero-terminated
    // string: a zero byte among the 15 ends it early and matches nothing.
    char title[kTitleLength + 1] = {};
    if (std::fseek(file, kTitleOffset, SEEK_SET) != 0) return kRomUnknown;
    for (std::size_t i = 0; i < kTitleLength; ++i) {
        const int c = std::fgetc(file);
        // Past the end of the file every read gives EOF, kept as FF; no title holds it.
        title[i] = static_cast<char>(c == EOF ? 0xFF : c);
    }
    const std::string_view read(title);
    if (read == kStandardTitle) return kRomStandard;
    if (read == kForeignTitle) return kRomForeign;
    if (read == kSecondTitle) return kRomSecondTitle;
    return kRomUnknown;
}

std::int32_t rom_file_size(std::FILE* file) {
    if (file == nullptr || !platform::seek(file, 0, SEEK_END)) return -1;
    return static_cast<std::int32_t>(platform::tell(file));
}

// Unsigned arithmetic wraps by definition; the result is brought back into the
// signed range modulo 2^32.
std::int32_t snes_to_file_offset(std::int32_t address) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(address) -
                                     static_cast<std::uint32_t>(kSnesToFileDelta));
}

std::int32_t file_offset_to_snes(std::int32_t offset) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(offset) +
                                     static_cast<std::uint32_t>(kSnesToFileDelta));
}

bool is_expanded_size(std::int32_t size) { return size >= expanded_rom_size; }

}  // namespace stonehaven
