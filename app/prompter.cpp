/*
 * Shows Qt's own message boxes and file dialogs, each call returning once the user has answered,
 * and keeps no state between calls. Only the question box has logic of its own: it turns the
 * clicked button back into a position in the caller's list.
 */
#include "app/prompter.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace stonehaven {

void QtPrompter::message(QWidget* owner, const QString& text, const QString& caption, Icon icon) {
    QMessageBox box(icon == Icon::kWarning ? QMessageBox::Warning : QMessageBox::NoIcon, caption, text, QMessageBox::Ok,
                    owner);
    box.exec();
}

QString QtPrompter::open_file_name(QWidget* owner, const QString& filter, const QString& folder) {
    // Without a folder the dialog opens in the current directory.
    return QFileDialog::getOpenFileName(owner, QString(), folder, filter);
}

int QtPrompter::ask(QWidget* owner, const QString& text, const QString& caption, const QStringList& buttons) {
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::NoButton, owner);
    QList<QAbstractButton*> added;
    for (const QString& label : buttons) added.push_back(box.addButton(label, QMessageBox::ActionRole));
    // Without labels there is no index to return, so the answer is -1. The lines below rely on
    // this exit, since front() and back() need a non-empty list.
    if (added.isEmpty()) {
        box.exec();
        return -1;
    }
    box.setDefaultButton(qobject_cast<QPushButton*>(added.front()));
    box.setEscapeButton(added.back());
    box.exec();
    // A clicked button that is not among the added ones gives -1 here and is answered as the last
    // entry, so with three buttons the result is 2.
    const qsizetype pressed = added.indexOf(box.clickedButton());
    return pressed < 0 ? static_cast<int>(added.size() - 1) : static_cast<int>(pressed);
}

QString QtPrompter::save_file_name(QWidget* owner, const QString& filter, const QString& suggested) {
    return QFileDialog::getSaveFileName(owner, QString(), suggested, filter);
}

void QtPrompter::run_modal(QDialog& dialog) { dialog.exec(); }

}  // namespace stonehaven
