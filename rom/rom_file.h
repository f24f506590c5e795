// The ROM image file: opening it, recognising it by its header title, and
// mapping SNES HiROM addresses to file offsets and back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_handle.h"

namespace stonehaven {

class ByteSource;

// Result of identify_rom.
enum RomKind : int {
    kRomUnknown = 0,      // none of the titles below: refused
    kRomStandard = 1,     // "STONE HAVEN (J)": accepted
    kRomForeign = 2,      // "HARBOR-2       ": the foreign edition, refused
    kRomSecondTitle = 3,  // "STONE HAVEN    ": accepted exactly like kRomStandard
};

inline constexpr std::int32_t kCopierHeaderSize = 0x200;
inline constexpr std::int32_t kTitleOffset = 0x101C0;  // SNES $C0:FFC0
inline constexpr std::size_t kTitleLength = 15;
inline constexpr std::string_view kStandardTitle = "STONE HAVEN (J)";
inline constexpr std::string_view kForeignTitle = "HARBOR-2       ";
inline constexpr std::string_view kSecondTitle = "STONE HAVEN    ";

// file offset = SNES address - kSnesToFileDelta (bank $C0 lands right after the header).
inline constexpr std::int32_t kSnesToFileDelta = 0xBFFE00;
// A file at least this long is expanded: its fourth megabyte ($F0:0000 on) exists.
inline constexpr std::int32_t expanded_rom_size = 0x4001FF;
// The text filter of the pointer-table listing: lowest text offset, last image byte.
inline constexpr std::int32_t kLowestTextOffset = 0x51D12;
inline constexpr std::int32_t kLastImageOffset = 0x4001FF;

// Display names by kind: "Unknown/invalid ROM", "StoneHaven ROM", "Harbor 2 ROM",
// "StoneHaven ROM (bad)". Any other value gives the name of kind 0.
std::string_view rom_kind_name(int kind);

// Reads the 15 title bytes at kTitleOffset (past the end of the image they read
// as FF) and classifies the image.
int identify_rom(const ByteSource& image);

// Address minus 0xBFFE00 and back, in 32-bit arithmetic that wraps; no range check.
std::int32_t snes_to_file_offset(std::int32_t address);
std::int32_t file_offset_to_snes(std::int32_t offset);

// Whether a file of this many bytes counts as expanded (size >= expanded_rom_size).
bool is_expanded_size(std::int32_t size);

}  // namespace stonehaven
