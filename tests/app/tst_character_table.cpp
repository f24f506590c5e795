// Options > Character Table...: a translator's table file chosen for the
// image, shown and taken everywhere (edit box, list, layout preview, search),
// Apply writing its bytes, the characters it lacks refused by name, a refused
// file leaving the table in use, back to the game's own, and the table kept
// for the image when it is opened again.
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>

#include <string>
#include <vector>

#include "app/details_dlg.h"
#include "app/editor_dlg.h"
#include "app/layout_preview.h"
#include "app/resource_ids.h"
#include "app_test_support.h"
#include "core/table_support.h"
#include "rom/rom_file.h"
#include "sample/sample_image.h"

using namespace stonehaven;
using namespace stonehaven::testing;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The rows of the fixture's pointer table, with the game's table and with the French one:
//   0 "Caf@ noir"  Café noir     1 "Hello"     2 "Tr\s bien"  Très bien
constexpr std::int32_t kOffsets[] = {0x60000, 0x60100, 0x60200};
// Written in the game's characters: '@' is the byte 70 that the French table shows as é, and the
// C++ "\\" is a single backslash, which that table shows as è.
const char* const kTexts[] = {"Caf@ noir", "Hello", "Tr\\s bien"};
const QString kCafe = QStringLiteral("Caf\u00E9 noir");

// Builds the image the tests start from: one dictionary string and three pointer records, one for
// each text. The texts lie 0x100 bytes apart and the longest takes ten bytes with its end code, so
// a test can rewrite one without reaching the next.
std::vector<std::uint8_t> fixture_image() {
    sample::ImageBuilder image(sample::kSampleImageSize, 0x02);
    image.title("STONE HAVEN (J)").dictionary({"caf@ "});
    // The bound 3 has to follow the lengths of kOffsets and kTexts, and the entry_count that
    // open_fixture() checks.
    for (int i = 0; i < 3; ++i) {
        Bytes text = sample::game_bytes(kTexts[i]);
        // The end code. The edit box shows it as "[02]"; the list rows and the preview leave it
        // out.
        text.push_back(0x02);
        image.tpt_record(i, file_offset_to_snes(kOffsets[i]), 1, 1).bytes(kOffsets[i], text);
    }
    return image.image();
}

// The French table as a translator makes it from Export Table File.
std::string french_file() { return frenchified(make_table_file(TextDictionary{})); }

// Reads the file from disk again on every call, so a comparison sees what Apply really wrote and
// not what the window holds in memory.
QByteArray bytes_at(const QString& path, std::int32_t offset, int count) { return read_bytes(path).mid(offset, count); }

}  // namespace

