// The TPT entry editor's address parsing, against the C library's strtoul with
// base 16 on the same 31-character buffer, as on a platform whose unsigned long
// has 32 bits; and the address box's text read back to the address it shows.
//
// Input: the box's text, any bytes. Its first four bytes also give an address
// for the round trip.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "rom/tpt_record.h"

namespace sf = stonehaven::fuzz;

namespace {

// strtoul(text, 16) where unsigned long is 32 bits wide, worked out from this
// platform's 64-bit one: a magnitude that does not fit 32 bits gives the
// largest value with no sign applied; otherwise a minus sign negates it.
std::uint32_t strtoul32(const char* text) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    const bool negative = *p == '-';
    errno = 0;
    const unsigned long long value = std::strtoull(text, nullptr, 16);
    if (errno == ERANGE) return 0xFFFFFFFFu;
    const unsigned long long magnitude = negative ? 0ull - value : value;
    if (magnitude > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    const auto low = static_cast<std::uint32_t>(magnitude);
    return negative ? 0u - low : low;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // The box's text as its 32-character buffer holds it, zero-terminated.
    char buffer[32] = {};
    std::memcpy(buffer, text.data(), std::min<std::size_t>(text.size(), sizeof buffer - 1));
    FUZZ_CHECK(stonehaven::parse_tpt_address(text) == strtoul32(buffer));

    const std::uint32_t address = sf::take_u32(std::span(data, size), 0);
    const std::string shown = stonehaven::format_tpt_address(static_cast<std::int32_t>(address));
    FUZZ_CHECK(shown.size() <= 8);
    FUZZ_CHECK(stonehaven::parse_tpt_address(shown) == address);
    return 0;
}
