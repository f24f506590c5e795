/*
 * Shows an image's write history and passes on the wish to undo or redo. The constructor builds an
 * empty list, and set_history then replaces the rows, the button states and the summary from one
 * JournalContents, so the three agree after each call. A click on Undo or Redo changes nothing
 * here: it only emits a signal, and the window shows the result once set_history is called again.
 */
#include "app/history_dlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/latin1_text.h"

namespace stonehaven {

CHistoryDlg::CHistoryDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Write History"));
    list_ = new QTreeWidget(this);
    list_->setColumnCount(5);
    list_->setHeaderLabels({QStringLiteral("Write"), QStringLiteral("Time"), QStringLiteral("What"),
                            QStringLiteral("Bytes"), QStringLiteral("State")});
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->header()->setStretchLastSection(false);
    // Column 2 takes the spare width. The stretch of the last section is turned off above, or
    // State would share that width.
    list_->header()->setSectionResizeMode(2, QHeaderView::Stretch);
    summary_ = new QLabel(this);
    summary_->setTextFormat(Qt::PlainText);
    summary_->setWordWrap(true);

    undo_ = new QPushButton(QStringLiteral("&Undo Last Write"), this);
    redo_ = new QPushButton(QStringLiteral("&Redo"), this);
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    // Push buttons in a dialog are auto-default, so Enter could start an undo or redo by accident.
    // With these two out, Enter falls to Close.
    for (QPushButton* button : {undo_, redo_}) button->setAutoDefault(false);
    connect(undo_, &QPushButton::clicked, this, &CHistoryDlg::undo_requested);
    connect(redo_, &QPushButton::clicked, this, &CHistoryDlg::redo_requested);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(undo_);
    buttons->addWidget(redo_);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_, 1);
    layout->addWidget(summary_);
    layout->addLayout(buttons);
    resize(640, 360);
}

void CHistoryDlg::set_history(const JournalContents& history) {
    list_->clear();
    // Walked from the back so the latest group lands on top: groups stored as 1, 2, 3 are listed
    // as 3, 2, 1.
    for (auto it = history.groups.rbegin(); it != history.groups.rend(); ++it) {
        const JournalGroup& g = it->group;
        auto* item = new QTreeWidgetItem(list_);
        item->setText(0, QString::number(g.number));
        item->setText(1, latin1_qstring(local_timestamp(g.time)));
        item->setText(2, latin1_qstring(g.what));
        item->setText(3, QString::number(g.bytes_written()));
        item->setText(4, latin1_qstring(state_name(it->state)));
        item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    }
    // Widths can be fitted only once the rows are in. Column 2 is left out because the header
    // stretches it.
    for (int column = 0; column < 5; ++column) {
        if (column != 2) list_->resizeColumnToContents(column);
    }
    undo_->setEnabled(!history.undo_stack.empty());
    redo_->setEnabled(!history.redo_stack.empty());
    QString summary;
    if (!history.exists) {
        summary = QStringLiteral("No write has been recorded for this image yet.");
    } else {
        summary = QStringLiteral("%1 write(s) recorded; %2 can be undone, %3 redone.")
                      .arg(history.groups.size())
                      .arg(history.undo_stack.size())
                      .arg(history.redo_stack.size());
        // Zero stands for no gap and adds no sentence.
        if (history.gap_after > 0) {
            summary += QStringLiteral(" The image was changed outside its history after write %1; undo stops there.")
                           .arg(history.gap_after);
        }
    }
    summary_->setText(summary);
}

}  // namespace stonehaven
