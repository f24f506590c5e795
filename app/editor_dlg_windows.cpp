// The main window's commands that open the other windows: Search, the TPT
// entry editor, Details, the listing dump, the About box and the novelty
// dialog. Each dialog collects input and hands back typed values; the window
// applies them here.
#include <QDir>
#include <string>

#include "app/about_dlg.h"
#include "app/details_dlg.h"
#include "app/editor_dlg.h"
#include "app/file_names.h"
#include "app/free_space_dlg.h"
#include "app/gizmo_dlg.h"
#include "app/history_dlg.h"
#include "app/latin1_text.h"
#include "app/prompter.h"
#include "app/search_dlg.h"
#include "app/tpt_entry_dlg.h"
#include "platform/platform_file.h"
#include "rom/listing_dump.h"
#include "rom/messages.h"

namespace stonehaven {

void CEditorDlg::on_search() {
    if (!document().is_open()) return;
    CSearchDlg dialog(*document().image(), this, entry_table(), codec(), prompter());
    prompter().run_modal(dialog);
}

void CEditorDlg::on_edit_tpt_entry() {
    const int row = selection_mark();
    if (!document().is_open() || !entry_table().valid_row(row)) return;

    const TextEntry entry = entry_table()[row];
    CTptEntryDlg dialog(prompter());
    dialog.set_fields(entry.snes_address, entry.sprite, entry.movement);
    prompter().run_modal(dialog);
    if (!dialog.confirmed()) return;

    // A record that points elsewhere shows another text in the edit box.
    const std::int32_t new_address = dialog.address_value();
    if (new_address != entry.snes_address && !settle_unapplied_edit()) return;
    // The document gives the row the record's values once the record is in
    // the file; the list row follows when the text it stands for moved.
    const WriteOutcome written = editor_document().change(&RomDocument::write_tpt, row, new_address,
                                                          dialog.sprite_number(), dialog.movement_number());
    if (!written.ok) {
        prompter().message(this,
                           QStringLiteral("The Text Pointer Table record could not be written to the "
                                          "ROM file %1.\n\n%2.")
                               .arg(rom_path(), latin1_qstring(written.error)),
                           QStringLiteral("Write Error"), Prompter::Icon::kWarning);
        return;
    }
    show_status(QStringLiteral("Wrote the TPT record of line %1").arg(row + 1));
    if (new_address == entry.snes_address) return;
    show_entry(row);
    update_size_status();
}

void CEditorDlg::on_view_details() {
    const int row = selection_mark();
    if (!document().is_open() || !entry_table().valid_row(row)) return;

    // A decode with interpretation on gives the entry's plain-language
    // rendering, which the Interpreter page shows.
    const RowDecode decoded = document().decode_row(row, RowView::kInterpreter);

    CDetailsDlg dialog(entry_table(), decoded.interpreter_text);
    dialog.set_entry(document().image(), file_name(), row, decoded.byte_count);
    prompter().run_modal(dialog);
}

void CEditorDlg::on_dump_to_text_file() {
    const std::string name(listing_dump_file_name(static_cast<int>(listing())));
    const QString shown_name = latin1_qstring(name);
    const auto refuse = [&](const std::string& why) {
        prompter().message(this,
                           QStringLiteral("The file %1 could not be written:\n%2").arg(shown_name, latin1_qstring(why)),
                           QStringLiteral("Text Not Dumped"), Prompter::Icon::kWarning);
    };

    // The dump's fixed name, in the open image's folder, may be the image's own.
    const QString folder = document().is_open() ? QFileInfo(rom_path()).absolutePath() : QDir::currentPath();
    const std::string path = file_system_path(QDir(folder).filePath(shown_name));
    if (document().is_open()) {
        const std::string clash = output_clash(path, {document().path()});
        if (!clash.empty()) {
            refuse(clash);
            return;
        }
    }
    // The image's bytes as they are now; the file is replaced only once the
    // dump is written in full.
    const std::string dump =
        document().is_open() ? platform::text_file_bytes(document().listing_dump()) : std::string();
    const SaveResult saved =
        save_file_replacing(path, std::span(reinterpret_cast<const std::uint8_t*>(dump.data()), dump.size()));
    if (!saved.ok) {
        refuse(saved.error);
        return;
    }

    prompter().message(
        this, latin1_qstring(messages::kDumpedTextStart) + shown_name + latin1_qstring(messages::kDumpedTextEnd),
        latin1_qstring(messages::kDumpedCaption), Prompter::Icon::kNone);
}

void CEditorDlg::on_about() {
    CAboutDlg dialog;
    prompter().run_modal(dialog);
}

void CEditorDlg::on_write_history() {
    if (!document().is_open()) return;
    CHistoryDlg dialog(this);
    dialog.set_history(document().history());
    // The window shows the history as the document holds it after each change.
    connect(&editor_document(), &EditorDocument::changed, &dialog, [this, &dialog] {
        if (document().is_open()) dialog.set_history(document().history());
    });
    connect(&dialog, &CHistoryDlg::undo_requested, this, [this] { undo_or_redo_write(true); });
    connect(&dialog, &CHistoryDlg::redo_requested, this, [this] { undo_or_redo_write(false); });
    prompter().run_modal(dialog);
}

void CEditorDlg::on_free_space_map() {
    if (!document().is_open()) return;
    const FreeSpaceMap map = document().free_space_map();
    CFreeSpaceDlg dialog(map, this);
    prompter().run_modal(dialog);
}

void CEditorDlg::on_use_compression() {
    CGizmoDlg dialog;
    prompter().run_modal(dialog);
}

}  // namespace stonehaven
