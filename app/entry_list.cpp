#include "app/entry_list.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSortFilterProxyModel>
#include <algorithm>
#include <utility>

namespace stonehaven {
namespace {

const char* const kHeaders[EntryListModel::kColumnCount] = {"Line", "Address", "Size", "Text"};
// The values of the number columns at their longest, each digit to be the
// widest one of the font: 8000 rows, an SNES address, an entry of the edit
// box's most characters.
const char* const kLongestValues[EntryListModel::kTextColumn] = {"0000", "$000000", "0000"};
const QString kHexDigits = QStringLiteral("0123456789ABCDEF");

// The width of `value` with every digit as wide as the widest hex digit.
int widest_width(const QFontMetrics& metrics, const QString& value) {
    int digit = 0;
    for (const QChar c : kHexDigits) digit = std::max(digit, metrics.horizontalAdvance(c));
    int width = 0;
    for (const QChar c : value) width += c == QLatin1Char('0') ? digit : metrics.horizontalAdvance(c);
    return width;
}

QString address_text(std::int32_t snes_address) {
    return QStringLiteral("$%1").arg(snes_address, 6, 16, QLatin1Char('0')).toUpper();
}

bool is_modifier_key(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R: return true;
    default: return false;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// The rows

void EntryListModel::set_rows(std::vector<EntryRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void EntryListModel::set_row(int row, EntryRow contents) {
    if (row < 0 || row >= rowCount()) return;
    rows_[static_cast<std::size_t>(row)] = std::move(contents);
    Q_EMIT dataChanged(index(row, 0), index(row, kColumnCount - 1));
}

int EntryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int EntryListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant EntryListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const EntryRow& row = rows_[static_cast<std::size_t>(index.row())];
    const bool number = index.column() == kLineColumn || index.column() == kSizeColumn;
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
    case kLineColumn: return index.row() + 1;  // the entry's own line, whatever the filter shows
    case kAddressColumn: return address_text(row.address);
    case kSizeColumn: return row.size;
    case kTextColumn: return row.text;
    default: return {};
    }
}

QVariant EntryListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) return {};
    if (role == Qt::DisplayRole) return QString::fromLatin1(kHeaders[section]);
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags EntryListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// ---------------------------------------------------------------------------
// The view

EntryListView::EntryListView(QWidget* parent) : QTableView(parent), filtered_(new QSortFilterProxyModel(this)) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);  // Tab moves the focus on, as in any dialog
    setShowGrid(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setSortingEnabled(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    verticalHeader()->hide();
    // Every row is one line of the same font: a fixed height keeps a list of
    // thousands of rows quick to lay out.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(0);
    verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).height() + 2);

    // A row is kept where a new text no longer matches the filter: the filter
    // applies as it is typed, not to every write.
    filtered_->setDynamicSortFilter(false);
    filtered_->setFilterKeyColumn(EntryListModel::kTextColumn);
    filtered_->setFilterCaseSensitivity(Qt::CaseInsensitive);
    setModel(filtered_);
}

void EntryListView::set_entries(EntryListModel* model) {
    entries_ = model;
    filtered_->setSourceModel(model);
    // New rows: no entry is current until the window marks one.
    connect(filtered_, &QAbstractItemModel::modelReset, this, [this] {
        mark_ = -1;
        hidden_highlight_ = -1;
    });
    QHeaderView* header = horizontalHeader();
    header->setSectionsMovable(false);
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setStretchLastSection(true);
    // Each number column as wide as its header or its longest value, with the
    // margins the header and a cell keep around their text.
    const QFontMetrics header_metrics(header->font());
    const int header_margin = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const int cell_margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    for (int column = 0; column < EntryListModel::kTextColumn; ++column) {
        const int widest =
            std::max(header_metrics.horizontalAdvance(QString::fromLatin1(kHeaders[column])) + header_margin,
                     widest_width(QFontMetrics(font()), QString::fromLatin1(kLongestValues[column])) + cell_margin);
        header->setSectionResizeMode(column, QHeaderView::Fixed);
        header->resizeSection(column, widest + QFontMetrics(font()).averageCharWidth());
    }
}

