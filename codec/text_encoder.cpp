#include "codec/text_encoder.h"

#include <algorithm>

namespace stonehaven {

namespace {

// Walks one group "[...]" and hands each number's value to `take`, in order,
// with the span of the group's characters that write it. Returns the count of
// numbers, or -1 when the text does not start with "[".
// Only the space separates numbers; the group ends at the first "]" or at the
// end of the text.
template <typename Take>
std::int32_t walk_group(std::string_view group, Take&& take) {
    if (group.empty() || group.front() != '[') return -1;
    std::int32_t count = 0;
    std::size_t i = 1;
    while (i < group.size()) {
        const char c = group[i];
        if (c == ' ') {
            ++i;
            continue;
        }
        if (c == ']') return count;
        ++count;
        const std::size_t begin = i;
        std::uint32_t value = 0;  // wraps like the 32-bit value it stands for
        while (i < group.size() && group[i] != ' ' && group[i] != ']') {
            value = value * 16u + static_cast<std::uint32_t>(hex_digit_value(group[i]));
            ++i;
        }
        take(static_cast<std::int32_t>(value), begin, i);
    }
    return count;
}

// Encodes the text, handing each byte to `put` with the span of the text that
// writes it and whether that is a number in a group: a character outside
// brackets as its code + 0x30, a group as the low bytes of its numbers.
template <typename Put>
void encode_with(std::string_view text, const CharacterTable& table, Put&& put) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '[') {
            put(table.byte_of(text[i]), i, i + 1, false);
            ++i;
            continue;
        }
        // The group runs to the next "]"; a "[" that none follows takes the rest
        // of the text.
        const std::size_t close = text.find(']', i + 1);
        const std::size_t end = close == std::string_view::npos ? text.size() : close + 1;
        walk_group(text.substr(i, end - i), [&](std::int32_t value, std::size_t begin, std::size_t stop) {
            put(static_cast<std::uint8_t>(value & 0xFF), i + begin, i + stop, true);
        });
        i = end;
    }
}

}  // namespace

int hex_digit_value(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c >= '1' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

std::int32_t parse_bracket_group(std::string_view group, std::vector<std::int32_t>& numbers) {
    numbers.clear();
    return walk_group(group, [&](std::int32_t value, std::size_t, std::size_t) { numbers.push_back(value); });
}

std::vector<std::uint8_t> encode_text(std::string_view text, const CharacterTable& table) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size());
    encode_with(text, table, [&](std::uint8_t b, std::size_t, std::size_t, bool) { bytes.push_back(b); });
    return bytes;
}

std::vector<EncodedByte> encode_text_traced(std::string_view text, const CharacterTable& table) {
    std::vector<EncodedByte> bytes;
    bytes.reserve(text.size());
    encode_with(text, table, [&](std::uint8_t b, std::size_t begin, std::size_t end, bool in_group) {
        bytes.push_back({b, begin, end, in_group});
    });
    return bytes;
}

std::int32_t measure_text(std::string_view text) {
    // One pass that counts the brackets and, as encode_text would, the bytes: one
    // per character outside groups, one per number inside a group. A group runs
    // from "[" to the next "]" (a "[" inside it is a digit like any other) or to
    // the end of the text.
    std::size_t opening = 0;
    std::size_t closing = 0;
    std::int32_t size = 0;
    bool in_group = false;
    bool in_number = false;
    for (const char c : text) {
        opening += c == '[';
        closing += c == ']';
        if (!in_group) {
            in_group = c == '[';
            in_number = false;
            size += c != '[';
        } else if (c == ']') {
            in_group = false;
        } else {
            const bool digit = c != ' ';
            size += digit && !in_number;
            in_number = digit;
        }
    }
    return opening == closing ? size : -1;
}

}  // namespace stonehaven
