// The library's own words between the library and Qt: its messages and the
// write history's descriptions are ASCII, file names 8-bit; each byte maps to
// the QChar of the same value (Latin-1). The game's text never goes this way:
// it goes through the character table in use (app/game_text.h).
#pragma once

#include <QString>
#include <string_view>

namespace stonehaven {

inline QString latin1_qstring(std::string_view bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The library's sentences that may quote text in UTF-8: about translation (PO)
// files, table files, and the strict check's faults, which name characters as
// they were typed.
inline QString utf8_qstring(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace stonehaven
