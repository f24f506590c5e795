// File > Export Translation File and Import Translation File: greyed without an
// image; the export writes a PO file that reads back; the import shows every
// message's outcome in its window and writes only on Apply, as one write. The
// window's rows give each entry's line, texts and outcome, sort by any column,
// narrow down to one outcome and show their entry in the main window.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>
#include <algorithm>
#include <functional>

#include "app/editor_dlg.h"
#include "app/import_dlg.h"
#include "app/latin1_text.h"
#include "app/resource_ids.h"
#include "app_test_support.h"
#include "document/rom_document.h"
#include "exchange/po_file.h"
#include "sample/sample_image.h"

using namespace stonehaven;
using namespace stonehaven::testing;

namespace {

// Reads through the model behind the entry list, so it gives what the main window shows. The end
// code is left out there: an imported Oui[02] reads as Oui.
QString row_text(const CEditorDlg& window, int row) {
    return window.entry_list()->model()->index(row, EntryListModel::kTextColumn).data().toString();
}

// The PO functions take a byte string as path; encodeName gives the name in the encoding that the
// file system calls expect.
std::string fs_path(const QString& path) { return QFile::encodeName(path).toStdString(); }

// What the import window shows in a cell of its table, as sorted and filtered.
QString cell(const CImportDlg& import, int row, int column) {
    return import.table()->model()->index(row, column).data().toString();
}

// One column of the import window's table, top to bottom.
QStringList column_cells(const CImportDlg& import, int column) {
    QStringList cells;
    // Takes the rows that the view's model has at this moment, so messages hidden by the outcome
    // filter are missing from the result.
    for (int row = 0; row < import.table()->model()->rowCount(); ++row) cells << cell(import, row, column);
    return cells;
}

// The window shown, as a modal loop shows it, for real clicks.
bool show_window(QDialog& dialog) {
    // Shown without exec(), which would block the script. The clicks below need real header and
    // cell positions, so the window has to be laid out first.
    dialog.show();
    // False if the window does not appear in time; the scripts then return early, and the checks
    // after them fail on the values left unset.
    return QTest::qWaitForWindowExposed(&dialog);
}

void click_header(const CImportDlg& import, int column) {
    QHeaderView* header = import.table()->horizontalHeader();
    // The middle of the header section, away from the edges where a drag resizes columns. A
    // section that starts at x 120 and is 80 wide is clicked at x 160. The position is relative to
    // the viewport, which is also the widget that gets the click.
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

// A real double-click: the first click makes the row the pressed one.
void double_click_row(const CImportDlg& import, int row) {
    QTableView* table = import.table();
    // visualRect() is in viewport coordinates, so the clicks go to the viewport and not to the
    // table itself.
    const QPoint at = table->visualRect(table->model()->index(row, CImportDlg::kKeyColumn)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
}

}  // namespace

// Works on the window, prompter and folder of the base class, which are started before each test
// and stopped after it. The image is not open at that point, so tests that need it call
// open_sample(). The usual order is to queue the prompter's answers, run a command, and then look
// at the messages, the window and the bytes of the file.
class TestImportDlg : public MainWindowTest {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void commands_greyed_without_an_image();
    void export_writes_a_file_that_reads_back();
    void import_data();
    void import();
    void partial_import_leaves_out_the_refused();
    void unreadable_file_writes_nothing();
    void failed_write_gives_the_reason();
    void import_keeps_the_row_shown();
    void import_settles_an_unapplied_edit_first();
    void rows_show_lines_and_texts();
    void totals_count_the_skipped();
    void sorting_data();
    void sorting();
    void filter_by_outcome_data();
    void filter_by_outcome();
    void double_click_shows_the_entry_data();
    void double_click_shows_the_entry();

private:
    // Exports the pointer listing through the window, gives messages 0 and 1
    // the translations and writes the file; returns its path.
    QString translated_file(const std::string& first, const std::string& second);
    // The catalog of the listing shown, as File > Export Translation File writes it.
    PoCatalog exported_catalog();
    // Writes `catalog` into the test folder as `name`; its path, empty on failure.
    QString po_file(const QString& name, const PoCatalog& catalog);
    // Imports `po`, `script` driving the import window.
    void import_with(const QString& po, const std::function<void(CImportDlg&)>& script);
    // Three pointer-table messages in this file order: "A" for line 100
    // refused, "B" for line 2 unchanged, "C" for line 10 to write.
    QString three_outcomes_file();
    // The letter of each row of the import window, by its key: "A", "B", "C".
    QString letters(const CImportDlg& import, const QString& po);
    // Messages for three kinds of key, in this order: pointer-table line 12 and
    // the raw-text listing's last entry, both to write, and a record that is
    // not there (stale); the pointer listing is shown afterwards.
    struct ThreeKeys {
        // Empty when a listing was too short or the file could not be written; callers check this
        // first.
        QString po;
        PoCatalog catalog;  // as written
        int raw_row = -1;   // the raw entry's row in its listing
    };
    ThreeKeys three_keys_file();

    // The image as every test starts with it. Comparing the file with it shows whether anything
    // was written.
    Bytes sample_;
};

// Runs once before the tests. If the font check fails, Qt Test runs none of them, which is better
// than clicks that miss because the layout differs.
void TestImportDlg::initTestCase() {
    QVERIFY2(dialog_font_is_known(), "install fonts-dejavu-core: dialog units need a known font");
    sample_ = sample::build_sample_image(false);
}

void TestImportDlg::init() { QVERIFY(start(sample_)); }

void TestImportDlg::cleanup() { stop(); }

// Exports the listing that the window is showing, so a caller who wants another one has to switch
// first. Each call overwrites exported.po; the result is held in memory and is not affected by a
// later call.
PoCatalog TestImportDlg::exported_catalog() {
    const QString exported = dir_->filePath(QStringLiteral("exported.po"));
    // Queued before the command, which asks for the file name while it runs.
    prompter_->save_answers << exported;
    window_->run_command(ids::kCmdExportTranslation);
    // Drops the message that tells of the export, so a test counts only the messages of its own
    // import.
    prompter_->messages.clear();
    PoReadResult read = read_po_file(fs_path(exported));
    // Only a warning: the catalog is returned as far as it goes, and callers check that it has
    // enough messages.
    if (!read.ok) qWarning("%s", read.error.c_str());
    return read.catalog;
}

QString TestImportDlg::po_file(const QString& name, const PoCatalog& catalog) {
    const QString path = dir_->filePath(name);
    // An empty path stands for a failed write, which callers test with isEmpty().
    return write_po_file(fs_path(path), catalog).ok ? path : QString();
}

void TestImportDlg::import_with(const QString& po, const std::function<void(CImportDlg&)>& script) {
    prompter_->open_answers << po;
    // The cast to a reference throws if another dialog turns up, instead of treating it as an
    // import window. The script is held by reference, which is enough because it runs within the
    // command below.
    prompter_->modal_script = [&script](QDialog& dialog) { script(dynamic_cast<CImportDlg&>(dialog)); };
    window_->run_command(ids::kCmdImportTranslation);
    // The stored lambda refers to this call's argument, so it must not outlive the call.
    prompter_->modal_script = nullptr;
}

QString TestImportDlg::three_outcomes_file() {
    const PoCatalog all = exported_catalog();
    if (all.messages.size() < 100) return QString();
    PoCatalog catalog;
    // The header is taken over from the export, so the new file differs from an exported one only
    // in its messages.
    catalog.header_fields = all.header_fields;
    PoMessage a = all.messages[99];
    // The é, the fourth character, gets the message refused.
    // partial_import_leaves_out_the_refused() uses the same text and looks for column 4 in the
    // reason.
    a.msgstr = "Caf\xC3\xA9[02]";
    PoMessage b = all.messages[1];
    // A translation equal to the original leaves nothing to change, which gives the outcome
    // unchanged.
    b.msgstr = b.msgid;
    PoMessage c = all.messages[9];
    c.msgstr = "Zed[02]";
    // The lines are 100, 2 and 10 in file order. Sorted as numbers they give BCA, sorted as text
    // (10, 100, 2) they would give CAB, so the two ways of sorting can be told apart.
    catalog.messages = {a, b, c};
    return po_file(QStringLiteral("three.po"), catalog);
}

QString TestImportDlg::letters(const CImportDlg& import, const QString& po) {
    const PoReadResult read = read_po_file(fs_path(po));
    QString result;
    for (const QString& key : column_cells(import, CImportDlg::kKeyColumn)) {
        for (std::size_t i = 0; i < read.catalog.messages.size(); ++i) {
            // Index 0 gives A, index 2 gives C. The key column shows the message's context, which
            // is what ties a row to its message.
            if (utf8_qstring(read.catalog.messages[i].context) == key) result += QChar(u'A' + static_cast<char16_t>(i));
        }
    }
    return result;
}

TestImportDlg::ThreeKeys TestImportDlg::three_keys_file() {
    ThreeKeys made;
    // The raw listing is exported first and the pointer listing second, so the pointer listing is
    // the one left showing. The expected line numbers depend on that.
    window_->run_command(ids::kCmdRawListing);
    const PoCatalog raw = exported_catalog();
    window_->run_command(ids::kCmdPointerListing);
    const PoCatalog pointer = exported_catalog();
    // Returns with an empty path, which the callers report. Index 11 below needs 12 messages.
    if (raw.messages.empty() || pointer.messages.size() < 12) return made;
    PoMessage shown = pointer.messages[11];
    shown.msgstr = "Oui[02]";
    PoMessage other = raw.messages.back();
    other.msgstr = "Non[02]";
    // A copy of the first message, translation included, with only the key changed. Offset 3 holds
    // no record, so the message is stale because of its key and not because of its text.
    PoMessage stale = shown;
    stale.context = "pointer 3";
    made.catalog.header_fields = pointer.header_fields;
    // One file may mix listings: the start of each key, pointer or raw, says where its entry
    // belongs.
    made.catalog.messages = {shown, other, stale};
    // The export has one message for each entry, in listing order, so the last message belongs to
    // row size - 1.
    made.raw_row = static_cast<int>(raw.messages.size()) - 1;
    made.po = po_file(QStringLiteral("keys.po"), made.catalog);
    return made;
}

// Uses the first two messages of the listing shown. It returns an empty path if the export cannot
// be read back or the new file cannot be written.
QString TestImportDlg::translated_file(const std::string& first, const std::string& second) {
    const QString exported = dir_->filePath(QStringLiteral("exported.po"));
    prompter_->save_answers << exported;
    window_->run_command(ids::kCmdExportTranslation);
    PoReadResult read = read_po_file(fs_path(exported));
    if (!read.ok) return QString();
    read.catalog.messages.at(0).msgstr = first;
    // An empty translation leaves the message untranslated, so it takes no part in the import and
    // gets no row.
    read.catalog.messages.at(1).msgstr = second;
    const QString path = dir_->filePath(QStringLiteral("fr.po"));
    if (!write_po_file(fs_path(path), read.catalog).ok) return QString();
    // The export has told its result by now; without this the tests that expect a single message
    // would count two.
    prompter_->messages.clear();
    return path;
}

void TestImportDlg::commands_greyed_without_an_image() {
    for (const int id : {ids::kCmdExportTranslation, ids::kCmdImportTranslation}) {
        QVERIFY(window_->command(id) != nullptr);
        QVERIFY(!window_->command(id)->isEnabled());
    }
    // Answers are queued although none should be used: a command that ran in spite of being greyed
    // would take one, and the sizes below would drop to 0.
    prompter_->open_answers << path_;
    prompter_->save_answers << dir_->filePath(QStringLiteral("x.po"));
    window_->run_command(ids::kCmdImportTranslation);
    window_->run_command(ids::kCmdExportTranslation);
    QCOMPARE(prompter_->open_answers.size(), 1);
    QCOMPARE(prompter_->save_answers.size(), 1);
    // Takes the unused answers back, so that the check below does not start with them.
    prompter_->open_answers.clear();
    prompter_->save_answers.clear();

    expect_enabled_only_while_open({ids::kCmdExportTranslation, ids::kCmdImportTranslation});
}

void TestImportDlg::export_writes_a_file_that_reads_back() {
    open_sample();
    window_->run_command(ids::kCmdRawListing);
    const QString file = dir_->filePath(QStringLiteral("raw.po"));
    // Messages up to here are dropped, so the one counted below is the export's own.
    prompter_->messages.clear();
    prompter_->save_answers << file;
    window_->run_command(ids::kCmdExportTranslation);
    // The suggested name is made from the image's name and the listing shown, hence raw in the
    // middle.
    QCOMPARE(prompter_->save_suggestions.size(), 1);
    QVERIFY2(prompter_->save_suggestions[0].endsWith(QStringLiteral("sample.raw.po")),
             qPrintable(prompter_->save_suggestions[0]));
    QCOMPARE(prompter_->messages.size(), 1);
    QCOMPARE(prompter_->messages[0].caption, QStringLiteral("Export Translation File"));
    const PoReadResult read = read_po_file(fs_path(file));
    QVERIFY2(read.ok, read.error.c_str());
    // Each entry of the listing has a message, translated or not.
    QCOMPARE(read.catalog.messages.size(), std::size_t(window_->entry_table().entry_count));
    QVERIFY(read.catalog.messages[0].context.starts_with("raw "));

    // Not over the image, nor over its write history.
    const QString journal = path_ + QStringLiteral(".journal");
    for (const QString& own : {path_, journal}) {
        // Puts an empty journal in place before each try. Its size of 0 at the end then shows that
        // the export did not write into it.
        QFile history(journal);
        QVERIFY(history.open(QIODevice::WriteOnly));
        history.close();
        prompter_->messages.clear();
        prompter_->save_answers << own;
        window_->run_command(ids::kCmdExportTranslation);
        QCOMPARE(prompter_->messages.size(), 1);
        // The user picked the file, so the refusal has to be told and not passed over in silence.
        QVERIFY(prompter_->messages[0].text.contains(QStringLiteral("could not be written")));
        QVERIFY(read_bytes(path_) == to_qbytes(sample_));
        QCOMPARE(QFileInfo(journal).size(), 0);
    }
}

// Qt Test runs import() once for each row, with init() and cleanup() around each run, so both rows
// start from an untouched image.
void TestImportDlg::import_data() {
    QTest::addColumn<bool>("apply");
    QTest::newRow("apply") << true;
    QTest::newRow("cancel") << false;
}

void TestImportDlg::import() {
    QFETCH(bool, apply);
    open_sample();
    // Only the first message is translated, so the window should list exactly one row.
    const QString po = translated_file("Oui[02]", "");
    QVERIFY(!po.isEmpty());
    prompter_->open_answers << po;
    QStringList outcomes;
    QString totals;
    // The texts are copied out here because the dialog's widgets are read while it is up; the
    // comparisons follow after the command.
    prompter_->modal_script = [&](QDialog& dialog) {
        auto& import = dynamic_cast<CImportDlg&>(dialog);
        // Nothing is written while the window is up.
        QVERIFY(read_bytes(path_) == to_qbytes(sample_));
        outcomes = column_cells(import, CImportDlg::kOutcomeColumn);
        totals = import.totals()->text();
        QVERIFY(import.apply_button()->isEnabled());
        (apply ? import.apply_button() : import.cancel_button())->click();
    };
    window_->run_command(ids::kCmdImportTranslation);
    QCOMPARE(prompter_->modal_titles, QStringList{QStringLiteral("Import Translation File")});
    QCOMPARE(outcomes, QStringList{QStringLiteral("to write")});
    QVERIFY2(totals.startsWith(QStringLiteral("1 message takes part: 1 to write")), qPrintable(totals));
    // Cancel leaves the file as it was and says nothing.
    if (!apply) {
        QVERIFY(read_bytes(path_) == to_qbytes(sample_));
        QVERIFY(prompter_->messages.isEmpty());
        return;
    }
    QVERIFY(read_bytes(path_) != to_qbytes(sample_));
    QCOMPARE(row_text(*window_, 0), QStringLiteral("Oui"));
    QCOMPARE(prompter_->messages.size(), 1);
    QVERIFY(prompter_->messages[0].text.startsWith(QStringLiteral("1 of 1 translations were written.")));
    // The whole import is a single entry in the history, so one undo brings back the sample image.
    QCOMPARE(window_->document().image()->history().undo_stack.size(), std::size_t{1});
    QVERIFY(window_->undo_or_redo_write(true));
    QVERIFY(read_bytes(path_) == to_qbytes(sample_));
}

void TestImportDlg::partial_import_leaves_out_the_refused() {
    open_sample();
    // The first translation can be written and the second is refused for its é, so the file holds
    // one of each.
    const QString po = translated_file("Oui[02]", "Caf\xC3\xA9[02]");
    QVERIFY(!po.isEmpty());
    prompter_->open_answers << po;
    QStringList details;
    // Starts as true, the value that fails below, so a script that never ran cannot pass for a
    // disabled button.
    bool enabled_before = true;
    prompter_->modal_script = [&](QDialog& dialog) {
        auto& import = dynamic_cast<CImportDlg&>(dialog);
        // Read before the partial box is ticked, which is what makes Apply available further down.
        enabled_before = import.apply_button()->isEnabled();
        for (int row = 0; row < import.table()->model()->rowCount(); ++row) {
            // One string for each row, outcome first, then key, then detail, so a single failure
            // message shows all three.
            details << cell(import, row, CImportDlg::kOutcomeColumn) + QStringLiteral(" ") +
                           cell(import, row, CImportDlg::kKeyColumn) + QStringLiteral(": ") +
                           cell(import, row, CImportDlg::kDetailColumn);
        }
        import.partial_box()->setChecked(true);
        QVERIFY(import.apply_button()->isEnabled());
        import.apply_button()->click();
    };
    window_->run_command(ids::kCmdImportTranslation);
    QVERIFY(!enabled_before);  // all or nothing: one refusal stops the write
    QCOMPARE(details.size(), 2);
    // Index 1 is the second message, because the rows start in file order.
    QVERIFY2(
        details[1].startsWith(QStringLiteral("refused pointer ")) && details[1].contains(QStringLiteral("column 4")),
        qPrintable(details[1]));
    QCOMPARE(row_text(*window_, 0), QStringLiteral("Oui"));
    // The refused message still counts in the total, which gives 1 of 2.
    QVERIFY(prompter_->messages.last().text.startsWith(QStringLiteral("1 of 2 translations were written.")));
}

// A file that cannot be read has to stop the import before its window opens, with one message and
// no change to the image.
void TestImportDlg::unreadable_file_writes_nothing() {
    open_sample();
    const QString bad = dir_->filePath(QStringLiteral("bad.po"));
    QFile file(bad);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The header is complete, but the last msgid breaks off inside its quotes, so the file ends in
    // the middle of a string.
    file.write("msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\nmsgid \"cut");
    file.close();
    prompter_->messages.clear();
    prompter_->open_answers << bad;
    window_->run_command(ids::kCmdImportTranslation);
    QVERIFY(prompter_->modal_titles.isEmpty());
    QCOMPARE(prompter_->messages.size(), 1);
    QVERIFY(prompter_->messages[0].text.contains(QStringLiteral("Nothing was written.")));
    QVERIFY(read_bytes(path_) == to_qbytes(sample_));
}

void TestImportDlg::failed_write_gives_the_reason() {
    // A folder where the write history goes: the image refuses every write.
    QVERIFY(QDir().mkdir(path_ + QStringLiteral(".journal")));
    // The image still opens with the folder in the way; the trouble only shows when something is
    // to be written.
    open_sample();
    const QString po = translated_file("Oui[02]", "");
    QVERIFY(!po.isEmpty());
    prompter_->open_answers << po;
    prompter_->modal_script = [](QDialog& dialog) { dynamic_cast<CImportDlg&>(dialog).apply_button()->click(); };
    window_->run_command(ids::kCmdImportTranslation);
    // The import window did open, so the failure comes from Apply and not from reading the file.
    QCOMPARE(prompter_->modal_titles, QStringList{QStringLiteral("Import Translation File")});
    QCOMPARE(prompter_->messages.size(), 1);
    const QString text = prompter_->messages[0].text;
    QVERIFY2(text.startsWith(QStringLiteral("The translations could not be written:\n")), qPrintable(text));
    // The system's own wording for the error, which has to reach the user inside the message.
    QVERIFY2(text.contains(QStringLiteral("Is a directory")), qPrintable(text));
    // The reason says what became of the image; no fixed sentence claims it.
    QVERIFY2(!text.contains(QStringLiteral("Nothing was written.")), qPrintable(text));
    QCOMPARE(prompter_->messages[0].icon, Prompter::Icon::kWarning);
    QVERIFY(read_bytes(path_) == to_qbytes(sample_));
    // The list must not show a translation that did not reach the file.
    QVERIFY(row_text(*window_, 0) != QStringLiteral("Oui"));
}

void TestImportDlg::import_keeps_the_row_shown() {
    open_sample();
    const QString po = translated_file("Oui[02]", "");
    QVERIFY(!po.isEmpty());
    // Row 3 is not among the messages imported, so its text should be the same before and after.
    window_->select_row(3);
    const QString before = window_->edit_box()->toPlainText();
    prompter_->open_answers << po;
    prompter_->modal_script = [](QDialog& dialog) { dynamic_cast<CImportDlg&>(dialog).apply_button()->click(); };
    window_->run_command(ids::kCmdImportTranslation);
    QCOMPARE(row_text(*window_, 0), QStringLiteral("Oui"));
    QCOMPARE(window_->selection_mark(), 3);
    QCOMPARE(window_->edit_box()->toPlainText(), before);
    // Refreshing the window after the import must not make the edit box look as if the user had
    // typed in it.
    QVERIFY(!window_->has_unapplied_edit());
}

void TestImportDlg::import_settles_an_unapplied_edit_first() {
    open_sample();
    type_unapplied_edit();
    // This answer should stay in the queue. The file does not even exist, as the import must stop
    // at the question before it asks for one.
    prompter_->open_answers << dir_->filePath(QStringLiteral("fr.po"));
    prompter_->ask_answers << 2;  // go back to editing
    window_->run_command(ids::kCmdImportTranslation);
    QCOMPARE(prompter_->questions.size(), 1);
    QCOMPARE(prompter_->questions[0].caption, QStringLiteral("Unapplied Changes"));
    QCOMPARE(prompter_->open_answers.size(), 1);  // no file was asked for
    // Going back keeps what was typed.
    QVERIFY(window_->has_unapplied_edit());
}

void TestImportDlg::rows_show_lines_and_texts() {
    open_sample();
    const ThreeKeys file = three_keys_file();
    QVERIFY(!file.po.isEmpty());
    // Read back from disk because the first column shows each message's line in this file, and
    // that is known only after it has been written.
    const PoReadResult read = read_po_file(fs_path(file.po));
    QVERIFY2(read.ok, read.error.c_str());
    const auto& m = read.catalog.messages;
    const QString oui = QStringLiteral("Oui[02]");
    // Drops the four characters of "raw " from the key: raw C08000 would give $C08000. The rest of
    // the key is the address itself.
    const QString raw_address = QStringLiteral("$") + utf8_qstring(m[1].context.substr(4));
    // The line is the pointer listing's, which is shown: the raw entry and the
    // missing record have none there. The original text is the entry's now.
    const QList<QStringList> expected = {
        {QString::number(m[0].line), utf8_qstring(m[0].context), QStringLiteral("12"),
         QStringLiteral("$%1").arg(window_->entry_table()[11].snes_address, 6, 16, QLatin1Char('0')).toUpper(),
         QStringLiteral("to write"), utf8_qstring(m[0].msgid), oui, QString()},
        {QString::number(m[1].line), utf8_qstring(m[1].context), QString(), raw_address, QStringLiteral("to write"),
         utf8_qstring(m[1].msgid), QStringLiteral("Non[02]"), QString()},
        {QString::number(m[2].line), QStringLiteral("pointer 3"), QString(), QString(), QStringLiteral("stale"),
         QString(), oui, QStringLiteral("the pointer-table listing has no record at file offset 3")},
    };
    QList<QStringList> rows;
    QString totals;
    QStringList names;
    import_with(file.po, [&](CImportDlg& import) {
        for (int row = 0; row < import.table()->model()->rowCount(); ++row) {
            QStringList cells;
            // Takes every column, so the comparison below also covers cells that should be empty.
            for (int column = 0; column < CImportDlg::kColumnCount; ++column) cells << cell(import, row, column);
            rows << cells;
        }
        totals = import.totals()->text();
        // The names that screen readers announce for the table and the filter, which carry no
        // visible label text of their own here.
        names << import.table()->accessibleName() << import.outcome_filter()->accessibleName();
        import.cancel_button()->click();
    });
    // The sizes are compared first, so the loop below cannot run past the end of the expected
    // rows.
    QCOMPARE(rows.size(), expected.size());
    for (int row = 0; row < rows.size(); ++row) QCOMPARE(rows[row], expected[row]);
    QVERIFY2(totals.startsWith(QStringLiteral("3 messages take part: 2 to write, 0 unchanged, 1 stale, 0 refused; "
                                              "none skipped.")),
             qPrintable(totals));
    QCOMPARE(names, (QStringList{QStringLiteral("Messages"), QStringLiteral("Outcome shown")}));
}

void TestImportDlg::totals_count_the_skipped() {
    open_sample();
    PoCatalog catalog = exported_catalog();
    QVERIFY(catalog.messages.size() > 5);
    // Five messages are left: one to write, one fuzzy, one obsolete and two without a translation,
    // so four are skipped.
    catalog.messages.resize(5);
    catalog.messages[0].msgstr = "Oui[02]";
    catalog.messages[1].msgstr = "Non[02]";
    // It has a translation, so only the fuzzy mark can be the reason for skipping it. The obsolete
    // message below works the same way.
    catalog.messages[1].fuzzy = true;
    catalog.messages[2].msgstr = "Si[02]";
    catalog.messages[2].obsolete = true;
    // 3 and 4 stay untranslated.
    const QString po = po_file(QStringLiteral("skipped.po"), catalog);
    QVERIFY(!po.isEmpty());
    QString totals;
    // Not a possible row count, so a script that did not run is noticed.
    int rows = -1;
    import_with(po, [&](CImportDlg& import) {
        totals = import.totals()->text();
        rows = import.table()->model()->rowCount();
        import.cancel_button()->click();
    });
    // The tool's numbers: the skipped messages have no row, only their counts.
    QCOMPARE(totals, QStringLiteral("1 message takes part: 1 to write, 0 unchanged, 0 stale, 0 refused; "
                                    "4 skipped: 1 fuzzy, 1 obsolete, 2 untranslated."));
    QCOMPARE(rows, 1);
}

// Where the order is known beforehand it is given as letters. An empty string tells sorting() to
// check the cells themselves instead.
void TestImportDlg::sorting_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("clicked");  // the rows' letters after one click; a second turns them

    // In file order at first: a click on that column turns it.
    QTest::newRow("file line") << int(CImportDlg::kFileLineColumn) << QStringLiteral("CBA");
    QTest::newRow("key, by record") << int(CImportDlg::kKeyColumn) << QStringLiteral("BCA");
    QTest::newRow("line, as numbers (2, 10, 100)") << int(CImportDlg::kLineColumn) << QStringLiteral("BCA");
    // C is to be written, B is unchanged and A is refused, so the outcomes follow an order of
    // their own and not the alphabet.
    QTest::newRow("outcome, write first") << int(CImportDlg::kOutcomeColumn) << QStringLiteral("CBA");
    // The others up by what they show.
    QTest::newRow("address") << int(CImportDlg::kAddressColumn) << QString();
    QTest::newRow("original text") << int(CImportDlg::kOriginalColumn) << QString();
    QTest::newRow("new text") << int(CImportDlg::kNewColumn) << QString();
    QTest::newRow("detail") << int(CImportDlg::kDetailColumn) << QString();
}

void TestImportDlg::sorting() {
    QFETCH(int, column);
    QFETCH(QString, clicked);
    open_sample();
    const QString po = three_outcomes_file();
    QVERIFY(!po.isEmpty());
    QString before, first, second, replanned;
    QStringList up, down;
    import_with(po, [&](CImportDlg& import) {
        // If the window does not appear, the strings stay empty and the first comparison below
        // fails.
        if (!show_window(import)) return;
        before = letters(import, po);
        // A real click on the header, so the sorting is tested as the user triggers it and not
        // through a call to the model.
        click_header(import, column);
        first = letters(import, po);
        up = column_cells(import, column);
        // Planned again: the order stays.
        import.partial_box()->setChecked(true);
        // Ticking the partial box works the outcomes out again, which could easily put the rows
        // back into file order.
        replanned = letters(import, po);
        click_header(import, column);
        second = letters(import, po);
        down = column_cells(import, column);
        import.cancel_button()->click();
    });
    QCOMPARE(before, QStringLiteral("ABC"));
    QCOMPARE(replanned, first);
    QString turned = first;
    // The second click has to give the exact mirror of the first, so rows with equal cells, if
    // there are any, must change places too.
    std::reverse(turned.begin(), turned.end());
    QCOMPARE(second, turned);
    if (!clicked.isEmpty()) {
        QCOMPARE(first, clicked);
    } else {
        QVERIFY2(std::is_sorted(up.begin(), up.end()), qPrintable(up.join(QLatin1Char('|'))));
        // Read from the end, the falling order has to be a rising one.
        QVERIFY2(std::is_sorted(down.rbegin(), down.rend()), qPrintable(down.join(QLatin1Char('|'))));
    }
}

// The index is the item's place in the filter box, and the number in brackets counts the messages
// with that outcome. Outcomes with no message keep their item, so the indexes stay fixed.
void TestImportDlg::filter_by_outcome_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("shown");

