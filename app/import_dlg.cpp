#include "app/import_dlg.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cstdio>

#include "app/latin1_text.h"

namespace stonehaven {
namespace {

enum Column { kLineColumn, kAddressColumn, kOutcomeColumn, kDetailColumn, kColumnCount };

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

}  // namespace

CImportDlg::CImportDlg(const QString& file_name, std::function<ImportPlan(bool)> replan, QWidget* parent)
    : QDialog(parent), replan_(std::move(replan)) {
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

    table_ = new QTableWidget(0, kColumnCount, this);
    table_->setHorizontalHeaderLabels(
        {QStringLiteral("Line"), QStringLiteral("Address"), QStringLiteral("Outcome"), QStringLiteral("Detail")});
    table_->verticalHeader()->setVisible(false);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setMinimumSize(640, 300);
    layout->addWidget(table_);

    partial_box_ = new QCheckBox(QStringLiteral("&Write the messages that pass and leave out the refused ones"), this);
    layout->addWidget(partial_box_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    apply_ = new QPushButton(QStringLiteral("&Apply"), this);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    apply_->setDefault(true);
    buttons->addWidget(apply_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);

    connect(partial_box_, &QCheckBox::toggled, this, [this] {
        plan_ = replan_(partial());
        show_plan();
    });
    connect(apply_, &QPushButton::clicked, this, [this] {
        if (!plan_.writable) return;
        confirmed_ = true;
        accept();
    });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    plan_ = replan_(false);
    show_plan();
}

bool CImportDlg::partial() const { return partial_box_->isChecked(); }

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

    table_->setRowCount(static_cast<int>(plan_.messages.size()));
    for (int row = 0; row < table_->rowCount(); ++row) {
        const ImportMessageResult& m = plan_.messages[static_cast<std::size_t>(row)];
        const QString cells[kColumnCount] = {QString::number(m.line), address_text(m.address), outcome_text(m),
                                             QString::fromUtf8(m.context + (m.detail.empty() ? "" : ": " + m.detail))};
        for (int column = 0; column < kColumnCount; ++column) {
            table_->setItem(row, column, new QTableWidgetItem(cells[column]));
        }
    }
    table_->resizeColumnsToContents();
    partial_box_->setEnabled(plan_.totals.refused > 0);
    apply_->setEnabled(plan_.writable);
}

}  // namespace stonehaven
