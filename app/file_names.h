// File names between Qt and the library: a name in the platform's own
// encoding of file names, as the library's file calls take it.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <string>

namespace stonehaven {

inline std::string file_system_path(const QString& path) {
    const QByteArray encoded = QFile::encodeName(path);
    return std::string(encoded.constData(), static_cast<std::size_t>(encoded.size()));
}

}  // namespace stonehaven
