// What the main window tells the user: the title with the image's name and
// the marker of an unapplied edit, the status bar's message after every write
// and what stands beside it, the question before a longer text runs over what
// follows it (and the rows it ran over shown anew), and the Pre-Write Error's
// sizes and advice.
#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QWindow>
#include <QtTest>

#include "app/editor_dlg.h"
#include "app/resource_ids.h"
#include "app_test_support.h"
#include "rom/rom_file.h"
#include "sample/sample_image.h"

using namespace stonehaven;
using namespace stonehaven::testing;

namespace {

// The three texts are placed so that lengths can be checked by hand. "Hello" and its end byte fill
// 0x60000 to 0x60005, so the next byte is already "World". The third text is only four bytes (15
// 01, "s", 02) though it reads "Rivers", and no record points behind it. Moving an offset or
// changing a text changes the sizes and addresses expected below.
constexpr std::int32_t kHello = 0x60000;  // "Hello" 02, rows 0 and 3
constexpr std::int32_t kWorld = 0x60006;  // "World" 02, right behind it: row 1
constexpr std::int32_t kRiver = 0x60100;  // dictionary slot 1 "River", "s", 02: row 2

// Builds the image for these tests. Records are numbered in the order of the offset list, and
// kHello appears twice so that rows 0 and 3 point to the same bytes: a write through one row must
// show in the other.
std::vector<std::uint8_t> feedback_image(bool expanded) {
    sample::ImageBuilder builder;
    builder.title("STONE HAVEN (J)").dictionary({"River"});
    builder.text(kHello, "Hello").bytes(kHello + 5, {0x02});
    builder.text(kWorld, "World").bytes(kWorld + 5, {0x02});
    builder.bytes(kRiver, {0x15, 0x01}).text(kRiver + 2, "s").bytes(kRiver + 3, {0x02});
    int record = 0;
    for (const std::int32_t offset : {kHello, kWorld, kRiver, kHello}) {
        builder.tpt_record(record++, file_offset_to_snes(offset), 3, 4);
    }
    if (expanded) {
        // The expansion pattern: zeros with an end code closing every block.
        auto& image = builder.image();
        // The resize keeps the bytes already built and adds zeros up to 0x400200. The first block
        // runs from 0x300200 to 0x3002FF, so its end code goes at 0x300200 + 255, and the last one
        // lands on 0x4001FF, the final byte.
        image.resize(0x400200, 0x00);
        for (std::size_t at = 0x300200 + 255; at < image.size(); at += 256) image[at] = 0x02;
    }
    return builder.image();
}

// The SNES address as the expected messages spell it: a dollar sign and six hex digits,
// zero-padded. The upper-casing at the end is needed because the number is formatted with
// lower-case digits.
QString address_of(std::int32_t offset) {
    return QStringLiteral("$%1").arg(file_offset_to_snes(offset), 6, 16, QLatin1Char('0')).toUpper();
}

const QString kNoFileTitle = QStringLiteral("StoneHaven Text Editor 3.0 - No File Loaded");

}  // namespace

// Qt Test runs the private slots in order and pairs each test with the slot of the same name
// ending in _data, running the test once per row. Each run starts its own window and image, so
// options switched in one row don't carry into the next.
class TestEditorFeedback : public MainWindowTest {
    Q_OBJECT

private Q_SLOTS:
    // Runs after each test and each data row, also when a check failed and the test function
    // returned early.
    void cleanup() { stop(); }

    void title_names_the_image_and_marks_an_edit();
    void status_after_each_write_data();
    void status_after_each_write();
    void safety_options_off_and_free_space();
    void longer_text_asks_before_it_runs_over_data();
    void longer_text_asks_before_it_runs_over();
    void pre_write_error_gives_sizes_and_options_data();
    void pre_write_error_gives_sizes_and_options();

private:
    // Waits until the window is active before opening the image, and returns false on the first
    // step that fails. Callers wrap it in QVERIFY so that a failed start ends the test there.
    bool start_on(bool expanded) {
        if (!start(feedback_image(expanded))) return false;
        return QTest::qWaitForWindowActive(window_.get()) && open_rom_in(*window_, *prompter_, path_);
    }
    // Row `row` given `text` in the edit box, then Apply Changes.
    void apply(int row, const QString& text) {
        // The row is selected before the text is set, so that the text counts as an edit of this
        // row. setPlainText replaces the whole content, so the caller must give the end code too,
        // as in "Hi[02]".
        window_->select_row(row);
        window_->edit_box()->setPlainText(text);
        window_->run_command(ids::kCmdApplyChanges);
    }
    QString status() const { return window_->statusBar()->currentMessage(); }
    QString row_text(int row) const {
        // Reads the text from the list's own model, so it checks what the user sees in the row and
        // not just what the document holds.
        return window_->entry_list()->model()->index(row, EntryListModel::kTextColumn).data().toString();
    }
    // Finds a label by its object name, and gives null when there is none. A hidden label is found
    // too, so the pointer can be fetched once and checked for visibility later.
    QLabel* beside(const char* name) const { return window_->statusBar()->findChild<QLabel*>(QLatin1String(name)); }
};

