#include "app/help_file.h"

#include <QDir>
#include <QFileInfo>

#include "app/file_names.h"

namespace stonehaven {

QString help_file_path(const QString& program) {
    const QString beside = file_beside(program, QStringLiteral(".html"));
    const QFileInfo file(program);
    // The data folder relative to the program's, as the install lays them out
    // (STONEHAVEN_HELP_DIR, from cmake/packaging.cmake).
    const QString installed = QDir::cleanPath(file.absoluteDir().filePath(
        QStringLiteral(STONEHAVEN_HELP_DIR "/") + file.completeBaseName() + QStringLiteral(".html")));
    return !QFileInfo::exists(beside) && QFileInfo::exists(installed) ? installed : beside;
}

}  // namespace stonehaven
