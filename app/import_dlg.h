// The import window: what every message of a translation file comes to (its
// line in the file, its key, its entry's line in the listing shown and
// address, the outcome, the entry's text now and the translation, and why),
// the totals above them with the messages the file skips, and Apply, which
// alone lets the main window write. Cancel writes nothing. The rows sort by
// any column and can be narrowed to one outcome; a double-click on a row shows
// its entry in the main window.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "document/rom_document.h"
#include "exchange/translation_import.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTableView;

namespace stonehaven {

// What the import window needs from the window that opened it, as the Search
// dialog has its SearchOwner: the entries the messages name, as that window
// shows them, and a way to show one of them.
class ImportOwner {
public:
    virtual ~ImportOwner() = default;
    // For each key, the row that stands for it in the listing shown (0-based),
    // -1 where that listing has none.
    virtual std::vector<int> rows_of(const std::vector<RowKey>& keys) = 0;
    // The bracket text the entry at `snes_address` holds now (game bytes).
    virtual std::string text_at(std::int32_t snes_address) = 0;
    // Makes the row that stands for `key` current, highlighted and shown,
    // choosing the key's listing first when another one is shown.
    virtual void show_key(const RowKey& key) = 0;
};

class CImportDlg : public QDialog {
    Q_OBJECT

public:
    // The table's columns.
    enum Column {
        kFileLineColumn,
        kKeyColumn,
        kLineColumn,
        kAddressColumn,
        kOutcomeColumn,
        kOriginalColumn,
        kNewColumn,
        kDetailColumn,
        kColumnCount
    };

    // `replan` makes the plan again for a partial (true) or an all-or-nothing
    // import of `catalog`, which the window borrows for its lifetime, as it
    // does `owner`.
    CImportDlg(const QString& file_name, const PoCatalog& catalog, std::function<ImportPlan(bool partial)> replan,
               ImportOwner& owner, QWidget* parent = nullptr);

    // True once Apply was pressed; the import is then partial when the box is ticked.
    bool confirmed() const { return confirmed_; }
    bool partial() const;
    const ImportPlan& plan() const { return plan_; }

    // Shows the entry of the message at `row` of the table as it is sorted
    // and filtered, in the main window; nothing for a message whose key names
    // no entry of the image.
    void show_message_entry(int row);

    QTableView* table() const { return table_; }
    QLabel* totals() const { return totals_; }
    QLabel* warnings() const { return warnings_; }
    // "All messages" and then one item for each outcome.
    QComboBox* outcome_filter() const { return outcome_filter_; }
    QCheckBox* partial_box() const { return partial_box_; }
    QPushButton* show_button() const { return show_; }
    QPushButton* apply_button() const { return apply_; }
    QPushButton* cancel_button() const { return cancel_; }

private:
    void show_plan();
    // The line column, for the listing the main window shows now.
    void show_lines();
    void filter_outcome();
    // The message of a row of the table as shown, -1 for none.
    int message_at(int row) const;
    void update_show_button();

    std::function<ImportPlan(bool)> replan_;
    ImportOwner& owner_;
    ImportPlan plan_;
    // The translation of each message of the plan, in its order.
    std::vector<const PoMessage*> taking_part_;
    bool confirmed_ = false;
    QLabel* totals_ = nullptr;
    QLabel* warnings_ = nullptr;
    QComboBox* outcome_filter_ = nullptr;
    QStandardItemModel* model_ = nullptr;
    QSortFilterProxyModel* sorted_ = nullptr;
    QTableView* table_ = nullptr;
    QCheckBox* partial_box_ = nullptr;
    QPushButton* show_ = nullptr;
    QPushButton* apply_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace stonehaven
