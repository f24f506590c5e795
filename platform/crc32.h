// CRC-32 (the zlib polynomial) of bytes in memory: the checksum BPS patches
// carry for their source, their target and themselves.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <span>

namespace stonehaven {

// The CRC-32 of `bytes`, continuing from `crc` (0 to start). zlib's crc32_z
// takes the whole length at once, so no size needs cutting into pieces.
inline std::uint32_t crc32_of(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0) {
    // zlib gives its start value for a null buffer, whatever `crc` was.
    if (bytes.empty()) return crc;
    return static_cast<std::uint32_t>(::crc32_z(crc, bytes.data(), static_cast<z_size_t>(bytes.size())));
}

}  // namespace stonehaven
