// IPS patches: "PATCH", records of new bytes at 3-byte offsets, "EOF", and a
// 3-byte size when the target is shorter than the source.
//
// A record is a big-endian 3-byte offset and 2-byte size followed by that many
// bytes; a size of 0 makes it a run: a 2-byte count and the one byte repeated.
// A record offset of 0x454F46 would read as "EOF", so none starts there.
#pragma once

#include <cstdint>

#include "exchange/patch_bytes.h"

namespace stonehaven {

inline constexpr std::uint32_t kIpsOffsetLimit = 0x1000000;  // offsets are 3 bytes
inline constexpr std::uint32_t kIpsEofOffset = 0x454F46;     // "EOF" read as an offset
inline constexpr std::size_t kIpsRecordMax = 0xFFFF;         // bytes of one record

// The patch that turns `source` into `target`: one record for each stretch that
// differs (short equal gaps are taken in), runs of one byte as run records where
// that is shorter, and every byte past the source's end. Refused when a byte
// that has to be written lies at or past 16 MiB, or when the target is shorter
// than the source and 16 MiB or longer (neither fits in 3 bytes).
PatchCreateResult create_ips_patch(ByteView source, ByteView target);

// `source` with the patch's records written over it; a record past the end
// extends the image (with zeros up to the record, if it starts further out).
// Refused with the reason and the patch byte it concerns when the patch does
// not start with "PATCH", is cut short, has a run of no bytes, has a record
// that reaches past 16 MiB (as no patch this code makes does), lacks "EOF",
// or has anything after it but a 3-byte size no larger than the patched image.
PatchApplyResult apply_ips_patch(ByteView source, ByteView patch);

}  // namespace stonehaven
