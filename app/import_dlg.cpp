/*
 * Presents an import plan as a sortable, filterable table and records whether the user confirms
 * it. The constructor builds the widgets and asks replan_ for an all-or-nothing plan; ticking or
 * clearing the partial box asks for another. show_plan refills model_ from plan_, and the proxy
 * sorted_ orders and narrows what the view shows, so a view row is not a message number:
 * message_at translates it through the index kept in the file line cell. Current texts, listing
 * lines and the jump to an entry come from owner_. Apply only sets confirmed_ and closes the
 * window.
 */
#include "app/import_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <cstdio>
#include <optional>

#include "app/latin1_text.h"
#include "exchange/translation_export.h"

namespace stonehaven {
namespace {

// What a column sorts by (numbers for the lines, the address and the outcome),
// which message a row shows, and the outcome the filter compares.
constexpr int kSortRole = Qt::UserRole + 1;
constexpr int kMessageRole = Qt::UserRole + 2;
constexpr int kOutcomeRole = Qt::UserRole + 3;

// The outcomes in the order the filter offers them and the outcome column sorts them.
constexpr ImportOutcome kOutcomes[] = {ImportOutcome::kWritten, ImportOutcome::kRelocated, ImportOutcome::kUnchanged,
                                       ImportOutcome::kStale, ImportOutcome::kRefused};

// A negative address stands for none and gives an empty cell. Others are padded to six hex digits,
// so 0x8123 becomes "$008123"; even the largest, "$7FFFFFFF", fits the buffer with room to spare.
QString address_text(std::int32_t address) {
    if (address < 0) return QString();
    char text[16];
    std::snprintf(text, sizeof text, "$%06X", static_cast<unsigned>(address));
    return QString::fromLatin1(text);
}

// The outcome column: what the message comes to, worded for a write still to come.
QString outcome_text(const ImportMessageResult& m) {
    switch (m.outcome) {
    case ImportOutcome::kWritten: return QStringLiteral("to write");
    case ImportOutcome::kRelocated: return QStringLiteral("to relocate to %1").arg(address_text(m.new_address));
    case ImportOutcome::kUnchanged: return QStringLiteral("unchanged");
    case ImportOutcome::kStale: return QStringLiteral("stale");
    case ImportOutcome::kRefused: return QStringLiteral("refused");
    }
    return QString();
}

// The filter's item for an outcome, with how many messages come to it.
QString filter_text(ImportOutcome outcome, const ImportTotals& t) {
    switch (outcome) {
    // The written total includes the relocated messages, which have an item of their own. With 10
    // written and 3 of them relocated, the items read "To write (7)" and "To relocate (3)", and no
    // message is counted twice.
    case ImportOutcome::kWritten: return QStringLiteral("To write (%1)").arg(t.written - t.relocated);
    case ImportOutcome::kRelocated: return QStringLiteral("To relocate (%1)").arg(t.relocated);
    case ImportOutcome::kUnchanged: return QStringLiteral("Unchanged (%1)").arg(t.unchanged);
    case ImportOutcome::kStale: return QStringLiteral("Stale (%1)").arg(t.stale);
    case ImportOutcome::kRefused: return QStringLiteral("Refused (%1)").arg(t.refused);
    }
    return QString();
}

// The entry a message's key names, as the main window keys its rows; none for
// a context that is no key.
std::optional<RowKey> row_key(const std::string& context) {
    const TranslationKeyResult parsed = parse_translation_key(context);
    if (!parsed.ok) return std::nullopt;
    // The cast takes the parsed mode's number as it is, so the listing numbers of the translation
    // key and of Listing must stay the same.
    return RowKey{static_cast<Listing>(parsed.key.listing_mode), parsed.key.number};
}

// Keys sort by listing, then by number ("pointer FFF" before "pointer 1000").
QString key_sort_text(const std::string& context) {
    // The proxy compares these as strings, so the number is padded to 16 hex digits to make text
    // order match numeric order: 0xFFF ends in "0fff" and comes before 0x1000, which ends in
    // "1000". A context that is no key sorts by its own text.
    const std::optional<RowKey> key = row_key(context);
    if (!key) return utf8_qstring(context);
    return QStringLiteral("%1 %2")
        .arg(static_cast<int>(key->listing))
        .arg(static_cast<qulonglong>(key->value), 8, 16, QLatin1Char('0'));
}

QStandardItem* cell(const QString& text, const QVariant& sort_value) {
    auto* item = new QStandardItem(text);
    item->setData(sort_value, kSortRole);
    return item;
}

// A text cell, whole in its tooltip where the column is too narrow for it.
QStandardItem* text_cell(const QString& text) {
    QStandardItem* item = cell(text, text);
    item->setToolTip(text);
    return item;
}

// An invalid QVariant makes the proxy put the row after those with a number in ascending order; a
// plain -1 would put it first.
QVariant number_or_none(qlonglong value, bool none) { return none ? QVariant() : QVariant(value); }

}  // namespace

// The plan is made and shown before the constructor returns, so `replan` and `owner` must be ready
// for calls by then. taking_part_ holds pointers to the catalog's messages, so the catalog must
// not be changed or destroyed while the window lives.
CImportDlg::CImportDlg(const QString& file_name, const PoCatalog& catalog, std::function<ImportPlan(bool)> replan,
                       ImportOwner& owner, QWidget* parent)
    : QDialog(parent), replan_(std::move(replan)), owner_(owner), taking_part_(messages_taking_part(catalog)) {
    setWindowTitle(QStringLiteral("Import Translation File"));
    auto* layout = new QVBoxLayout(this);
    auto* file = new QLabel(QStringLiteral("Translation file: %1").arg(file_name), this);
    file->setTextFormat(Qt::PlainText);
    layout->addWidget(file);
    totals_ = new QLabel(this);
    totals_->setTextFormat(Qt::PlainText);
    totals_->setWordWrap(true);
    layout->addWidget(totals_);
    warnings_ = new QLabel(this);
    warnings_->setTextFormat(Qt::PlainText);
    warnings_->setWordWrap(true);
    layout->addWidget(warnings_);

    auto* filter_row = new QHBoxLayout;
    auto* filter_label = new QLabel(QStringLiteral("&Outcome:"), this);
    outcome_filter_ = new QComboBox(this);
    outcome_filter_->setAccessibleName(QStringLiteral("Outcome shown"));
    // The items get their texts in show_plan, since these carry counts from the plan. Their data
    // is what filter_outcome reads: -1 for no filter, otherwise the outcome's number.
    outcome_filter_->addItem(QString(), -1);
    for (const ImportOutcome outcome : kOutcomes) outcome_filter_->addItem(QString(), static_cast<int>(outcome));
    filter_label->setBuddy(outcome_filter_);
    filter_row->addWidget(filter_label);
    filter_row->addWidget(outcome_filter_);
    filter_row->addStretch(1);
    layout->addLayout(filter_row);

    model_ = new QStandardItemModel(0, kColumnCount, this);
    model_->setHorizontalHeaderLabels({QStringLiteral("File Line"), QStringLiteral("Key"), QStringLiteral("Line"),
                                       QStringLiteral("Address"), QStringLiteral("Outcome"),
                                       QStringLiteral("Original Text"), QStringLiteral("New Text"),
                                       QStringLiteral("Detail")});
    // A first click on a header sorts up, whatever the style's habit.
    for (int column = 0; column < kColumnCount; ++column)
        model_->setHeaderData(column, Qt::Horizontal, int(Qt::AscendingOrder), Qt::InitialSortOrderRole);
    // Sorting and filtering read different roles: the filter matches a pattern against text, so
    // the outcome is stored a second time as a string under kOutcomeRole.
    sorted_ = new QSortFilterProxyModel(this);
    sorted_->setSortRole(kSortRole);
    sorted_->setFilterRole(kOutcomeRole);
    sorted_->setFilterKeyColumn(kOutcomeColumn);
    sorted_->setSourceModel(model_);
    table_ = new QTableView(this);
    table_->setAccessibleName(QStringLiteral("Messages"));
    table_->setModel(sorted_);
    table_->verticalHeader()->setVisible(false);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setWordWrap(false);
    table_->setSortingEnabled(true);
    // File order until a header is clicked.
    table_->sortByColumn(kFileLineColumn, Qt::AscendingOrder);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setMinimumSize(640, 300);
    layout->addWidget(table_, 1);

    partial_box_ = new QCheckBox(QStringLiteral("&Write the messages that pass and leave out the refused ones"), this);
    layout->addWidget(partial_box_);
    auto* buttons = new QHBoxLayout;
    show_ = new QPushButton(QStringLiteral("&Show Entry"), this);
    show_->setAutoDefault(false);
    buttons->addWidget(show_);
    buttons->addStretch(1);
    apply_ = new QPushButton(QStringLiteral("&Apply"), this);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    apply_->setDefault(true);
    buttons->addWidget(apply_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);

    connect(outcome_filter_, &QComboBox::currentIndexChanged, this, &CImportDlg::filter_outcome);
    connect(table_, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { show_message_entry(index.row()); });
    // The selection model belongs to the model set on the table, so this must follow setModel.
    // show_plan swaps only the proxy's source, never the table's model, which keeps this
    // connection alive.
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &CImportDlg::update_show_button);
    connect(show_, &QPushButton::clicked, this, [this] { show_message_entry(table_->currentIndex().row()); });
    // A new plan is made at once, so plan_ and the table match the box by the time Apply can be
    // pressed.
    connect(partial_box_, &QCheckBox::toggled, this, [this] {
        plan_ = replan_(partial());
        show_plan();
    });
    connect(apply_, &QPushButton::clicked, this, [this] {
        // A plan that cannot be written leaves the window open and confirmed_ false, whatever
        // state the button is in.
        if (!plan_.writable) return;
        confirmed_ = true;
        accept();
    });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    // The argument matches the box, which starts out unticked.
    plan_ = replan_(false);
    show_plan();
    resize(800, 420);
}

