// Window-test support: a Prompter that records every message and answers the
// open-file dialog from a script, a main window whose other-window commands are
// recorded instead of opening dialogs, helpers for temporary sample images, and
// a base for the tests that start each test function on a shown main window.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QList>
#include <QObject>
#include <QPlainTextEdit>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QVector>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "app/dialog_layout.h"
#include "app/editor_dlg.h"
#include "app/entry_list.h"
#include "app/prompter.h"
#include "app/resource_ids.h"
#include "codec/byte_source.h"
#include "sample/sample_image.h"

namespace stonehaven::testing {

struct ShownMessage {
    QString text;
    QString caption;
    Prompter::Icon icon;
};

struct AskedQuestion {
    QString text;
    QString caption;
    QStringList buttons;
};

class ScriptedPrompter : public Prompter {
public:
    void message(QWidget* owner, const QString& text, const QString& caption, Icon icon) override {
        messages.push_back({text, caption, icon});
        owners.push_back(owner);
    }
    // Answers with the next scripted path; an empty string or an empty script cancels.
    QString open_file_name(QWidget* /*owner*/, const QString& filter, const QString& folder) override {
        filters.push_back(filter);
        open_folders.push_back(folder);
        return open_answers.isEmpty() ? QString() : open_answers.takeFirst();
    }
    // Answers a question with the next scripted button index; with an empty
    // script it presses `unscripted_answer` (1, the second button: Discard
    // for the editor's unapplied-edit question, as the window did before it asked).
    int ask(QWidget* owner, const QString& text, const QString& caption, const QStringList& buttons) override {
        questions.push_back({text, caption, buttons});
        question_owners.push_back(owner);
        return ask_answers.isEmpty() ? unscripted_answer : ask_answers.takeFirst();
    }
    // Answers with the next scripted path; an empty string or an empty script cancels.
    QString save_file_name(QWidget* /*owner*/, const QString& filter, const QString& suggested) override {
        save_filters.push_back(filter);
        save_suggestions.push_back(suggested);
        return save_answers.isEmpty() ? QString() : save_answers.takeFirst();
    }

    // Instead of a modal loop: records the window's title and lets the test
    // drive it (fill its boxes, press its buttons) before it is destroyed.
    void run_modal(QDialog& dialog) override {
        modal_titles.push_back(dialog.windowTitle());
        if (modal_script) modal_script(dialog);
    }

    QVector<ShownMessage> messages;
    QVector<QWidget*> owners;  // the owner of each message, in step with messages
    QVector<AskedQuestion> questions;
    QVector<QWidget*> question_owners;
    QList<int> ask_answers;
    int unscripted_answer = 1;
    QStringList save_answers;
    QStringList save_filters;
    QStringList save_suggestions;
    QStringList open_answers;
    QStringList filters;
    QStringList open_folders;  // the folder each open-file dialog started in
    QStringList modal_titles;
    std::function<void(QDialog&)> modal_script;
};

// The main window with the commands that open other windows recorded in
// `opened` ("search", "tpt", "details", "dump", "about", "compression"), with
// the selection mark and the edit box's text at that moment, so that a test of
// the main window never blocks in another window.
class RecordingEditorDlg : public CEditorDlg {
public:
    using CEditorDlg::CEditorDlg;
    void on_search() override { record(QStringLiteral("search")); }
    void on_edit_tpt_entry() override { record(QStringLiteral("tpt")); }
    void on_view_details() override { record(QStringLiteral("details")); }
    void on_dump_to_text_file() override { record(QStringLiteral("dump")); }
    void on_about() override { record(QStringLiteral("about")); }
    void on_use_compression() override { record(QStringLiteral("compression")); }

    QStringList opened;
    QList<int> marks_when_opened;
    QStringList shown_when_opened;

private:
    void record(const QString& window) {
        opened << window;
        marks_when_opened << selection_mark();
        shown_when_opened << edit_box()->toPlainText();
    }
};

// A fresh temporary folder under TEST_TMPDIR (or the system's), removed afterwards.
inline QString temp_base() {
    const QString base =
        qEnvironmentVariableIsSet("TEST_TMPDIR") ? qEnvironmentVariable("TEST_TMPDIR") : QDir::tempPath();
    QDir().mkpath(base);
    return QDir(base).filePath(QStringLiteral("window-test-XXXXXX"));
}

inline QString write_image(const QTemporaryDir& dir, const QString& name, const std::vector<std::uint8_t>& image) {
    const QString path = dir.filePath(name);
    const QByteArray encoded = QFile::encodeName(path);
    if (!sample::write_image(std::string(encoded.constData(), static_cast<std::size_t>(encoded.size())), image)) {
        return QString();
    }
    return path;
}

inline QByteArray read_bytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// The bytes of the image at `path` in memory, for what the library makes of
// them (empty when the file cannot be read).
struct ImageBytes {
    explicit ImageBytes(const QString& path) : bytes(read_bytes(path)) {}

