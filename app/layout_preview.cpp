/*
 * Shows a laid-out text as plain rows in a read-only pane and tints those that carry a mark. The
 * show methods only prepare a list of rows and the numbers of the marked ones; show_rows alone
 * changes the pane, and skips the work when both lists equal the last ones.
 */
#include "app/layout_preview.h"

#include <QFontDatabase>
#include <QTextBlock>
#include <utility>

#include "app/latin1_text.h"
#include "document/layout_view.h"

namespace stonehaven {

namespace {

// The tint of a row that does not fit.
const QColor kMarkColor(255, 221, 221);

}  // namespace

LayoutPreview::LayoutPreview(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setTabChangesFocus(true);
    setFocusPolicy(Qt::ClickFocus);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

void LayoutPreview::show_layout(const EntryLayout& laid, const TextLayout& layout) {
    QStringList rows;
    QList<int> marked;
    for (const LayoutViewRow& row : layout_view(laid, layout)) {
        // Taken before the append, when the size is still this row's own index.
        if (!row.mark.empty()) marked.append(static_cast<int>(rows.size()));
        rows.append(utf8_qstring(layout_view_line_utf8(row)));
    }
    show_rows(std::move(rows), std::move(marked));
}

void LayoutPreview::show_unmatched() { show_rows({QString::fromLatin1(kPreviewUnmatchedText)}, {}); }

void LayoutPreview::show_nothing() { show_rows({}, {}); }

void LayoutPreview::show_rows(QStringList rows, QList<int> marked) {
    if (rows == rows_ && marked == marked_) return;  // typing elsewhere leaves the pane, and its scrolling, as it is
    rows_ = std::move(rows);
    marked_ = std::move(marked);
    setPlainText(rows_.join(QLatin1Char('\n')));
    QList<QTextEdit::ExtraSelection> tints;
    // Each string is one line of the text, so its index is also its block number. The new text
    // must be set first, since the cursors point into it.
    for (const int row : marked_) {
        QTextEdit::ExtraSelection tint;
        tint.cursor = QTextCursor(document()->findBlockByNumber(row));
        tint.format.setBackground(kMarkColor);
        tint.format.setProperty(QTextFormat::FullWidthSelection, true);
        tints.append(tint);
    }
    setExtraSelections(tints);
}

}  // namespace stonehaven
