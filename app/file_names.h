// File names between Qt and the library: a name as the library's file calls
// take it, in the platform's own encoding of file names (UTF-8 on Windows too,
// where the library opens every file by its UTF-16 name).
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <string>

namespace stonehaven {

inline std::string file_system_path(const QString& path) {
#ifdef _WIN32
    const QByteArray encoded = path.toUtf8();
#else
    const QByteArray encoded = QFile::encodeName(path);
#endif
    return std::string(encoded.constData(), static_cast<std::size_t>(encoded.size()));
}

// The file beside `path` named after it: its folder, its name up to the last
// dot, and `ending` ("/roms/harbor.smc" and ".tbl" give "/roms/harbor.tbl").
inline QString file_beside(const QString& path, const QString& ending) {
    const QFileInfo file(path);
    return file.absoluteDir().filePath(file.completeBaseName() + ending);
}

}  // namespace stonehaven
