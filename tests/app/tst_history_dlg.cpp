// The write history in the editor: Tools > Write History lists the writes,
// newest first; its buttons undo and redo through the journal and the main
// window shows what the image holds afterwards; a recovery is told on Open;
// Options > Keep Write History turns the journal off.
#include <QAbstractItemView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include "app/editor_dlg.h"
#include "app/history_dlg.h"
#include "app/resource_ids.h"
#include "app_test_support.h"
#include "image/write_journal.h"
#include "rom/rom_file.h"
#include "sample/sample_image.h"

using namespace stonehaven;
using namespace stonehaven::testing;

namespace {

// File offset of the first string. The second lies 0x10 bytes on, at 0x60010, and the texts, their
// end bytes and both pointer records are worked out from this one value.
constexpr std::int32_t kHello = 0x60000;

// Two pointer-table entries, Hello and World, each followed by a 02 byte. The edit box shows that
// byte as [02], so a text typed in a test has to end with [02] to keep it.
std::vector<std::uint8_t> history_image() {
    sample::ImageBuilder builder;
    builder.title("STONE HAVEN (J)");
    // Hello fills 0x60000 to 0x60004, so its 02 goes at +5; World fills 0x60010 to 0x60014, so its
    // 02 goes at +0x15.
    builder.text(kHello, "Hello").bytes(kHello + 5, {0x02});
    builder.text(kHello + 0x10, "World").bytes(kHello + 0x15, {0x02});
    // The records hold SNES addresses, not file offsets, hence the conversion.
    builder.tpt_record(0, file_offset_to_snes(kHello), 3, 4);
    builder.tpt_record(1, file_offset_to_snes(kHello + 0x10), 3, 4);
    return builder.image();
}

// The row is selected first because the edit box belongs to the selected entry. No result comes
// back, so callers read the file to see whether the write took place.
void apply_text(CEditorDlg& window, int row, const QString& text) {
    window.select_row(row);
    window.edit_box()->setPlainText(text);
    window.on_apply_changes();
}

// A window on a copy of the image in a fresh folder, expanded through Tools >
// Expand ROM and showing the expanded listing.
struct ExpandedCopy {
    // The order of these members matters. The window is built from the prompter, so the prompter
    // comes first, and the folder is destroyed last, after the window. The tests also unpack the
    // members by position.
    QTemporaryDir dir{temp_base()};
    QString path;
    QByteArray original;  // the copy before the expansion
    ScriptedPrompter prompter;
    CEditorDlg window{prompter};

    // False means that the image did not open. The two commands are not checked here, so the tests
    // look at the listing before they go on. The expansion has to come first: without an expanded
    // area the expanded listing is greyed.
    bool open(const QString& name) {
        path = write_image(dir, name, history_image());
        original = read_bytes(path);
        if (!open_rom_in(window, prompter, path)) return false;
        window.run_command(ids::kCmdExpandRom);
        window.run_command(ids::kCmdExpandedListing);
        return true;
    }
};

}  // namespace

// Each test makes its own folder, image, prompter and window, so none depends on what another left
// behind.
class TestHistoryDlg : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function, and so before a window is built.
    void init() { use_test_settings(); }
    void undo_and_redo_through_the_window();
    void undoing_an_expansion_rebuilds_the_listing();
    void undoing_an_expansion_past_a_discarded_edit();
    void recovery_is_told_on_open();
    void the_option_turns_the_journal_off();
};

