/*
 * Moves a text to free blocks in the expanded area and makes the pointer-table records that held
 * its old address hold the new one. A planner keeps working copies of the area, the text spans and
 * the records; each plan changes those copies and appends the ranges to write, so a later plan
 * sees what earlier ones took. The planner itself writes nothing to the image. A single move uses
 * one planner and one write request, and the entry table's rows change only after that write
 * succeeds. An edit tries the old place first and moves the text only when it is too large.
 */
#include "rom/relocation.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "codec/codec_state.h"
#include "codec/text_decoder.h"
#include "rom/entry_edit.h"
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

// Both ends are exclusive, so ranges that merely touch do not meet: 0 to 4 and 4 to 8 give false,
// 0 to 5 and 4 to 8 give true.
bool spans_meet(std::int64_t a, std::int64_t a_end, std::int64_t b, std::int64_t b_end) {
    return a < b_end && b < a_end;
}

// Declared ahead because relocate_entry calls it before its definition. The caller must have
// filled the old address, old size and new size in `result`.
RelocationResult move_entry(RomImage& image, EntryTable& table, std::int32_t row, const Bytes& bytes, CodecState& codec,
                            RelocationResult result);

// `result` refused because the image could not be read: nothing is written.
RelocationResult not_read(RelocationResult result, const std::string& why) {
    result.outcome = RelocationOutcome::kWriteFailed;
    // The new address goes back to the old one, so a refused result never names a place the text
    // did not reach.
    result.new_address = result.old_address;
    result.write_error = why + "; nothing was written";
    result.message = "The text could not be written: " + result.write_error;
    return result;
}

}  // namespace

std::string describe_relocation(const RelocationResult& result) {
    // Every other outcome has its wording in `message` already, so this can be called on any
    // result.
    if (result.outcome != RelocationOutcome::kRelocated) return result.message;
    const std::int32_t n = result.records_repointed;
    return "relocated to " + hex_address(result.new_address) + "; " + std::to_string(n) +
           (n == 1 ? " record points there" : " records point there");
}

// Only the size is learned here; the area and the records are read at the first plan. A failure is
// kept in read_error_ and comes out of that plan, since a constructor has no result to return.
RelocationPlanner::RelocationPlanner(const RomImage& image, CodecState& codec) : image_(image), codec_(codec) {
    const ImageSize size = image.size();
    image_size_ = size.ok ? size.bytes : 0;
    if (!size.ok) read_error_ = "could not learn the size of the image: " + size.error;
}

void RelocationPlanner::note_in_place(std::int64_t offset, std::size_t size) {
    // The range is kept even after loading, because plan also checks it before giving an old
    // text's space back. Before loading there is no area copy to mark, so load marks the ranges
    // collected so far.
    in_place_.push_back({offset, offset + std::int64_t(size)});
    if (loaded_) {
        mark_in_place(in_place_.back());
        update_free_space_map(map_, area_, spans_, in_place_.back().first, in_place_.back().second);
    }
}