// QtTest runs init() and cleanup() around each test function, and around each data row of one, so
// every case gets a new window, image and table file. A test usually goes through open_fixture(),
// then choose_table(), then compares the widgets, the recorded messages or the bytes on disk.
class TestCharacterTable : public MainWindowTest {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        QVERIFY(start(fixture_image()));
        // Comes after start() because write_file() puts the file into dir_.
        table_ = write_file(QStringLiteral("fr.tbl"), french_file());
    }
    void cleanup() { stop(); }

    void greyed_without_an_image() {
        QVERIFY(!window_->command(ids::kCmdCharacterTable)->isEnabled());
        open_fixture();
        QVERIFY(window_->command(ids::kCmdCharacterTable)->isEnabled());
        window_->run_command(ids::kCmdClose);
        QVERIFY(!window_->command(ids::kCmdCharacterTable)->isEnabled());
        // Greyed, it does nothing: no file dialog.
        const qsizetype dialogs = prompter_->filters.size();
        choose_table(table_);
        QVERIFY(window_->characters().is_game());
        QCOMPARE(prompter_->filters.size(), dialogs);
    }

    void the_tables_letters_show_everywhere() {
        open_fixture();
        // Row 0 is shown right after opening, through the game's own table: byte 70 still reads as
        // '@'.
        QCOMPARE(window_->edit_box()->toPlainText(), QStringLiteral("Caf@ noir[02]"));
        choose_table(table_);
        QCOMPARE(QString::fromStdString(window_->characters().file_name()), QStringLiteral("fr.tbl"));
        // No row is selected again and the image is not reopened: choosing the table must itself
        // refresh the edit box, the rows and the preview.
        QCOMPARE(window_->edit_box()->toPlainText(), kCafe + QStringLiteral("[02]"));
        QCOMPARE(row_text(0), kCafe);
        QCOMPARE(row_text(2), QStringLiteral("Tr\u00E8s bien"));
        auto* preview = find_control_as<LayoutPreview>(window_.get(), ids::kLayoutPreview);
        QCOMPARE(preview->rows(), QStringList{kCafe});
        QVERIFY(window_->statusBar()->currentMessage().contains(QStringLiteral("fr.tbl")));
        QVERIFY(prompter_->messages.isEmpty());

        // The Details window's interpreter page maps the game's characters.
        QString interpreter;
        // The script runs while the modal window is up, hence the capture by reference. If the
        // window is never exposed it returns early, the text stays empty and the comparison after
        // the command fails.
        prompter_->modal_script = [&interpreter](QDialog& dialog) {
            dialog.show();
            if (!QTest::qWaitForWindowExposed(&dialog)) return;
            // The cast relies on View Details opening a CDetailsDlg; the script is handed a plain
            // QDialog.
            static_cast<CDetailsDlg&>(dialog).show_page(CDetailsDlg::kInterpreterPage);
            interpreter = dialog.findChild<QPlainTextEdit*>()->toPlainText();
        };
        window_->run_command(ids::kCmdViewDetails);
        QCOMPARE(interpreter, kCafe + QStringLiteral("\nEND OF STRING"));

        // Search takes the table's letters too: "très" is on line 3.
        prompter_->modal_script = [](QDialog& dialog) {
            // Typed in another case than the stored "Très", so the match must ignore case as well
            // as know the letter è.
            find_control_as<QLineEdit>(&dialog, ids::kSearchText)->setText(QStringLiteral("TR\u00E8S"));
            QTest::mouseClick(find_control_as<QPushButton>(&dialog, ids::kFindButton), Qt::LeftButton);
        };
        window_->run_command(ids::kCmdSearch);
        // The mark counts from zero: 2 is the third row.
        QCOMPARE(window_->selection_mark(), 2);
        QCOMPARE(window_->edit_box()->toPlainText(), QStringLiteral("Tr\u00E8s bien[02]"));
    }

    void apply_writes_the_tables_bytes() {
        open_fixture();
        choose_table(table_);
        window_->select_row(1);
        window_->edit_box()->setPlainText(QStringLiteral("Th\u00E9[02]"));
        QTest::mouseClick(find_control(window_.get(), ids::kApplyButton), Qt::LeftButton);
        QVERIFY2(prompter_->messages.isEmpty(), qPrintable(prompter_->messages.value(0).text));
        // T is 84, h is 98, é takes 70, the byte '@' has in the game's table, and 02 ends the
        // text.
        QCOMPARE(bytes_at(path_, kOffsets[1], 4), QByteArray("\x84\x98\x70\x02", 4));
        QCOMPARE(window_->edit_box()->toPlainText(), QStringLiteral("Th\u00E9[02]"));
        QCOMPARE(row_text(1), QStringLiteral("Th\u00E9"));
    }

    // A table that gives the game's "[" and "]" (8B, 8D) « and »: the edit
    // box, the row and the preview show them, Apply writes their bytes.
    void the_games_brackets_given_other_characters() {
        // Starts from the game's table, not the French one, so the two bracket lines are all that
        // differs.
        std::string quotes = make_table_file(TextDictionary{});
        // The newlines on both sides make the search match a whole line, and the replacement puts
        // them back so the neighbouring lines stay separate. The new characters are UTF-8 and one
        // byte longer than the old.
        for (const auto& [line, redrawn] :
             {std::pair{"\n8B=[\n", "\n8B=\xC2\xAB\n"}, {"\n8D=]\n", "\n8D=\xC2\xBB\n"}}) {
            const std::size_t at = quotes.find(line);
            QVERIFY(at != std::string::npos);
            quotes.replace(at, std::string(line).size(), redrawn);
        }
        open_fixture();
        choose_table(write_file(QStringLiteral("quotes.tbl"), quotes));
        QCOMPARE(QString::fromStdString(window_->characters().file_name()), QStringLiteral("quotes.tbl"));
        window_->select_row(1);
        const QString quoted = QStringLiteral("\u00ABHi\u00BB");
        // The plain brackets still mark a code in the edit box although the table no longer gives
        // them to a byte; « and » are ordinary text.
        window_->edit_box()->setPlainText(quoted + QStringLiteral("[02]"));
        QTest::mouseClick(find_control(window_.get(), ids::kApplyButton), Qt::LeftButton);
        QVERIFY2(prompter_->messages.isEmpty(), qPrintable(prompter_->messages.value(0).text));
        // The text between the quotes, H (78) and i (99), is framed by 8B and 8D, the bytes of the
        // game's own brackets.
        QCOMPARE(bytes_at(path_, kOffsets[1], 5), QByteArray("\x8B\x78\x99\x8D\x02", 5));
        QCOMPARE(window_->edit_box()->toPlainText(), quoted + QStringLiteral("[02]"));
        QCOMPARE(row_text(1), quoted);
        auto* preview = find_control_as<LayoutPreview>(window_.get(), ids::kLayoutPreview);
        QCOMPARE(preview->rows(), QStringList{quoted});
    }

    void characters_it_lacks_are_refused_by_name_data() {
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("named");
        // The French table shows byte 70 as é, which leaves '@' without a byte. Columns count from
        // 1 and include the space: T, h, '@' at 3, space, 'ő' at 5.
        QTest::newRow("given away by the table") << true << QStringLiteral("Th@ \u0151[02]")
                                                 << QStringLiteral(
                                                        "line 1, column 3: '@' is not in the character table; "
                                                        "line 1, column 5: '\u0151' is not in the character table");
        // Before the table, such a character became "?" and was written.
        QTest::newRow("none of the game's own")
            << false << QStringLiteral("Hi \u0151[02]")
            << QStringLiteral("line 1, column 4: '\u0151' is not in the character table");
        // A mark that makes no letter: no text to write at all.
        QTest::newRow("a combining mark alone")
            << false << QStringLiteral("Hi \u0301[02]")
            << QStringLiteral(
                   "The text cannot be read: column 4: the combining mark U+0301 makes no single letter "
                   "with the character before it; type the letter itself.");
        // A bracket error names them with its other faults.
        QTest::newRow("with a bracket error") << true << QStringLiteral("Th@[02")
                                              << QStringLiteral(
                                                     "line 1, column 3: '@' is not in the character table; "
                                                     "line 1, column 4: '[' is not closed by ']'");
    }
    void characters_it_lacks_are_refused_by_name() {
        QFETCH(bool, french);
        QFETCH(QString, typed);
        QFETCH(QString, named);
        open_fixture();
        if (french) choose_table(table_);
        // Taken before Apply, so the comparison at the end covers the whole file and not just the
        // row's own bytes.
        const QByteArray before = read_bytes(path_);
        window_->select_row(1);
        window_->edit_box()->setPlainText(typed);
        QTest::mouseClick(find_control(window_.get(), ids::kApplyButton), Qt::LeftButton);
        QCOMPARE(prompter_->messages.size(), 1);
        QCOMPARE(prompter_->messages[0].caption, QStringLiteral("Pre-Write Error"));
        // Compares the end of the message only, so words may stand before the list of faults, but
        // none may follow it.
        QVERIFY2(prompter_->messages[0].text.endsWith(named), qPrintable(prompter_->messages[0].text));
        QCOMPARE(read_bytes(path_), before);
        QCOMPARE(window_->edit_box()->toPlainText(), typed);  // still there, unapplied
    }

    void a_refused_table_leaves_the_one_in_use() {
        open_fixture();
        choose_table(table_);
        std::string bad = french_file();
        // The + 1 steps over the newline, so the four characters "71=A" are replaced. As the
        // French table already gives é to byte 70, two bytes now claim the same letter.
        bad.replace(bad.find("\n71=A\n") + 1, 4, "71=\xC3\xA9");
        const QString bad_path = write_file(QStringLiteral("bad.tbl"), bad);
        // With a table already in use the command asks first, and this answer leads on to the file
        // dialog. The first choose_table() raised no question, hence the count of 1 below.
        prompter_->ask_answers << 0;  // choose another file
        choose_table(bad_path);
        QCOMPARE(prompter_->questions.size(), 1);
        QVERIFY(prompter_->questions[0].text.contains(QStringLiteral("fr.tbl")));
        QCOMPARE(prompter_->messages.size(), 1);
        QCOMPARE(prompter_->messages[0].caption, QStringLiteral("Character Table"));
        QCOMPARE(prompter_->messages[0].icon, Prompter::Icon::kWarning);
        QVERIFY2(prompter_->messages[0].text.contains(
                     QStringLiteral(": line 111: '\u00E9' is given to byte 70 (line 110) and to byte 71")),
                 qPrintable(prompter_->messages[0].text));
        QCOMPARE(QString::fromStdString(window_->characters().file_name()), QStringLiteral("fr.tbl"));
        QCOMPARE(window_->edit_box()->toPlainText(), kCafe + QStringLiteral("[02]"));
    }

    void back_to_the_games_own() {
        open_fixture();
        choose_table(table_);
        prompter_->ask_answers << 1;  // the game's own
        // Run directly and not through choose_table(): this answer needs no file, and a queued
        // path would be left over.
        window_->run_command(ids::kCmdCharacterTable);
        QVERIFY(window_->characters().is_game());
        QCOMPARE(window_->edit_box()->toPlainText(), QStringLiteral("Caf@ noir[02]"));
        QCOMPARE(row_text(0), QStringLiteral("Caf@ noir"));
        // And so on the next open.
        QVERIFY(open_rom_in(*window_, *prompter_, path_));
        // Going back also replaces what was kept for the image; otherwise reopening would bring
        // fr.tbl back.
        QVERIFY(window_->characters().is_game());
    }

    void the_table_is_kept_for_the_image() {
        open_fixture();
        choose_table(table_);
        window_->run_command(ids::kCmdClose);
        QVERIFY(open_rom_in(*window_, *prompter_, path_));
        QCOMPARE(QString::fromStdString(window_->characters().file_name()), QStringLiteral("fr.tbl"));
        QCOMPARE(window_->edit_box()->toPlainText(), kCafe + QStringLiteral("[02]"));
        QVERIFY(prompter_->messages.isEmpty());

        // Another image starts with the game's own.
        const QString other = dir_->filePath(QStringLiteral("other.smc"));
        // The copy has the same bytes under another name, so the table must be kept by the image's
        // file and not by its contents.
        QVERIFY(QFile::copy(path_, other));
        QVERIFY(open_rom_in(*window_, *prompter_, other));
        QVERIFY(window_->characters().is_game());
        QCOMPARE(window_->edit_box()->toPlainText(), QStringLiteral("Caf@ noir[02]"));

        // A kept table that can no longer be read: said, and the game's own used.
        QVERIFY(QFile::remove(table_));
        QVERIFY(open_rom_in(*window_, *prompter_, path_));
        QVERIFY(window_->characters().is_game());
        QCOMPARE(prompter_->messages.size(), 1);
        QVERIFY(prompter_->messages[0].text.contains(QStringLiteral("cannot read it")));
        QCOMPARE(window_->edit_box()->toPlainText(), QStringLiteral("Caf@ noir[02]"));
    }

    void a_dictionary_line_that_differs_is_noted() {
        open_fixture();
        // 1501 is the image's single dictionary string, "caf@ ", which the message quotes through
        // the new table as "café ".
        const QString edited = write_file(QStringLiteral("edited.tbl"), french_file() + "1501=other\n");
        choose_table(edited);
        QCOMPARE(prompter_->messages.size(), 1);
        // No icon, unlike the warning for a refused table: this is a note, and the edited table is
        // in use afterwards.
        QCOMPARE(prompter_->messages[0].icon, Prompter::Icon::kNone);
        QVERIFY2(prompter_->messages[0].text.contains(
                     QStringLiteral("the dictionary string 1501 is \"other\" here and \"caf\u00E9 \" in the image")),
                 qPrintable(prompter_->messages[0].text));
        QCOMPARE(QString::fromStdString(window_->characters().file_name()), QStringLiteral("edited.tbl"));
    }

