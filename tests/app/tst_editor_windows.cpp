// The main window's other-window commands end to end: each opens its dialog
// from the menu, and what the dialog hands back reaches the table, the list
// and the file; the listing dump writes the same bytes as the command-line tool.
#include <QAbstractItemView>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>
#include <cerrno>
#include <cstring>

#include "app/dialog_layout.h"
#include "app/editor_dlg.h"
#include "app/resource_ids.h"
#include "app_test_support.h"
#include "codec/codec_state.h"
#include "codec/text_decoder.h"
#include "image/rom_image.h"
#include "rom/entry_table.h"
#include "rom/rom_file.h"
#include "rom/tpt_record.h"
#include "sample/sample_image.h"

using namespace stonehaven;
using namespace stonehaven::testing;

namespace {

// The row counts rows of the list's model, which are entry indexes only while the filter box is
// empty; no test here types into it.
QString row_text(const CEditorDlg& window, int row) {
    return window.entry_list()->model()->index(row, EntryListModel::kTextColumn).data().toString();
}

// The 17 bytes of TPT record `index` as the file holds them now.
QByteArray record_bytes(const QString& path, int location) { return read_bytes(path).mid(location, kTptRecordSize); }

// Runs the command-line program in `folder`, so that a file it writes under a bare name lands
// there, and returns its standard output. A program that does not start, runs longer than 60
// seconds or exits with a code other than 0 gives "tool failed" instead.
QByteArray run_tool(const QStringList& arguments, const QString& folder) {
    QProcess tool;
    tool.setWorkingDirectory(folder);
    // TEXT_PROGRAM has to be a string literal, since QStringLiteral builds its string at compile
    // time.
    tool.start(QStringLiteral(TEXT_PROGRAM), arguments);
    if (!tool.waitForFinished(60000) || tool.exitCode() != 0) return "tool failed";
    return tool.readAllStandardOutput();
}

}  // namespace

// Drives the window's menu commands with a scripted prompter in the user's place. A test queues
// its behaviour in prompter_->modal_script before running a command; the script acts on the dialog
// while the command is still running, and afterwards the test reads the titles and messages the
// prompter noted, the window's table and list, and the bytes on disk.
class TestEditorWindows : public MainWindowTest {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void menu_opens_window_data();
    void menu_opens_window();
    void tpt_editor_data();
    void tpt_editor();
    void details_shows_current_entry();
    void search_selects_hit_and_stays_open();
    void dump_matches_tool_data();
    void dump_matches_tool();
    void dump_that_cannot_be_created();
    void dump_that_cannot_be_written();
    void dump_never_over_the_image();
    void dump_never_over_an_image_in_use_or_with_a_history();
};

// Runs once, before the tests. If it fails, Qt Test runs none of them, so a missing font shows up
// as this one message and not as a series of puzzling failures.
void TestEditorWindows::initTestCase() {
    QVERIFY2(dialog_font_is_known(), "install fonts-dejavu-core: dialog units need a known font");
}

// Qt Test calls this before each data row too, so a row may write to the image without changing
// what the next one starts from.
void TestEditorWindows::init() { QVERIFY(start(sample::build_sample_image(true))); }

void TestEditorWindows::cleanup() { stop(); }

void TestEditorWindows::menu_opens_window_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("title");
    QTest::newRow("Search") << ids::kCmdSearch << QStringLiteral("Search");
    QTest::newRow("Edit TPT entry") << ids::kCmdEditTptEntry << QStringLiteral("Text Pointer Table Entry Editor");
    QTest::newRow("View current details") << ids::kCmdViewDetails << QStringLiteral("Details");
    QTest::newRow("About") << ids::kCmdAbout << QStringLiteral("About");
    QTest::newRow("Use Compression") << ids::kCmdUseCompression << QStringLiteral("Merry-Glen is joy full place!");
}

void TestEditorWindows::menu_opens_window() {
    QFETCH(int, command);
    QFETCH(QString, title);
    open_sample();
    // Row 0 of the sample has a sprite and a movement, so Edit TPT entry is enabled.
    QVERIFY(window_->command(command)->isEnabled());
    // No script is set, so the dialog's title is what counts. The comparison is with a list of
    // exactly one title: a command that opens nothing fails, and so does one that opens a second
    // window.
    window_->run_command(command);
    QCOMPARE(prompter_->modal_titles, QStringList{title});
}

