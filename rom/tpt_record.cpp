#include "rom/tpt_record.h"

#include <array>
#include <cstdio>

namespace stonehaven {

namespace {

// Positions the update stream and flushes it, so that a write never follows a
// read without a seek and a flush between them; then writes the bytes in order.
bool write_bytes_at(std::FILE* file, long offset, const std::uint8_t* data, std::size_t count) {
    if (std::fseek(file, offset, SEEK_SET) != 0 || std::fflush(file) != 0) return false;
    for (std::size_t i = 0; i < count; ++i) {
        if (std::fputc(data[i], file) == EOF) return false;
    }
    return true;
}

// Only 0-9, a-f and A-F: the C locale's hex digits, whatever the locale is.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_c_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The address box's text is copied into a buffer of this many characters, its
// terminating zero included, before it is read.
constexpr std::size_t kAddressBufferSize = 32;

}  // namespace

bool write_tpt_record(std::FILE* file, std::int32_t location, std::int32_t snes_address,
                      std::int32_t sprite, std::int32_t movement) {
    if (file == nullptr) return false;
    const auto s = static_cast<std::uint32_t>(sprite);
    const auto a = static_cast<std::uint32_t>(snes_address);
    const std::array<std::uint8_t, 2> sprite_bytes{static_cast<std::uint8_t>(s & 0xFF),
                                                   static_cast<std::uint8_t>((s >> 8) & 0xFF)};
    const std::array<std::uint8_t, 1> movement_bytes{
        static_cast<std::uint8_t>(static_cast<std::uint32_t>(movement) & 0xFF)};
    const std::array<std::uint8_t, 4> address_bytes{
        static_cast<std::uint8_t>(a & 0xFF), static_cast<std::uint8_t>((a >> 8) & 0xFF),
        static_cast<std::uint8_t>((a >> 16) & 0xFF), static_cast<std::uint8_t>((a >> 24) & 0xFF)};
    // Nothing is flushed after the last byte: it reaches the file at the next
    // seek, flush or close of the handle.
    return write_bytes_at(file, long{location} + kTptSpriteField, sprite_bytes.data(), sprite_bytes.size()) &&
           write_bytes_at(file, long{location} + kTptMovementField, movement_bytes.data(), movement_bytes.size()) &&
           write_bytes_at(file, long{location} + kTptAddressField, address_bytes.data(), address_bytes.size());
}

std::string format_tpt_address(std::int32_t snes_address) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned int>(static_cast<std::uint32_t>(snes_address)));
    return text;
}

// Reads the text as strtoul does with base 16 where unsigned long has 32 bits: a
// value that does not fit gives 0xFFFFFFFF (and then no sign applies); otherwise
// a minus sign negates the value modulo 2^32.
std::uint32_t parse_tpt_address(std::string_view text) {
    const std::string_view buffer = text.substr(0, kAddressBufferSize - 1);
    // The copy ends at the first zero byte, as the zero-terminated buffer would.
    const std::string_view s = buffer.substr(0, buffer.find('\0'));
    std::size_t i = 0;
    while (i < s.size() && is_c_space(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    // "0x" is a prefix only when a hex digit follows; otherwise the "0" is the number.
    if (i + 2 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') && hex_value(s[i + 2]) >= 0) {
        i += 2;
    }
    std::uint64_t value = 0;
    bool overflow = false;
    for (; i < s.size(); ++i) {
        const int digit = hex_value(s[i]);
        if (digit < 0) break;
        value = value * 16 + static_cast<std::uint64_t>(digit);
        if (value > 0xFFFFFFFFu) {
            overflow = true;
            value = 0xFFFFFFFFu;  // stays saturated; the remaining digits are still consumed
        }
    }
    if (overflow) return 0xFFFFFFFFu;
    const auto result = static_cast<std::uint32_t>(value);
    return negative ? 0u - result : result;
}

}  // namespace stonehaven