RelocationPlanner::Move RelocationPlanner::plan(std::int32_t address, std::int32_t old_size, const Bytes& bytes,
                                                std::vector<WriteRange>& out, std::int32_t first_location) {
    load();
    Move move;
    // The error is never cleared and load runs once, so after a failed read every later plan is
    // refused with the same error.
    if (!read_error_.empty()) {
        move.error = read_error_;
        return move;
    }
    const std::int64_t old_offset = snes_to_file_offset(address);
    const std::int64_t old_end = old_offset + old_size;

    // The old text gives its space back when it lies in the expanded area and
    // nothing but the records that move with it points into its bytes.
    std::optional<WriteRange> back;
    if (old_offset >= kExpandedAreaOffset && old_offset < kExpandedAreaEnd) {
        // Spans with the moving address do not count, as their records move too. A different
        // address inside the old bytes does: if the old text covers 0x300200 to 0x300240 and
        // another record points at 0x300230, wiping it would destroy that record's text. Bytes
        // noted as written in place are protected the same way.
        const bool shared =
            std::any_of(spans_.begin(), spans_.end(),
                        [&](const TextSpan& s) {
                            return s.snes_address != address &&
                                   spans_meet(s.offset, s.offset + std::max<std::int32_t>(s.byte_count, 1), old_offset,
                                              old_end);
                        }) ||
            std::any_of(in_place_.begin(), in_place_.end(),
                        [&](const auto& w) { return spans_meet(w.first, w.second, old_offset, old_end); });
        if (!shared) {
            // Cut at the end of the image and of the area, so the pattern is not written past
            // either. If nothing remains, no space is returned.
            const std::int64_t end =
                std::min<std::int64_t>(old_end, std::min<std::int64_t>(image_size_, kExpandedAreaEnd));
            WriteRange range{old_offset, {}};
            for (std::int64_t p = old_offset; p < end; ++p) {
                range.bytes.push_back(expansion_pattern_byte(kExpandedAreaOffset, p));
            }
            if (!range.bytes.empty()) back = std::move(range);
        }
    }
    // What this move changes, kept to be taken back when it finds no room.
    Bytes saved_area;
    // The pattern goes into the area copy before the search, so the move can reuse the blocks its
    // own old text occupied.
    if (back) {
        const auto first = std::size_t(back->offset - kExpandedAreaOffset);
        saved_area.assign(area_.begin() + std::ptrdiff_t(first),
                          area_.begin() + std::ptrdiff_t(first + back->bytes.size()));
        std::copy(back->bytes.begin(), back->bytes.end(), area_.begin() + std::ptrdiff_t(first));
    }
    // The texts that move no longer hold their blocks.
    std::vector<TextSpan> removed;
    // All spans at the old address go, not just one: a single span left behind would keep the
    // blocks marked as text.
    for (auto it = spans_.begin(); it != spans_.end();) {
        if (it->snes_address == address) {
            removed.push_back(*it);
            it = spans_.erase(it);
        } else {
            ++it;
        }
    }
    // The blocks whose bytes or texts changed.
    std::vector<std::pair<std::int64_t, std::int64_t>> changed;
    if (back) changed.push_back({back->offset, back->offset + std::int64_t(back->bytes.size())});
    for (const TextSpan& s : removed) {
        changed.push_back({s.offset, s.offset + std::max<std::int32_t>(s.byte_count, 1)});
    }
    // Run only after both the bytes and the spans have changed, because each update classifies its
    // blocks from the two together.
    for (const auto& [from, to] : changed) update_free_space_map(map_, area_, spans_, from, to);

    // An empty text or one longer than a bank finds no run and is refused in the same way as a
    // full area.
    const FreeRun run = find_free_run(map_, static_cast<std::int64_t>(bytes.size()));
    if (!run.found) {
        if (back) {
            std::copy(saved_area.begin(), saved_area.end(),
                      area_.begin() + std::ptrdiff_t(back->offset - kExpandedAreaOffset));
        }
        // The bytes and spans must both be back before the map is updated. The spans return at the
        // end of the list, which can change the line a block names but not whether it is free.
        // `out` and the records have not been touched yet, so they need no undoing.
        spans_.insert(spans_.end(), removed.begin(), removed.end());
        for (const auto& [from, to] : changed) update_free_space_map(map_, area_, spans_, from, to);
        // Read after the restore, so the largest run reported is the one with the old text still
        // in place.
        move.largest_run_bytes = map_.largest_run_bytes();
        move.largest_run_address = map_.largest_run_address;
        return move;
    }

    move.ok = true;
    move.new_address = run.snes_address;
    move.space_returned = back.has_value();
    // The pattern is listed before the new text because the two can overlap when the old blocks
    // are reused; taken in this order, the text ends up on top.
    if (back) out.push_back(std::move(*back));
    const std::int64_t new_offset = block_file_offset(run.first_block);
    out.push_back({new_offset, bytes});
    std::copy(bytes.begin(), bytes.end(), area_.begin() + std::ptrdiff_t(new_offset - kExpandedAreaOffset));
    // One span stands for all the records that move, with record and line left at 0. It keeps the
    // blocks taken for later plans, and its address lets the text be found if it is moved again.
    spans_.push_back({0, 0, run.snes_address, new_offset, static_cast<std::int32_t>(bytes.size())});
    update_free_space_map(map_, area_, spans_, new_offset, new_offset + std::int64_t(bytes.size()));

    // Every record that held the old address now holds the new one.
    if (first_location != 0) move.locations.push_back(first_location);
    for (std::int32_t r = 0; r < kTptRecordCount; ++r) {
        const std::int32_t location = kTptFirstRecord + r * kTptRecordSize;
        const std::uint8_t* record = records_.data() + std::size_t(r) * kTptRecordSize;
        // Compared against the planner's copy, which already holds the addresses set by earlier
        // plans. With 17-byte records, record 2 sits at kTptFirstRecord + 34.
        if (location != first_location && read_tpt_address(record) == address) move.locations.push_back(location);
    }
    const Bytes field = tpt_address_bytes(run.snes_address);
    for (const std::int32_t location : move.locations) {
        out.push_back({std::int64_t{location} + kTptAddressField, field});
        const auto at = std::size_t(location - kTptFirstRecord) + kTptAddressField;
        if (at + field.size() <= records_.size()) {
            // The copy follows the planned write, so a later plan for the new address finds these
            // records.
            std::copy(field.begin(), field.end(), records_.begin() + std::ptrdiff_t(at));
        }
    }
    return move;
}

