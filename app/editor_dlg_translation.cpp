// File > Export Translation File and Import Translation File: the current
// listing as a gettext PO file for translators' tools, and a translated file
// read back. Export Translation Against Original writes the listing of the
// image before its first recorded write, with the texts written since as the
// translations. The import window shows what every message comes to, and the
// entry of one in this window when asked; only its Apply writes, as one
// recorded write that one undo takes back.
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <string>
#include <unordered_map>

#include "app/editor_dlg.h"
#include "app/editor_settings.h"
#include "app/file_names.h"
#include "app/import_dlg.h"
#include "app/latin1_text.h"
#include "app/prompter.h"
#include "app/resource_ids.h"

namespace stonehaven {
namespace {

const QString kPoFilter = QStringLiteral("Translation Files (*.po *.pot);;All Files (*)");
const QString kExportCaption = QStringLiteral("Export Translation File");
const QString kImportCaption = QStringLiteral("Import Translation File");
const QString kExportOriginalCaption = QStringLiteral("Export Translation Against Original");

// The main window as the import window sees it: its listing's rows, the
// entries' texts as the image holds them, and Options' listing commands and
// the row selection, as the menu and a click would use them.
class ImportLinks : public ImportOwner {
public:
    explicit ImportLinks(CEditorDlg& window) : window_(window) {}

    std::vector<int> rows_of(const std::vector<RowKey>& keys) override {
        const RomDocument& document = window_.document();
        std::unordered_map<std::int32_t, int> rows;  // key value -> the first row of it
        for (int row = 0; row < window_.entry_table().entry_count; ++row) {
            rows.try_emplace(document.key_of(row).value, row);
        }
        std::vector<int> found;
        found.reserve(keys.size());
        for (const RowKey& key : keys) {
            const auto row = key.listing == window_.listing() ? rows.find(key.value) : rows.end();
            found.push_back(row == rows.end() ? -1 : row->second);
        }
        return found;
    }

    std::string text_at(std::int32_t snes_address) override {
        return window_.document().decode_at(snes_address, RowView::kBracket).text;
    }

    void show_key(const RowKey& key) override {
        if (key.listing != window_.listing()) {
            // A greyed listing command (the expanded listing of a smaller image) does nothing.
            window_.run_command(listing_command(key.listing));
            if (key.listing != window_.listing()) return;
        }
        window_.select_row(window_.document().row_of(key));
    }

private:
    static int listing_command(Listing listing) {
        switch (listing) {
        case Listing::kRawText: return ids::kCmdRawListing;
        case Listing::kExpanded: return ids::kCmdExpandedListing;
        case Listing::kPointerTable: break;
        }
        return ids::kCmdPointerListing;
    }

