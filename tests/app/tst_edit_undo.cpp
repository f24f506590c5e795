// Edit > Undo and Redo in the main window: while the edit box holds an
// unapplied change they undo and redo its typing; otherwise the last write of
// the write history, named in the menu. Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y reach
// them from the edit box as from anywhere else in the window; a refused undo
// and one with the history turned off say why.
#include <QAbstractItemView>
#include <QAction>
#include <QFile>
#include <QPlainTextEdit>
#include <QtTest>

#include "app/editor_dlg.h"
#include "app/resource_ids.h"
#include "app_test_support.h"
#include "rom/rom_file.h"
#include "sample/sample_image.h"

using namespace stonehaven;
using namespace stonehaven::testing;

namespace {

constexpr std::int32_t kHello = 0x60000;
constexpr std::int32_t kWorld = 0x60010;

std::vector<std::uint8_t> undo_image() {
    sample::ImageBuilder builder;
    builder.title("STONE HAVEN (J)");
    builder.text(kHello, "Hello").bytes(kHello + 5, {0x02});
    builder.text(kWorld, "World").bytes(kWorld + 5, {0x02});
    builder.tpt_record(0, file_offset_to_snes(kHello), 3, 4);
    builder.tpt_record(1, file_offset_to_snes(kWorld), 3, 4);
    return builder.image();
}

const QByteArray kJelly("\x7A\x95\x9C\x9C\xA9\x02", 6);  // "Jelly" and the end code

}  // namespace

class TestEditUndo : public MainWindowTest {
    Q_OBJECT

private Q_SLOTS:
    void init() { QVERIFY(start(undo_image())); }
    void cleanup() { stop(); }

    void greyed_with_nothing_to_turn();
    void typing_is_undone_and_redone();
    void writes_are_undone_and_redone();
    void the_menu_names_the_write_data();
    void the_menu_names_the_write();
    void keys_reach_undo_and_redo_data();
    void keys_reach_undo_and_redo();
    void refused_undo_gives_the_reason();
    void undo_with_the_history_off_says_so();

private:
    void open_image() { QVERIFY(open_rom_in(*window_, *prompter_, path_)); }
    QAction* undo() const { return window_->command(ids::kCmdUndo); }
    QAction* redo() const { return window_->command(ids::kCmdRedo); }
    // Row `row` given `text` through Apply Changes.
    void apply(int row, const QString& text) {
        window_->select_row(row);
        window_->edit_box()->setPlainText(text);
        window_->on_apply_changes();
        QVERIFY(!window_->has_unapplied_edit());
    }
    QString row_text(int row) const {
        return window_->entry_list()->model()->index(row, EntryListModel::kTextColumn).data().toString();
    }
    QByteArray hello_bytes() const { return read_bytes(path_).mid(kHello, 6); }
};

void TestEditUndo::greyed_with_nothing_to_turn() {
    QVERIFY(!undo()->isEnabled());
    QVERIFY(!redo()->isEnabled());
    open_image();
    // The edit box's focus no longer enables Undo: there is nothing to undo.
    QTest::mouseClick(window_->edit_box()->viewport(), Qt::LeftButton);
    QTRY_VERIFY(window_->edit_box()->hasFocus());
    QVERIFY(!undo()->isEnabled());
    QVERIFY(!redo()->isEnabled());
    QCOMPARE(undo()->text(), QStringLiteral("&Undo"));
    QCOMPARE(redo()->text(), QStringLiteral("&Redo"));
    // Greyed, they do nothing.
    window_->run_command(ids::kCmdUndo);
    QVERIFY(prompter_->messages.isEmpty());

    // After a write, Undo stays available wherever the focus is; Close greys it.
    apply(0, QStringLiteral("Jelly[02]"));
    window_->entry_list()->setFocus();
    QVERIFY(undo()->isEnabled());
    window_->run_command(ids::kCmdClose);
    QVERIFY(!undo()->isEnabled());
    QCOMPARE(undo()->text(), QStringLiteral("&Undo"));
}

