/*
 * Converts text between UTF-16 and UTF-8 one code point at a time, with no state kept between
 * calls. The two directions treat bad input differently: going to UTF-8, the walk substitutes and
 * carries on to the end, while going to UTF-16 it gives up at the first bad sequence and returns
 * no partial text.
 */
#include "platform/utf16.h"

namespace stonehaven::platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Expects a code point up to 0x10FFFF that is no surrogate, and does not check; the caller swaps
// lone surrogates for kReplacement first. U+20AC takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

}  // namespace

Utf16Decoded utf8_from_utf16(std::u16string_view text) {
    Utf16Decoded decoded;
    decoded.utf8.reserve(text.size());
    std::size_t column = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Counts a surrogate pair once, so after a pair the column falls behind the index in
        // units.
        ++column;
        char32_t code_point = text[i];
        if (is_high_surrogate(code_point) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            code_point = 0x10000 + ((code_point - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (is_high_surrogate(code_point) || is_low_surrogate(code_point)) {
            if (decoded.ok) {
                decoded.ok = false;
                decoded.error_column = column;
                decoded.error_unit = text[i];
            }
            code_point = kReplacement;
        }
        append_utf8(decoded.utf8, code_point);
    }
    return decoded;
}

std::optional<std::u16string> utf16_from_utf8(std::string_view text) {
    std::u16string out;
    // Enough for any input, as no sequence yields more units than it has bytes.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t code_point = 0;
        char32_t smallest = 0;  // below it, the sequence is an overlong form
        if (lead < 0x80) {
            length = 1;
            code_point = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code_point = lead & 0x1F;
            smallest = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code_point = lead & 0x0F;
            smallest = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code_point = lead & 0x07;
            smallest = 0x10000;
        } else {
            return std::nullopt;
        }
        // Keeps the loop below inside the text; i is below the size here, so the subtraction
        // cannot wrap.
        if (text.size() - i < length) return std::nullopt;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            code_point = (code_point << 6) | (next & 0x3F);
        }
        // The lead byte alone does not rule these out: E0 80 AF decodes to 0x2F, below 0x800, and
        // F4 90 80 80 to 0x110000.
        if (code_point < smallest || code_point > 0x10FFFF || is_high_surrogate(code_point) ||
            is_low_surrogate(code_point)) {
            return std::nullopt;
        }
        if (code_point >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((code_point - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((code_point - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code_point));
        }
        i += length;
    }
    return out;
}

// Empty text converts to an empty string, which is still a value, so it counts as UTF-8.
bool is_utf8(std::string_view text) { return utf16_from_utf8(text).has_value(); }

}  // namespace stonehaven::platform
