// The main window's preview pane, under the edit box: the text being typed as
// the game's window would show it (document/layout_view.h), in a fixed-width
// font as the game's is. Each line of each window, a rule between windows,
// inserted texts as their placeholders («NAME»), and a mark on every line or
// window that does not fit, its row tinted.
#pragma once

#include <QList>
#include <QPlainTextEdit>
#include <QStringList>

#include "codec/text_layout.h"

namespace stonehaven {

class LayoutPreview : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit LayoutPreview(QWidget* parent = nullptr);

    // Shows `laid`, laid out in `layout`'s window.
    void show_layout(const EntryLayout& laid, const TextLayout& layout);
    // The text's brackets do not match: it cannot be laid out.
    void show_unmatched();
    // Shows nothing (no image, no entry).
    void show_nothing();

    // What the pane shows, one string a row, and the rows that carry a mark.
    QStringList rows() const { return rows_; }
    const QList<int>& marked_rows() const { return marked_; }

private:
    void show_rows(QStringList rows, QList<int> marked);

    QStringList rows_;
    QList<int> marked_;
};

// The note the pane shows for text whose brackets do not match.
inline constexpr const char* kPreviewUnmatchedText = "The brackets do not match: the text cannot be laid out.";

}  // namespace stonehaven