// An empty sprite or movement means that the box is left as the dialog filled it, not that it is
// cleared.
void TestEditorWindows::tpt_editor_data() {
    QTest::addColumn<bool>("accept");
    QTest::addColumn<bool>("new_address");  // point the record at row 1's text
    QTest::addColumn<QString>("sprite");
    QTest::addColumn<QString>("movement");

    // OK with nothing typed must write back the same record, which shows that reading the fields
    // into the boxes and parsing them again loses nothing.
    QTest::newRow("unchanged OK") << true << false << QString() << QString();
    // 463 is 0x1CF, too large for one byte, so both bytes of the sprite field are put to use (CF
    // 01). 255 is the largest movement its single byte can hold.
    QTest::newRow("sprite and movement only") << true << false << QStringLiteral("463") << QStringLiteral("255");
    QTest::newRow("new address") << true << true << QStringLiteral("7") << QStringLiteral("8");
    // New values go into the three boxes first, so an edit that leaked out before OK would show in
    // the table or in the file.
    QTest::newRow("cancel after typing") << false << true << QStringLiteral("1") << QStringLiteral("2");
}

// Edits entry 0 through the dialog and then checks the same change in three places: the window's
// table, the record's bytes in the file, and what the list and the edit box show. A cancelled edit
// goes through the same checks with nothing expected to change.
void TestEditorWindows::tpt_editor() {
    QFETCH(bool, accept);
    QFETCH(bool, new_address);
    QFETCH(QString, sprite);
    QFETCH(QString, movement);
    open_sample();

    // Both entries are copies, not references, because the command may change the table they come
    // from.
    const TextEntry before = window_->entry_table()[0];
    const TextEntry other = window_->entry_table()[1];
    const QByteArray record_before = record_bytes(path_, before.location);
    const QString row0 = row_text(*window_, 0);
    const QString row1 = row_text(*window_, 1);
    const QString shown_before = window_->edit_box()->toPlainText();

    // Set before run_command, which does not return until the dialog is done with. A QVERIFY that
    // fails in here leaves only the script, not the test; the checks after the command still run.
    prompter_->modal_script = [&](QDialog& dialog) {
        dialog.show();
        auto* address = find_control_as<QLineEdit>(&dialog, ids::kTptAddress);
        auto* sprite_box = find_control_as<QLineEdit>(&dialog, ids::kTptSprite);
        auto* movement_box = find_control_as<QLineEdit>(&dialog, ids::kTptMovement);
        QVERIFY(address && sprite_box && movement_box);
        QCOMPARE(address->text(), QString::fromLatin1(format_tpt_address(before.snes_address)));
        // Typed in lower case, so the dialog has to accept the address in either case and not just
        // in the form it displays.
        if (new_address) address->setText(QString::fromLatin1(format_tpt_address(other.snes_address)).toLower());
        if (!sprite.isEmpty()) sprite_box->setText(sprite);
        if (!movement.isEmpty()) movement_box->setText(movement);
        if (accept) {
            QTest::mouseClick(find_control_as<QPushButton>(&dialog, ids::kOk), Qt::LeftButton);
        } else {
            // Escape rejects a QDialog, so this takes the cancel path with the typed values still
            // in the boxes.
            QTest::keyClick(&dialog, Qt::Key_Escape);
        }
    };
    window_->run_command(ids::kCmdEditTptEntry);
    QCOMPARE(prompter_->modal_titles.size(), 1);

    // Starts as the old entry and takes on just the fields that were typed and accepted; after a
    // cancel it stays equal to `before`.
    TextEntry expected = before;
    if (accept) {
        if (new_address) expected.snes_address = other.snes_address;
        if (!sprite.isEmpty()) expected.sprite = sprite.toInt();
        if (!movement.isEmpty()) expected.movement = movement.toInt();
    }
    const TextEntry& after = window_->entry_table()[0];
    QCOMPARE(after.snes_address, expected.snes_address);
    QCOMPARE(after.sprite, expected.sprite);
    QCOMPARE(after.movement, expected.movement);

    // The record's three fields, little-endian; nothing else of it changes.
    QByteArray record = record_before;
    if (accept) {
        // A sprite of 463 becomes CF here and 01 in the next byte.
        record[kTptSpriteField] = static_cast<char>(expected.sprite & 0xFF);
        record[kTptSpriteField + 1] = static_cast<char>((expected.sprite >> 8) & 0xFF);
        record[kTptMovementField] = static_cast<char>(expected.movement & 0xFF);
        for (int i = 0; i < 4; ++i) {
            // The address takes four bytes, lowest first: $C51B60 would be stored as 60 1B C5 00.
            record[kTptAddressField + i] = static_cast<char>((expected.snes_address >> (8 * i)) & 0xFF);
        }
    }
    QCOMPARE(record_bytes(path_, before.location), record);

    // The row and the edit box follow only a new address.
    const bool moved = accept && new_address;
    // Once row 0's record points at row 1's text, the list must show that text in both rows, so
    // the string read from row 1 beforehand is the expected value.
    QCOMPARE(row_text(*window_, 0), moved ? row1 : row0);
    // The current entry and the list's highlight are separate things: entry 0 is current although
    // no row is highlighted, and the edit must leave both that way.
    QCOMPARE(window_->selection_mark(), 0);
    QCOMPARE(window_->entry_list()->selectionModel()->selectedRows().size(), 0);
    if (moved) {
        // Row 1 supplies the expected text. Going there and back also makes the edit box load row
        // 0 anew through its changed address.
        window_->select_row(1);
        const QString other_shown = window_->edit_box()->toPlainText();
        window_->select_row(0);
        QCOMPARE(window_->edit_box()->toPlainText(), other_shown);
    } else {
        QCOMPARE(window_->edit_box()->toPlainText(), shown_before);
    }
}