private:
    // Writes the bytes as they are, without text mode, so UTF-8 and line ends reach the window
    // unchanged. The file is closed when the function returns, before anything reads it. Gives an
    // empty path if it cannot be opened.
    QString write_file(const QString& name, const std::string& text) {
        const QString path = dir_->filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return {};
        file.write(text.data(), static_cast<qint64>(text.size()));
        return path;
    }
    // A check that fails in here marks the test as failed but returns from this helper only; the
    // calling test runs on.
    void open_fixture() {
        QVERIFY(open_rom_in(*window_, *prompter_, path_));
        QCOMPARE(window_->entry_table().entry_count, 3);
    }
    // The answer has to be queued before the command runs, because the dialog is answered inside
    // run_command(). When a table is already in use, the caller also queues 0 in ask_answers.
    void choose_table(const QString& path) {
        prompter_->open_answers << path;
        window_->run_command(ids::kCmdCharacterTable);
    }
    QString row_text(int row) const {
        return window_->entry_list()->model()->index(row, EntryListModel::kTextColumn).data().toString();
    }

    // Path of the French table, written anew by init(), so the test that deletes the file does not
    // disturb the others.
    QString table_;
};

// Supplies main(). The moc output is included after it because the Q_OBJECT class is defined in
// this source file and not in a header.
QTEST_MAIN(TestCharacterTable)
#include "tst_character_table.moc"
