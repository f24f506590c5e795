// The control-code table: one row per code, sub-code and selector.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "codec/codec_state.h"

namespace stonehaven {

inline constexpr int kNoByte = -1;    // a row without sub-code or selector
inline constexpr int kAnyOther = -2;  // sub-code "any but the rows listed" (19 xx)

// What a command does to the game's text window, for laying text out
// (codec/text_layout.h): most commands take no room there. The kinds of
// inserted text, kName to kCharacter, follow one another.
enum class LayoutRole : std::uint8_t {
    kNone,
    kLineBreak,    // ends the line
    kWindowBreak,  // ends the window: clears or closes it, or waits for the user
    kJump,         // the text may go on elsewhere
    kName,         // inserts a character's name
    kItem,         // inserts an item's name
    kTeleport,     // inserts a teleport destination's name
    kNumber,       // inserts a number
    kCharacter,    // inserts one character
};

struct ControlCodeRow {
    std::uint8_t code;
    int sub_code;                  // kNoByte for 00..14, kAnyOther for the "MENU" row of 19
    int selector;                  // kNoByte except for 18 01 and 19 10
    int length;                    // bytes after the code byte, sub-code and selector included
    std::string_view description;  // each "%.2X" prints one byte
    // For each "%.2X" in order, the 1-based argument byte that fills it; a1 is
    // the first byte after the code (00..14) or after the sub-code/selector.
    std::array<std::uint8_t, 6> fill;
    LayoutRole layout = LayoutRole::kNone;
};

// The table in the order of the reference, for reading it row by row.
std::span<const ControlCodeRow> control_code_table();

}  // namespace stonehaven
