// Pieces of the library's messages, written one way everywhere.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace stonehaven {

// The system's reason for an error number; a failure that left errno at 0
// reads as an input/output error.
inline std::string reason_of(int error) { return std::strerror(error != 0 ? error : EIO); }

// A file offset as messages show it: "0x51D60".
inline std::string hex_offset(std::int64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// A file name in a message: 'game.smc'.
inline std::string quoted_name(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace stonehaven
