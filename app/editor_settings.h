// What the editor keeps between runs, in the platform's settings store (the
// QSettings of the application's organisation and name): the two packing and
// relocation options, the main window's geometry, the folder each file dialog
// was last used in, the recent images and the character table of each image.
// Prevent Overwrites and Keep Write History are not kept: they start on at
// every run. Nor are the listing and the display, which every Open sets.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace stonehaven::editor_settings {

// How many images File > Recent Files lists.
inline constexpr int kRecentFileCount = 8;

struct KeptOptions {
    bool compress = false;  // Use Dictionary Compression
    bool relocate = false;  // Relocate Longer Texts
};
KeptOptions options();
void set_options(const KeptOptions& options);

// The main window's geometry (QWidget::saveGeometry), empty before the first run ends.
QByteArray window_geometry();
void set_window_geometry(const QByteArray& geometry);

// The folder the file dialog `dialog` last picked a file in, empty when none.
QString dialog_folder(const QString& dialog);
// Remembers the folder of `picked` for the file dialog `dialog`.
void remember_dialog_folder(const QString& dialog, const QString& picked);
// Where a save dialog starts: the name of `suggested` in the dialog's last
// folder, or `suggested` itself before the dialog was first used.
QString suggested_path(const QString& dialog, const QString& suggested);

// The recent images, the last opened first, each once, at most kRecentFileCount.
QStringList recent_files();
void add_recent_file(const QString& path);
void remove_recent_file(const QString& path);
void clear_recent_files();

// The table file whose character table the image at `image_path` was last
// shown with, empty for the game's own table.
QString character_table(const QString& image_path);
// Remembers it; an empty `table_path` for the game's own.
void set_character_table(const QString& image_path, const QString& table_path);

}  // namespace stonehaven::editor_settings
