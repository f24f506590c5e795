// Patches of whole image files: making one from two images, or from one image
// and its write history; applying one in memory and turning the result into
// one write group; reading patch files and writing them safely.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/bps_patch.h"
#include "exchange/patch_bytes.h"
#include "image/output_file.h"
#include "image/rom_image.h"
#include "rom/rom_file.h"

namespace stonehaven {

enum class PatchFormat { kIps, kBps };

// The largest patch file that is read: a patch is never larger than the image it makes.
inline constexpr std::uint64_t kPatchFileLimit = kPatchTargetLimit;

// "IPS" or "BPS".
std::string_view patch_format_name(PatchFormat format);
// The format a file name's extension names (".ips", ".bps", any case).
std::optional<PatchFormat> patch_format_of_name(std::string_view file_name);
// The format a patch's first bytes mark ("PATCH", "BPS1").
std::optional<PatchFormat> patch_format_of(ByteView patch);

// The note for an IPS patch, which carries no checksums.
inline constexpr std::string_view kIpsNoChecksumNote =
    "an IPS patch carries no checksums: nothing could check that it was made for this image, "
    "or that the result is the one its maker had";

// ---------------------------------------------------------------------------
// Files

struct FileBytes {
    bool ok = false;
    Bytes bytes;
    int error = 0;        // errno of a failed open or read
    std::string message;  // why the file could not be read ("it is a directory")
};

// The whole file, when it is a regular file of at most `limit` bytes, or
// standard input for "-" (as platform::read_input_file reads every input).
FileBytes read_regular_file(const std::string& path, std::uint64_t limit);

// The image file's whole content as it is now, or why it could not be read.
ImageRead image_bytes(const RomImage& image);

// ---------------------------------------------------------------------------
// Making and applying

struct ImagePatchMade {
    bool ok = false;
    Bytes patch;
    std::string error;
    // BPS: the checksums the patch carries (source, target and its own).
    std::optional<BpsHeader> bps;
};

// The patch that turns `original` into `edited`; with `headerless`, for copies
// without the 512-byte copier header (both images are then taken without theirs).
ImagePatchMade make_image_patch(PatchFormat format, ByteView original, ByteView edited, bool headerless);

enum class PatchRefusal {
    kNone,
    kMalformed,     // not a patch, damaged or cut short
    kOtherImage,    // made for another image (BPS: size or CRC-32, or the copier header)
    kWrongTarget,   // the result is not the one the patch promises
    kNotGameImage,  // the result is not a StoneHaven image (written only when forced)
};

struct ImagePatchApplied {
    bool ok = false;
    PatchFormat format = PatchFormat::kIps;
    Bytes target;
    PatchRefusal refusal = PatchRefusal::kNone;
    std::string error;
    std::optional<BpsHeader> bps;
    // Refused because the patch looks made for copies without the copier
    // header: applied as one (with `headerless`), it may fit.
    bool for_headerless = false;
};

// `image` with the patch applied, its format told by its first bytes. A BPS
// patch whose source is 512 bytes longer or shorter than the image is refused
// with a reason that says which kind of copy (with or without the copier
// header) it is for. An IPS patch whose result on a headered image (512 bytes
// past a multiple of 1 KiB) would end at a multiple of 1 KiB is refused as one
// made for copies without the header; one that only changes bytes inside the
// image cannot be told apart that way (a BPS patch's checksums can).
//
// With `headerless` the patch is one for copies without the copier header: it
// is applied to the image less its first 512 bytes, which are put back in front
// of the result. The image must then have the header.
ImagePatchApplied apply_image_patch(ByteView image, ByteView patch, bool headerless = false);

// Refuses `applied` (applied, with its target) as kNotGameImage when the target
// is not a StoneHaven image: identify_rom finds none of the game's titles in
// it, with the copier header or, for a copy of a size without it (a multiple
// of 1 KiB), where that copy holds it. A patch that cut an image to its header
// would otherwise be written with nothing more than a note.
void refuse_unless_game_image(ImagePatchApplied& applied);

// Whether an image's size is that of a copy with the copier header: 512 bytes
// past a multiple of 1 KiB.
inline bool has_copier_header_size(std::uint64_t size) { return size % 1024 == kCopierHeaderSize; }

// The stretches in which `to` differs from `from`, within the shorter of the two.
std::vector<WriteRange> changed_ranges(ByteView from, ByteView to);

// The one write group that turns `current` into `target`: its changed ranges,
// and the new size with the bytes past the old end when the size changes.
WriteRequest patch_write_request(ByteView current, ByteView target, std::string what);

// ---------------------------------------------------------------------------
// Applying a patch to the image in place

enum class InPlaceStatus {
    kApplied,         // written as one group, and the image reads back as the patch made it
    kNeedsHistory,    // the image is not written with its write history: nothing was read or written
    kRefused,         // the patch does not apply to the image (`applied` says why): nothing was written
    kAlreadyHeld,     // the image already holds what the patch makes: nothing was written
    kWriteFailed,     // the image could not be read, or the write did not land (`written.error` says why)
    kReadBackFailed,  // the image did not read back as the patch made it; `undone` tells how the undo went
};

struct InPlaceOutcome {
    InPlaceStatus status = InPlaceStatus::kNeedsHistory;
    ImagePatchApplied applied;  // the patch applied in memory (format, target, refusal)
    std::int64_t old_size = 0;  // of the image before the patch
    std::size_t ranges = 0;     // the changed ranges the write group holds
    WriteOutcome written;       // kApplied, kWriteFailed, kReadBackFailed
    TurnOutcome undone;         // kReadBackFailed: the undo of the write
    bool undo_worked() const { return undone.status == TurnStatus::kDone; }
};

struct PatchApplyOptions {
    bool headerless = false;  // the patch is for copies without the copier header
    bool force = false;       // a result that is not a StoneHaven image is written all the same
};

// Applies `patch` to the image as one recorded write named `what` ("apply
// patch fix.bps"), which undo takes back: the image is read once, the patch
// applied in memory (a result that is not a StoneHaven image is refused unless
// forced), the changed ranges (and the new size) written as one group, and
// the image's size and CRC-32 compared with the patch's result; when they
// differ the write is undone at once.
InPlaceOutcome apply_patch_in_place(RomImage& image, ByteView patch, std::string what,
                                    const PatchApplyOptions& options = {});

// ---------------------------------------------------------------------------
// The original from the write history

struct OriginalResult {
    bool ok = false;
    Bytes original;           // the image as it was before the first write
    std::string error;        // why the history does not reach back that far
    std::int64_t groups = 0;  // the writes taken back
};

// Why the write history holds a write, undo or redo that is not settled
// ("write 3 ("...") was interrupted; run recover ... first"): the image's bytes
// may then be part of one. Empty when every write is settled.
std::string unfinished_write(const JournalContents& history);

// The image as it was before the first recorded write: the "before" bytes of
// every group in effect put back, newest first, sizes included. Refused when
// there is no history, it is damaged, a write is unsettled, the image was
// changed outside it (as a recorded gap, or a size or CRC-32 of `current`
// other than the state the history last recorded), or `current` does not hold
// what the groups in effect wrote.
OriginalResult original_from_history(const JournalContents& history, ByteView current);
OriginalResult original_from_history(const RomImage& image);

}  // namespace stonehaven
