// The import window: what every message of a translation file comes to (its
// line, its entry's address, the outcome and why), the totals above them, and
// Apply, which alone lets the main window write. Cancel writes nothing.
#pragma once

#include <QDialog>
#include <functional>

#include "exchange/translation_import.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace stonehaven {

class CImportDlg : public QDialog {
    Q_OBJECT

public:
    // `replan` makes the plan again for a partial (true) or an all-or-nothing import.
    CImportDlg(const QString& file_name, std::function<ImportPlan(bool partial)> replan, QWidget* parent = nullptr);

    // True once Apply was pressed; the import is then partial when the box is ticked.
    bool confirmed() const { return confirmed_; }
    bool partial() const;
    const ImportPlan& plan() const { return plan_; }

    QTableWidget* table() const { return table_; }
    QLabel* totals() const { return totals_; }
    QLabel* warnings() const { return warnings_; }
    QCheckBox* partial_box() const { return partial_box_; }
    QPushButton* apply_button() const { return apply_; }
    QPushButton* cancel_button() const { return cancel_; }

private:
    void show_plan();

    std::function<ImportPlan(bool)> replan_;
    ImportPlan plan_;
    bool confirmed_ = false;
    QLabel* totals_ = nullptr;
    QLabel* warnings_ = nullptr;
    QTableWidget* table_ = nullptr;
    QCheckBox* partial_box_ = nullptr;
    QPushButton* apply_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace stonehaven
