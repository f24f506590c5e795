// Text Pointer Table records: 1406 records of 17 bytes; each holds a text
// address, a sprite number and a movement number.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "image/rom_image.h"
#include "rom/rom_file.h"

namespace stonehaven {

inline constexpr std::int32_t kTptFirstRecord = 0xF8B92;
inline constexpr std::int32_t kTptRecordSize = 17;
inline constexpr std::int32_t kTptRecordCount = 1406;
inline constexpr std::int32_t kTptEnd = 0xFE8F0;  // just behind the last record (0xFE8DF)

// Field offsets inside a record (all little-endian).
inline constexpr std::int32_t kTptSpriteField = 5;    // 2 bytes
inline constexpr std::int32_t kTptMovementField = 8;  // 1 byte
inline constexpr std::int32_t kTptAddressField = 13;  // 4 bytes

// Limits of the TPT entry editor's boxes.
inline constexpr std::size_t kTptAddressTextMax = 6;
inline constexpr std::int32_t kTptSpriteMax = 463;
inline constexpr std::int32_t kTptMovementMax = 255;

// The text address field of a record whose bytes start at `record`, and the
// field's four bytes for an address.
std::int32_t read_tpt_address(const std::uint8_t* record);
Bytes tpt_address_bytes(std::int32_t snes_address);

// The sprite (low 16 bits), movement (low 8 bits) and text address fields of
// the record at file offset `location`, as three ranges of one write.
std::vector<WriteRange> tpt_record_ranges(std::int32_t location, std::int32_t snes_address, std::int32_t sprite,
                                          std::int32_t movement);

// Writes the three fields as one group ("TPT record at $F8C1A"). Returns the
// outcome; nothing is written when it fails.
WriteOutcome write_tpt_record(RomImage& image, std::int32_t location, std::int32_t snes_address, std::int32_t sprite,
                              std::int32_t movement);

// The address box's text for an address: upper-case hex, no leading zeros ("%X").
std::string format_tpt_address(std::int32_t snes_address);

// Parses the address box's text as an unsigned hex number the way strtoul does
// with base 16: leading white space, an optional sign (minus gives the two's
// complement), an optional 0x/0X, then hex digits up to the first other
// character. No digits gives 0. Only the first 31 characters take part.
std::uint32_t parse_tpt_address(std::string_view text);

}  // namespace stonehaven
