/*
 * Reads and writes the kept values in QSettings, opening it afresh in each call, so no state is
 * held here between calls. Fixed keys serve the single values, while folders and character tables
 * get one key per dialog or image under a group prefix. A remembered folder is checked when it is
 * read, whereas recent files are listed even if they no longer exist.
 */
#include "app/editor_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

namespace stonehaven::editor_settings {
namespace {

const QString kCompressKey = QStringLiteral("options/dictionary_compression");
const QString kRelocateKey = QStringLiteral("options/relocate_longer_texts");
const QString kGeometryKey = QStringLiteral("window/geometry");
const QString kFoldersGroup = QStringLiteral("folders/");
const QString kRecentKey = QStringLiteral("recent_files");
const QString kTablesGroup = QStringLiteral("character_tables/");

// A path as one key of a group: a key may hold no "/" of its own.
QString path_key(const QString& group, const QString& path) {
    // Cleaning first gives two spellings of a path one key: "/roms//a b.smc" becomes "/roms/a
    // b.smc", then "%2Froms%2Fa%20b.smc".
    return group + QString::fromLatin1(QUrl::toPercentEncoding(QDir::cleanPath(path)));
}

}  // namespace

KeptOptions options() {
    const QSettings settings;
    return {settings.value(kCompressKey, false).toBool(), settings.value(kRelocateKey, false).toBool()};
}

void set_options(const KeptOptions& options) {
    QSettings settings;
    settings.setValue(kCompressKey, options.compress);
    settings.setValue(kRelocateKey, options.relocate);
}

QByteArray window_geometry() { return QSettings().value(kGeometryKey).toByteArray(); }

void set_window_geometry(const QByteArray& geometry) { QSettings().setValue(kGeometryKey, geometry); }

QString dialog_folder(const QString& dialog) {
    const QString folder = QSettings().value(kFoldersGroup + dialog).toString();
    // A folder that has gone since is no place to start.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void remember_dialog_folder(const QString& dialog, const QString& picked) {
    // A cancelled file dialog gives an empty path, which must not replace the folder remembered
    // before.
    if (picked.isEmpty()) return;
    QSettings().setValue(kFoldersGroup + dialog, QFileInfo(picked).absolutePath());
}

QString suggested_path(const QString& dialog, const QString& suggested) {
    const QString folder = dialog_folder(dialog);
    // With /out remembered, a suggested /roms/game.txt becomes /out/game.txt.
    return folder.isEmpty() ? suggested : QDir(folder).filePath(QFileInfo(suggested).fileName());
}

QStringList recent_files() {
    QStringList files = QSettings().value(kRecentKey).toStringList();
    files.removeAll(QString());
    files.removeDuplicates();
    return files.mid(0, kRecentFileCount);
}

void add_recent_file(const QString& path) {
    QStringList files = recent_files();
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // Removing the path before prepending it moves a reopened file to the front; the cut below
    // then drops the oldest of nine.
    files.removeAll(absolute);
    files.prepend(absolute);
    QSettings().setValue(kRecentKey, files.mid(0, kRecentFileCount));
}

void remove_recent_file(const QString& path) {
    QStringList files = recent_files();
    // Compared as given, not made absolute, so pass the string as recent_files() returned it.
    files.removeAll(path);
    QSettings().setValue(kRecentKey, files);
}

void clear_recent_files() { QSettings().remove(kRecentKey); }

QString character_table(const QString& image_path) {
    return QSettings().value(path_key(kTablesGroup, image_path)).toString();
}

void set_character_table(const QString& image_path, const QString& table_path) {
    QSettings settings;
    if (table_path.isEmpty()) {
        // character_table() then finds no key and returns an empty string.
        settings.remove(path_key(kTablesGroup, image_path));
    } else {
        settings.setValue(path_key(kTablesGroup, image_path), table_path);
    }
}

}  // namespace stonehaven::editor_settings
