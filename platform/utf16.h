// UTF-8 and UTF-16: the library's file names and the tool's arguments are
// UTF-8 on every platform, and Windows takes and gives both as UTF-16.
// Portable code, so that the conversion is the same (and tested) everywhere.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace stonehaven::platform {

struct Utf16Decoded {
    // The text as UTF-8. When not ok, still the whole text, with U+FFFD in
    // place of each unpaired surrogate, so that a message can show it.
    std::string utf8;
    bool ok = true;
    std::size_t error_column = 0;  // 1-based character of the first unpaired surrogate
    char16_t error_unit = 0;       // that surrogate
};

// UTF-16 to UTF-8. A surrogate without its partner (which Windows lets a
// command line or a file name hold) has no UTF-8 form: the result is not ok
// and says where the first one is.
Utf16Decoded utf8_from_utf16(std::u16string_view text);

// UTF-8 to UTF-16; none when the text is not UTF-8 (a cut or overlong
// sequence, a surrogate, a code point above U+10FFFF, a stray byte).
std::optional<std::u16string> utf16_from_utf8(std::string_view text);
// Whether the text is UTF-8, as utf16_from_utf8 takes it.
bool is_utf8(std::string_view text);

}  // namespace stonehaven::platform