void TestEditorFeedback::title_names_the_image_and_marks_an_edit() {
    // Starts without start_on because the title must be checked before an image is open.
    QVERIFY(start(feedback_image(false)));
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    QCOMPARE(shown_title(*window_), kNoFileTitle);
    QVERIFY(!window_->isWindowModified());

    QVERIFY(open_rom_in(*window_, *prompter_, path_));
    // The platform's title, as Qt makes it from the marker.
    const auto platform_title = [this] { return window_->windowHandle()->title(); };
    QCOMPARE(platform_title(), loaded_title(QStringLiteral("sample.smc")));
    type_unapplied_edit();
    QCOMPARE(platform_title(), loaded_title(QStringLiteral("sample.smc"), true));
    // Typed back to the entry's text, there is nothing unapplied.
    QTest::keyClick(window_->edit_box(), Qt::Key_Backspace);
    QCOMPARE(platform_title(), loaded_title(QStringLiteral("sample.smc")));
    // Applied, the marker goes.
    window_->edit_box()->selectAll();
    // The first key replaces the selected text. "Hi[02]" comes to three bytes, fewer than the six
    // of "Hello", so the apply below goes through without a message.
    QTest::keyClicks(window_->edit_box(), QStringLiteral("Hi[02]"));
    QCOMPARE(platform_title(), loaded_title(QStringLiteral("sample.smc"), true));
    window_->run_command(ids::kCmdApplyChanges);
    QVERIFY(prompter_->messages.isEmpty());
    QCOMPARE(platform_title(), loaded_title(QStringLiteral("sample.smc")));
    // Discarded by Close, the title is the Part's again.
    type_unapplied_edit();
    window_->run_command(ids::kCmdClose);
    QCOMPARE(platform_title(), kNoFileTitle);
    QVERIFY(!window_->isWindowModified());
}

void TestEditorFeedback::status_after_each_write_data() {
    QTest::addColumn<bool>("expanded");
    QTest::addColumn<QString>("write");
    QTest::addColumn<QString>("status");

    const QString hello = address_of(kHello);
    // "Hi" and the end code make 3 bytes; "Hello" and its end code made 6.
    QTest::newRow("in place") << false << QStringLiteral("apply")
                              << QStringLiteral("Wrote line 1: 3 of 6 bytes at ") + hello;
    // Packed, "River" becomes the two-byte reference 15 01, and the end code makes 3. The old
    // text, with its "s", took 4.
    QTest::newRow("in place, packed")
        << false << QStringLiteral("apply packed")
        << QStringLiteral("Wrote line 3: 3 of 4 bytes at %1, packed").arg(address_of(kRiver));
    QTest::newRow("over the next entry")
        << false << QStringLiteral("overwrite")
        << QStringLiteral("Wrote line 1: 8 of 6 bytes at %1, over the start of line 2").arg(hello);
    QTest::newRow("relocated") << true << QStringLiteral("relocate") << QStringLiteral("Relocated line 2 to $F00000");
    QTest::newRow("undone") << false << QStringLiteral("undo")
                            << QStringLiteral("Undid apply line 1 of the pointer table");
    QTest::newRow("redone") << false << QStringLiteral("redo")
                            << QStringLiteral("Redid apply line 1 of the pointer table");
    QTest::newRow("TPT record") << false << QStringLiteral("tpt") << QStringLiteral("Wrote the TPT record of line 1");
    // The file's new length (the expansion keeps the image's copier header).
    QTest::newRow("expanded") << false << QStringLiteral("expand")
                              << QStringLiteral("Expanded the image to 4194816 bytes");
}