bool CImportDlg::partial() const { return partial_box_->isChecked(); }

// Brings the labels, filter counts, rows and buttons in line with plan_. The rows store indices
// into plan_.messages, so this must run after each replacement of plan_, or they would point into
// the old plan.
void CImportDlg::show_plan() {
    QString totals = latin1_qstring(describe_import_totals(plan_.totals, false)) + QStringLiteral(".");
    if (!plan_.writable)
        totals += QStringLiteral("\nNothing can be written: ") + latin1_qstring(plan_.blocked) + QStringLiteral(".");
    totals_->setText(totals);
    QStringList warnings;
    for (const std::string& w : plan_.warnings)
        warnings.append(QStringLiteral("Warning: ") + utf8_qstring(w) + QStringLiteral("."));
    warnings_->setText(warnings.join(QLatin1Char('\n')));
    warnings_->setVisible(!warnings.isEmpty());

    outcome_filter_->setItemText(0, QStringLiteral("All messages (%1)").arg(plan_.totals.taking_part));
    // Item 0 is "All messages", so outcome i sits at i + 1. This relies on the constructor adding
    // the items in the order of kOutcomes.
    for (int i = 0; i < static_cast<int>(std::size(kOutcomes)); ++i)
        outcome_filter_->setItemText(i + 1, filter_text(kOutcomes[i], plan_.totals));

    // Filled apart from the view, which sorts and filters the rows once.
    sorted_->setSourceModel(nullptr);
    model_->setRowCount(0);
    for (std::size_t i = 0; i < plan_.messages.size(); ++i) {
        const ImportMessageResult& m = plan_.messages[i];
        // The plan holds the messages that take part in file order, as the catalog does.
        const PoMessage* translation = i < taking_part_.size() ? taking_part_[i] : nullptr;
        const bool entry = m.address >= 0;
        // Starts as null pointers, one for each column. show_lines uses the file line and line
        // items without a null check, so both must be filled here.
        QList<QStandardItem*> row(kColumnCount);
        row[kFileLineColumn] = cell(QString::number(m.line), QVariant::fromValue(static_cast<qulonglong>(m.line)));
        row[kFileLineColumn]->setData(static_cast<int>(i), kMessageRole);
        row[kKeyColumn] = cell(utf8_qstring(m.context), key_sort_text(m.context));
        // Left blank for show_lines, which can refill this column alone when the main window
        // changes its listing.
        row[kLineColumn] = cell(QString(), QVariant());
        row[kAddressColumn] = cell(address_text(m.address), number_or_none(m.address, !entry));
        row[kOutcomeColumn] = cell(outcome_text(m), static_cast<int>(m.outcome));
        row[kOutcomeColumn]->setData(QString::number(static_cast<int>(m.outcome)), kOutcomeRole);
        // The owner is asked only for a message with an address; the others get an empty cell.
        row[kOriginalColumn] = text_cell(entry ? latin1_qstring(owner_.text_at(m.address)) : QString());
        row[kNewColumn] = text_cell(translation != nullptr ? utf8_qstring(translation->msgstr) : QString());
        row[kDetailColumn] = text_cell(utf8_qstring(m.detail));
        model_->appendRow(row);
    }
    // Runs while the model is detached, so the line numbers are in place before the proxy sorts
    // and the columns are measured.
    show_lines();
    sorted_->setSourceModel(model_);

    table_->resizeColumnsToContents();
    // The texts take what they need up to a width that leaves the others in view.
    const int text_width = table_->fontMetrics().averageCharWidth() * 40;
    // With characters averaging 7 pixels, a text column stops at 280; a narrower one keeps its
    // fitted width.
    for (const int column : {kOriginalColumn, kNewColumn}) {
        if (table_->columnWidth(column) > text_width) table_->setColumnWidth(column, text_width);
    }
    // Detaching the source model cleared the current row, so Show Entry has to be judged anew.
    update_show_button();
    partial_box_->setEnabled(plan_.totals.refused > 0);
    apply_->setEnabled(plan_.writable);
}

