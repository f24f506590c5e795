// How an image comes into the main window: File > Open, an image named on the
// command line, a file dropped on the window and File > Recent Files, all
// opened the one way, with File > Open's refusals and messages.
#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <string>
#include <vector>

#include "app/editor_dlg.h"
#include "app/editor_settings.h"
#include "app/entry_edit_box.h"
#include "app/entry_list.h"
#include "app/file_names.h"
#include "app/latin1_text.h"
#include "app/prompter.h"
#include "app/resource_ids.h"
#include "rom/messages.h"

namespace stonehaven {
namespace {

const QString kOpenFilter = QStringLiteral("SNES ROM (*.smc *.sfc *.fig);;All Files (*)");
const QString kOpenDialog = QStringLiteral("open_image");
const QString kInUseCaption = QStringLiteral("Image In Use");
const QString kOpenFailedText = QStringLiteral("The file %1 could not be opened:\n%2.");
const QString kOpenFailedCaption = QStringLiteral("Image Not Opened");
const QString kRecentCaption = QStringLiteral("Recent Files");
const QString kRecentGoneText = QStringLiteral("The file %1 is no longer there.\n\nRemove it from the recent files?");
const QStringList kRecentGoneButtons = {QStringLiteral("&Remove"), QStringLiteral("&Keep")};

std::string join_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

// The one local file a drag carries, empty when it carries anything else.
QString dropped_file(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) return {};
    const QUrl url = data->urls().front();
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

}  // namespace

void CEditorDlg::on_open() {
    const QString picked = prompter_.open_file_name(this, kOpenFilter, editor_settings::dialog_folder(kOpenDialog));
    if (picked.isEmpty()) return;
    editor_settings::remember_dialog_folder(kOpenDialog, picked);
    open_path(picked, OpenSource::kDialog);
}

bool CEditorDlg::open_path(const QString& picked, OpenSource source) {
    if (!settle_unapplied_edit()) return false;
    // The path is made absolute first, so that expansion can reopen the file
    // by it later. As the platform's file dialog does, the picked file's
    // folder becomes the current directory.
    const QFileInfo info(picked);
    const QString path = info.absoluteFilePath();
    if (source == OpenSource::kDialog) QDir::setCurrent(info.absolutePath());

    // The window's own image would hold the new open off: it lets go first,
    // under whatever spelling of its path (a link) it was picked again.
    const std::string picked_path = file_system_path(path);
    if (document().is_open() && same_file_path(picked_path, document().path())) on_close();
    // A refused file leaves the document, and the image loaded before, as they were.
    const DocumentOpen opened = document_->open(picked_path);
    const QString notices = latin1_qstring(join_lines(opened.notices));
    if (opened.failure == RomImage::Failure::kInUse || opened.failure == RomImage::Failure::kJournal) {
        // The history's own sentences end in a full stop already.
        QString why = latin1_qstring(opened.message);
        if (!why.endsWith(QLatin1Char('.'))) why += QLatin1Char('.');
        prompter_.message(this, why, opened.failure == RomImage::Failure::kInUse ? kInUseCaption : kHistoryCaption,
                          Prompter::Icon::kWarning);
        return false;
    }
    if (opened.failure != RomImage::Failure::kNone) {
        // Missing or read-only: File > Open and the command line change
        // nothing and say nothing; a file dropped or chosen from the recent
        // ones was not picked in a dialog that showed it, so it says why.
        if (source == OpenSource::kDrop || source == OpenSource::kRecent) {
            prompter_.message(this, kOpenFailedText.arg(QDir::toNativeSeparators(path), latin1_qstring(opened.message)),
                              kOpenFailedCaption, Prompter::Icon::kWarning);
        }
        return false;
    }
    if (!notices.isEmpty()) prompter_.message(this, notices, kHistoryCaption, Prompter::Icon::kNone);
    switch (opened.kind) {
    case kRomUnknown:
        prompter_.message(this, latin1_qstring(messages::kBadRomText), latin1_qstring(messages::kBadRomCaption),
                          Prompter::Icon::kNone);
        return false;
    case kRomForeign:
        prompter_.message(this, latin1_qstring(messages::kForeignRomText), latin1_qstring(messages::kForeignRomCaption),
                          Prompter::Icon::kNone);
        return false;
    default: break;
    }

    // The document closed the image loaded before once it accepted this one.
    file_name_ = info.fileName();
    rom_path_ = path;
    editor_settings::add_recent_file(path);
    update_recent_menu();
    restore_character_table(path);
    show_image_opened();
    return true;
}

// ---------------------------------------------------------------------------
// File > Recent Files

void CEditorDlg::create_recent_menu() {
    recent_menu_ = new QMenu(QStringLiteral("&Recent Files"), this);
    // Under Open, in the File menu.
    QAction* open = command(ids::kCmdOpen);
    QMenu* file_menu = qobject_cast<QMenu*>(open->parent());
    const QList<QAction*> file_items = file_menu->actions();
    const qsizetype after_open = file_items.indexOf(open) + 1;
    file_menu->insertMenu(file_items.value(after_open), recent_menu_);
    commands_.insert(ids::kCmdRecentFiles, recent_menu_->menuAction());
    update_recent_menu();
}

void CEditorDlg::update_recent_menu() {
    recent_menu_->clear();
    const QStringList files = editor_settings::recent_files();
    for (qsizetype i = 0; i < files.size(); ++i) {
        QString shown = QDir::toNativeSeparators(files[i]);
        shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* item = recent_menu_->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(shown));
        const QString path = files[i];
        connect(item, &QAction::triggered, this, [this, path] { open_recent(path); });
    }
    recent_menu_->addSeparator();
    QAction* clear = recent_menu_->addAction(QStringLiteral("&Clear Recent Files"));
    connect(clear, &QAction::triggered, this, [this] {
        editor_settings::clear_recent_files();
        update_recent_menu();
    });
    commands_.insert(ids::kCmdClearRecentFiles, clear);
    recent_menu_->menuAction()->setEnabled(!files.isEmpty());
}

void CEditorDlg::open_recent(const QString& path) {
    if (!QFileInfo::exists(path)) {
        // Gone since: offered for removal, not opened.
        const QString text = kRecentGoneText.arg(QDir::toNativeSeparators(path));
        if (prompter_.ask(this, text, kRecentCaption, kRecentGoneButtons) == 0) {
            editor_settings::remove_recent_file(path);
            update_recent_menu();
        }
        return;
    }
    open_path(path, OpenSource::kRecent);
}

// ---------------------------------------------------------------------------
// A file dropped on the window

void CEditorDlg::dragEnterEvent(QDragEnterEvent* event) {
    if (!dropped_file(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
        return;
    }
    QMainWindow::dragEnterEvent(event);
}

void CEditorDlg::dropEvent(QDropEvent* event) {
    const QString file = dropped_file(event->mimeData());
    if (file.isEmpty()) {
        QMainWindow::dropEvent(event);
        return;
    }
    event->acceptProposedAction();
    open_path(file, OpenSource::kDrop);
}

}  // namespace stonehaven
