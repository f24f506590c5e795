// The main window's keys as desktop editors have them: the shortcuts shown in
// the menus and run from anywhere in the window, one underlined letter per item
// of a menu, and the listings and displays as groups of one-of-several items.
// (Enter and Escape, which end nothing, are tested with the window's other keys
// in tst_editor_dlg.)
#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QtTest>

#include "app/editor_dlg.h"
#include "app/help_window.h"
#include "app/resource_ids.h"
#include "app_test_support.h"

using namespace stonehaven;
using namespace stonehaven::testing;

class TestEditorKeys : public MainWindowTest {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        QVERIFY(start(sample::build_sample_image(false)));
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    }
    void cleanup() { stop(); }

    void keys_are_shown_in_the_menus_data();
    void keys_are_shown_in_the_menus();
    void keys_run_their_commands_data();
    void keys_run_their_commands();
    void mnemonics_are_unique_in_each_menu();
    void listings_and_displays_are_groups_data();
    void listings_and_displays_are_groups();
};

void TestEditorKeys::keys_are_shown_in_the_menus_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("keys");  // in portable text, as the menu shows them

    QTest::newRow("Open") << ids::kCmdOpen << QStringLiteral("Ctrl+O");
    QTest::newRow("Close") << ids::kCmdClose << QStringLiteral("Ctrl+W");
    QTest::newRow("Exit") << ids::kCmdExit << QStringLiteral("Ctrl+Q");
    QTest::newRow("Undo") << ids::kCmdUndo << QStringLiteral("Ctrl+Z");
    QTest::newRow("Redo") << ids::kCmdRedo << QStringLiteral("Ctrl+Shift+Z, Ctrl+Y");
    QTest::newRow("Apply Changes") << ids::kCmdApplyChanges << QStringLiteral("Ctrl+Return, Ctrl+Enter");
    QTest::newRow("Filter") << ids::kCmdFilterRows << QStringLiteral("Ctrl+F");
    QTest::newRow("Help") << ids::kCmdHelp << QStringLiteral("F1");
    // Search keeps its own window and has no key.
    QTest::newRow("Search") << ids::kCmdSearch << QString();
}

void TestEditorKeys::keys_are_shown_in_the_menus() {
    QFETCH(int, id);
    QFETCH(QString, keys);
    QAction* action = window_->command(id);
    QVERIFY(action != nullptr);
    QStringList shown;
    for (const QKeySequence& sequence : action->shortcuts()) shown << sequence.toString(QKeySequence::PortableText);
    QCOMPARE(shown.join(QStringLiteral(", ")), keys);
}

void TestEditorKeys::keys_run_their_commands_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("result");

    QTest::newRow("Ctrl+O asks for a file") << int(Qt::Key_O) << int(Qt::ControlModifier) << QStringLiteral("asked");
    QTest::newRow("Ctrl+W closes the image") << int(Qt::Key_W) << int(Qt::ControlModifier)
                                             << QStringLiteral("closed");
    QTest::newRow("Ctrl+Q ends the program") << int(Qt::Key_Q) << int(Qt::ControlModifier)
                                             << QStringLiteral("ended");
    QTest::newRow("Ctrl+F goes to the filter box") << int(Qt::Key_F) << int(Qt::ControlModifier)
                                                   << QStringLiteral("filter");
    QTest::newRow("F1 shows the help") << int(Qt::Key_F1) << 0 << QStringLiteral("help");
}

// The keys work wherever the focus is: in the edit box, which takes most keys
// for itself, too.
void TestEditorKeys::keys_run_their_commands() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, result);

    open_sample();
    // The guide Help shows, beside this program as the editor's is beside it.
    const QFileInfo program(QCoreApplication::applicationFilePath());
    const QString guide = program.absoluteDir().filePath(program.completeBaseName() + QStringLiteral(".html"));
    if (result == QStringLiteral("help")) {
        QFile file(guide);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<html><body>The guide</body></html>");
    }
    QPlainTextEdit* edit = window_->edit_box();
    edit->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(edit->hasFocus());
    QTest::keyClick(edit, static_cast<Qt::Key>(key), Qt::KeyboardModifiers(modifiers));
    if (result == QStringLiteral("help")) QFile::remove(guide);

    if (result == QStringLiteral("asked")) {
        QCOMPARE(prompter_->filters.size(), 2);  // the sample's open, then the key's
        QVERIFY(window_->document().is_open());  // cancelled: the image stays
    } else if (result == QStringLiteral("closed")) {
        QVERIFY(!window_->document().is_open());
        QVERIFY(window_->isVisible());
    } else if (result == QStringLiteral("ended")) {
        QVERIFY(!window_->isVisible());
    } else if (result == QStringLiteral("filter")) {
        QTRY_VERIFY(window_->filter_box()->hasFocus());
    } else if (result == QStringLiteral("help")) {
        QVERIFY(prompter_->messages.isEmpty());
        QVERIFY(window_->help_window() != nullptr);
        QVERIFY(window_->help_window()->isVisible());
    }
}