void TestEditorFeedback::status_after_each_write() {
    QFETCH(bool, expanded);
    QFETCH(QString, write);
    QFETCH(QString, status);

    QVERIFY(start_on(expanded));
    // QFETCH has declared a local variable named status, which hides the method, so the method has
    // to be called through this.
    QCOMPARE(this->status(), QString());
    if (write == QStringLiteral("apply") || write == QStringLiteral("undo") || write == QStringLiteral("redo")) {
        apply(0, QStringLiteral("Hi[02]"));
        // Undo and redo both need a write to work on, so both apply first. Redo also goes through
        // the undo, as there is nothing to redo before it.
        if (write != QStringLiteral("apply")) window_->run_command(ids::kCmdUndo);
        if (write == QStringLiteral("redo")) window_->run_command(ids::kCmdRedo);
    } else if (write == QStringLiteral("apply packed")) {
        window_->run_command(ids::kCmdDictionaryCompression);
        apply(2, QStringLiteral("River[02]"));
    } else if (write == QStringLiteral("overwrite")) {
        // The command toggles the option, which is on after a start, so one run turns it off. The
        // answer 0, Overwrite, must be queued before the apply because the question comes up
        // during it.
        window_->run_command(ids::kCmdPreventOverwrites);
        prompter_->ask_answers << 0;
        apply(0, QStringLiteral("Hello!![02]"));
    } else if (write == QStringLiteral("relocate")) {
        // "World, wide world" and its end code take 18 bytes, against the 6 of the old text, so
        // the text can't stay in place. The table is checked as well as the message, to show that
        // the entry really points to the new address.
        window_->run_command(ids::kCmdRelocateLonger);
        apply(1, QStringLiteral("World, wide world[02]"));
        QCOMPARE(window_->entry_table()[1].snes_address, 0xF00000);
    } else if (write == QStringLiteral("tpt")) {
        // The script has to be set before the command runs, since the command opens the dialog and
        // the script plays the user's part in it: it types a value and clicks OK.
        prompter_->modal_script = [](QDialog& dialog) {
            dialog.show();
            find_control_as<QLineEdit>(&dialog, ids::kTptSprite)->setText(QStringLiteral("7"));
            QTest::mouseClick(find_control_as<QPushButton>(&dialog, ids::kOk), Qt::LeftButton);
        };
        window_->run_command(ids::kCmdEditTptEntry);
        QCOMPARE(window_->entry_table()[0].sprite, 7);
    } else if (write == QStringLiteral("expand")) {
        window_->run_command(ids::kCmdExpandRom);
    }
    QCOMPARE(this->status(), status);

    // Closing the image takes the message away.
    window_->run_command(ids::kCmdClose);
    QCOMPARE(this->status(), QString());
}

void TestEditorFeedback::safety_options_off_and_free_space() {
    QVERIFY(start_on(false));
    QLabel* safety = beside("safety_status");
    QLabel* free = beside("free_status");
    QVERIFY(safety != nullptr && free != nullptr);
    // Both safety options on, and no expanded area: nothing beside the message.
    QVERIFY(!safety->isVisible());
    QVERIFY(!free->isVisible());
    // Each run of these commands flips its option. The sequence goes through one off, both off,
    // the other off and none off, so the label's text and its hiding are checked for each
    // combination.
    window_->run_command(ids::kCmdPreventOverwrites);
    QVERIFY(safety->isVisible());
    QCOMPARE(safety->text(), QStringLiteral("Prevent Overwrites off"));
    window_->run_command(ids::kCmdKeepHistory);
    QCOMPARE(safety->text(), QStringLiteral("Prevent Overwrites off, Keep Write History off"));
    window_->run_command(ids::kCmdPreventOverwrites);
    QCOMPARE(safety->text(), QStringLiteral("Keep Write History off"));
    window_->run_command(ids::kCmdKeepHistory);
    QVERIFY(!safety->isVisible());

    // Expanded, the free space of the expanded area; a relocated text takes a block of it.
    window_->run_command(ids::kCmdExpandRom);
    QVERIFY(free->isVisible());
    // Taken before the relocation, as the later check needs the difference. The test must not
    // depend on the exact amount, only on its being more than zero.
    const std::int64_t before = window_->document().free_space_map().free_bytes;
    QVERIFY(before > 0);
    QCOMPARE(free->text(), QStringLiteral("%1 bytes free in the expanded area").arg(before));
    window_->run_command(ids::kCmdRelocateLonger);
    apply(1, QStringLiteral("World, wide world[02]"));
    QVERIFY(status().startsWith(QStringLiteral("Relocated")));
    // The text takes only 18 bytes, but the free space drops by the whole 256-byte block.
    QCOMPARE(free->text(), QStringLiteral("%1 bytes free in the expanded area").arg(before - 256));
    window_->run_command(ids::kCmdClose);
    QVERIFY(!free->isVisible());
}