    CEditorDlg& window_;
};

}  // namespace

void CEditorDlg::on_export_translation_file() {
    if (!document().is_open()) return;
    export_translation(kExportCaption, nullptr);
}

// A translation made in the editor becomes a PO file: the original's texts as
// msgids, and each text written since as its msgstr. The original is rebuilt
// first, so that a history that cannot give it is told before a file is chosen.
void CEditorDlg::on_export_translation_against_original() {
    if (!document().is_open()) return;
    const OriginalResult original = document().original_from_history();
    if (!original.ok) {
        prompter().message(this,
                           QStringLiteral("The image as it was before its first recorded write cannot be rebuilt "
                                          "from its write history:\n%1.\n\nNo translation file was written.")
                               .arg(latin1_qstring(original.error)),
                           kExportOriginalCaption, Prompter::Icon::kWarning);
        return;
    }
    export_translation(kExportOriginalCaption, &original.original);
}

void CEditorDlg::export_translation(const QString& caption, const Bytes* original) {
    const QString word = latin1_qstring(translation_listing_word(static_cast<int>(listing())));
    const QString suggested = file_beside(rom_path(), QStringLiteral(".") + word + QStringLiteral(".po"));
    const QString dialog = QStringLiteral("export_translation");
    const QString picked =
        prompter().save_file_name(this, kPoFilter, editor_settings::suggested_path(dialog, suggested));
    if (picked.isEmpty()) return;
    editor_settings::remember_dialog_folder(dialog, picked);
    const auto refuse = [this, &picked, &caption](const QString& why) {
        prompter().message(this, QStringLiteral("The translation file %1 could not be written:\n%2").arg(picked, why),
                           caption, Prompter::Icon::kWarning);
    };
    // Never over the image or its write history.
    if (!output_clash(file_system_path(picked), {document().path()}).empty()) {
        refuse(QStringLiteral("it is the ROM image or its write history."));
        return;
    }
    const TranslationExportResult exported =
        original != nullptr ? document().export_translation(*original) : document().export_translation();
    if (!exported.ok) {
        refuse(utf8_qstring(exported.error) + QStringLiteral("."));
        return;
    }
    const PoWriteResult written = write_po_file(file_system_path(picked), exported.catalog);
    if (!written.ok) {
        refuse(utf8_qstring(written.error) + QStringLiteral("."));
        return;
    }
    QString text = QStringLiteral("The translation file %1 has been written: %2 messages")
                       .arg(QFileInfo(picked).fileName())
                       .arg(exported.catalog.messages.size());
    if (original != nullptr) {
        const auto translated = std::count_if(exported.catalog.messages.begin(), exported.catalog.messages.end(),
                                              [](const PoMessage& m) { return !m.msgstr.empty(); });
        text += QStringLiteral(", %1 of them with a text written since the original").arg(translated);
    }
    prompter().message(this, text + QStringLiteral("."), caption, Prompter::Icon::kNone);
}

void CEditorDlg::on_import_translation_file() {
    if (!document().is_open()) return;
    if (!settle_unapplied_edit()) return;
    const QString folder_key = QStringLiteral("import_translation");
    const QString picked = prompter().open_file_name(this, kPoFilter, editor_settings::dialog_folder(folder_key));
    if (picked.isEmpty()) return;
    editor_settings::remember_dialog_folder(folder_key, picked);
    const PoReadResult read = read_po_file(file_system_path(picked));
    if (!read.ok) {
        prompter().message(this,
                           QStringLiteral("The translation file %1 cannot be read:\n%2\n\nNothing was written.")
                               .arg(picked, utf8_qstring(read.error)),
                           kImportCaption, Prompter::Icon::kWarning);
        return;
    }
    // Planned with the document's relocation and packing.
    const std::string file_name = file_system_path(QFileInfo(picked).fileName());
    const auto replan = [this, &read, &file_name](bool partial) {
        return document().plan_import(read.catalog, file_name, partial);
    };
    ImportLinks links(*this);
    CImportDlg dialog(QFileInfo(picked).fileName(), read.catalog, replan, links, this);
    prompter().run_modal(dialog);
    if (!dialog.confirmed()) return;

    // The window is modal: the image is as its plan found it, and that plan is written.
    ImportPlan plan = dialog.plan();
    // The listing shows what the image holds once the document has the change.
    const ImportWriteResult written = editor_document().change(&RomDocument::import_translation, plan);
    if (!written.ok) {
        // The library's reason says what became of the image.
        prompter().message(
            this, QStringLiteral("The translations could not be written:\n%1.").arg(utf8_qstring(written.error)),
            kImportCaption, Prompter::Icon::kWarning);
        return;
    }
    show_status(QStringLiteral("Wrote %1 of %2 translations").arg(plan.totals.written).arg(plan.totals.taking_part));
    QString text =
        QStringLiteral("%1 of %2 translations were written.").arg(plan.totals.written).arg(plan.totals.taking_part);
    if (written.group > 0)
        text += QStringLiteral("\n\nTools > Write History takes them back (write %1).").arg(written.group);
    prompter().message(this, text, kImportCaption, Prompter::Icon::kNone);
}

}  // namespace stonehaven
