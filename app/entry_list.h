// The main window's list of entries: a read-only model of row texts and a
// one-column report view of it.
//
// The view's current index is the list's selection mark, the row that every
// operation on "the current entry" reads. The window can move it without
// highlighting a row (QItemSelectionModel::NoUpdate); the user's clicks and
// keys move the mark and the highlight together.
#pragma once

#include <QAbstractListModel>
#include <QStringList>
#include <QTableView>

namespace stonehaven {

class EntryListModel : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    // Replaces every row at once (one reset, so thousands of rows fill fast).
    void set_rows(QStringList rows);
    void clear() { set_rows({}); }
    // Deletes row `row` and inserts a new row `row` holding `text`.
    void replace_row(int row, const QString& text);
    // Gives row `row` another text in place.
    void set_row_text(int row, const QString& text);
    const QStringList& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QStringList rows_;
};

class EntryListView : public QTableView {
    Q_OBJECT

public:
    // One left-aligned column of `column_width` pixels, no header, single
    // selection, rows of one height.
    EntryListView(int column_width, QWidget* parent = nullptr);

    // The selection mark: the current row, -1 when there is none.
    int selection_mark() const;
    // Moves the mark to `row` without highlighting it (-1 clears it).
    void set_selection_mark(int row);

Q_SIGNALS:
    // The view has handled a left click or a key press (a modifier key pressed
    // alone is none); the mark is where that click or key left it.
    void click_or_key_handled();
    // A right click (press and release) has been handled; the press has made the
    // row under the pointer the selected row and the mark.
    void right_clicked();

protected:
    // Home and End go to the first and the last row, as in a list.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};

}  // namespace stonehaven