    const QByteArray bytes;
    const MemoryBytes source{
        {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())}};
};

inline QByteArray to_qbytes(const std::vector<std::uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// The editor's settings in a store of the tests' own, never the user's, and
// empty: every test starts as on a first run. Each run of a test program has
// a store of its own (its name and process id), so that programs run side by
// side, in this build tree or another, do not clear each other's; it goes
// when the program ends.
inline void use_test_settings() {
    // Removes the store when the program ends.
    struct StoreRemover {
        QString store;
        ~StoreRemover() {
            if (!store.isEmpty()) QFile::remove(store);
        }
    };
    static StoreRemover remover;
    QStandardPaths::setTestModeEnabled(true);
    if (QCoreApplication::organizationName() != QStringLiteral("StoneHaven Tests")) {
        const QString program = QCoreApplication::applicationName();
        QCoreApplication::setOrganizationName(QStringLiteral("StoneHaven Tests"));
        QCoreApplication::setApplicationName((program.isEmpty() ? QStringLiteral("tests") : program) +
                                             QLatin1Char('-') + QString::number(QCoreApplication::applicationPid()));
    }
    QSettings settings;
    settings.clear();
    remover.store = settings.fileName();
}

// The dialog font must resolve to a known face, or dialog-unit sizes mean nothing.
inline bool dialog_font_is_known() { return QFontInfo(dialog_font()).family() == QStringLiteral("DejaVu Sans"); }

// The title as the window system shows it: Qt's modified marker "[*]" as "*"
// while the window holds an unapplied edit, else left out.
inline QString shown_title(const QWidget& window) {
    QString title = window.windowTitle();
    return title.replace(QStringLiteral("[*]"), window.isWindowModified() ? QStringLiteral("*") : QString());
}

// The title with the image `name` loaded ("game.smc* - ..." when modified).
inline QString loaded_title(const QString& name, bool modified = false) {
    return name + (modified ? QStringLiteral("*") : QString()) +
           QStringLiteral(" - StoneHaven Text Editor 3.0 - File Loaded");
}

// Picks `path` in the Open dialog; true when a ROM is loaded afterwards.
inline bool open_rom_in(CEditorDlg& window, ScriptedPrompter& prompter, const QString& path) {
    prompter.open_answers << path;
    window.run_command(ids::kCmdOpen);
    return window.rom_open();
}

// The base of a window test whose every test function starts on the main
// window, shown, with an image in a fresh temporary folder: its init() does
// QVERIFY(start(image)) and its cleanup() calls stop().
class MainWindowTest : public QObject {
protected:
    // Makes the folder, writes `image` into it as "sample.smc" (path_), and
    // shows a main window on a new prompter; false where a step fails, with
    // the steps after it left undone.
    bool start(const std::vector<std::uint8_t>& image) {
        use_test_settings();
        start_folder_ = QDir::currentPath();
        dir_ = std::make_unique<QTemporaryDir>(temp_base());
        if (!dir_->isValid()) return false;
        path_ = write_image(*dir_, QStringLiteral("sample.smc"), image);
        if (path_.isEmpty()) return false;
        prompter_ = std::make_unique<ScriptedPrompter>();
        window_ = std::make_unique<CEditorDlg>(*prompter_);
        window_->show();
        return QTest::qWaitForWindowExposed(window_.get());
    }
    // Closes the window, goes back to the current folder of the start (Open
    // moves it to the image's) and removes the temporary folder.
    void stop() {
        window_.reset();
        prompter_.reset();
        QDir::setCurrent(start_folder_);
        dir_.reset();
    }
    // Opens the image start() wrote through File > Open.
    void open_sample() {
        QVERIFY(open_rom_in(*window_, *prompter_, path_));
        QVERIFY(window_->entry_table().entry_count > 10);
    }
    // Opens the sample: the commands are enabled; closes it: greyed again.
    void expect_enabled_only_while_open(std::initializer_list<int> commands) {
        open_sample();
        for (const int id : commands) QVERIFY(window_->command(id)->isEnabled());
        window_->run_command(ids::kCmdClose);
        for (const int id : commands) QVERIFY(!window_->command(id)->isEnabled());
    }
    // Types one character at the end of the edit box: an edit not applied.
    void type_unapplied_edit() {
        window_->edit_box()->moveCursor(QTextCursor::End);
        QTest::keyClicks(window_->edit_box(), QStringLiteral("x"));
        QVERIFY(window_->has_unapplied_edit());
    }

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<ScriptedPrompter> prompter_;
    std::unique_ptr<CEditorDlg> window_;
    QString path_;

private:
    QString start_folder_;
};

}  // namespace stonehaven::testing
