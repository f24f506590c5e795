// The encoder, measure_text, parse_bracket_group and the write-back on arbitrary
// texts; the bytes each text encodes to then go through the decoder's checks.
//
// Input: the text itself, 8-bit characters, any length.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace sf = stonehaven::fuzz;
using stonehaven::hex_digit_value;

namespace {

// What parse_bracket_group must find in `group`: the numbers are the runs of
// characters other than space between the "[" and the first "]" (or the end),
// and the low byte of each depends only on its last two characters.
void check_group(std::string_view group) {
    std::vector<std::int32_t> numbers;
    const std::int32_t count = stonehaven::parse_bracket_group(group, numbers);
    if (group.empty() || group.front() != '[') {
        FUZZ_CHECK(count == -1);
        return;
    }
    const std::size_t close = group.find(']', 1);
    const std::string_view inside = group.substr(1, close == std::string_view::npos ? group.npos : close - 1);
    std::vector<std::uint8_t> low_bytes;
    std::size_t i = 0;
    while (i < inside.size()) {
        if (inside[i] == ' ') {
            ++i;
            continue;
        }
        const std::size_t end = std::min(inside.find(' ', i), inside.size());
        const std::string_view number = inside.substr(i, end - i);
        int low = hex_digit_value(number.back());
        if (number.size() >= 2) low += 16 * hex_digit_value(number[number.size() - 2]);
        low_bytes.push_back(static_cast<std::uint8_t>(low));
        i = end;
    }
    FUZZ_CHECK(count == static_cast<std::int32_t>(numbers.size()));
    FUZZ_CHECK(numbers.size() == low_bytes.size());
    for (std::size_t k = 0; k < numbers.size(); ++k) {
        FUZZ_CHECK(static_cast<std::uint8_t>(numbers[k] & 0xFF) == low_bytes[k]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const std::vector<std::uint8_t> encoded = stonehaven::encode_text(text);
    FUZZ_CHECK(encoded.size() <= text.size());

    const auto opening = std::count(text.begin(), text.end(), '[');
    const auto closing = std::count(text.begin(), text.end(), ']');
    const std::int32_t measured = stonehaven::measure_text(text);
    if (!text.empty() && opening != closing) {
        FUZZ_CHECK(measured == -1);
    } else {
        FUZZ_CHECK(measured == static_cast<std::int32_t>(encoded.size()));
    }

    check_group(text);
    const std::size_t first_group = text.find('[');
    if (first_group != std::string_view::npos) check_group(text.substr(first_group));

    // The encoded bytes as an entry, with an end code behind them in case the
    // text has none: whatever the text was, its bytes decode within the limits,
    // and back to themselves where they can.
    std::vector<std::uint8_t> image = encoded;
    image.push_back(0x02);
    static stonehaven::CodecState codec;
    static const bool filled = (sf::fill_dictionary(codec.dictionary), true);
    (void)filled;
    codec.flags.last_code_described = 1;
    sf::check_decode(image, 0, static_cast<std::int32_t>(image.size()), codec);
    return 0;
}
