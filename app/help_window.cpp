/*
 * Shows the user's guide in a text browser that fills a window of its own. The window is built
 * once for its owner; each call of show_guide then loads a file and brings the window forward.
 */
#include "app/help_window.h"

#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace stonehaven {
namespace {

const QString kHelpTitle = QStringLiteral("StoneHaven Text Editor Help");
constexpr int kStartWidth = 720;
constexpr int kStartHeight = 640;

}  // namespace

CHelpWindow::CHelpWindow(QWidget* owner) : QWidget(owner, Qt::Window), browser_(new QTextBrowser(this)) {
    setWindowTitle(kHelpTitle);
    browser_->setOpenLinks(true);
    browser_->setOpenExternalLinks(true);
    browser_->setAccessibleName(QStringLiteral("Help"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    resize(kStartWidth, kStartHeight);
}

void CHelpWindow::show_guide(const QString& path) {
    const QFileInfo file(path);
    browser_->setSearchPaths({file.absolutePath()});
    browser_->setSource(QUrl::fromLocalFile(file.absoluteFilePath()));
    // Loading adds to the history; clearing it afterwards keeps Back from leading to a page seen
    // before this call.
    browser_->clearHistory();
    show();
    raise();
    activateWindow();
}

}  // namespace stonehaven
