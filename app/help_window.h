// The user's guide in a window of the program: the help file shown in a text
// browser, its links followed inside it (Alt+Left and Alt+Right go back and
// forward), a link to the web handed to the desktop. It stays open beside the
// main window, which owns it.
#pragma once

#include <QString>
#include <QWidget>

class QTextBrowser;

namespace stonehaven {

class CHelpWindow : public QWidget {
    Q_OBJECT

public:
    explicit CHelpWindow(QWidget* owner);

    // Shows the guide at `path` from its start, and brings the window up.
    void show_guide(const QString& path);
    QTextBrowser* browser() const { return browser_; }

private:
    QTextBrowser* browser_ = nullptr;
};

}  // namespace stonehaven
