#include "exchange/table_file.h"

#include <algorithm>
#include <cstdint>

#include "codec/charset.h"
#include "codec/text_decoder.h"

namespace stonehaven {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::uint8_t kEndCode = 0x02;

void append_hex(std::string& out, std::uint8_t b) {
    out.push_back(kHexDigits[b >> 4]);
    out.push_back(kHexDigits[b & 0x0F]);
}

// "[XX]" for a byte, as the decoder writes a lone control code.
std::string bracket_group(std::uint8_t b) {
    std::string group = "[";
    append_hex(group, b);
    group.push_back(']');
    return group;
}

bool fits_on_a_line(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace

std::string make_table_file(const TextDictionary& dictionary) {
    std::string table;
    table.reserve(256 * 8 + kDictionarySlots * 16);

    for (int value = 0; value <= 0xFF; ++value) {
        const auto b = static_cast<std::uint8_t>(value);
        const int byte_class = classify_byte(b);
        if (byte_class == kDictionaryRef) continue;  // only ever the first of two bytes
        if (b == kEndCode) table.push_back('/');
        append_hex(table, b);
        table.push_back('=');
        if (byte_class == kPrintable) {
            const char character = static_cast<char>(b - 0x30);
            table += game_text_to_utf8({&character, 1});
        } else {
            table += bracket_group(b);
        }
        table.push_back('\n');
    }

    // Slot 0 is always empty, so the references start at 15 01.
    for (std::size_t slot = 1; slot < kDictionarySlots; ++slot) {
        const std::string_view text = dictionary.slot(slot);
        if (text.empty() || !fits_on_a_line(text)) continue;
        append_hex(table, static_cast<std::uint8_t>(0x15 + slot / 256));
        append_hex(table, static_cast<std::uint8_t>(slot % 256));
        table.push_back('=');
        table += game_text_to_utf8(text);
        table.push_back('\n');
    }
    return table;
}

}  // namespace stonehaven