    QTest::newRow("all") << 0 << QStringLiteral("All messages (3)") << QStringLiteral("ABC");
    QTest::newRow("to write") << 1 << QStringLiteral("To write (1)") << QStringLiteral("C");
    QTest::newRow("to relocate") << 2 << QStringLiteral("To relocate (0)") << QString();
    QTest::newRow("unchanged") << 3 << QStringLiteral("Unchanged (1)") << QStringLiteral("B");
    QTest::newRow("stale") << 4 << QStringLiteral("Stale (0)") << QString();
    QTest::newRow("refused") << 5 << QStringLiteral("Refused (1)") << QStringLiteral("A");
}

void TestImportDlg::filter_by_outcome() {
    QFETCH(int, index);
    QFETCH(QString, item);
    QFETCH(QString, shown);
    open_sample();
    const QString po = three_outcomes_file();
    QVERIFY(!po.isEmpty());
    QString text, rows, all_again;
    import_with(po, [&](CImportDlg& import) {
        QComboBox* filter = import.outcome_filter();
        // Set in code, which filters the table just as a choice by the user does.
        filter->setCurrentIndex(index);
        text = filter->currentText();
        rows = letters(import, po);
        // Back to all messages: the filter must only hide rows, so the file order ABC has to
        // return.
        filter->setCurrentIndex(0);
        all_again = letters(import, po);
        import.cancel_button()->click();
    });
    QCOMPARE(text, item);
    QCOMPARE(rows, shown);
    QCOMPARE(all_again, QStringLiteral("ABC"));
}

