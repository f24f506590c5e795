// The main window's edit box: a multi-line box that wraps long lines, holds at
// most a fixed number of characters of typed or pasted text, lets Tab move the
// focus and leaves the Enter key (Ctrl+Enter applies) to the window, and the
// undo and redo keys to the window (whose Undo and Redo reach the write
// history too).
#pragma once

#include <QPlainTextEdit>

namespace stonehaven {

class EntryEditBox : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit EntryEditBox(QWidget* parent = nullptr);

    // Typing, pasting and dropping stop at this many characters; text put in by
    // set_text is not cut.
    void set_max_length(int characters) { max_length_ = characters; }
    int max_length() const { return max_length_; }

    // The text, each line break as '\n' and every other character as it stands
    // (unlike toPlainText, which turns non-breaking spaces into blanks).
    QString text() const;
    int length() const;  // characters held, line breaks counted as one
    // Replaces the text (and the undo history) without emitting edited().
    void set_text(const QString& text);
    // Replaces the whole text as one edit the user can undo, as typing would:
    // edited() follows. Not cut to the length.
    void replace_text(const QString& text);

Q_SIGNALS:
    // The user changed the text: typing, cutting, pasting, dropping, undoing.
    void edited();
    // The keyboard focus came or went. Focus that a menu or the menu bar takes
    // for a moment is not counted: the box keeps it as far as the window goes.
    void focus_gained();
    void focus_lost();
    // Ctrl+Z; Ctrl+Shift+Z or Ctrl+Y (and the platform's own undo and redo
    // keys): the box does not undo or redo by itself.
    void undo_key_pressed();
    void redo_key_pressed();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // How many more characters fit if the selection were replaced.
    int room() const;

    int max_length_ = 32767;
    bool setting_text_ = false;
};

}  // namespace stonehaven
