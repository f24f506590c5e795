// The write history window: the image's recorded writes, newest first, with
// buttons to undo the last write still in effect and to redo the last one
// undone. The main window carries out undo and redo and hands the history back.
#pragma once

#include <QDialog>

#include "image/write_journal.h"

class QPushButton;
class QTreeWidget;
class QLabel;

namespace stonehaven {

class CHistoryDlg : public QDialog {
    Q_OBJECT

public:
    explicit CHistoryDlg(QWidget* parent = nullptr);

    // Shows the groups and enables the buttons by what can be undone and redone.
    void set_history(const JournalContents& history);

    QTreeWidget* list() const { return list_; }
    QPushButton* undo_button() const { return undo_; }
    QPushButton* redo_button() const { return redo_; }

Q_SIGNALS:
    void undo_requested();
    void redo_requested();

private:
    QTreeWidget* list_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* undo_ = nullptr;
    QPushButton* redo_ = nullptr;
};

}  // namespace stonehaven