void TestHistoryDlg::undo_and_redo_through_the_window() {
    QTemporaryDir dir(temp_base());
    const QString path = write_image(dir, QStringLiteral("h.smc"), history_image());
    const QByteArray original = read_bytes(path);
    ScriptedPrompter prompter;
    CEditorDlg window(prompter);
    // The null check comes first because the next line dereferences the command; a failed QVERIFY
    // leaves the function.
    QVERIFY(window.command(ids::kCmdWriteHistory) != nullptr);
    QVERIFY(!window.command(ids::kCmdWriteHistory)->isEnabled());
    QVERIFY(open_rom_in(window, prompter, path));
    QVERIFY(window.command(ids::kCmdWriteHistory)->isEnabled());

    apply_text(window, 0, QStringLiteral("Jelly[02]"));
    apply_text(window, 1, QStringLiteral("Worm[02]"));
    const QByteArray edited = read_bytes(path);
    // Guards the comparisons below: if nothing had been written, undo and redo would seem to work
    // without doing anything.
    QVERIFY(edited != original);

    // Filled while the dialog is up and checked once it has closed. A failed check inside the
    // lambda leaves only the lambda, not the test.
    QStringList shown_whats;
    bool undo_enabled_at_start = false;
    bool redo_enabled_after = false;
    // Stands in for the user while the dialog is modal. The static_cast relies on this being the
    // history window; the title is compared after the command returns.
    prompter.modal_script = [&](QDialog& dialog) {
        auto& history = static_cast<CHistoryDlg&>(dialog);
        QCOMPARE(history.list()->topLevelItemCount(), 2);
        for (int i = 0; i < 2; ++i) shown_whats << history.list()->topLevelItem(i)->text(2);
        undo_enabled_at_start = history.undo_button()->isEnabled();
        // Nothing has been undone yet, so there is nothing to redo.
        QVERIFY(!history.redo_button()->isEnabled());
        history.undo_button()->click();
        history.undo_button()->click();
        QVERIFY(!history.undo_button()->isEnabled());
        redo_enabled_after = history.redo_button()->isEnabled();
        QCOMPARE(history.list()->topLevelItem(0)->text(4), QStringLiteral("undone"));
    };
    window.run_command(ids::kCmdWriteHistory);
    QCOMPARE(prompter.modal_titles, QStringList{QStringLiteral("Write History")});
    // Newest first.
    QCOMPARE(shown_whats, (QStringList{QStringLiteral("apply line 2 of the pointer table"),
                                       QStringLiteral("apply line 1 of the pointer table")}));
    QVERIFY(undo_enabled_at_start);
    QVERIFY(redo_enabled_after);
    // Compares the whole file, so a stray byte outside the two texts would fail too.
    QCOMPARE(read_bytes(path), original);
    // The list and the edit box show what the image holds.
    QCOMPARE(window.entry_list()->model()->index(0, EntryListModel::kTextColumn).data().toString(),
             QStringLiteral("Hello"));
    QCOMPARE(window.entry_list()->model()->index(1, EntryListModel::kTextColumn).data().toString(),
             QStringLiteral("World"));

    // The window is opened afresh, yet both writes can still be redone: what can be redone
    // outlives the dialog.
    prompter.modal_script = [&](QDialog& dialog) {
        auto& history = static_cast<CHistoryDlg&>(dialog);
        history.redo_button()->click();
        history.redo_button()->click();
    };
    window.run_command(ids::kCmdWriteHistory);
    QCOMPARE(read_bytes(path), edited);
    // The list shows Worm without its [02]; the end byte appears in the edit box only.
    QCOMPARE(window.entry_list()->model()->index(1, EntryListModel::kTextColumn).data().toString(),
             QStringLiteral("Worm"));
}

void TestHistoryDlg::undoing_an_expansion_rebuilds_the_listing() {
    ExpandedCopy copy;
    QVERIFY(copy.open(QStringLiteral("x.smc")));
    // Names the members by their order in ExpandedCopy, so a change to that order has to be made
    // here as well.
    auto& [dir, path, original, prompter, window] = copy;
    QVERIFY(window.listing() == Listing::kExpanded);
    // True asks for an undo. The expansion counts as one write, so a single call brings back the
    // original bytes and length.
    QVERIFY(window.undo_or_redo_write(true));
    QCOMPARE(read_bytes(path), original);
    // No expanded area any more: back to the pointer table, Expand ROM offered again.
    QVERIFY(window.listing() == Listing::kPointerTable);
    QVERIFY(window.command(ids::kCmdExpandRom)->isEnabled());
    QVERIFY(!window.command(ids::kCmdExpandedListing)->isEnabled());
    // The two records that history_image() put in the pointer table.
    QCOMPARE(window.entry_table().entry_count, 2);
}

// The edit is settled once, before the undo: the listing that goes with the
// shrunk file is shown without asking again (a second answer would be Go Back).
void TestHistoryDlg::undoing_an_expansion_past_a_discarded_edit() {
    ExpandedCopy copy;
    QVERIFY(copy.open(QStringLiteral("d.smc")));
    auto& [dir, path, original, prompter, window] = copy;
    QVERIFY(window.listing() == Listing::kExpanded);
    // There has to be an entry to edit, or the typed letter could not become an unapplied edit.
    QVERIFY(window.entry_table().entry_count > 0);
    window.edit_box()->moveCursor(QTextCursor::End);
    QTest::keyClicks(window.edit_box(), QStringLiteral("x"));
    QVERIFY(window.has_unapplied_edit());

    prompter.ask_answers << 1 << 2;  // Discard, then Go Back
    prompter.modal_script = [](QDialog& dialog) { static_cast<CHistoryDlg&>(dialog).undo_button()->click(); };
    window.run_command(ids::kCmdWriteHistory);
    // One question means that the second queued answer was not used.
    QCOMPARE(prompter.questions.size(), 1);
    QCOMPARE(read_bytes(path), original);
    QVERIFY(window.listing() == Listing::kPointerTable);
    QVERIFY(window.command(ids::kCmdPointerListing)->isChecked());
    QVERIFY(!window.command(ids::kCmdExpandedListing)->isChecked());
    QVERIFY(!window.command(ids::kCmdExpandedListing)->isEnabled());
    // The window's own table and the model behind the list are checked separately, as both have to
    // follow the shrunk file.
    QCOMPARE(window.entry_table().entry_count, 2);
    QCOMPARE(window.entry_list()->model()->rowCount(), 2);
    QCOMPARE(window.entry_list()->model()->index(0, EntryListModel::kTextColumn).data().toString(),
             QStringLiteral("Hello"));
    // The typed x is gone and the text is that of the first pointer-table entry.
    QCOMPARE(window.edit_box()->toPlainText(), QStringLiteral("Hello[02]"));
    QVERIFY(!window.has_unapplied_edit());
}

