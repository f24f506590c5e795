// The game's text is 8-bit bytes. Between the library and Qt every byte maps to
// the QChar of the same value (Latin-1), so that all 256 values survive a trip
// through the widgets; nothing passes through UTF-8. That is the library's one
// mapping (codec/charset.h), which Qt's Latin-1 conversions carry out.
#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>

#include "codec/charset.h"

namespace stonehaven {

namespace detail {
constexpr bool charset_is_latin1() {
    for (unsigned value = 0; value <= 0xFF; ++value) {
        if (game_char_to_unicode(static_cast<unsigned char>(value)) != value) return false;
        if (unicode_to_game_char(value) != static_cast<unsigned char>(value)) return false;
    }
    return !unicode_to_game_char(0x100).has_value();
}
}  // namespace detail
static_assert(detail::charset_is_latin1(), "the widgets convert with Latin-1: the game's mapping must be it");

inline QString latin1_qstring(std::string_view bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Characters above U+00FF (which no game byte gives) become '?'.
inline std::string latin1_bytes(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The one other meaning, never for the game's text: the library's sentences
// about translation (PO) files, which may quote such a file's text in UTF-8.
inline QString utf8_qstring(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace stonehaven
