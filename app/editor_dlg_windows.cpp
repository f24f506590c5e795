// The main window's commands that open the other windows: Search, the TPT
// entry editor, Details, the listing dump, the About box and the novelty
// dialog. Each dialog collects input and hands back typed values; the window
// applies them here.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "app/about_dlg.h"
#include "app/details_dlg.h"
#include "app/editor_dlg.h"
#include "app/gizmo_dlg.h"
#include "app/free_space_dlg.h"
#include "app/history_dlg.h"
#include "app/resource_ids.h"
#include "app/latin1_text.h"
#include "app/prompter.h"
#include "app/search_dlg.h"
#include "app/tpt_entry_dlg.h"
#include "codec/codec_state.h"
#include "codec/text_decoder.h"
#include "rom/entry_table.h"
#include "rom/free_space.h"
#include "rom/listing_dump.h"
#include "rom/relocation.h"
#include "rom/messages.h"
#include "image/output_file.h"
#include "platform/platform_file.h"
#include "rom/rom_file.h"
#include "rom/tpt_record.h"

namespace stonehaven {

void CEditorDlg::on_search() {
    if (!document().is_open()) return;
    CSearchDlg dialog(*document().image(), this, entry_table(), codec(), prompter());
    prompter().run_modal(dialog);
}

void CEditorDlg::on_edit_tpt_entry() {
    const int row = selection_mark();
    if (!rom_open() || !entry_table().valid_row(row)) return;

    TextEntry& entry = entry_table()[row];
    const std::int32_t old_address = entry.snes_address;
    CTptEntryDlg dialog(prompter());
    dialog.set_fields(entry.snes_address, entry.sprite, entry.movement);
    prompter().run_modal(dialog);
    if (!dialog.confirmed()) return;

    // The row and the record change together, once the record is in the file;
    // the list row only when the text it stands for moved.
    const std::int32_t new_address = dialog.address_value();
    // A record that points elsewhere shows another text in the edit box.
    if (new_address != old_address && !settle_unapplied_edit()) return;
    const WriteOutcome written =
        document().write_tpt(row, new_address, dialog.sprite_number(), dialog.movement_number());
    if (!written.ok) {
        prompter().message(this,
                           QStringLiteral("The Text Pointer Table record could not be written to the "
                                          "ROM file %1.\n\n%2.")
                               .arg(rom_path(), latin1_qstring(written.error)),
                           QStringLiteral("Write Error"), Prompter::Icon::kWarning);
        return;
    }
    entry.snes_address = new_address;
    entry.sprite = dialog.sprite_number();
    entry.movement = dialog.movement_number();
    if (new_address == old_address) return;

    replace_row(row, latin1_qstring(entry_row_text(rom_view(), entry, codec())));
    show_entry(row);
    update_size_status();
}

void CEditorDlg::on_view_details() {
    const int row = selection_mark();
    if (!rom_open() || !entry_table().valid_row(row)) return;

    // A decode with interpretation on gives the entry's plain-language
    // rendering, which the Interpreter page shows.
    const DecodedText decoded = decode(rom_view(), snes_to_file_offset(entry_table()[row].snes_address),
                                       {.codes = CodeRendering::kOmitted, .interpret = true}, codec());

    CDetailsDlg dialog(entry_table(), decoded.interpreter_text);
    dialog.set_entry(document().image(), file_name(), row, decoded.byte_count);
    prompter().run_modal(dialog);
}

void CEditorDlg::on_dump_to_text_file() {
    const std::string name(listing_dump_file_name(listing_mode()));
    const QString shown_name = latin1_qstring(name);

    // A file that cannot be written is reported with the reason; the dump is
    // made whole first and saved beside the old file, so that a failure leaves
    // that as it was.
    const auto report_why = [&](const QString& what, const QString& why) {
        prompter().message(this, QStringLiteral("The file %1 could not be %2:\n%3").arg(shown_name, what, why),
                           QStringLiteral("Text Not Dumped"), Prompter::Icon::kWarning);
    };
    // The dump's fixed name, in the current folder, may be the image's own.
    if (document().is_open()) {
        const std::string clash = output_clash(name, {document().path()});
        if (!clash.empty()) {
            report_why(QStringLiteral("written"), latin1_qstring(clash));
            return;
        }
    }

    // The image's bytes in memory, as they are now (the view checks the file).
    const std::string dump = document().is_open()
                                 ? platform::text_file_bytes(listing_dump_text(rom_view(), entry_table(), codec()))
                                 : std::string();
    const SaveResult saved =
        save_file_replacing(name, {reinterpret_cast<const std::uint8_t*>(dump.data()), dump.size()});
    if (!saved.ok) {
        report_why(QStringLiteral("written"), latin1_qstring(saved.error));
        return;
    }

    prompter().message(this,
                       latin1_qstring(messages::kDumpedTextStart) + shown_name +
                           latin1_qstring(messages::kDumpedTextEnd),
                       latin1_qstring(messages::kDumpedCaption), Prompter::Icon::kNone);
}

void CEditorDlg::on_about() {
    CAboutDlg dialog;
    prompter().run_modal(dialog);
}

void CEditorDlg::on_write_history() {
    if (document().image() == nullptr) return;
    CHistoryDlg dialog(this);
    dialog.set_history(document().image()->history());
    connect(&dialog, &CHistoryDlg::undo_requested, this, [this, &dialog] {
        undo_or_redo_write(true);
        if (document().image() != nullptr) dialog.set_history(document().image()->history());
    });
    connect(&dialog, &CHistoryDlg::redo_requested, this, [this, &dialog] {
        undo_or_redo_write(false);
        if (document().image() != nullptr) dialog.set_history(document().image()->history());
    });
    prompter().run_modal(dialog);
}

bool CEditorDlg::undo_or_redo_write(bool undo) {
    if (document().image() == nullptr) return false;
    if (!settle_unapplied_edit()) return false;
    sync_document_options();
    const TurnOutcome outcome = undo ? document().undo() : document().redo();
    if (outcome.status != TurnStatus::kDone) {
        prompter().message(this, latin1_qstring(outcome.message), QStringLiteral("Write History"),
                           outcome.status == TurnStatus::kNothing ? Prompter::Icon::kNone : Prompter::Icon::kWarning);
        return false;
    }
    // What the image holds now: the listing built anew and the row shown again.
    show_changed_image();
    return true;
}

void CEditorDlg::on_free_space_map() {
    if (document().image() == nullptr) return;
    const FreeSpaceMap map = build_free_space_map(*document().image(), codec());
    CFreeSpaceDlg dialog(map, this);
    prompter().run_modal(dialog);
}

bool CEditorDlg::apply_relocating(int row, const std::string& text) {
    const RelocationResult result = document().apply_text_relocating(row, text);
    ApplyEnd end = ApplyEnd::kWritten;
    std::string reason;
    switch (result.outcome) {
    case RelocationOutcome::kBracketError: end = ApplyEnd::kBracketError; break;
    case RelocationOutcome::kTooLarge: end = ApplyEnd::kTooLarge; break;
    case RelocationOutcome::kNotExpanded:
    case RelocationOutcome::kNoRoom:
    case RelocationOutcome::kNotPointerRow:
        end = ApplyEnd::kRefused;
        reason = result.message;
        break;
    case RelocationOutcome::kWriteFailed:
        end = ApplyEnd::kWriteFailed;
        reason = result.write_error;
        break;
    case RelocationOutcome::kWrittenInPlace:
    case RelocationOutcome::kRelocated:
        break;
    }
    // Every row that pointed where the text was now points where it is.
    if (!finish_apply(row, end, reason, result.rows_repointed)) return false;
    if (result.outcome == RelocationOutcome::kRelocated) {
        prompter().message(this, latin1_qstring("The text was " + describe_relocation(result) + "."),
                           QStringLiteral("Text Relocated"), Prompter::Icon::kNone);
    }
    return true;
}

void CEditorDlg::on_use_compression() {
    CGizmoDlg dialog;
    prompter().run_modal(dialog);
}

}  // namespace stonehaven