void TestEditorWindows::details_shows_current_entry() {
    open_sample();
    window_->select_row(2);
    const TextEntry entry = window_->entry_table()[2];
    // A codec of the test's own, so the size is worked out without using the window's codec.
    CodecState codec;
    const std::int32_t byte_count =
        entry_byte_count(window_->rom_view(), snes_to_file_offset(entry.snes_address), codec);
    // The window's codec as the command finds it: the interpreter text follows its flags.
    CodecState window_codec = window_->codec();

    QString attributes;
    QString interpreter;
    // The texts have to be copied out while the script runs, as the dialog is not there to be read
    // once the command has returned.
    prompter_->modal_script = [&](QDialog& dialog) {
        dialog.show();
        auto* label = dialog.findChild<QLabel*>(QStringLiteral("attributes_text"));
        QVERIFY(label);
        attributes = label->text();
        dialog.findChild<QTabWidget*>()->setCurrentIndex(1);
        interpreter = dialog.findChild<QPlainTextEdit*>(QStringLiteral("data_edit"))->toPlainText();
    };
    window_->run_command(ids::kCmdViewDetails);
    // Lines are shown counting from 1, so row 2 reads as 3. The newline in the pattern ends the
    // number: without it a count of 40 would also be found in 400.
    QVERIFY2(
        attributes.contains(QStringLiteral("Line:                  3/%1\n").arg(window_->entry_table().entry_count)),
        qPrintable(attributes));
    QVERIFY2(attributes.contains(QStringLiteral("Size:                   %1\n").arg(byte_count)),
             qPrintable(attributes));
    // Without this check, two empty texts would pass the comparison below.
    QVERIFY(!interpreter.isEmpty());
    // The edit box shows each "\r\n" of the rendering as one line break.
    const std::string rendering = decode(window_->rom_view(), snes_to_file_offset(entry.snes_address),
                                         {.codes = CodeRendering::kOmitted, .interpret = true}, window_codec)
                                      .interpreter_text;
    QCOMPARE(interpreter, QString::fromLatin1(rendering).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

void TestEditorWindows::search_selects_hit_and_stays_open() {
    open_sample();
    // A text that row 5's bracket text holds, in the other letter case.
    const TextEntry entry = window_->entry_table()[5];
    CodecState codec;
    const std::string text = decode(window_->rom_view(), snes_to_file_offset(entry.snes_address), {}, codec).text;
    // At most 12 characters: substr stops at the end of a shorter text.
    const QString needle = QString::fromLatin1(text.substr(0, 12)).toLower();
    // Starting from row 4 means that a hit can't be mistaken for the row that was current anyway.
    window_->select_row(4);

    bool still_open = false;
    prompter_->modal_script = [&](QDialog& dialog) {
        dialog.show();
        QTest::keyClicks(find_control_as<QLineEdit>(&dialog, ids::kSearchText), needle);
        QTest::mouseClick(find_control_as<QPushButton>(&dialog, ids::kFindButton), Qt::LeftButton);
        // Read inside the script, straight after the click, since the dialog is gone by the time
        // the command returns.
        still_open = dialog.isVisible();
    };
    window_->run_command(ids::kCmdSearch);
    QVERIFY(still_open);
    QVERIFY(prompter_->messages.isEmpty());
    // Together with the next line this admits row 5 and no other.
    QVERIFY(window_->selection_mark() > 4);
    QVERIFY(window_->selection_mark() <= 5);
    QCOMPARE(window_->entry_list()->selectionModel()->selectedRows().size(), 1);
}

// The file name is what the editor and the tool must each arrive at by themselves; the tool is
// told the listing but not the name.
void TestEditorWindows::dump_matches_tool_data() {
    QTest::addColumn<int>("listing_command");
    QTest::addColumn<QString>("listing");
    QTest::addColumn<QString>("file");
    QTest::newRow("pointer table") << ids::kCmdPointerListing << QStringLiteral("pointer")
                                   << QStringLiteral("ptrlist.txt");
    QTest::newRow("raw text") << ids::kCmdRawListing << QStringLiteral("raw") << QStringLiteral("rawlist.txt");
    QTest::newRow("expanded") << ids::kCmdExpandedListing << QStringLiteral("expanded")
                              << QStringLiteral("explist.txt");
}

void TestEditorWindows::dump_matches_tool() {
    QFETCH(int, listing_command);
    QFETCH(QString, listing);
    QFETCH(QString, file);
    open_sample();
    window_->run_command(listing_command);
    window_->run_command(ids::kCmdDisplayCodesOnly);  // the dump is bracket text whatever is shown

    // The dump goes to the image's folder, wherever the current folder is by
    // then; an older, longer file of the same name is replaced.
    const QString elsewhere = QDir(dir_->path()).filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(QDir::setCurrent(elsewhere));
    const QString dumped = QDir(dir_->path()).filePath(file);
    QFile old(dumped);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // Far longer than the sample's dump is meant to be: if the file were overwritten without being
    // cut short, the remaining x's would make it differ from the tool's.
    old.write(QByteArray(8'000'000, 'x'));
    // Closed before the dump, because bytes still in QFile's buffer could otherwise reach the file
    // after it.
    old.close();

    window_->run_command(ids::kCmdDumpToTextFile);
    QCOMPARE(prompter_->messages.size(), 1);
    QCOMPARE(prompter_->messages[0].text, QStringLiteral("Text has been dumped to %1!\nHave a nice day!").arg(file));
    QCOMPARE(prompter_->messages[0].caption, QStringLiteral("Text dumped"));

    QVERIFY(!QFileInfo::exists(QDir(elsewhere).filePath(file)));
    const QByteArray editor_dump = read_bytes(dumped);
    // One line for each entry. The comparison with the tool could not show a shortfall that both
    // programs share.
    QCOMPARE(editor_dump.count('\n'), window_->entry_table().entry_count);
    // The tool writes a file of the same name, so it gets a folder of its own and can't replace
    // the editor's dump.
    const QString tool_folder = QDir(dir_->path()).filePath(QStringLiteral("tool"));
    QVERIFY(QDir().mkpath(tool_folder));
    run_tool({QStringLiteral("dump"), path_, QStringLiteral("--listing"), listing}, tool_folder);
    QCOMPARE(editor_dump, read_bytes(QDir(tool_folder).filePath(file)));
}

void TestEditorWindows::dump_that_cannot_be_created() {
    open_sample();
    // A folder in the file's place makes opening it for writing fail whatever rights the user has,
    // which a read-only file would not do for root.
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("ptrlist.txt")));
    window_->run_command(ids::kCmdDumpToTextFile);
    QCOMPARE(prompter_->messages.size(), 1);
    const QString& text = prompter_->messages[0].text;
    QVERIFY2(text.startsWith(QStringLiteral("The file ptrlist.txt could not be written:\n")) &&
                 text.contains(QStringLiteral("directory")),
             qPrintable(text));
    // The folder must still be there: a failed dump may not clear away what stands under its name.
    QVERIFY(QFileInfo(QDir(dir_->path()).filePath(QStringLiteral("ptrlist.txt"))).isDir());
    QCOMPARE(prompter_->messages[0].caption, QStringLiteral("Text Not Dumped"));
    QCOMPARE(prompter_->messages[0].icon, Prompter::Icon::kWarning);
}