void TestEditUndo::typing_is_undone_and_redone() {
    open_image();
    apply(1, QStringLiteral("Wally[02]"));  // a write that stays put
    window_->select_row(0);
    QPlainTextEdit* edit = window_->edit_box();
    const QString shown = edit->toPlainText();
    // Two steps of typing: at the end, then at the start.
    edit->moveCursor(QTextCursor::End);
    QTest::keyClicks(edit, QStringLiteral("x"));
    edit->moveCursor(QTextCursor::Start);
    QTest::keyClicks(edit, QStringLiteral("y"));
    QCOMPARE(undo()->text(), QStringLiteral("&Undo typing"));
    QVERIFY(undo()->isEnabled());
    QVERIFY(!redo()->isEnabled());

    window_->run_command(ids::kCmdUndo);
    QCOMPARE(edit->toPlainText(), shown + QStringLiteral("x"));
    QCOMPARE(redo()->text(), QStringLiteral("&Redo typing"));
    QVERIFY(redo()->isEnabled());
    window_->run_command(ids::kCmdRedo);
    QCOMPARE(edit->toPlainText(), QStringLiteral("y") + shown + QStringLiteral("x"));
    QVERIFY(!redo()->isEnabled());

    // Undone back to the entry's text: the typing's history is dropped, and
    // Undo and Redo are the write history's again.
    window_->run_command(ids::kCmdUndo);
    window_->run_command(ids::kCmdUndo);
    QCOMPARE(edit->toPlainText(), shown);
    QVERIFY(!window_->has_unapplied_edit());
    QVERIFY(!edit->document()->isUndoAvailable());
    QCOMPARE(undo()->text(), QStringLiteral("&Undo apply line 2 of the pointer table"));
    QVERIFY(!redo()->isEnabled());
    QCOMPARE(read_bytes(path_).mid(kWorld, 6), QByteArray("\x87\x91\x9C\x9C\xA9\x02", 6));
    QVERIFY(prompter_->questions.isEmpty());
}

void TestEditUndo::writes_are_undone_and_redone() {
    open_image();
    const QByteArray original = read_bytes(path_);
    apply(0, QStringLiteral("Jelly[02]"));
    QCOMPARE(hello_bytes(), kJelly);
    window_->select_row(1);

    window_->run_command(ids::kCmdUndo);
    QCOMPARE(read_bytes(path_), original);
    QCOMPARE(row_text(0), QStringLiteral("Hello"));
    // The row shown stays shown, as the image now holds it.
    QCOMPARE(window_->selection_mark(), 1);
    QCOMPARE(window_->edit_box()->toPlainText(), QStringLiteral("World[02]"));
    QVERIFY(!undo()->isEnabled());
    QCOMPARE(redo()->text(), QStringLiteral("&Redo apply line 1 of the pointer table"));

    window_->run_command(ids::kCmdRedo);
    QCOMPARE(hello_bytes(), kJelly);
    QCOMPARE(row_text(0), QStringLiteral("Jelly"));
    QCOMPARE(undo()->text(), QStringLiteral("&Undo apply line 1 of the pointer table"));
    QVERIFY(!redo()->isEnabled());
    QVERIFY(prompter_->messages.isEmpty());
}

void TestEditUndo::the_menu_names_the_write_data() {
    QTest::addColumn<QString>("write");
    QTest::addColumn<QString>("undo_text");
    QTest::newRow("apply") << QStringLiteral("apply") << QStringLiteral("&Undo apply line 2 of the pointer table");
    QTest::newRow("expansion") << QStringLiteral("expand") << QStringLiteral("&Undo expand to 4 MB");
}

void TestEditUndo::the_menu_names_the_write() {
    QFETCH(QString, write);
    QFETCH(QString, undo_text);
    open_image();
    if (write == QStringLiteral("apply")) {
        apply(1, QStringLiteral("Wally[02]"));
    } else {
        window_->run_command(ids::kCmdExpandRom);
    }
    QCOMPARE(undo()->text(), undo_text);
    window_->run_command(ids::kCmdUndo);
    QCOMPARE(redo()->text(), QString(undo_text).replace(QStringLiteral("&Undo"), QStringLiteral("&Redo")));
    QCOMPARE(undo()->text(), QStringLiteral("&Undo"));
}