int EntryListView::entry_of(const QModelIndex& index) const {
    return index.isValid() ? filtered_->mapToSource(index).row() : -1;
}

QModelIndex EntryListView::view_index(int row, int column) const {
    if (entries_ == nullptr || row < 0 || row >= entries_->rowCount()) return {};
    return filtered_->mapFromSource(entries_->index(row, column));
}

void EntryListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    if (!keeping_mark_) mark_ = entry_of(current);
}

void EntryListView::show_mark() {
    if (selectionModel() == nullptr) return;
    keeping_mark_ = true;
    selectionModel()->setCurrentIndex(view_index(mark_), QItemSelectionModel::NoUpdate);
    keeping_mark_ = false;
}

void EntryListView::set_selection_mark(int row) {
    if (selectionModel() == nullptr || entries_ == nullptr) return;
    if (row >= 0 && row < entries_->rowCount() && !view_index(row).isValid()) {
        set_filter(QString());
        Q_EMIT filter_cleared();
    }
    selectionModel()->setCurrentIndex(view_index(row), QItemSelectionModel::NoUpdate);
    mark_ = view_index(row).isValid() ? row : -1;
    hidden_highlight_ = -1;  // the window chooses the highlight anew
}

void EntryListView::mark_and_highlight(int row) {
    set_selection_mark(row);
    const QModelIndex index = view_index(row);
    if (!index.isValid()) return;
    scrollTo(index, QAbstractItemView::EnsureVisible);
    selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

bool EntryListView::is_highlighted(int row) const {
    const QModelIndex index = view_index(row);
    return index.isValid() && selectionModel()->isRowSelected(index.row(), QModelIndex());
}

void EntryListView::unhighlight(int row) {
    const QModelIndex index = view_index(row);
    if (index.isValid()) selectionModel()->select(index, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
}

void EntryListView::set_filter(const QString& text) {
    if (text == filter_) return;
    filter_ = text;
    // A single-selection view whose current row is dropped makes the next row
    // current and highlights it: the current cell and the highlight are taken
    // off first, and put back on their entry where the filter shows it. The
    // mark stays on its entry throughout.
    const QModelIndexList selected = selectionModel()->selectedRows();
    const int highlighted = selected.isEmpty() ? hidden_highlight_ : entry_of(selected.front());
    keeping_mark_ = true;
    selectionModel()->clear();
    filtered_->setFilterFixedString(text);
    keeping_mark_ = false;
    show_mark();
    const QModelIndex shown = view_index(highlighted);
    if (shown.isValid()) selectionModel()->select(shown, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    hidden_highlight_ = shown.isValid() ? -1 : highlighted;
}

void EntryListView::keyboardSearch(const QString& search) {
    // The search starts at the current row's text, or the first row's.
    const QModelIndex current = currentIndex();
    const QModelIndex start = current.isValid() ? current.siblingAtColumn(EntryListModel::kTextColumn)
                                                : model()->index(0, EntryListModel::kTextColumn);
    if (start.isValid() && start != current) selectionModel()->setCurrentIndex(start, QItemSelectionModel::NoUpdate);
    QTableView::keyboardSearch(search);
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
    if (!is_modifier_key(event->key())) Q_EMIT click_or_key_handled();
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

void EntryListView::set_placeholder(const QString& text) {
    placeholder_ = text;
    viewport()->update();
}

void EntryListView::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    if (placeholder_.isEmpty() || model()->rowCount() > 0) return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Active, QPalette::PlaceholderText));
    painter.drawText(viewport()->rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, placeholder_);
}

// ---------------------------------------------------------------------------
// The filter box

EntryFilterBox::EntryFilterBox(QWidget* parent) : QLineEdit(parent) {
    setClearButtonEnabled(true);
    setPlaceholderText(QStringLiteral("Filter the rows by their text"));
}

void EntryFilterBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        clear();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

}  // namespace stonehaven
