#include "codec/charset.h"

#include <cstdio>

namespace stonehaven {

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
        if (cp < kLowest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return fault(i, "not UTF-8");
        const auto byte = unicode_to_game_char(cp);
        if (!byte) {
            char name[32];
            std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
            return fault(i, std::string(name) + " has no game character");
        }
        result.bytes.push_back(static_cast<char>(*byte));
        i += length;
    }
    return result;
}

}  // namespace stonehaven