void TestEditUndo::keys_reach_undo_and_redo_data() {
    QTest::addColumn<QString>("focus");  // "edit box" or "list"
    QTest::addColumn<int>("redo_key");
    QTest::addColumn<int>("redo_modifiers");
    QTest::newRow("edit box, Ctrl+Shift+Z")
        << QStringLiteral("edit box") << int(Qt::Key_Z) << int(Qt::ControlModifier | Qt::ShiftModifier);
    QTest::newRow("edit box, Ctrl+Y") << QStringLiteral("edit box") << int(Qt::Key_Y) << int(Qt::ControlModifier);
    QTest::newRow("list, Ctrl+Shift+Z") << QStringLiteral("list") << int(Qt::Key_Z)
                                        << int(Qt::ControlModifier | Qt::ShiftModifier);
    QTest::newRow("list, Ctrl+Y") << QStringLiteral("list") << int(Qt::Key_Y) << int(Qt::ControlModifier);
}

void TestEditUndo::keys_reach_undo_and_redo() {
    QFETCH(QString, focus);
    QFETCH(int, redo_key);
    QFETCH(int, redo_modifiers);
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    open_image();
    const QByteArray original = read_bytes(path_);
    apply(0, QStringLiteral("Jelly[02]"));
    QWidget* target = focus == QStringLiteral("list") ? static_cast<QWidget*>(window_->entry_list())
                                                      : static_cast<QWidget*>(window_->edit_box());
    target->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(target->hasFocus());

    QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(read_bytes(path_), original);
    QTest::keyClick(target, static_cast<Qt::Key>(redo_key), Qt::KeyboardModifiers(redo_modifiers));
    QCOMPARE(hello_bytes(), kJelly);

    if (focus == QStringLiteral("edit box")) {
        // Typed text is undone first, and the write only after it.
        QPlainTextEdit* edit = window_->edit_box();
        const QString shown = edit->toPlainText();
        edit->moveCursor(QTextCursor::End);
        QTest::keyClicks(edit, QStringLiteral("x"));
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(edit->toPlainText(), shown);
        QCOMPARE(hello_bytes(), kJelly);
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(read_bytes(path_), original);
    }
    QVERIFY(prompter_->messages.isEmpty());
    QVERIFY(prompter_->questions.isEmpty());
}

void TestEditUndo::refused_undo_gives_the_reason() {
    open_image();
    apply(0, QStringLiteral("Jelly[02]"));
    // Another program changes the bytes the write left.
    QFile file(path_);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.seek(kHello));
    QVERIFY(file.write(QByteArray("\x87\x91\x9C\x9C\xA9", 5)) == 5);
    file.close();
    const QByteArray changed = read_bytes(path_);

    window_->run_command(ids::kCmdUndo);
    QCOMPARE(prompter_->messages.size(), 1);
    QCOMPARE(prompter_->messages[0].caption, QStringLiteral("Write History"));
    QCOMPARE(prompter_->messages[0].icon, Prompter::Icon::kWarning);
    QVERIFY2(prompter_->messages[0].text.contains(QStringLiteral("changed since")),
             qPrintable(prompter_->messages[0].text));
    QCOMPARE(read_bytes(path_), changed);
}

void TestEditUndo::undo_with_the_history_off_says_so() {
    open_image();
    apply(0, QStringLiteral("Jelly[02]"));
    window_->run_command(ids::kCmdKeepHistory);
    QVERIFY(!window_->keep_history());
    // The write is still the history's to undo, and Undo names it; it says
    // why it cannot.
    QCOMPARE(undo()->text(), QStringLiteral("&Undo apply line 1 of the pointer table"));
    window_->run_command(ids::kCmdUndo);
    QCOMPARE(prompter_->messages.size(), 1);
    QCOMPARE(prompter_->messages[0].caption, QStringLiteral("Write History"));
    QVERIFY2(prompter_->messages[0].text.contains(QStringLiteral("write history turned off")),
             qPrintable(prompter_->messages[0].text));
    QCOMPARE(hello_bytes(), kJelly);
}

QTEST_MAIN(TestEditUndo)
#include "tst_edit_undo.moc"