// Alt and a letter reach one item only: no two items of a menu share their
// underlined letter ("Use Co&mpression" beside "Display &codes only").
void TestEditorKeys::mnemonics_are_unique_in_each_menu() {
    QList<QMenu*> menus;
    for (QAction* top : window_->menuBar()->actions()) menus << top->menu();
    QStringList tops;
    for (qsizetype i = 0; i < menus.size(); ++i) {
        QStringList letters;
        for (QAction* item : menus[i]->actions()) {
            if (item->isSeparator()) continue;
            if (item->menu() != nullptr) menus << item->menu();
            const QString text = item->text();
            const qsizetype amp = text.indexOf(QLatin1Char('&'));
            QVERIFY2(amp >= 0 && amp + 1 < text.size(), qPrintable(text + QStringLiteral(" has no mnemonic")));
            const QString letter = text.mid(amp + 1, 1).toLower();
            QVERIFY2(!letters.contains(letter), qPrintable(menus[i]->title() + QStringLiteral(": ") + text));
            letters << letter;
        }
    }
    QCOMPARE(window_->command(ids::kCmdUseCompression)->text(), QStringLiteral("Use Co&mpression"));
}

void TestEditorKeys::listings_and_displays_are_groups_data() {
    QTest::addColumn<int>("answer");  // to the unapplied-edit question: 1 Discard, 2 Go Back
    QTest::addColumn<bool>("changes");
    QTest::newRow("discarded: the choice is made") << 1 << true;
    QTest::newRow("gone back: the old choice stays checked") << 2 << false;
}

void TestEditorKeys::listings_and_displays_are_groups() {
    QFETCH(int, answer);
    QFETCH(bool, changes);

    const std::initializer_list<int> groups[] = {
        {ids::kCmdPointerListing, ids::kCmdRawListing, ids::kCmdExpandedListing},
        {ids::kCmdDisplayTextAndCodes, ids::kCmdDisplayCodesOnly},
    };
    for (const auto& members : groups) {
        QActionGroup* group = window_->command(*members.begin())->actionGroup();
        QVERIFY(group != nullptr);
        QCOMPARE(group->exclusionPolicy(), QActionGroup::ExclusionPolicy::Exclusive);
        QCOMPARE(group->actions().size(), static_cast<qsizetype>(members.size()));
        for (const int id : members) QCOMPARE(window_->command(id)->actionGroup(), group);
    }

    open_sample();
    type_unapplied_edit();
    prompter_->ask_answers << answer << answer;
    window_->run_command(ids::kCmdRawListing);
    window_->run_command(ids::kCmdDisplayCodesOnly);
    QCOMPARE(prompter_->questions.size(), changes ? 1 : 2);  // the edit went with the first answer
    const auto checked = [this](int id) { return window_->command(id)->isChecked(); };
    QCOMPARE(checked(ids::kCmdPointerListing), !changes);
    QCOMPARE(checked(ids::kCmdRawListing), changes);
    QVERIFY(!checked(ids::kCmdExpandedListing));
    QCOMPARE(checked(ids::kCmdDisplayTextAndCodes), !changes);
    QCOMPARE(checked(ids::kCmdDisplayCodesOnly), changes);

    // The item already checked stays checked when chosen again.
    window_->run_command(changes ? ids::kCmdRawListing : ids::kCmdPointerListing);
    QCOMPARE(checked(changes ? ids::kCmdRawListing : ids::kCmdPointerListing), true);
}

QTEST_MAIN(TestEditorKeys)
#include "tst_editor_keys.moc"