void TestEditorWindows::dump_that_cannot_be_written() {
    // /dev/full is a Linux device; on a system without it the test is skipped, not failed.
    if (!QFileInfo::exists(QStringLiteral("/dev/full"))) QSKIP("no /dev/full here");
    open_sample();
    // The dump's name leads to a device on which every write fails: the user is
    // told, and never that the text has been dumped.
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), QDir(dir_->path()).filePath(QStringLiteral("ptrlist.txt"))));
    window_->run_command(ids::kCmdDumpToTextFile);
    QCOMPARE(prompter_->messages.size(), 1);
    const QString& text = prompter_->messages[0].text;
    // Opening the device succeeds and writing to it gives ENOSPC, so the message must carry the
    // error of the write itself, in the system's own words.
    QVERIFY2(text.startsWith(QStringLiteral("The file ptrlist.txt could not be written:\n")) &&
                 text.endsWith(QString::fromLocal8Bit(std::strerror(ENOSPC))),
             qPrintable(text));
    QCOMPARE(prompter_->messages[0].caption, QStringLiteral("Text Not Dumped"));
}

void TestEditorWindows::dump_never_over_the_image() {
    // An image whose name is the dump's: the dump goes to the current folder,
    // the image's own once it is open.
    const QString image = QDir(dir_->path()).filePath(QStringLiteral("ptrlist.txt"));
    // No listing command is needed to get this name: an image opens with the pointer table
    // listing, whose dump is ptrlist.txt.
    QVERIFY(QFile::copy(path_, image));
    const QByteArray before = read_bytes(image);
    QVERIFY(open_rom_in(*window_, *prompter_, image));
    window_->run_command(ids::kCmdDumpToTextFile);
    QCOMPARE(prompter_->messages.size(), 1);
    QVERIFY2(prompter_->messages[0].text.startsWith(QStringLiteral("The file ptrlist.txt could not be written:\n")),
             qPrintable(prompter_->messages[0].text));
    QCOMPARE(prompter_->messages[0].caption, QStringLiteral("Text Not Dumped"));
    QCOMPARE(read_bytes(image), before);
}