// The message number is the place in three_keys_file(): 0 is the pointer entry, 1 the raw entry
// and 2 the missing record.
void TestImportDlg::double_click_shows_the_entry_data() {
    QTest::addColumn<int>("message");
    QTest::addColumn<bool>("button");    // Show Entry rather than a double-click
    QTest::addColumn<bool>("filtered");  // the main window's filter hides every row first
    QTest::addColumn<bool>("shows");     // the entry is shown: the button is available

    QTest::newRow("pointer entry") << 0 << false << false << true;
    QTest::newRow("pointer entry, Show Entry") << 0 << true << false << true;
    QTest::newRow("pointer entry the filter hides") << 0 << false << true << true;
    QTest::newRow("raw entry: its listing is chosen") << 1 << false << false << true;
    QTest::newRow("missing record: nothing") << 2 << false << false << false;
    QTest::newRow("missing record, Show Entry") << 2 << true << false << false;
}

void TestImportDlg::double_click_shows_the_entry() {
    QFETCH(int, message);
    QFETCH(bool, button);
    QFETCH(bool, filtered);
    QFETCH(bool, shows);
    open_sample();
    const ThreeKeys file = three_keys_file();
    QVERIFY(!file.po.isEmpty());
    // A starting place that differs from the target rows, so it shows whether the main window has
    // moved.
    window_->select_row(3);
    const QString before = window_->edit_box()->toPlainText();
    // Hides the wanted row as well, so showing the entry has to clear the filter first.
    if (filtered) window_->filter_box()->setText(QStringLiteral("no row holds this"));
    // Starts as the wrong answer, so the test fails if the script gives up before it reads the
    // button.
    bool available = !shows;
    QStringList lines;
    import_with(file.po, [&](CImportDlg& import) {
        if (!show_window(import)) return;
        import.table()->setCurrentIndex(import.table()->model()->index(message, CImportDlg::kKeyColumn));
        // The button follows the current row, so it is read after the row has been chosen.
        available = import.show_button()->isEnabled();
        if (button) {
            import.show_button()->click();
        } else {
            double_click_row(import, message);
        }
        // Read after the entry is shown but with the import window still open, to catch the change
        // of listing as it happens.
        lines = column_cells(import, CImportDlg::kLineColumn);
        import.cancel_button()->click();
    });
    QCOMPARE(available, shows);
    if (!shows) {
        QCOMPARE(window_->listing(), Listing::kPointerTable);
        QCOMPARE(window_->selection_mark(), 3);
        QCOMPARE(window_->edit_box()->toPlainText(), before);
        QCOMPARE(lines, (QStringList{QStringLiteral("12"), QString(), QString()}));
        return;
    }
    const bool raw = message == 1;
    QCOMPARE(window_->listing(), raw ? Listing::kRawText : Listing::kPointerTable);
    QCOMPARE(window_->selection_mark(), raw ? file.raw_row : 11);
    // The import was cancelled, so the edit box shows the original text and not the translation.
    QCOMPARE(window_->edit_box()->toPlainText(), utf8_qstring(file.catalog.messages[std::size_t(message)].msgid));
    QVERIFY(window_->filter_box()->text().isEmpty());
    // The line column follows the listing the main window shows.
    QStringList expected(3);
    expected[message] = QString::number(raw ? file.raw_row + 1 : 12);
    // Only the message from the listing now shown has a line. For the raw entry the first cell
    // becomes empty and the second gets its number: row 40 would read 41.
    QCOMPARE(lines, expected);
    // Looking at an entry from the import window must not write anything.
    QVERIFY(read_bytes(path_) == to_qbytes(sample_));
}

QTEST_MAIN(TestImportDlg)
#include "tst_import_dlg.moc"