void CImportDlg::show_lines() {
    std::vector<RowKey> keys;
    keys.reserve(plan_.messages.size());
    // A context that is no key still sends a default RowKey, which keeps the lists aligned: answer
    // i belongs to message i.
    for (const ImportMessageResult& m : plan_.messages) keys.push_back(row_key(m.context).value_or(RowKey{}));
    const std::vector<int> rows = owner_.rows_of(keys);
    // Sorted once when all are in, not row by row.
    const bool sorting = sorted_->dynamicSortFilter();
    sorted_->setDynamicSortFilter(false);
    // Walks the source model, whose row order the proxy's sorting does not touch.
    for (int r = 0; r < model_->rowCount(); ++r) {
        const auto i = static_cast<std::size_t>(model_->item(r, kFileLineColumn)->data(kMessageRole).toInt());
        // A missing answer counts as -1, no line. Rows are 0-based and shown from 1, so row 0
        // reads "1" and -1 stays blank.
        const int row = i < rows.size() ? rows[i] : -1;
        QStandardItem* line = model_->item(r, kLineColumn);
        line->setText(row >= 0 ? QString::number(row + 1) : QString());
        line->setData(row >= 0 ? QVariant(row + 1) : QVariant(), kSortRole);
    }
    sorted_->setDynamicSortFilter(sorting);
}