void TestEditorFeedback::longer_text_asks_before_it_runs_over_data() {
    QTest::addColumn<QString>("setup");  // "overwrites", "prevent", "relocate"
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("answer");        // 0 Overwrite, 1 Cancel
    QTest::addColumn<QString>("question");  // the question's last line, empty when none is asked
    QTest::addColumn<bool>("written");
    QTest::addColumn<QStringList>("rows");  // rows 0 to 3 afterwards

    const QStringList unchanged = {QStringLiteral("Hello"), QStringLiteral("World"), QStringLiteral("Rivers"),
                                   QStringLiteral("Hello")};
    const QString over_world = QStringLiteral("Overwrite the start of line 2 (%1)?").arg(address_of(kWorld));
    // "Hello!!" and its end code run over "World"'s first two bytes: row 1
    // now reads "!", and row 3, which shares row 0's text, the new text.
    QTest::newRow("overwritten") << QStringLiteral("overwrites") << 0 << QStringLiteral("Hello!![02]") << 0
                                 << over_world << true
                                 << QStringList{QStringLiteral("Hello!!"), QStringLiteral("!"),
                                                QStringLiteral("Rivers"), QStringLiteral("Hello!!")};
    QTest::newRow("cancelled") << QStringLiteral("overwrites") << 0 << QStringLiteral("Hello!![02]") << 1 << over_world
                               << false << unchanged;
    // Compression is off, so the 15 letters and the end code take 16 bytes from 0x60100 to
    // 0x6010F. The old text ended at 0x60103, which leaves 12 bytes run over, from +4 to +15.
    QTest::newRow("nothing listed behind it")
        << QStringLiteral("overwrites") << 2 << QStringLiteral("Rivers and seas[02]") << 0
        << QStringLiteral("Overwrite the 12 bytes after it (%1 to %2)?")
               .arg(address_of(kRiver + 4), address_of(kRiver + 15))
        << true
        << QStringList{QStringLiteral("Hello"), QStringLiteral("World"), QStringLiteral("Rivers and seas"),
                       QStringLiteral("Hello")};
    // "Rive" is shorter to read than "Rivers" but longer in the image: 5 bytes written out against
    // 4 with the dictionary reference. What counts is the byte size, and the one byte over is
    // named in the singular.
    QTest::newRow("one byte behind it")
        << QStringLiteral("overwrites") << 2 << QStringLiteral("Rive[02]") << 0
        << QStringLiteral("Overwrite the byte after it (%1)?").arg(address_of(kRiver + 4)) << true
        << QStringList{QStringLiteral("Hello"), QStringLiteral("World"), QStringLiteral("Rive"),
                       QStringLiteral("Hello")};
    // "Jelly" and its end code take exactly the old 6 bytes. The queued answer is Cancel, so a
    // question asked by mistake would also leave the text unwritten. Row 3 changes along with row
    // 0.
    QTest::newRow("no longer: nothing to ask")
        << QStringLiteral("overwrites") << 0 << QStringLiteral("Jelly[02]") << 1 << QString() << true
        << QStringList{QStringLiteral("Jelly"), QStringLiteral("World"), QStringLiteral("Rivers"),
                       QStringLiteral("Jelly")};
    // The queued answer is Overwrite, so if the question were asked here, the write would go
    // through and the row would fail.
    QTest::newRow("prevented: refused, not asked")
        << QStringLiteral("prevent") << 0 << QStringLiteral("Hello!![02]") << 0 << QString() << false << unchanged;
}

