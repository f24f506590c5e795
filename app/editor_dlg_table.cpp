// The table files: File > Export Table File... writes the image's, and
// Options > Character Table... takes one back as the character table, which
// character each printable byte of the game's font shows (or goes back to the
// game's own); kept for each image by its path, and taken up again whenever
// the image is opened.
#include <QDir>
#include <QFileInfo>
#include <cstdint>
#include <span>
#include <string>

#include "app/editor_dlg.h"
#include "app/editor_settings.h"
#include "app/file_names.h"
#include "app/latin1_text.h"
#include "app/prompter.h"
#include "exchange/table_file.h"
#include "image/output_file.h"

namespace stonehaven {
namespace {

const QString kTableFilter = QStringLiteral("Table Files (*.tbl);;All Files (*)");
const QString kTableWrittenText = QStringLiteral("The table file %1 has been written.");
const QString kTableWrittenCaption = QStringLiteral("Table File Exported");
const QString kTableFailedText = QStringLiteral("The table file %1 could not be written:\n%2");
const QString kTableFailedCaption = QStringLiteral("Table File Not Exported");
const QString kTableDialog = QStringLiteral("character_table");
const QString kTableCaption = QStringLiteral("Character Table");
const QString kInUseText = QStringLiteral(
    "The character table in use is the table file %1.\n\n"
    "Choose another table file, or go back to the game's own table?");
const QStringList kInUseButtons = {QStringLiteral("&Choose File..."), QStringLiteral("&Game's Own"),
                                   QStringLiteral("Cancel")};
enum InUseAnswer { kAnswerChoose = 0, kAnswerGame = 1 };
const QString kRefusedText =
    QStringLiteral("The table file %1 cannot be used:\n%2\n\nThe character table in use stays.");
const QString kRememberedText = QStringLiteral(
    "The table file %1, the character table of this image, cannot be used:\n%2\n\n"
    "The game's own table is used instead.");
const QString kDictionaryText = QStringLiteral("The table file %1 is in use. Note:\n%2.");
const QString kInUseStatus = QStringLiteral("Character table: %1");
const QString kGameStatus = QStringLiteral("Character table: the game's own");

}  // namespace

void CEditorDlg::on_export_table_file() {
    if (!document().is_open()) return;
    // The character table in use for this image, else one beside it in the
    // dialog's last folder.
    const QString dialog = QStringLiteral("export_table");
    const QString kept = editor_settings::character_table(rom_path_);
    const QString suggested =
        kept.isEmpty() ? editor_settings::suggested_path(dialog, file_beside(rom_path_, QStringLiteral(".tbl"))) : kept;
    const QString path = prompter_.save_file_name(this, kTableFilter, suggested);
    if (path.isEmpty()) return;
    editor_settings::remember_dialog_folder(dialog, path);
    const QString shown = QDir::toNativeSeparators(path);
    // Never over the image or its write history.
    const std::string target = file_system_path(path);
    const std::string clash = output_clash(target, {document().path()});
    if (!clash.empty()) {
        prompter_.message(this, kTableFailedText.arg(shown, latin1_qstring(clash)), kTableFailedCaption,
                          Prompter::Icon::kWarning);
        return;
    }

    // The table replaces the file only once it is written in full.
    const std::string table = make_table_file(document().dictionary(), characters());
    const SaveResult saved =
        save_file_replacing(target, std::span(reinterpret_cast<const std::uint8_t*>(table.data()), table.size()));
    if (!saved.ok) {
        prompter_.message(this, kTableFailedText.arg(shown, latin1_qstring(saved.error)), kTableFailedCaption,
                          Prompter::Icon::kWarning);
        return;
    }
    prompter_.message(this, kTableWrittenText.arg(shown), kTableWrittenCaption, Prompter::Icon::kNone);
}

void CEditorDlg::on_character_table() {
    if (!document().is_open()) return;
    // The edit box is shown anew through the new table: an edit is settled first.
    if (!settle_unapplied_edit()) return;
    const QString kept = editor_settings::character_table(rom_path_);
    if (!characters().is_game()) {
        const int answer =
            prompter_.ask(this, kInUseText.arg(QDir::toNativeSeparators(kept)), kTableCaption, kInUseButtons);
        if (answer == kAnswerGame) {
            editor_settings::set_character_table(rom_path_, QString());
            editor_document().set_character_table(CharacterTable::game());
            show_status(kGameStatus);
            return;
        }
        if (answer != kAnswerChoose) return;
    }
    const QString folder =
        kept.isEmpty() ? editor_settings::dialog_folder(kTableDialog) : QFileInfo(kept).absolutePath();
    const QString picked = prompter_.open_file_name(this, kTableFilter, folder);
    if (picked.isEmpty()) return;
    editor_settings::remember_dialog_folder(kTableDialog, picked);
    use_character_table(picked, true);
}

void CEditorDlg::restore_character_table(const QString& path) {
    const QString kept = editor_settings::character_table(path);
    // Another image's table never carries over.
    if (kept.isEmpty() || !use_character_table(kept, false)) {
        editor_document().set_character_table(CharacterTable::game());
    }
}

bool CEditorDlg::use_character_table(const QString& table_path, bool chosen) {
    const QString shown = QDir::toNativeSeparators(table_path);
    // Read whole and checked before anything is shown with it: a refused file
    // leaves the table in use as it was.
    const TableFileRead read = read_table_file(file_system_path(table_path));
    if (!read.ok) {
        prompter_.message(this, (chosen ? kRefusedText : kRememberedText).arg(shown, utf8_qstring(read.error)),
                          kTableCaption, Prompter::Icon::kWarning);
        return false;
    }
    editor_settings::set_character_table(rom_path_, QFileInfo(table_path).absoluteFilePath());
    editor_document().set_character_table(read.table);
    document().load_dictionary();
    const std::string warning =
        dictionary_lines_warning(read, QFileInfo(table_path).fileName().toStdString(), document().dictionary());
    if (!warning.empty()) {
        prompter_.message(this, kDictionaryText.arg(shown, utf8_qstring(warning)), kTableCaption,
                          Prompter::Icon::kNone);
    }
    show_status(kInUseStatus.arg(shown));
    return true;
}

}  // namespace stonehaven