// Runs two rounds against the same file. The order matters: the journal is created in the second
// round, so in the first the refusal can come only from the image being held.
void TestEditorWindows::dump_never_over_an_image_in_use_or_with_a_history() {
    // Another image bearing the dump's name, beside the open one: held open for
    // writing (as another window holds it), then with a write history.
    const QString other = QDir(dir_->path()).filePath(QStringLiteral("ptrlist.txt"));
    QVERIFY(QFile::copy(path_, other));
    const QByteArray before = read_bytes(other);
    open_sample();
    const struct {
        const char* name;
        bool held;
        const char* reason;
    } cases[] = {
        {"held", true, "it is an image in use by another editor window or stonehaven-text run"},
        {"with a history", false, "it is an image with a write history"},
    };
    for (const auto& c : cases) {
        // Declared inside the loop so that the hold ends with its round; if it lasted, the second
        // round would still find the image in use and get the wrong reason.
        RomImage::OpenResult holder;
        if (c.held) {
            holder = RomImage::open(other.toStdString(), ImageAccess::kWrite);
            QVERIFY2(holder.image != nullptr, holder.message.c_str());
        } else {
            // The journal is recognised by its name, the image's own with ".journal" added; a
            // single byte of content is enough for the refusal.
            QVERIFY(!write_image(*dir_, QStringLiteral("ptrlist.txt.journal"), {0x78}).isEmpty());
        }
        // Clears the previous round's message, so that the count of one below stands for this
        // round alone.
        prompter_->messages.clear();
        window_->run_command(ids::kCmdDumpToTextFile);
        QCOMPARE(prompter_->messages.size(), 1);
        QVERIFY2(prompter_->messages[0].text.contains(QString::fromLatin1(c.reason)),
                 qPrintable(QString::fromLatin1(c.name) + QStringLiteral(": ") + prompter_->messages[0].text));
        QCOMPARE(prompter_->messages[0].caption, QStringLiteral("Text Not Dumped"));
        QCOMPARE(read_bytes(other), before);
    }
}

QTEST_MAIN(TestEditorWindows)
#include "tst_editor_windows.moc"