void CImportDlg::filter_outcome() {
    const int outcome = outcome_filter_->currentData().toInt();
    // The pattern is anchored so that a number matches only as a whole; unanchored, 1 would also
    // match 10. An empty pattern lets all rows through.
    sorted_->setFilterRegularExpression(
        outcome < 0 ? QRegularExpression()
                    : QRegularExpression(QRegularExpression::anchoredPattern(QString::number(outcome))));
    // The filter may have hidden the current row, which leaves Show Entry nothing to act on.
    update_show_button();
}

// Takes a row as the view numbers it. Without a current cell the view gives row -1, which makes an
// invalid index and so returns -1; callers can pass currentIndex().row() unchecked.
int CImportDlg::message_at(int row) const {
    const QModelIndex index = sorted_->index(row, kFileLineColumn);
    if (!index.isValid()) return -1;
    return index.data(kMessageRole).toInt();
}

void CImportDlg::update_show_button() {
    const int i = message_at(table_->currentIndex().row());
    // The test of i comes first because -1 cast to size_t would index far outside the messages.
    show_->setEnabled(i >= 0 && plan_.messages[static_cast<std::size_t>(i)].address >= 0);
}

// Serves both the double-click and the Show Entry button. It repeats the button's address check
// because a double-click can land on a row for which the button is disabled.
void CImportDlg::show_message_entry(int row) {
    const int i = message_at(row);
    if (i < 0) return;
    const ImportMessageResult& m = plan_.messages[static_cast<std::size_t>(i)];
    // Only an entry the plan found in the image: a stale key may name none.
    if (m.address < 0) return;
    const std::optional<RowKey> key = row_key(m.context);
    if (!key) return;
    owner_.show_key(*key);
    // The main window may show another listing now.
    show_lines();
}

}  // namespace stonehaven
