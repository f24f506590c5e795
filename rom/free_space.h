// Free space in the expanded area: which 256-byte expansion blocks from $F0:0000
// on still hold nothing but the expansion pattern, with no pointer-table text in
// them, and where a text of a given size can go.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "image/rom_image.h"
#include "rom/rom_file.h"

namespace stonehaven {

struct CodecState;

// The expanded area, counted in expansion blocks from file offset 0x300200.
inline constexpr std::int32_t kExpandedAreaOffset = 0x300200;  // SNES $F0:0000
inline constexpr std::int32_t kFreeBlockSize = 256;
inline constexpr std::int32_t kBlocksPerBank = 256;     // 64 KB
inline constexpr std::int32_t kExpandedBankCount = 16;  // $F0 to $FF
inline constexpr std::int32_t kExpandedBlockCount = kBlocksPerBank * kExpandedBankCount;
inline constexpr std::int32_t kExpandedAreaEnd = kExpandedAreaOffset + kExpandedBlockCount * kFreeBlockSize;
inline constexpr std::int32_t kFirstExpandedBank = 0xF0;

enum class BlockState : std::uint8_t {
    kFree,  // exactly the expansion pattern, and no pointed-at text in it
    kText,  // a text that a TPT record points at starts in it or runs into it
    kUsed,  // anything else that is not the pattern
};

struct BlockInfo {
    BlockState state = BlockState::kUsed;
    // For kText: the first pointer-table line (1-based) and TPT record index
    // (0 to 1405) whose text lies in the block, and how many records' texts do.
    std::int32_t line = 0;
    std::int32_t record = -1;
    std::int32_t texts = 0;
};

// The lowest run of free blocks found for a text.
struct FreeRun {
    bool found = false;
    std::int32_t first_block = -1;  // index into FreeSpaceMap::blocks
    std::int32_t blocks = 0;        // blocks the text needs
    std::int32_t snes_address = 0;  // where its first byte goes
};

struct FreeSpaceMap {
    bool expanded = false;  // the image is at least expanded_rom_size bytes
    std::int64_t image_size = 0;
    std::vector<BlockInfo> blocks;  // kExpandedBlockCount when expanded, else empty

    std::int32_t free_blocks = 0;
    std::int32_t text_blocks = 0;
    std::int32_t used_blocks = 0;  // kUsed only; in use = text_blocks + used_blocks
    std::int64_t free_bytes = 0;
    // The longest run of consecutive free blocks inside one bank (the lowest
    // of equal ones); 0 bytes and address 0 when no block is free.
    std::int32_t largest_run_blocks = 0;
    std::int32_t largest_run_address = 0;
    std::array<std::int32_t, kExpandedBankCount> bank_free{};  // free blocks per bank, $F0 first

    std::int32_t in_use_blocks() const { return text_blocks + used_blocks; }
    std::int64_t largest_run_bytes() const { return std::int64_t{largest_run_blocks} * kFreeBlockSize; }
};

// The SNES address and file offset of block `index` (0 is $F0:0000).
std::int32_t block_snes_address(std::int32_t index);
std::int32_t block_file_offset(std::int32_t index);
// The block that holds a SNES address, or -1 outside the expanded area.
std::int32_t block_of_address(std::int32_t snes_address);

// Builds the map from the image's view as it is now. Every TPT record in the
// table whose text the pointer-table listing would show is decoded to learn its
// span (its address and byte count). The codec's flags are left as they were.
FreeSpaceMap build_free_space_map(const RomImage& image, CodecState& codec);

// The lowest run of ceil(bytes / 256) consecutive free blocks inside one bank.
// Nothing is found for bytes below 1 or above one bank.
FreeRun find_free_run(const FreeSpaceMap& map, std::int64_t bytes);

// "$F0:0000": the address as bank and offset.
std::string format_bank_address(std::int32_t snes_address);

// ---- For relocation (rom/relocation.h), which plans on a changed area ----

// A pointed-at text: the record that points at it and the bytes it spans.
struct TextSpan {
    std::int32_t record = 0;  // TPT record index
    std::int32_t line = 0;    // its line in the pointer-table listing, 1-based
    std::int32_t snes_address = 0;
    std::int64_t offset = 0;  // file offset of its first byte
    std::int32_t byte_count = 0;
};

// The spans of every listed TPT record's text, in table order.
std::vector<TextSpan> pointed_text_spans(const ByteSource& image, CodecState& codec);
// The expanded area's bytes as the image holds them (past its end they read as FF).
Bytes read_expanded_area(const ByteSource& image);
// The map of an area whose bytes and pointed-at texts are given.
FreeSpaceMap free_space_map_of(const Bytes& area, std::int64_t image_size, const std::vector<TextSpan>& spans);
// Brings a map of the area up to date after its bytes or spans changed only
// between file offsets `offset` and `end`: the blocks there are made again,
// the totals counted again; the map is then as free_space_map_of makes it.
void update_free_space_map(FreeSpaceMap& map, const Bytes& area, const std::vector<TextSpan>& spans,
                           std::int64_t offset, std::int64_t end);

}  // namespace stonehaven