void RelocationPlanner::load() {
    if (loaded_) return;
    loaded_ = true;
    const ImageView& view = image_.view();
    // Set up before the area and the texts are read and asked afterwards, so that one check covers
    // both.
    const ViewReads reads(view);
    area_ = read_expanded_area(view);
    spans_ = pointed_text_spans(view, codec_);
    ImageRead records = image_.read(kTptFirstRecord, std::size_t{kTptRecordCount} * kTptRecordSize);
    records_ = std::move(records.bytes);
    // The first error is kept; later ones do not replace it. Loading carries on regardless, and
    // plan refuses before it uses the data.
    if (read_error_.empty() && reads.failed()) read_error_ = reads.error();
    if (read_error_.empty() && !records.ok) read_error_ = "could not read the pointer table: " + records.error;
    // Must come after the area is read, which would overwrite the marks, and before the map is
    // built from it.
    for (const auto& range : in_place_) mark_in_place(range);
    map_ = free_space_map_of(area_, image_size_, spans_);
}

void RelocationPlanner::mark_in_place(const std::pair<std::int64_t, std::int64_t>& range) {
    // The bytes written in place count as in use: the planner's copy of the
    // area holds them as FF, never the pattern.
    for (std::int64_t p = std::max<std::int64_t>(range.first, kExpandedAreaOffset);
         p < std::min<std::int64_t>(range.second, kExpandedAreaEnd); ++p) {
        if (std::size_t(p - kExpandedAreaOffset) < area_.size()) area_[std::size_t(p - kExpandedAreaOffset)] = 0xFF;
    }
}

// Moves the text whether or not it would fit in its old place; apply_relocating is the one that
// tries in place first.
RelocationResult relocate_entry(RomImage& image, EntryTable& table, std::int32_t row, const Bytes& bytes,
                                CodecState& codec) {
    RelocationResult result;
    result.new_size = static_cast<std::int32_t>(bytes.size());
    if (!table.valid_row(row) || !image.is_open()) {
        result.outcome = RelocationOutcome::kNotPointerRow;
        result.message = "There is no such entry.";
        return result;
    }
    const TextEntry entry = table[row];
    result.old_address = entry.snes_address;
    result.new_address = entry.snes_address;
    // Without a record there is no pointer to change, so a moved text could not be reached.
    if (entry.location == 0) {
        result.outcome = RelocationOutcome::kNotPointerRow;
        result.message =
            "Only texts of the pointer-table listing can be moved: no pointer-table record points at this one.";
        return result;
    }
    const ImageView& view = image.view();
    const ViewReads reads(view);
    result.old_size = entry_byte_count(view, snes_to_file_offset(entry.snes_address), codec);
    // Checked before the size is used: a size measured from bytes that could not be read would
    // decide how much of the old text is wiped.
    if (reads.failed()) return not_read(std::move(result), "could not read the text: " + reads.error());
    return move_entry(image, table, row, bytes, codec, std::move(result));
}

