#include "app/entry_list.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <utility>

namespace stonehaven {

void EntryListModel::set_rows(QStringList rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void EntryListModel::replace_row(int row, const QString& text) {
    if (row < 0 || row >= rows_.size()) return;
    beginRemoveRows(QModelIndex(), row, row);
    rows_.removeAt(row);
    endRemoveRows();
    beginInsertRows(QModelIndex(), row, row);
    rows_.insert(row, text);
    endInsertRows();
}

void EntryListModel::set_row_text(int row, const QString& text) {
    if (row < 0 || row >= rows_.size()) return;
    rows_[row] = text;
    Q_EMIT dataChanged(index(row, 0), index(row, 0));
}

int EntryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant EntryListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    if (role == Qt::DisplayRole) return rows_.at(index.row());
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags EntryListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

EntryListView::EntryListView(int column_width, QWidget* parent) : QTableView(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);  // Tab moves the focus on, as in any dialog
    setShowGrid(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setMinimumSectionSize(0);
    horizontalHeader()->setDefaultSectionSize(column_width);
    verticalHeader()->hide();
    // Every row is one line of the same font: a fixed height keeps a list of
    // thousands of rows quick to lay out.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(0);
    verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).height() + 2);
}

int EntryListView::selection_mark() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

void EntryListView::set_selection_mark(int row) {
    if (selectionModel() == nullptr || model() == nullptr) return;
    selectionModel()->setCurrentIndex(model()->index(row, 0), QItemSelectionModel::NoUpdate);
}

QModelIndex EntryListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    // A table moves along the row on Home and End unless Ctrl is held.
    if (action == MoveHome || action == MoveEnd) modifiers |= Qt::ControlModifier;
    return QTableView::moveCursor(action, modifiers);
}

void EntryListView::keyPressEvent(QKeyEvent* event) {
    QTableView::keyPressEvent(event);
    // A modifier pressed on its own (the Ctrl of Ctrl+Enter) is no key of the
    // list's: it moves nothing and shows nothing again.
    switch (event->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return;
    default:
        Q_EMIT click_or_key_handled();
    }
}

void EntryListView::mouseReleaseEvent(QMouseEvent* event) {
    QTableView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) Q_EMIT click_or_key_handled();
    if (event->button() == Qt::RightButton) Q_EMIT right_clicked();
}

void EntryListView::contextMenuEvent(QContextMenuEvent* event) {
    // The right click is handled on the button's release; the list has no
    // context menu of its own.
    event->accept();
}

}  // namespace stonehaven
