// The main window's list of entries: a read-only model of the rows (line,
// address, size and row text), a report view of it whose rows a filter box can
// narrow down, and that filter box.
//
// The list's selection mark is the entry (the model's row, whatever the filter
// shows) that every operation on "the current entry" reads. The window can
// move it without highlighting a row (QItemSelectionModel::NoUpdate); the
// user's clicks and keys move the mark and the highlight together. A filter
// that hides the marked row leaves the mark where it is.
#pragma once

#include <QAbstractTableModel>
#include <QLineEdit>
#include <QString>
#include <QTableView>
#include <cstdint>
#include <vector>

class QSortFilterProxyModel;

namespace stonehaven {

// One row of the list: an entry of the listing.
struct EntryRow {
    QString text;              // the row text: the entry's characters, cut as the listing cuts them
    std::int32_t address = 0;  // its SNES address
    std::int32_t size = 0;     // the bytes it occupies, its end code included
};

class EntryListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { kLineColumn, kAddressColumn, kSizeColumn, kTextColumn, kColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    // Replaces every row at once (one reset, so thousands of rows fill fast).
    void set_rows(std::vector<EntryRow> rows);
    void clear() { set_rows({}); }
    // Gives row `row` new contents in place.
    void set_row(int row, EntryRow contents);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<EntryRow> rows_;
};

class EntryListView : public QTableView {
    Q_OBJECT

public:
    // Columns Line, Address and Size as wide as their widest value, the Text
    // column taking the rest; single selection, rows of one height, in table
    // order (never sorted).
    explicit EntryListView(QWidget* parent = nullptr);

    // Shows `model` through the filter.
    void set_entries(EntryListModel* model);
    EntryListModel* entries() const { return entries_; }

    // The selection mark: the current entry, -1 when there is none.
    int selection_mark() const { return mark_; }
    // Moves the mark to entry `row` without highlighting it (-1 clears it).
    // An entry the filter hides is shown first: the filter is cleared.
    void set_selection_mark(int row);
    // Moves the mark to `row`, highlights it and scrolls it into view.
    void mark_and_highlight(int row);
    // Whether entry `row` is highlighted; takes the highlight off it.
    bool is_highlighted(int row) const;
    void unhighlight(int row);
    // The view's index of entry `row` in `column`, invalid while the filter hides it.
    QModelIndex view_index(int row, int column = EntryListModel::kTextColumn) const;

    // Shows only the rows whose text holds `text`, in any letter case; an
    // empty text shows every row. The mark stays on its entry.
    void set_filter(const QString& text);
    const QString& filter() const { return filter_; }

    // Typing the start of a row's text moves to that row, whatever column
    // the current cell is in.
    void keyboardSearch(const QString& search) override;

    // A sentence drawn in the middle of the list while it has no rows.
    void set_placeholder(const QString& text);
    const QString& placeholder() const { return placeholder_; }

Q_SIGNALS:
    // The view has handled a left click or a key press (a modifier key pressed
    // alone is none); the mark is where that click or key left it.
    void click_or_key_handled();
    // A right click (press and release) has been handled; the press has made the
    // row under the pointer the selected row and the mark.
    void right_clicked();
    // The filter was cleared to show the row the window marked.
    void filter_cleared();

protected:
    // Home and End go to the first and the last row, as in a list.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int entry_of(const QModelIndex& index) const;
    // Puts the view's current cell on the mark, or nowhere while it is hidden.
    void show_mark();

    EntryListModel* entries_ = nullptr;
    QSortFilterProxyModel* filtered_ = nullptr;
    QString filter_;
    QString placeholder_;
    int mark_ = -1;
    // The entry that was highlighted when the filter hid it: highlighted
    // again when the filter shows it, unless the window marks another first.
    int hidden_highlight_ = -1;
    // Set while the view's current cell moves for another reason than the
    // user or the mark (a filter dropping the current row).
    bool keeping_mark_ = false;
};

// The filter box above the list: Escape clears it.
class EntryFilterBox : public QLineEdit {
    Q_OBJECT

public:
    explicit EntryFilterBox(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace stonehaven