namespace {

// relocate_entry for a row of the pointer-table listing whose old size
// `result` holds already.
RelocationResult move_entry(RomImage& image, EntryTable& table, std::int32_t row, const Bytes& bytes, CodecState& codec,
                            RelocationResult result) {
    const TextEntry entry = table[row];
    const ImageSize size = image.size();
    if (!size.ok) return not_read(std::move(result), "could not learn the size of the image: " + size.error);
    if (size.bytes < expanded_rom_size) {
        result.outcome = RelocationOutcome::kNotExpanded;
        result.message = std::string(kNotExpandedStart) + "; " + std::string(kExpandFirstInEditor) + ".";
        return result;
    }

    RelocationPlanner planner(image, codec);
    WriteRequest request;
    const RelocationPlanner::Move move =
        planner.plan(entry.snes_address, result.old_size, bytes, request.ranges, entry.location);
    // Tested before `ok`, because a read error also returns before `ok` is set and would otherwise
    // be reported as a lack of room.
    if (!move.error.empty()) return not_read(std::move(result), move.error);
    if (!move.ok) {
        result.outcome = RelocationOutcome::kNoRoom;
        result.largest_run_bytes = move.largest_run_bytes;
        result.largest_run_address = move.largest_run_address;
        result.message =
            "The text needs " + std::to_string(result.new_size) + " bytes of free space inside one bank, but ";
        result.message += move.largest_run_bytes == 0
                              ? std::string("no free block is left in the expanded area.")
                              : "the largest free run is " + std::to_string(result.largest_run_bytes) + " bytes, at " +
                                    hex_address(result.largest_run_address) + ".";
        return result;
    }
    result.space_returned = move.space_returned;
    const std::vector<std::int32_t>& locations = move.locations;
    const std::int32_t new_address = move.new_address;
    result.new_address = new_address;

    request.what = "relocate line " + std::to_string(row + 1) + " of the pointer table to " + hex_address(new_address);
    request.data = {{"old-address", hex_address(entry.snes_address)},
                    {"new-address", hex_address(new_address)},
                    {"records", std::to_string(locations.size())},
                    {"space-returned", result.space_returned ? "yes" : "no"}};
    // The returned space, the new text and the changed pointers go out in one request, so they
    // share one outcome and one group.
    const WriteOutcome outcome = image.write(request);
    if (!outcome.ok) {
        result.outcome = RelocationOutcome::kWriteFailed;
        // Undoes what the plan had put in the result: the text is still at its old address and no
        // space came back.
        result.new_address = entry.snes_address;
        result.space_returned = false;
        result.write_error = outcome.error;
        result.image_reason = outcome.image_reason;
        result.message =
            "The text could not be written: " + (outcome.image_reason.empty() ? outcome.error : outcome.image_reason);
        return result;
    }

    result.outcome = RelocationOutcome::kRelocated;
    result.group = outcome.group;
    result.written = result.new_size;
    result.records_repointed = static_cast<std::int32_t>(locations.size());
    // Rows sharing the text are brought up to date here without rebuilding the listing. They are
    // matched by record location, and rows with location 0 are passed over because they have no
    // record.
    for (std::int32_t r = 0; r < table.entry_count; ++r) {
        TextEntry& other = table[r];
        if (other.location == 0) continue;
        if (std::find(locations.begin(), locations.end(), other.location) != locations.end()) {
            other.snes_address = new_address;
            result.rows_repointed.push_back(r);
        }
    }
    // Comes last because the wording is built from the outcome, the new address and the record
    // count set above.
    result.message = describe_relocation(result);
    return result;
}

}  // namespace

RelocationResult apply_relocating(RomImage& image, EntryTable& table, std::int32_t row, const Bytes& bytes,
                                  bool prevent_overwrites, CodecState& codec, std::string_view what) {
    RelocationResult result;
    result.new_size = static_cast<std::int32_t>(bytes.size());
    if (!table.valid_row(row) || !image.is_open()) {
        result.outcome = RelocationOutcome::kWriteFailed;
        result.write_error = "no such entry";
        return result;
    }
    const TextEntry& entry = table[row];
    result.old_address = entry.snes_address;
    result.new_address = entry.snes_address;
    // A longer text of a pointer-table row moves rather than write over what follows.
    const ApplyResult applied =
        apply_entry_text(image, entry, bytes, prevent_overwrites || entry.location != 0, codec, what);
    result.old_size = applied.old_size;
    if (applied.outcome == ApplyOutcome::kTooLarge) {
        // The size measured by the attempt in place is handed on in `result`, so the move need not
        // measure the text again. `what` is not passed on; the move words its own request.
        if (entry.location != 0) return move_entry(image, table, row, bytes, codec, std::move(result));
        result.outcome = RelocationOutcome::kTooLarge;
        result.message = std::string(messages::kTooLargeText);
        return result;
    }
    result.outcome = RelocationOutcome::kWrittenInPlace;
    if (!applied.write_ok) {
        result.outcome = RelocationOutcome::kWriteFailed;
        result.write_error = applied.write_error;
        result.image_reason = applied.image_reason;
        return result;
    }
    result.written = applied.written;
    result.group = applied.group;
    return result;
}

}  // namespace stonehaven
