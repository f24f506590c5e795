#include "codec/charset.h"

#include <cstdio>

namespace stonehaven {

namespace {

// The Latin letters that a letter and a combining mark typed apart compose
// to (the canonical compositions of Unicode for the letters every game byte
// can stand for).
struct Composition {
    char base;
    char32_t mark;
    char32_t composed;
};
constexpr Composition kCompositions[] = {
    {'A', 0x300, 0xC0}, {'A', 0x301, 0xC1}, {'A', 0x302, 0xC2}, {'A', 0x303, 0xC3}, {'A', 0x308, 0xC4},
    {'A', 0x30A, 0xC5}, {'C', 0x327, 0xC7}, {'E', 0x300, 0xC8}, {'E', 0x301, 0xC9}, {'E', 0x302, 0xCA},
    {'E', 0x308, 0xCB}, {'I', 0x300, 0xCC}, {'I', 0x301, 0xCD}, {'I', 0x302, 0xCE}, {'I', 0x308, 0xCF},
    {'N', 0x303, 0xD1}, {'O', 0x300, 0xD2}, {'O', 0x301, 0xD3}, {'O', 0x302, 0xD4}, {'O', 0x303, 0xD5},
    {'O', 0x308, 0xD6}, {'U', 0x300, 0xD9}, {'U', 0x301, 0xDA}, {'U', 0x302, 0xDB}, {'U', 0x308, 0xDC},
    {'Y', 0x301, 0xDD}, {'a', 0x300, 0xE0}, {'a', 0x301, 0xE1}, {'a', 0x302, 0xE2}, {'a', 0x303, 0xE3},
    {'a', 0x308, 0xE4}, {'a', 0x30A, 0xE5}, {'c', 0x327, 0xE7}, {'e', 0x300, 0xE8}, {'e', 0x301, 0xE9},
    {'e', 0x302, 0xEA}, {'e', 0x308, 0xEB}, {'i', 0x300, 0xEC}, {'i', 0x301, 0xED}, {'i', 0x302, 0xEE},
    {'i', 0x308, 0xEF}, {'n', 0x303, 0xF1}, {'o', 0x300, 0xF2}, {'o', 0x301, 0xF3}, {'o', 0x302, 0xF4},
    {'o', 0x303, 0xF5}, {'o', 0x308, 0xF6}, {'u', 0x300, 0xF9}, {'u', 0x301, 0xFA}, {'u', 0x302, 0xFB},
    {'u', 0x308, 0xFC}, {'y', 0x301, 0xFD}, {'y', 0x308, 0xFF},
};

// The combining marks that may follow a letter (Combining Diacritical Marks).
constexpr bool combining_mark(char32_t cp) { return cp >= 0x300 && cp <= 0x36F; }

std::string code_point_name(char32_t cp) {
    char name[32];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
    return name;
}

}  // namespace

std::optional<char32_t> compose_letter(char32_t base, char32_t mark) {
    for (const Composition& c : kCompositions) {
        if (static_cast<char32_t>(static_cast<unsigned char>(c.base)) == base && c.mark == mark) return c.composed;
    }
    return std::nullopt;
}

std::string game_text_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

Utf8Decoded utf8_to_game_text(std::string_view utf8) {
    Utf8Decoded result;
    result.bytes.reserve(utf8.size());
    std::size_t column = 0;
    auto fault = [&](std::size_t at, std::string what) {
        result.ok = false;
        result.error_offset = at;
        result.error_column = column;
        result.error = std::move(what);
        result.bytes.clear();
        return result;
    };
    std::size_t i = 0;
    while (i < utf8.size()) {
        ++column;
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t length = 0;
        char32_t cp = 0;
        if (lead < 0x80) {
            length = 1;
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            cp = lead & 0x07;
        } else {
            return fault(i, "not UTF-8");
        }
        if (i + length > utf8.size()) return fault(i, "not UTF-8 (a cut sequence)");
        for (std::size_t k = 1; k < length; ++k) {
            const auto cont = static_cast<unsigned char>(utf8[i + k]);
            if ((cont & 0xC0) != 0x80) return fault(i, "not UTF-8");
            cp = (cp << 6) | (cont & 0x3F);
        }
        static constexpr char32_t kLowest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kLowest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return fault(i, "not UTF-8");
        if (combining_mark(cp)) {
            // A letter and a mark typed apart: the composed letter, where there is one.
            const std::optional<char32_t> composed =
                result.bytes.empty() ? std::nullopt
                                     : compose_letter(static_cast<unsigned char>(result.bytes.back()), cp);
            if (!composed) {
                return fault(i, "the combining mark " + code_point_name(cp) +
                                    " makes no single letter with the character before it; type the letter itself");
            }
            result.bytes.back() = static_cast<char>(*unicode_to_game_char(*composed));
            --column;
            i += length;
            continue;
        }
        const auto byte = unicode_to_game_char(cp);
        if (!byte) return fault(i, code_point_name(cp) + " has no game character");
        result.bytes.push_back(static_cast<char>(*byte));
        i += length;
    }
    return result;
}

}  // namespace stonehaven
