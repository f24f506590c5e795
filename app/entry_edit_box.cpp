/*
 * Limits what the user can put into the box and routes keys between it and the window. Key
 * presses, input-method commits and pasted or dropped text each pass an override that measures
 * them against room() before the base class inserts them; undo and redo keys become signals and
 * Enter is left unhandled. The setting_text_ flag parts text set by the program from the user's
 * edits.
 */
#include "app/entry_edit_box.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextDocument>
#include <algorithm>

namespace stonehaven {
namespace {

// Applied in both focus handlers, so a menu opening and closing yields neither focus_lost() nor
// focus_gained().
bool is_borrowed_focus(Qt::FocusReason reason) {
    return reason == Qt::PopupFocusReason || reason == Qt::MenuBarFocusReason;
}

enum class HistoryKey { kNone, kUndo, kRedo };

HistoryKey history_key(const QKeyEvent* event) {
    const QKeyCombination keys = event->keyCombination();
    if (event->matches(QKeySequence::Undo) || keys == QKeyCombination(Qt::ControlModifier, Qt::Key_Z)) {
        return HistoryKey::kUndo;
    }
    const bool redo = event->matches(QKeySequence::Redo) ||
                      keys == QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z) ||
                      keys == QKeyCombination(Qt::ControlModifier, Qt::Key_Y);
    return redo ? HistoryKey::kRedo : HistoryKey::kNone;
}

}  // namespace

EntryEditBox::EntryEditBox(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTabChangesFocus(true);
    // textChanged also fires for setPlainText, so the flag keeps set_text() silent.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!setting_text_) Q_EMIT edited();
    });
}

QString EntryEditBox::text() const {
    QString raw = document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    raw.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return raw;
}

// characterCount() includes the final paragraph separator, present even in an empty document: "ab"
// counts 3, giving 2.
int EntryEditBox::length() const { return std::max(0, document()->characterCount() - 1); }

void EntryEditBox::set_text(const QString& text) {
    setting_text_ = true;
    setPlainText(text);
    setting_text_ = false;
}

void EntryEditBox::replace_text(const QString& text) {
    // Edits through a cursor because setPlainText would clear the undo history.
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
}

// With a limit of 100, 98 characters held and 5 selected, 100 - (98 - 5) leaves 7. The result is
// negative when set_text() put in more than the limit.
int EntryEditBox::room() const {
    const QTextCursor cursor = textCursor();
    const int selected = cursor.selectionEnd() - cursor.selectionStart();
    return max_length_ - (length() - selected);
}

bool EntryEditBox::event(QEvent* event) {
    // The undo and redo keys come to the box as key presses, never as the
    // window's shortcuts: keyPressEvent hands them on, whether the window's
    // commands are enabled or not.
    if (event->type() == QEvent::ShortcutOverride && history_key(static_cast<QKeyEvent*>(event)) != HistoryKey::kNone) {
        // Accepting the override makes Qt deliver the key as an ordinary press instead of
        // triggering a shortcut.
        event->accept();
        return true;
    }
    return QPlainTextEdit::event(event);
}

void EntryEditBox::keyPressEvent(QKeyEvent* event) {
    switch (history_key(event)) {
    case HistoryKey::kUndo:
        event->accept();
        Q_EMIT undo_key_pressed();
        return;
    case HistoryKey::kRedo:
        event->accept();
        Q_EMIT redo_key_pressed();
        return;
    case HistoryKey::kNone: break;
    }
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // A typed line break is no character of the game (its line break is
        // a control code): Enter, with any modifier, is the window's.
        event->ignore();
        return;
    }
    const QString typed = event->text();
    // Arrows and Backspace give no printable text and Ctrl combinations are excluded, so they
    // reach the base class even when the box is full.
    const bool inserts = !typed.isEmpty() && typed.at(0).isPrint() && !(event->modifiers() & Qt::ControlModifier);
    if (inserts && typed.size() > room()) {
        QApplication::beep();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void EntryEditBox::inputMethodEvent(QInputMethodEvent* event) {
    // QString::left() returns the whole string for a negative count, so a negative room must
    // become 0.
    const int fits = std::max(0, room());
    if (event->commitString().size() <= fits) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent cut(event->preeditString(), event->attributes());
    cut.setCommitString(event->commitString().left(fits), event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&cut);
    QApplication::beep();
}

void EntryEditBox::insertFromMimeData(const QMimeData* source) {
    if (source == nullptr || !source->hasText()) return;
    QString text = source->text();
    // Done before measuring, so that a line break counts once, as in length().
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const int fits = room();
    if (fits <= 0) {
        QApplication::beep();
        return;
    }
    if (text.size() > fits) text.truncate(fits);
    // Only the plain text goes on to the base class, already cut to fit.
    QMimeData plain;
    plain.setText(text);
    QPlainTextEdit::insertFromMimeData(&plain);
}

void EntryEditBox::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    if (!is_borrowed_focus(event->reason())) Q_EMIT focus_gained();
}

void EntryEditBox::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    if (!is_borrowed_focus(event->reason())) Q_EMIT focus_lost();
}

}  // namespace stonehaven
