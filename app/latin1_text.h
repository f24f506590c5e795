// The game's text is 8-bit bytes. Between the library and Qt every byte maps to
// the QChar of the same value (Latin-1), so that all 256 values survive a trip
// through the widgets; nothing passes through UTF-8.
#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>

namespace stonehaven {

inline QString latin1_qstring(std::string_view bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Characters above U+00FF (which no game byte gives) become '?'.
inline std::string latin1_bytes(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace stonehaven
