#include "rom/relocation.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "codec/codec_state.h"
#include "codec/text_decoder.h"
#include "rom/free_space.h"
#include "rom/messages.h"
#include "rom/rom_file.h"
#include "rom/tpt_record.h"

namespace stonehaven {

namespace {

std::string hex_address(std::int32_t snes_address) {
    char text[16];
    std::snprintf(text, sizeof text, "$%06X", static_cast<unsigned>(static_cast<std::uint32_t>(snes_address)));
    return text;
}

std::int32_t old_entry_size(std::FILE* file, std::int32_t offset, CodecState& codec) {
    std::string scratch;
    std::int32_t byte_count = 0;
    decode_text(file, offset, scratch, 1, 0, byte_count, codec);
    return byte_count;
}

RelocationResult write_in_place(RomImage& image, std::int32_t offset, const Bytes& bytes, std::string_view what,
                                RelocationResult result) {
    result.outcome = RelocationOutcome::kWrittenInPlace;
    result.new_address = result.old_address;
    if (offset < 0) {
        // No position in the file to write at; nothing is written.
        result.outcome = RelocationOutcome::kWriteFailed;
        result.write_error = "the entry's address lies outside the image";
        return result;
    }
    WriteRequest request;
    request.what = std::string(what);
    request.ranges.push_back({offset, bytes});
    const WriteOutcome outcome = image.write(request);
    if (!outcome.ok) {
        result.outcome = RelocationOutcome::kWriteFailed;
        result.write_error = outcome.error;
        result.image_reason = outcome.image_reason;
        return result;
    }
    result.written = static_cast<std::int32_t>(bytes.size());
    result.group = outcome.group;
    return result;
}

bool spans_meet(std::int64_t a, std::int64_t a_end, std::int64_t b, std::int64_t b_end) {
    return a < b_end && b < a_end;
}

}  // namespace

std::string describe_relocation(const RelocationResult& result) {
    if (result.outcome != RelocationOutcome::kRelocated) return result.message;
    const std::int32_t n = result.records_repointed;
    return "relocated to " + hex_address(result.new_address) + "; " + std::to_string(n) +
           (n == 1 ? " record points there" : " records point there");
}

RelocationResult relocate_entry(RomImage& image, EntryTable& table, std::int32_t row, const Bytes& bytes,
                                CodecState& codec) {
    RelocationResult result;
    result.new_size = static_cast<std::int32_t>(bytes.size());
    if (!table.valid_row(row) || image.stream() == nullptr) {
        result.outcome = RelocationOutcome::kNotPointerRow;
        result.message = "There is no such entry.";
        return result;
    }
    const TextEntry entry = table[row];
    result.old_address = entry.snes_address;
    result.new_address = entry.snes_address;
    if (entry.location == 0) {
        result.outcome = RelocationOutcome::kNotPointerRow;
        result.message =
            "Only texts of the pointer-table listing can be moved: no pointer-table record points at this one.";
        return result;
    }
    std::FILE* file = image.stream();
    const std::int32_t old_offset = snes_to_file_offset(entry.snes_address);
    result.old_size = old_entry_size(file, old_offset, codec);

    const std::int64_t image_size = image.size();
    if (image_size < expanded_rom_size) {
        result.outcome = RelocationOutcome::kNotExpanded;
        result.message = std::string(kNotExpandedStart) + "; " + std::string(kExpandFirstInEditor) + ".";
        return result;
    }

    Bytes area = read_expanded_area(file);
    std::vector<TextSpan> spans = pointed_text_spans(file, codec);
    WriteRequest request;

    // The old text gives its space back when it lies in the expanded area and
    // nothing but the records that move with it points into its bytes.
    const std::int64_t old_end = std::int64_t{old_offset} + result.old_size;
    if (old_offset >= kExpandedAreaOffset && old_offset < kExpandedAreaEnd) {
        const bool shared = std::any_of(spans.begin(), spans.end(), [&](const TextSpan& s) {
            return s.snes_address != entry.snes_address &&
                   spans_meet(s.offset, s.offset + std::max<std::int32_t>(s.byte_count, 1), old_offset, old_end);
        });
        if (!shared) {
            const std::int64_t end = std::min<std::int64_t>(old_end, std::min<std::int64_t>(image_size, kExpandedAreaEnd));
            WriteRange back{old_offset, {}};
            for (std::int64_t p = old_offset; p < end; ++p) {
                const std::uint8_t b = expansion_pattern_byte(kExpandedAreaOffset, p);
                back.bytes.push_back(b);
                area[std::size_t(p - kExpandedAreaOffset)] = b;
            }
            if (!back.bytes.empty()) {
                request.ranges.push_back(std::move(back));
                result.space_returned = true;
            }
        }
    }
    // The texts that move no longer hold their blocks.
    std::erase_if(spans, [&](const TextSpan& s) { return s.snes_address == entry.snes_address; });

    const FreeSpaceMap map = free_space_map_of(area, image_size, spans);
    const FreeRun run = find_free_run(map, result.new_size);
    if (!run.found) {
        result.outcome = RelocationOutcome::kNoRoom;
        result.space_returned = false;
        result.largest_run_bytes = map.largest_run_bytes();
        result.largest_run_address = map.largest_run_address;
        result.message = "The text needs " + std::to_string(result.new_size) +
                         " bytes of free space inside one bank, but ";
        result.message += map.largest_run_blocks == 0
                              ? std::string("no free block is left in the expanded area.")
                              : "the largest free run is " + std::to_string(result.largest_run_bytes) +
                                    " bytes, at " + hex_address(result.largest_run_address) + ".";
        return result;
    }
    result.new_address = run.snes_address;
    request.ranges.push_back({block_file_offset(run.first_block), bytes});

    // Every record holding the row's address, the row's own record first.
    std::vector<std::int32_t> locations{entry.location};
    const Bytes records = image.read(kTptFirstRecord, std::size_t{kTptRecordCount} * kTptRecordSize);
    for (std::int32_t r = 0; r < kTptRecordCount; ++r) {
        const std::uint8_t* p = records.data() + std::size_t(r) * kTptRecordSize + kTptAddressField;
        const auto address = static_cast<std::int32_t>(std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                                                       (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24));
        const std::int32_t location = kTptFirstRecord + r * kTptRecordSize;
        if (address == entry.snes_address && location != entry.location) locations.push_back(location);
    }
    const auto a = static_cast<std::uint32_t>(run.snes_address);
    for (const std::int32_t location : locations) {
        request.ranges.push_back({std::int64_t{location} + kTptAddressField,
                                  {static_cast<std::uint8_t>(a & 0xFF), static_cast<std::uint8_t>((a >> 8) & 0xFF),
                                   static_cast<std::uint8_t>((a >> 16) & 0xFF),
                                   static_cast<std::uint8_t>((a >> 24) & 0xFF)}});
    }

    request.what = "relocate line " + std::to_string(row + 1) + " of the pointer table to " +
                   hex_address(run.snes_address);
    request.data = {{"old-address", hex_address(entry.snes_address)},
                    {"new-address", hex_address(run.snes_address)},
                    {"records", std::to_string(locations.size())},
                    {"space-returned", result.space_returned ? "yes" : "no"}};
    const WriteOutcome outcome = image.write(request);
    if (!outcome.ok) {
        result.outcome = RelocationOutcome::kWriteFailed;
        result.new_address = entry.snes_address;
        result.space_returned = false;
        result.write_error = outcome.error;
        result.image_reason = outcome.image_reason;
        result.message = "The text could not be written: " +
                         (outcome.image_reason.empty() ? outcome.error : outcome.image_reason);
        return result;
    }

    result.outcome = RelocationOutcome::kRelocated;
    result.group = outcome.group;
    result.written = result.new_size;
    result.records_repointed = static_cast<std::int32_t>(locations.size());
    for (std::int32_t r = 0; r < table.entry_count; ++r) {
        TextEntry& other = table[r];
        if (other.location == 0) continue;
        if (std::find(locations.begin(), locations.end(), other.location) != locations.end()) {
            other.snes_address = run.snes_address;
            result.rows_repointed.push_back(r);
        }
    }
    result.message = describe_relocation(result);
    return result;
}

RelocationResult apply_relocating(RomImage& image, EntryTable& table, std::int32_t row, const Bytes& bytes,
                                  bool prevent_overwrites, CodecState& codec, std::string_view what) {
    RelocationResult result;
    result.new_size = static_cast<std::int32_t>(bytes.size());
    if (!table.valid_row(row) || image.stream() == nullptr) {
        result.outcome = RelocationOutcome::kWriteFailed;
        result.write_error = "no such entry";
        return result;
    }
    const TextEntry& entry = table[row];
    result.old_address = entry.snes_address;
    result.new_address = entry.snes_address;
    const std::int32_t offset = snes_to_file_offset(entry.snes_address);
    result.old_size = old_entry_size(image.stream(), offset, codec);

    if (result.new_size <= result.old_size) return write_in_place(image, offset, bytes, what, result);
    if (entry.location != 0) return relocate_entry(image, table, row, bytes, codec);
    if (prevent_overwrites) {
        result.outcome = RelocationOutcome::kTooLarge;
        result.message = std::string(messages::kTooLargeText);
        return result;
    }
    return write_in_place(image, offset, bytes, what, result);
}

}  // namespace stonehaven