void TestEditorFeedback::longer_text_asks_before_it_runs_over() {
    QFETCH(QString, setup);
    QFETCH(int, row);
    QFETCH(QString, typed);
    QFETCH(int, answer);
    QFETCH(QString, question);
    QFETCH(bool, written);
    QFETCH(QStringList, rows);

    QVERIFY(start_on(false));
    const QByteArray before = read_bytes(path_);
    // With any other setup the option stays on, as it is after a start; that is how the "prevent"
    // row works.
    if (setup == QStringLiteral("overwrites")) window_->run_command(ids::kCmdPreventOverwrites);
    prompter_->ask_answers << answer;
    apply(row, typed);

    if (question.isEmpty()) {
        QVERIFY(prompter_->questions.isEmpty());
    } else {
        QCOMPARE(prompter_->questions.size(), 1);
        QCOMPARE(prompter_->questions[0].caption, QStringLiteral("Overwrite"));
        QCOMPARE(prompter_->questions[0].buttons,
                 (QStringList{QStringLiteral("&Overwrite"), QStringLiteral("&Cancel")}));
        // The question must stand as a paragraph of its own at the end. The text before it isn't
        // compared, but is printed on a failure.
        QVERIFY2(prompter_->questions[0].text.endsWith(QStringLiteral("\n\n") + question),
                 qPrintable(prompter_->questions[0].text));
    }
    // Compares the file on disk, so a write that only reached memory would not pass. Text that was
    // refused or cancelled stays in the edit box as an unapplied edit, so the user can shorten it
    // and try again.
    QCOMPARE(read_bytes(path_) != before, written);
    QCOMPARE(window_->has_unapplied_edit(), !written);
    QCOMPARE(window_->edit_box()->toPlainText(), typed);
    QStringList shown;
    for (int i = 0; i < 4; ++i) shown << row_text(i);
    QCOMPARE(shown, rows);
}

void TestEditorFeedback::pre_write_error_gives_sizes_and_options_data() {
    QTest::addColumn<bool>("expanded");
    QTest::addColumn<QString>("setup");  // "", "compress", "relocate"
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");

    // The advice depends on the state: Expand ROM is mentioned only while the image isn't
    // expanded, and compression only where packing would make the text fit. "Hello there" contains
    // no dictionary word, so it takes 12 bytes either way and compression isn't offered.
    const QString first = QStringLiteral("The new text is larger than the old text.\n");
    const QString prevent =
        QStringLiteral("turn off Options > Prevent Overwrites (the text then runs over what follows it).");
    QTest::newRow("not expanded") << false << QString() << 0 << QStringLiteral("Hello there[02]")
                                  << first +
                                         QStringLiteral(
                                             "It takes 12 bytes; the old text takes 6.\n\n"
                                             "To let it in, shorten the text, turn on Options > Relocate "
                                             "Longer Texts after Tools > Expand ROM or ") +
                                         prevent;
    QTest::newRow("expanded") << true << QString() << 0 << QStringLiteral("Hello there[02]")
                              << first +
                                     QStringLiteral(
                                         "It takes 12 bytes; the old text takes 6.\n\n"
                                         "To let it in, shorten the text, turn on Options > Relocate "
                                         "Longer Texts or ") +
                                     prevent;
    // Written out, the dictionary reference takes five bytes; packed, four.
    QTest::newRow("packing lets it in")
        << false << QString() << 2 << QStringLiteral("Rivers[02]")
        << first +
               QStringLiteral(
                   "It takes 7 bytes; the old text takes 4.\n\n"
                   "To let it in, shorten the text, turn on Options > Use Dictionary Compression "
                   "(packed, it takes 4 bytes), turn on Options > Relocate Longer Texts after "
                   "Tools > Expand ROM or ") +
               prevent;
    QTest::newRow("packed already") << false << QStringLiteral("compress") << 0 << QStringLiteral("Hello there[02]")
                                    << first +
                                           QStringLiteral(
                                               "It takes 12 bytes packed; the old text takes 6.\n\n"
                                               "To let it in, shorten the text, turn on Options > "
                                               "Relocate Longer Texts after Tools > Expand ROM or ") +
                                           prevent;
}

void TestEditorFeedback::pre_write_error_gives_sizes_and_options() {
    QFETCH(bool, expanded);
    QFETCH(QString, setup);
    QFETCH(int, row);
    QFETCH(QString, typed);
    QFETCH(QString, text);

    QVERIFY(start_on(expanded));
    const QByteArray before = read_bytes(path_);
    if (setup == QStringLiteral("compress")) window_->run_command(ids::kCmdDictionaryCompression);
    // Prevent Overwrites is left on, so the longer text is refused with one warning, and the file
    // must stay byte for byte as it was.
    apply(row, typed);
    QCOMPARE(prompter_->messages.size(), 1);
    QCOMPARE(prompter_->messages[0].caption, QStringLiteral("Pre-Write Error"));
    QCOMPARE(prompter_->messages[0].icon, Prompter::Icon::kWarning);
    QCOMPARE(prompter_->messages[0].text, text);
    QCOMPARE(read_bytes(path_), before);
}

// Supplies main() with a QApplication, which the widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestEditorFeedback)
#include "tst_editor_feedback.moc"
