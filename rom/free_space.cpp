/*
 * Works out which blocks of the expanded area can take new text. The texts that the pointer table
 * lists are measured, the area's bytes are compared with the expansion pattern, and the measured
 * spans are then laid over that result, so a text claims its block whatever the bytes there look
 * like. Totals come from a separate pass over the finished blocks. A map can be patched for a
 * changed range instead of rebuilt, provided the caller has already changed the bytes and spans it
 * passes in.
 */
#include "rom/free_space.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <span>

#include "codec/codec_state.h"
#include "codec/text_decoder.h"
#include "image/write_journal.h"
#include "platform/platform_file.h"
#include "rom/rom_file.h"
#include "rom/tpt_record.h"

namespace stonehaven {

namespace {

// `count` bytes from `offset`; what lies past the end of the image reads as FF.
Bytes read_span(const ByteSource& image, std::int64_t offset, std::size_t count) {
    // Filling with FF first means that a short or empty span from the image still yields exactly
    // `count` bytes.
    Bytes bytes(count, 0xFF);
    const std::span<const std::uint8_t> got = image.bytes(offset, count);
    std::copy(got.begin(), got.end(), bytes.begin());
    return bytes;
}

bool block_is_pattern(const Bytes& area, std::int32_t index) {
    const auto first = static_cast<std::size_t>(index) * kFreeBlockSize;
    for (std::size_t i = 0; i < kFreeBlockSize; ++i) {
        // The pattern is asked for with base 0 and the index inside the block, so every block is
        // held against the same 256 bytes wherever it lies. One differing byte is enough to lose
        // the block.
        if (area[first + i] != expansion_pattern_byte(0, std::int64_t(i))) return false;
    }
    return true;
}

}  // namespace

std::int32_t block_snes_address(std::int32_t index) { return file_offset_to_snes(block_file_offset(index)); }

std::int32_t block_file_offset(std::int32_t index) { return kExpandedAreaOffset + index * kFreeBlockSize; }

std::int32_t block_of_address(std::int32_t snes_address) {
    const std::int64_t offset = snes_to_file_offset(snes_address);
    // The end is exclusive: the area covers 0x300200 to 0x4001FF. Offset 0x300310 gives 0x110 /
    // 256, which is block 1.
    if (offset < kExpandedAreaOffset || offset >= kExpandedAreaEnd) return -1;
    return static_cast<std::int32_t>((offset - kExpandedAreaOffset) / kFreeBlockSize);
}

std::string format_bank_address(std::int32_t snes_address) {
    char text[16];
    const auto a = static_cast<std::uint32_t>(snes_address);
    std::snprintf(text, sizeof text, "$%02X:%04X", (a >> 16) & 0xFFu, a & 0xFFFFu);
    return text;
}

std::vector<TextSpan> pointed_text_spans(const ByteSource& image, CodecState& codec) {
    std::vector<TextSpan> spans;
    const Bytes records = read_span(image, kTptFirstRecord, std::size_t{kTptRecordCount} * kTptRecordSize);

    // Counting changes the codec's flags; the map leaves them be.
    const CodecFlags flags = codec.flags;
    std::map<std::int32_t, std::int32_t> sizes;  // by offset: shared texts are counted once
    std::int32_t line = 0;
    for (std::int32_t r = 0; r < kTptRecordCount; ++r) {
        const std::int32_t address = read_tpt_address(records.data() + std::size_t(r) * kTptRecordSize);
        const std::int32_t offset = snes_to_file_offset(address);
        // The pointer-table listing's filter; a record it drops points at nothing.
        if (offset < kLowestTextOffset || offset > kLastImageOffset) continue;
        ++line;
        auto found = sizes.find(offset);
        // Records that share a text still get a span each, so one shared text can raise a block's
        // count of texts above one.
        if (found == sizes.end()) found = sizes.emplace(offset, entry_byte_count(image, offset, codec)).first;
        spans.push_back({r, line, address, offset, found->second});
    }
    codec.flags = flags;
    return spans;
}

Bytes read_expanded_area(const ByteSource& image) {
    return read_span(image, kExpandedAreaOffset, std::size_t{kExpandedBlockCount} * kFreeBlockSize);
}

namespace {

// Blocks first to last (inclusive) as the area's bytes and the spans make them.
void classify_blocks(FreeSpaceMap& map, const Bytes& area, const std::vector<TextSpan>& spans, std::int32_t first,
                     std::int32_t last) {
    // Resetting the range first clears the old line, record and text count; without it an update
    // would add to counts already there.
    for (std::int32_t i = first; i <= last; ++i) {
        map.blocks[std::size_t(i)] = BlockInfo{};
        map.blocks[std::size_t(i)].state = block_is_pattern(area, i) ? BlockState::kFree : BlockState::kUsed;
    }
    // A text marks every block from the one it starts in to the one its last byte is in.
    for (const TextSpan& span : spans) {
        // An empty text counts as one byte, so its block is not offered as free. Offset 0x3002F0
        // with 32 bytes ends at 0x300310, its last byte is 0x30030F, and blocks 0 and 1 are
        // marked.
        const std::int64_t end = span.offset + std::max<std::int32_t>(span.byte_count, 1);
        if (end <= kExpandedAreaOffset || span.offset >= kExpandedAreaEnd) continue;
        const std::int64_t from = std::max<std::int64_t>(span.offset, kExpandedAreaOffset);
        const std::int64_t to = std::min<std::int64_t>(end, kExpandedAreaEnd) - 1;
        // Clamping to `first` and `last` keeps a partial update from counting a text again in
        // blocks that were not reset.
        for (std::int64_t b = std::max<std::int64_t>((from - kExpandedAreaOffset) / kFreeBlockSize, first);
             b <= std::min<std::int64_t>((to - kExpandedAreaOffset) / kFreeBlockSize, last); ++b) {
            BlockInfo& block = map.blocks[std::size_t(b)];
            // The first span to reach a block names its line and record, so the order of the spans
            // decides which one is shown.
            if (block.state != BlockState::kText) {
                block.state = BlockState::kText;
                block.line = span.line;
                block.record = span.record;
            }
            ++block.texts;
        }
    }
}

// The totals and the largest run, from the blocks.
void count_blocks(FreeSpaceMap& map) {
    map.free_blocks = map.text_blocks = map.used_blocks = 0;
    map.largest_run_blocks = map.largest_run_address = 0;
    map.bank_free = {};
    std::int32_t run = 0;
    for (std::int32_t i = 0; i < kExpandedBlockCount; ++i) {
        if (i % kBlocksPerBank == 0) run = 0;  // runs never cross a bank boundary
        const BlockInfo& block = map.blocks[std::size_t(i)];
        switch (block.state) {
        case BlockState::kFree:
            ++map.free_blocks;
            ++map.bank_free[std::size_t(i / kBlocksPerBank)];
            ++run;
            // Strictly greater, so the lowest of equal runs stays. A run of 3 ending at block 10
            // starts at 10 - 3 + 1 = 8.
            if (run > map.largest_run_blocks) {
                map.largest_run_blocks = run;
                map.largest_run_address = block_snes_address(i - run + 1);
            }
            break;
        case BlockState::kText:
            ++map.text_blocks;
            run = 0;
            break;
        case BlockState::kUsed:
            ++map.used_blocks;
            run = 0;
            break;
        }
    }
    map.free_bytes = std::int64_t{map.free_blocks} * kFreeBlockSize;
}

}  // namespace

FreeSpaceMap free_space_map_of(const Bytes& area, std::int64_t image_size, const std::vector<TextSpan>& spans) {
    FreeSpaceMap map;
    map.image_size = image_size;
    map.expanded = image_size >= expanded_rom_size;
    // An area too short for all the blocks is treated as not expanded, since the classification
    // indexes it without checks.
    if (!map.expanded || area.size() < std::size_t{kExpandedBlockCount} * kFreeBlockSize) {
        map.expanded = false;
        return map;
    }
    map.blocks.resize(kExpandedBlockCount);
    classify_blocks(map, area, spans, 0, kExpandedBlockCount - 1);
    count_blocks(map);
    return map;
}

void update_free_space_map(FreeSpaceMap& map, const Bytes& area, const std::vector<TextSpan>& spans,
                           std::int64_t offset, std::int64_t end) {
    if (!map.expanded || map.blocks.size() != std::size_t{kExpandedBlockCount}) return;
    const std::int64_t from = std::max<std::int64_t>(offset, kExpandedAreaOffset);
    const std::int64_t to = std::min<std::int64_t>(end, kExpandedAreaEnd);
    if (from >= to) return;
    // `end` is exclusive, hence the - 1: 0x300300 to 0x300400 touches block 1 alone.
    classify_blocks(map, area, spans, static_cast<std::int32_t>((from - kExpandedAreaOffset) / kFreeBlockSize),
                    static_cast<std::int32_t>((to - 1 - kExpandedAreaOffset) / kFreeBlockSize));
    // Recounted over the whole map, because one changed block can join or split a run that reaches
    // beyond the range.
    count_blocks(map);
}

namespace {

FreeSpaceMap map_of_image(const ByteSource& image, std::int64_t size, CodecState& codec) {
    // Returning here spares an unexpanded image the decoding of its listed texts; the map carries
    // just the size.
    if (!is_expanded_size(static_cast<std::int32_t>(size))) {
        FreeSpaceMap map;
        map.image_size = size;
        return map;
    }
    return free_space_map_of(read_expanded_area(image), size, pointed_text_spans(image, codec));
}

}  // namespace

FreeSpaceMap build_free_space_map(const RomImage& image, CodecState& codec) {
    if (!image.is_open()) return {};
    const ImageView& view = image.view();
    return map_of_image(view, view.size(), codec);
}

FreeRun find_free_run(const FreeSpaceMap& map, std::int64_t bytes) {
    FreeRun result;
    if (!map.expanded || bytes < 1 || bytes > std::int64_t{kBlocksPerBank} * kFreeBlockSize) return result;
    // Rounded up to whole blocks: 257 bytes need (257 + 255) / 256 = 2. The count stays in the
    // result even when no run is found.
    result.blocks = static_cast<std::int32_t>((bytes + kFreeBlockSize - 1) / kFreeBlockSize);
    std::int32_t run = 0;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(map.blocks.size()); ++i) {
        if (i % kBlocksPerBank == 0) run = 0;
        run = map.blocks[std::size_t(i)].state == BlockState::kFree ? run + 1 : 0;
        // The first run to reach the needed length ends the search, so the lowest fit wins, not
        // the tightest.
        if (run == result.blocks) {
            result.found = true;
            result.first_block = i - run + 1;
            result.snes_address = block_snes_address(result.first_block);
            return result;
        }
    }
    return result;
}

}  // namespace stonehaven
