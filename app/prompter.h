// Message boxes, the file dialogs and the secondary windows behind one small
// interface: the program shows Qt's dialogs, tests answer them and read back
// their exact texts and captions.
#pragma once

#include <QString>
#include <QStringList>

class QDialog;
class QWidget;

namespace stonehaven {

class Prompter {
public:
    enum class Icon { kNone, kWarning };
    virtual ~Prompter() = default;
    // A message box with one OK button, owned by `owner`.
    virtual void message(QWidget* owner, const QString& text, const QString& caption, Icon icon) = 0;
    // The open-file dialog with a filter list (Qt form: "SNES ROM (*.smc *.sfc *.fig);;All Files (*)"),
    // starting in `folder` (the current directory when it is empty); returns
    // the chosen path, empty when cancelled.
    virtual QString open_file_name(QWidget* owner, const QString& filter, const QString& folder) = 0;
    // A question box with one button per entry of `buttons`, in that order: the
    // first is the default button, the last also answers Escape and the close
    // box. Returns the index of the button pressed.
    virtual int ask(QWidget* owner, const QString& text, const QString& caption, const QStringList& buttons) = 0;
    // The save-file dialog with a filter list, starting at `suggested` (a name or
    // a path); returns the chosen path, empty when cancelled.
    virtual QString save_file_name(QWidget* owner, const QString& filter, const QString& suggested) = 0;
    // Runs one of the editor's secondary windows as a modal dialog and returns
    // when it has closed.
    virtual void run_modal(QDialog& dialog) = 0;
};

// The real dialogs.
class QtPrompter : public Prompter {
public:
    void message(QWidget* owner, const QString& text, const QString& caption, Icon icon) override;
    QString open_file_name(QWidget* owner, const QString& filter, const QString& folder) override;
    int ask(QWidget* owner, const QString& text, const QString& caption, const QStringList& buttons) override;
    QString save_file_name(QWidget* owner, const QString& filter, const QString& suggested) override;
    void run_modal(QDialog& dialog) override;
};

}  // namespace stonehaven
