// The fixed regions that the raw-text and expanded-ROM listings walk.
#pragma once

#include <array>
#include <cstdint>

namespace stonehaven {

// A walk lists a string at `first`, and a further one at each following offset
// that is still below `bound`; the last string may run past the bound.
struct TextRange {
    std::int32_t first;
    std::int32_t bound;
};

inline constexpr std::array<TextRange, 11> kRawTextRanges{{
    {0x51D12, 0x581C1},
    {0x5B5B1, 0x680EC},
    {0x68200, 0x701E2},
    {0x70200, 0x78100},
    {0x78200, 0x8013B},
    {0x80200, 0x88120},
    {0x88200, 0x8BE2C},
    {0x8DC31, 0x901F2},
    {0x90200, 0x981B2},
    {0x98200, 0xA0123},
    {0x2F5020, 0x2FA579},
}};

// The expanded area: from $F0:0000, bound $FF:FF00 (256 bytes short of the end
// of an image expanded from 0x300200 bytes).
inline constexpr TextRange kExpandedRange{0x300200, 0x400100};

}  // namespace stonehaven