// Makes the state after a crash by hand: a normal write, then the journal cut short and the old
// image put back. The next open has to notice this and roll back.
void TestHistoryDlg::recovery_is_told_on_open() {
    QTemporaryDir dir(temp_base());
    const QString path = write_image(dir, QStringLiteral("r.smc"), history_image());
    const QByteArray original = read_bytes(path);
    {
        // The inner scope destroys the window before the files are changed and opened again; a
        // window that still held the image would make the second open fail.
        ScriptedPrompter prompter;
        CEditorDlg window(prompter);
        QVERIFY(open_rom_in(window, prompter, path));
        apply_text(window, 0, QStringLiteral("Jelly[02]"));
    }
    // As a crash leaves it: the group recorded, the image not yet written.
    QFile journal(path + QStringLiteral(".journal"));
    QVERIFY(journal.open(QIODevice::ReadOnly));
    QByteArray text = journal.readAll();
    journal.close();
    // Cuts off the mark that the group is done and whatever follows it, keeping the record of the
    // write.
    text.truncate(text.indexOf("done 1"));
    // Truncate matters because the new text is shorter; without it the old tail, mark included,
    // would stay.
    QVERIFY(journal.open(QIODevice::WriteOnly | QIODevice::Truncate));
    journal.write(text);
    journal.close();
    QFile image(path);
    QVERIFY(image.open(QIODevice::WriteOnly | QIODevice::Truncate));
    image.write(original);
    image.close();

    // A new prompter, so the count below covers this open alone.
    ScriptedPrompter prompter;
    CEditorDlg window(prompter);
    QVERIFY(open_rom_in(window, prompter, path));
    QCOMPARE(prompter.messages.size(), 1);
    QCOMPARE(prompter.messages[0].caption, QStringLiteral("Write History"));
    QVERIFY2(prompter.messages[0].text.contains(QStringLiteral("rolled back")), qPrintable(prompter.messages[0].text));
    QCOMPARE(read_bytes(path), original);
}

// The option is switched after the image is open, so it has to take effect on an image already in
// use.
void TestHistoryDlg::the_option_turns_the_journal_off() {
    QTemporaryDir dir(temp_base());
    const QString path = write_image(dir, QStringLiteral("o.smc"), history_image());
    ScriptedPrompter prompter;
    CEditorDlg window(prompter);
    QVERIFY(window.keep_history());
    QVERIFY(window.command(ids::kCmdKeepHistory)->isChecked());
    QVERIFY(open_rom_in(window, prompter, path));
    window.run_command(ids::kCmdKeepHistory);
    QVERIFY(!window.command(ids::kCmdKeepHistory)->isChecked());
    apply_text(window, 0, QStringLiteral("Jelly[02]"));
    QVERIFY(!QFile::exists(path + QStringLiteral(".journal")));
    // Without a journal the write itself must still happen, so the file is searched for the new
    // text as it is stored.
    QVERIFY(read_bytes(path).contains(QByteArray("\x7A\x95\x9C\x9C\xA9", 5)));
    // Undo needs the journal: it says so and writes nothing.
    QVERIFY(!window.undo_or_redo_write(true));
    QCOMPARE(prompter.messages.last().caption, QStringLiteral("Write History"));
    // A second window is refused while this one holds the image.
    ScriptedPrompter other_prompter;
    // It has its own prompter, so its one message is counted apart. The refusal does not depend on
    // the journal, which is off here.
    CEditorDlg other(other_prompter);
    QVERIFY(!open_rom_in(other, other_prompter, path));
    QCOMPARE(other_prompter.messages.size(), 1);
    QCOMPARE(other_prompter.messages[0].caption, QStringLiteral("Image In Use"));
}

// Supplies main() with an application object. The moc include below is needed because the Q_OBJECT
// class is defined in this source file.
QTEST_MAIN(TestHistoryDlg)
#include "tst_history_dlg.moc"
