// BPS patches: "BPS1", the source, target and metadata sizes, the metadata,
// the actions that build the target, and the CRC-32 of the source, of the
// target and of the patch itself.
//
// Numbers are variable-length: seven bits a byte, low bits first, the high bit
// set on the last byte, and each further byte counting from one more than the
// bytes before it can hold. An action is the number ((length - 1) << 2 | kind);
// the two copies follow it with a signed distance ((magnitude << 1) | sign)
// from their own cursor, which then moves past what was copied. A TargetCopy
// may read bytes it has itself just written: it copies one byte at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "exchange/patch_bytes.h"

namespace stonehaven {

enum class BpsAction : std::uint8_t {
    kSourceRead = 0,  // the source's bytes at the same offset as the target's
    kTargetRead = 1,  // bytes stored in the patch
    kSourceCopy = 2,  // source bytes from anywhere
    kTargetCopy = 3,  // target bytes written before
};

struct BpsHeader {
    std::uint64_t source_size = 0;
    std::uint64_t target_size = 0;
    std::string metadata;  // as stored: bytes, usually UTF-8 text or nothing
    std::uint32_t source_crc = 0;
    std::uint32_t target_crc = 0;
    std::uint32_t patch_crc = 0;
    std::size_t actions_offset = 0;  // patch byte of the first action
};

struct BpsHeaderResult {
    bool ok = false;
    BpsHeader header;
    std::string error;  // why the patch was refused (empty on success)
};

// Why apply_bps_patch refused a patch.
enum class BpsRefusal {
    kNone,
    kMalformed,    // not a BPS patch, damaged, cut short or asking the impossible
    kOtherImage,   // made for a source of another size or CRC-32
    kWrongTarget,  // the result's CRC-32 is not the one the patch promises
};

struct BpsApplyResult : PatchApplyResult {
    BpsRefusal refusal = BpsRefusal::kNone;
    bool header_read = false;  // `header` holds the patch's header
    BpsHeader header;
};

// The first words of the refusal for a patch made for another source.
inline constexpr std::string_view kBpsOtherImageText = "This patch is for another image";

struct BpsCreateResult : PatchCreateResult {
    BpsHeader header;  // the header of the patch made (when ok)
};

// The patch that turns `source` into `target`, with `metadata` stored as it is.
// Bytes equal to the source's at the same offset are SourceReads, the others
// TargetReads, except where they repeat earlier target bytes (the start of the
// stretch being changed, or an earlier place with the same 8 bytes) for at least
// 12 bytes: those become TargetCopies. The repeated blocks of an expansion thus
// take a few actions. Refused for a target above kPatchTargetLimit.
BpsCreateResult create_bps_patch(ByteView source, ByteView target, std::string_view metadata = {});

// Reads and checks everything but the actions: the "BPS1" mark, the patch's own
// CRC-32, the three sizes (the target's at most kPatchTargetLimit) and the
// metadata. Enough to tell which image a patch is for.
BpsHeaderResult read_bps_header(ByteView patch);

// The target the patch builds from `source`. Before any action the header is
// read (read_bps_header), and the source's size and CRC-32 are compared with
// the patch's (a refusal of kind kOtherImage, whose text starts with
// kBpsOtherImageText and says which of the two differs); every action is kept
// within the source, the target and the patch; the result's CRC-32 must be the
// patch's. A refusal names the patch byte it concerns.
BpsApplyResult apply_bps_patch(ByteView source, ByteView patch);
// The same with the header read_bps_header gave for this patch, which is not read again.
BpsApplyResult apply_bps_patch(ByteView source, ByteView patch, const BpsHeader& header);

}  // namespace stonehaven
