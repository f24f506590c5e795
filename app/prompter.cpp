#include "app/prompter.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace stonehaven {

void QtPrompter::message(QWidget* owner, const QString& text, const QString& caption, Icon icon) {
    QMessageBox box(icon == Icon::kWarning ? QMessageBox::Warning : QMessageBox::NoIcon, caption,
                    text, QMessageBox::Ok, owner);
    box.exec();
}

QString QtPrompter::open_file_name(QWidget* owner, const QString& filter) {
    // No start folder: the dialog opens in the current directory.
    return QFileDialog::getOpenFileName(owner, QString(), QString(), filter);
}

QString QtPrompter::save_file_name(QWidget* owner, const QString& filter, const QString& suggested) {
    return QFileDialog::getSaveFileName(owner, QString(), suggested, filter);
}

bool QtPrompter::open_in_viewer(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void QtPrompter::run_modal(QDialog& dialog) { dialog.exec(); }

}  // namespace stonehaven
