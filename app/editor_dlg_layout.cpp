// The game's text window in the main window: the preview pane under the edit
// box and the faults on the size line, Tools > Wrap Text, and Options > Text
// Layout. Each lays the edit box's text out in the window of the document's
// options, as the tool does.
#include <QString>
#include <optional>
#include <string>

#include "app/editor_dlg.h"
#include "app/entry_edit_box.h"
#include "app/game_text.h"
#include "app/layout_preview.h"
#include "app/prompter.h"
#include "app/text_layout_dlg.h"
#include "codec/text_encoder.h"
#include "rom/messages.h"

namespace stonehaven {
namespace {

const QString kWrapCaption = QStringLiteral("Wrap Text");
const QString kLongWordsText =
    QStringLiteral("These words are wider than a line of %1 characters and were left as they are:\n\n%2");
const QString kTooLongText =
    QStringLiteral("Wrapped, the text would have %1 characters; the edit box holds at most %2. Nothing was changed.");

}  // namespace

QString CEditorDlg::preview_layout(const std::string& text) {
    const std::optional<EntryLayout> laid = document().lay_out(text);
    if (!laid) {
        preview_->show_unmatched();
        return {};
    }
    preview_->show_layout(*laid, options().layout);
    QString faults;
    for (const std::string& part : count_layout_faults(laid->faults)) {
        faults += QStringLiteral(" \u00B7 ") + latin1_qstring(part);
    }
    return faults;
}

void CEditorDlg::on_wrap_text() {
    if (!document().is_open()) return;
    const Utf8Decoded typed = typed_game_text(edit_box_->text(), document().character_table());
    if (!typed.ok && refuse_untypable_text(typed, kWrapCaption)) return;
    const WrappedText wrapped = document().wrap(typed.bytes);
    if (!wrapped.brackets_match) {
        prompter().message(this, bracket_error_text(typed), kWrapCaption, Prompter::Icon::kWarning);
        return;
    }
    if (refuse_untypable_text(typed, kWrapCaption)) return;
    if (wrapped.text.size() > kEditTextCapacity) {
        prompter().message(this, kTooLongText.arg(wrapped.text.size()).arg(kEditTextCapacity), kWrapCaption,
                           Prompter::Icon::kWarning);
        return;
    }
    // One edit of the box, which Undo takes back; Apply Changes writes it.
    if (wrapped.changed) edit_box_->replace_text(bracket_qstring(wrapped.text, document().character_table()));
    if (!wrapped.long_words.empty()) {
        QStringList words;
        for (const LongWord& word : wrapped.long_words) words.append(utf8_qstring(word.shown));
        prompter().message(this, kLongWordsText.arg(options().layout.line_width).arg(words.join(QLatin1Char('\n'))),
                           kWrapCaption, Prompter::Icon::kNone);
    }
}

void CEditorDlg::on_text_layout() {
    if (!document().is_open()) return;
    CTextLayoutDlg dialog(this);
    dialog.set_layout(options().layout);
    prompter().run_modal(dialog);
    if (!dialog.confirmed()) return;
    DocumentOptions changed = options();
    changed.layout = dialog.layout();
    editor_document().set_options(changed);
    update_size_status();
}

}  // namespace stonehaven
