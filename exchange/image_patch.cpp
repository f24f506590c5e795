/*
 * Makes and applies IPS and BPS patches in memory, with or without the 512-byte copier header, and
 * carries a patched result over to the image file. The in-place path reads the image, builds the
 * whole target, checks that it is still a game image, cuts it down to the changed ranges and
 * writes those; it then compares the image's size and CRC-32 with the target's and undoes the
 * write on a mismatch. Nothing is written until the target is complete. The last part rebuilds the
 * original image by rolling the write history back over a copy in memory. Failures come back as a
 * status or refusal with a text.
 */
#include "exchange/image_patch.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "codec/byte_source.h"
#include "exchange/ips_patch.h"
#include "image/write_journal.h"
#include "platform/crc32.h"
#include "platform/input_file.h"
#include "platform/message_text.h"
#include "platform/platform_file.h"

namespace stonehaven {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // tolower takes only values of an unsigned char (or EOF), so a byte above 0x7F must not reach
    // it as a negative char.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The length is compared first, so a file shorter than the mark is simply no match.
bool starts_with(ByteView bytes, std::string_view mark) {
    return bytes.size() >= mark.size() &&
           std::equal(mark.begin(), mark.end(), bytes.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

}  // namespace

std::string_view patch_format_name(PatchFormat format) { return format == PatchFormat::kIps ? "IPS" : "BPS"; }

std::optional<PatchFormat> patch_format_of_name(std::string_view file_name) {
    const std::size_t dot = file_name.find_last_of('.');
    const std::size_t slash = file_name.find_last_of(platform::kPathSeparators);
    // A dot counts only after the last separator: in "build.ips/readme" it belongs to the
    // directory, and the name has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::nullopt;
    const std::string extension = lower(file_name.substr(dot + 1));
    if (extension == "ips") return PatchFormat::kIps;
    if (extension == "bps") return PatchFormat::kBps;
    return std::nullopt;
}

// Goes by the first bytes alone. apply_image_patch uses this and not the name, so a patch with the
// wrong extension is still applied by its real format.
std::optional<PatchFormat> patch_format_of(ByteView patch) {
    if (starts_with(patch, "PATCH")) return PatchFormat::kIps;
    if (starts_with(patch, "BPS1")) return PatchFormat::kBps;
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Files

FileBytes read_regular_file(const std::string& path, std::uint64_t limit) {
    platform::InputFileRead read = platform::read_input_file(path, "the file", limit);
    if (!read.ok) return {false, {}, read.error, std::move(read.reason)};
    return {true, Bytes(read.bytes.begin(), read.bytes.end()), 0, {}};
}

// Asks for the size first and reads that many bytes from offset 0; when the size cannot be had,
// its error is returned and no read is tried.
ImageRead image_bytes(const RomImage& image) {
    const ImageSize size = image.size();
    if (!size.ok) return {false, {}, size.error};
    return image.read(0, static_cast<std::size_t>(size.bytes));
}

// ---------------------------------------------------------------------------
// Making and applying

ImagePatchMade make_image_patch(PatchFormat format, ByteView original, ByteView edited, bool headerless) {
    ImagePatchMade made;
    if (headerless) {
        const auto header = static_cast<std::size_t>(kCopierHeaderSize);
        // Exactly 512 bytes is refused too, as nothing would be left once the header is taken off.
        if (original.size() <= header || edited.size() <= header) {
            made.error = "a patch for copies without the copier header needs images longer than its 512 bytes";
            return made;
        }
        // From here on both views start after the header, so a difference between the two headers
        // does not get into the patch.
        original = without_copier_header(original);
        edited = without_copier_header(edited);
    }
    PatchCreateResult created;
    if (format == PatchFormat::kBps) {
        BpsCreateResult bps = create_bps_patch(original, edited);
        // Taken before the move below: assigning to `created` keeps only the PatchCreateResult
        // part, and the BPS header would be lost.
        if (bps.ok) made.bps = std::move(bps.header);
        created = std::move(bps);
    } else {
        created = create_ips_patch(original, edited);
    }
    if (!created.ok) {
        made.error = std::move(created.error);
        return made;
    }
    made.patch = std::move(created.patch);
    made.ok = true;
    return made;
}

// A headerless patch is applied by taking the header off, calling this function again for the
// plain case and putting the header back. The plain case picks the format from the patch's mark,
// and each refusal is sorted into a kind that callers can act on.
ImagePatchApplied apply_image_patch(ByteView image, ByteView patch, bool headerless) {
    ImagePatchApplied applied;
    if (headerless) {
        // An image of 1,049,088 bytes (1 MiB and 512) passes; one of 1,048,576 does not.
        if (!has_copier_header_size(image.size())) {
            applied.refusal = PatchRefusal::kOtherImage;
            applied.error =
                "A patch for copies without the copier header applies to an image that has the header, "
                "and this one has none: its " +
                std::to_string(image.size()) + " bytes are not 512 past a multiple of 1 KiB.";
            return applied;
        }
        applied = apply_image_patch(without_copier_header(image), patch, false);
        // The flag marks a patch that looks made for headerless copies. That way has just been
        // taken, so it must not come back set.
        applied.for_headerless = false;
        // The patch never saw the header, so it is put back from the image being patched.
        if (applied.ok) applied.target = with_copier_header(image, applied.target);
        return applied;
    }
    const std::optional<PatchFormat> format = patch_format_of(patch);
    if (!format) {
        applied.refusal = PatchRefusal::kMalformed;
        applied.error = "Not an IPS or BPS patch: the file starts with neither \"PATCH\" nor \"BPS1\".";
        return applied;
    }
    // Set before anything below can refuse, so that a refusal also tells which format was
    // recognised.
    applied.format = *format;
    if (*format == PatchFormat::kIps) {
        PatchApplyResult result = apply_ips_patch(image, patch);
        if (!result.ok) {
            applied.refusal = PatchRefusal::kMalformed;
            applied.error = std::move(result.error);
            return applied;
        }
        // An IPS patch names neither the size nor a checksum of its source, so the result's size
        // is the only hint. A 1,049,088-byte image that a headerless expansion patch brings to
        // 2,097,152 bytes is caught here; a patch that leaves the size alone gives no such sign
        // and goes through.
        if (has_copier_header_size(image.size()) && !result.target.empty() && result.target.size() % 1024 == 0) {
            applied.refusal = PatchRefusal::kOtherImage;
            applied.for_headerless = true;
            applied.error =
                "The IPS patch looks made for copies without the 512-byte copier header: on this image, "
                "which has the header, its result would end at a multiple of 1 KiB (" +
                std::to_string(result.target.size()) + " bytes).";
            return applied;
        }
        applied.target = std::move(result.target);
        applied.ok = true;
        return applied;
    }
    // Read here and not left to apply_bps_patch, because the source size is needed for the header
    // check below; the result is passed on so that it is read only once.
    const BpsHeaderResult header = read_bps_header(patch);
    if (!header.ok) {
        applied.refusal = PatchRefusal::kMalformed;
        applied.error = header.error;
        return applied;
    }
    applied.bps = header.header;
    const std::string other(kBpsOtherImageText);
    // apply_bps_patch would refuse these sizes as well, but only as a different length. Here the
    // refusal can say that the copier header is the cause, and set `for_headerless` where taking
    // it off would help.
    switch (copier_header_fit(image.size(), header.header.source_size)) {
    case CopierHeaderFit::kPatchForHeadered:
        applied.refusal = PatchRefusal::kOtherImage;
        applied.error = other + ": it was made for a copy with the 512-byte copier header, and this image has none (" +
                        std::to_string(image.size()) + " bytes; the patch wants " +
                        std::to_string(header.header.source_size) + ").";
        return applied;
    case CopierHeaderFit::kPatchForHeaderless:
        applied.refusal = PatchRefusal::kOtherImage;
        applied.for_headerless = true;
        applied.error = other +
                        ": it was made for a copy without the 512-byte copier header, and this image has one (" +
                        std::to_string(image.size()) + " bytes; the patch wants " +
                        std::to_string(header.header.source_size) + ").";
        return applied;
    // Sizes that differ in another way are left to apply_bps_patch to refuse.
    default: break;
    }
    BpsApplyResult result = apply_bps_patch(image, patch, header.header);
    if (!result.ok) {
        // Any kind other than the two named counts as malformed.
        applied.refusal = result.refusal == BpsRefusal::kOtherImage    ? PatchRefusal::kOtherImage
                          : result.refusal == BpsRefusal::kWrongTarget ? PatchRefusal::kWrongTarget
                                                                       : PatchRefusal::kMalformed;
        applied.error = std::move(result.error);
        return applied;
    }
    applied.target = std::move(result.target);
    applied.ok = true;
    return applied;
}

// Accepts a target that identify_rom knows as it stands or with its title moved 512 bytes on. Any
// other becomes a refusal with its target emptied, even though the patch itself applied.
void refuse_unless_game_image(ImagePatchApplied& applied) {
    const Bytes& target = applied.target;
    if (identify_rom(MemoryBytes(target)) != kRomUnknown) return;
    const auto title_at = static_cast<std::size_t>(kTitleOffset);
    const std::size_t title_end = title_at + kTitleLength;
    const auto header = static_cast<std::size_t>(kCopierHeaderSize);
    // The lower bound is where the title ends in a headerless copy, so the copy below stays inside
    // the target.
    if (target.size() % 1024 == 0 && target.size() >= title_end - header) {
        // A copy without the header holds the title 512 bytes earlier: it is
        // looked for where the header would put it.
        Bytes title_area(title_end, 0xFF);
        // Only the title is moved into place; a buffer that ends with it is enough, and the image
        // need not be copied.
        std::copy_n(target.begin() + static_cast<std::ptrdiff_t>(title_at - header), kTitleLength,
                    title_area.begin() + static_cast<std::ptrdiff_t>(title_at));
        if (identify_rom(MemoryBytes(title_area)) != kRomUnknown) return;
    }
    applied.error = "The patched image would not be a StoneHaven image: " +
                    (target.size() < title_end
                         ? "it would be " + std::to_string(target.size()) +
                               " bytes long, too short to hold the game's title (at " + hex_offset(kTitleOffset) + ")."
                         : "the title at " + hex_offset(kTitleOffset) + " would be none of the game's.");
    applied.ok = false;
    applied.refusal = PatchRefusal::kNotGameImage;
    applied.target.clear();
}

// Compares only the length both images share; patch_write_request deals with the rest. The ranges
// come out in ascending order and hold only bytes that differ: 1 2 3 4 against 1 9 8 4 gives one
// range at 1 with 9 8, and a single equal byte between two changes splits them.
std::vector<WriteRange> changed_ranges(ByteView from, ByteView to) {
    std::vector<WriteRange> ranges;
    const std::size_t common = std::min(from.size(), to.size());
    std::size_t i = 0;
    while (i < common) {
        if (from[i] == to[i]) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < common && from[i] != to[i]) ++i;
        // The range holds its own copy of the new bytes, so the request does not depend on `to`
        // staying alive.
        ranges.push_back({static_cast<std::int64_t>(start), Bytes(to.begin() + static_cast<std::ptrdiff_t>(start),
                                                                  to.begin() + static_cast<std::ptrdiff_t>(i))});
    }
    return ranges;
}

WriteRequest patch_write_request(ByteView current, ByteView target, std::string what) {
    WriteRequest request;
    request.what = std::move(what);
    request.ranges = changed_ranges(current, target);
    if (target.size() != current.size()) {
        // Set only when the size changes; apply_patch_in_place takes a negative value to mean that
        // it does not.
        request.new_size = static_cast<std::int64_t>(target.size());
        if (target.size() > current.size()) {
            const ByteView tail = target.subspan(current.size());
            // An expansion is recorded as its pattern, not as a megabyte of bytes.
            bool pattern = true;
            // The pattern is counted from the old end of the image, not from its start, and the
            // loop stops at the first byte that does not fit.
            for (std::size_t i = 0; i < tail.size() && pattern; ++i)
                pattern = tail[i] == expansion_pattern_byte(0, static_cast<std::int64_t>(i));
            // Growth is described either by the pattern or by the stored tail, never both. A
            // shrinking image needs neither, only its new size.
            request.grow_with_pattern = pattern;
            if (!pattern) request.grow_tail.assign(tail.begin(), tail.end());
        }
    }
    return request;
}

// ---------------------------------------------------------------------------
// Applying a patch to the image in place

InPlaceOutcome apply_patch_in_place(RomImage& image, ByteView patch, std::string what,
                                    const PatchApplyOptions& options) {
    InPlaceOutcome outcome;
    // Returns the outcome as it was constructed, with nothing read or written. The rest needs the
    // journal, since a failed read-back is answered with undo().
    if (!image.writable() || !image.journal_on()) return outcome;
    const ImageRead read = image_bytes(image);
    if (!read.ok) {
        outcome.status = InPlaceStatus::kWriteFailed;
        outcome.written.error = "could not read the image: " + read.error + "; nothing was written";
        return outcome;
    }
    const Bytes& current = read.bytes;
    outcome.old_size = static_cast<std::int64_t>(current.size());
    outcome.applied = apply_image_patch(current, patch, options.headerless);
    // `force` lifts only the check for a game image; a malformed patch, another source or a wrong
    // result CRC-32 is refused all the same.
    if (outcome.applied.ok && !options.force) refuse_unless_game_image(outcome.applied);
    if (!outcome.applied.ok) {
        outcome.status = InPlaceStatus::kRefused;
        return outcome;
    }
    // Refers into `outcome`, so the applied target must stay untouched until it has been compared
    // with the image below.
    const Bytes& target = outcome.applied.target;
    const WriteRequest request = patch_write_request(current, target, std::move(what));
    outcome.ranges = request.ranges.size();
    // No range and no new size means that the image already equals the target; returning here
    // makes no write at all.
    if (request.ranges.empty() && request.new_size < 0) {
        outcome.status = InPlaceStatus::kAlreadyHeld;
        return outcome;
    }
    outcome.written = image.write(request);
    if (!outcome.written.ok) {
        outcome.status = InPlaceStatus::kWriteFailed;
        return outcome;
    }
    const ImageState now = image.state();
    // Compares the image as it now stands with the target in memory, so a write that reported
    // success but left other bytes is noticed.
    if (now.size != static_cast<std::int64_t>(target.size()) || now.crc != crc32_of(target)) {
        // The undo's own result is kept for the caller, because the status is kReadBackFailed
        // whether or not the undo worked.
        outcome.undone = image.undo();
        outcome.status = InPlaceStatus::kReadBackFailed;
        return outcome;
    }
    outcome.status = InPlaceStatus::kApplied;
    return outcome;
}

// ---------------------------------------------------------------------------
// The original from the write history

std::string unfinished_write(const JournalContents& history) {
    // Returns the text for the first group that was left half done, either in the write itself
    // (kPending) or in a later turn on it. An empty text means that there is none.
    for (const JournalGroupEntry& entry : history.groups) {
        if (entry.state == GroupState::kPending || entry.pending_turn != PendingTurn::kNone) {
            return "write " + std::to_string(entry.group.number) + " (\"" + entry.group.what +
                   "\") was interrupted; run recover (or open the image in the editor) first";
        }
    }
    return {};
}

// Goes back from the current bytes through the writes in effect, newest first. Before a write is
// undone, the image must hold exactly what that write left; then its recorded earlier bytes are
// put back. The checks on the history as a whole come first, so a history that cannot lead to the
// original is refused before any byte is compared.
OriginalResult original_from_history(const JournalContents& history, ByteView current) {
    OriginalResult result;
    if (!history.exists) {
        result.error = "the image has no write history";
        return result;
    }
    if (!history.damage_reason.empty()) {
        result.error = "the write history is damaged (" + history.damage_reason + ")";
        return result;
    }
    // Leaves `error` empty when nothing was interrupted, so the checks below start clean.
    result.error = unfinished_write(history);
    if (!result.error.empty()) return result;
    if (history.gap_after > 0) {
        result.error = "the image was changed outside its write history after write " +
                       std::to_string(history.gap_after) + ", so the history does not reach back to the first write";
        return result;
    }
    const auto first_done = std::find_if(history.groups.begin(), history.groups.end(),
                                         [](const JournalGroupEntry& e) { return e.state == GroupState::kDone; });
    if (first_done == history.groups.end() || history.undo_stack.empty()) {
        result.error = "the write history holds no write in effect: the image is as it was before the first write";
        return result;
    }
    // If writes 1 and 2 are both done but the stack starts at 2, undoing would stop at the state
    // after write 1, which is not the original.
    if (history.undo_stack.front() != first_done->group.number) {
        result.error = "the write history does not reach back to the first write still in effect";
        return result;
    }

    // Works on a copy: `current` is still needed unchanged for the CRC-32 check at the end.
    Bytes image(current.begin(), current.end());
    // The newest write is at the back, so a stack of 1, 2, 4 is undone as 4, 2, 1. Any other order
    // would compare a write's bytes with a state it did not leave.
    for (auto it = history.undo_stack.rbegin(); it != history.undo_stack.rend(); ++it) {
        const JournalGroupEntry* entry = history.find(*it);
        if (entry == nullptr) {
            result.error = "the write history names write " + std::to_string(*it) + " but does not hold it";
            return result;
        }
        const JournalGroup& g = entry->group;
        const std::string which = "write " + std::to_string(g.number) + " (\"" + g.what + "\")";
        const std::string changed = "; the image was changed since";
        // Compared before the ranges, whose offsets were recorded for an image of this size.
        if (static_cast<std::int64_t>(image.size()) != g.new_size) {
            result.error = "the image does not hold " + which + ": it is " + std::to_string(image.size()) +
                           " bytes long, not " + std::to_string(g.new_size) + changed;
            return result;
        }
        // Every range of the group is checked before any of them is put back.
        for (const JournalRange& r : g.ranges) {
            if (!std::equal(r.after.begin(), r.after.end(), image.begin() + r.offset)) {
                result.error = "the image does not hold " + which + ": the range at " + hex_offset(r.offset) +
                               " differs" + changed;
                return result;
            }
        }
        // The write made the image longer, so the added bytes must still be the ones it wrote
        // before they are cut off.
        if (g.new_size > g.old_size) {
            for (std::int64_t at = g.old_size; at < g.new_size; ++at) {
                if (image[static_cast<std::size_t>(at)] != g.tail_byte(at - g.old_size)) {
                    result.error = "the image does not hold " + which + ": the bytes from " + hex_offset(at) +
                                   " on differ" + changed;
                    return result;
                }
            }
            image.resize(static_cast<std::size_t>(g.old_size));
        } else if (g.new_size < g.old_size) {
            // The write made the image shorter, and here tail_byte gives the bytes it cut: going
            // from 900 back to 1000 appends tail bytes 0 to 99.
            for (std::int64_t i = 0; i < g.old_size - g.new_size; ++i) image.push_back(g.tail_byte(i));
        }
        // Done after the image has its old size back, so the earlier bytes land in the image as it
        // was before the write.
        for (const JournalRange& r : g.ranges) std::copy(r.before.begin(), r.before.end(), image.begin() + r.offset);
        ++result.groups;
    }
    // Each group's own ranges hold what it wrote; a change elsewhere shows only
    // in the whole image, against the state the history last recorded.
    if (history.last_state.size >= 0 && (static_cast<std::int64_t>(current.size()) != history.last_state.size ||
                                         crc32_of(current) != history.last_state.crc)) {
        // The count is reset because the rolled-back copy is thrown away. The check is skipped
        // when the history recorded no state, shown by a negative size.
        result.groups = 0;
        result.error =
            "the image was changed outside its write history since write " + std::to_string(history.next_number - 1) +
            " (its size or CRC-32 is not the one the history last recorded): give the original image instead";
        return result;
    }
    result.original = std::move(image);
    result.ok = true;
    return result;
}

// Takes the bytes and the history from the same image. A failed read is reported before the
// history is looked at.
OriginalResult original_from_history(const RomImage& image) {
    const ImageRead current = image_bytes(image);
    if (!current.ok) {
        OriginalResult result;
        result.error = "the image could not be read: " + current.error;
        return result;
    }
    return original_from_history(image.history(), current.bytes);
}

}  // namespace stonehaven
