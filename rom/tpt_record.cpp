#include "rom/tpt_record.h"

#include <cstdio>

namespace stonehaven {

namespace {

// Only 0-9, a-f and A-F: the C locale's hex digits, whatever the locale is.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_c_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The address box's text is copied into a buffer of this many characters, its
// terminating zero included, before it is read.
constexpr std::size_t kAddressBufferSize = 32;

}  // namespace

std::int32_t read_tpt_address(const std::uint8_t* record) {
    const std::uint8_t* p = record + kTptAddressField;
    return static_cast<std::int32_t>(std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
                                     (std::uint32_t{p[3]} << 24));
}

Bytes tpt_address_bytes(std::int32_t snes_address) {
    const auto a = static_cast<std::uint32_t>(snes_address);
    return {static_cast<std::uint8_t>(a & 0xFF), static_cast<std::uint8_t>((a >> 8) & 0xFF),
            static_cast<std::uint8_t>((a >> 16) & 0xFF), static_cast<std::uint8_t>((a >> 24) & 0xFF)};
}

std::vector<WriteRange> tpt_record_ranges(std::int32_t location, std::int32_t snes_address, std::int32_t sprite,
                                          std::int32_t movement) {
    const auto s = static_cast<std::uint32_t>(sprite);
    return {
        {std::int64_t{location} + kTptSpriteField,
         {static_cast<std::uint8_t>(s & 0xFF), static_cast<std::uint8_t>((s >> 8) & 0xFF)}},
        {std::int64_t{location} + kTptMovementField,
         {static_cast<std::uint8_t>(static_cast<std::uint32_t>(movement) & 0xFF)}},
        {std::int64_t{location} + kTptAddressField, tpt_address_bytes(snes_address)},
    };
}

WriteOutcome write_tpt_record(RomImage& image, std::int32_t location, std::int32_t snes_address, std::int32_t sprite,
                              std::int32_t movement) {
    WriteRequest request;
    char what[48];
    std::snprintf(what, sizeof what, "TPT record at $%X", static_cast<unsigned>(location));
    request.what = what;
    request.ranges = tpt_record_ranges(location, snes_address, sprite, movement);
    return image.write(request);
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
