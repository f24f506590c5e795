// File > Export Translation File and Import Translation File: greyed without an
// image; the export writes a PO file that reads back; the import shows every
// message's outcome in its window and writes only on Apply, as one write.
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include "app/editor_dlg.h"
#include "app/import_dlg.h"
#include "app/resource_ids.h"
#include "app_test_support.h"
#include "document/rom_document.h"
#include "exchange/po_file.h"
#include "sample/sample_image.h"

using namespace stonehaven;
using namespace stonehaven::testing;

namespace {

QString row_text(const CEditorDlg& window, int row) {
    return window.entry_list()->model()->index(row, EntryListModel::kTextColumn).data().toString();
}

std::string fs_path(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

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

private:
    // Exports the pointer listing through the window, gives messages 0 and 1
    // the translations and writes the file; returns its path.
    QString translated_file(const std::string& first, const std::string& second);

    Bytes sample_;
};

void TestImportDlg::initTestCase() {
    QVERIFY2(dialog_font_is_known(), "install fonts-dejavu-core: dialog units need a known font");
    sample_ = sample::build_sample_image(false);
}

void TestImportDlg::init() { QVERIFY(start(sample_)); }

void TestImportDlg::cleanup() { stop(); }

QString TestImportDlg::translated_file(const std::string& first, const std::string& second) {
    const QString exported = dir_->filePath(QStringLiteral("exported.po"));
    prompter_->save_answers << exported;
    window_->run_command(ids::kCmdExportTranslation);
    PoReadResult read = read_po_file(fs_path(exported));
    if (!read.ok) return QString();
    read.catalog.messages.at(0).msgstr = first;
    read.catalog.messages.at(1).msgstr = second;
    const QString path = dir_->filePath(QStringLiteral("fr.po"));
    if (!write_po_file(fs_path(path), read.catalog).ok) return QString();
    prompter_->messages.clear();
    return path;
}

void TestImportDlg::commands_greyed_without_an_image() {
    for (const int id : {ids::kCmdExportTranslation, ids::kCmdImportTranslation}) {
        QVERIFY(window_->command(id) != nullptr);
        QVERIFY(!window_->command(id)->isEnabled());
    }
    prompter_->open_answers << path_;
    prompter_->save_answers << dir_->filePath(QStringLiteral("x.po"));
    window_->run_command(ids::kCmdImportTranslation);
    window_->run_command(ids::kCmdExportTranslation);
    QCOMPARE(prompter_->open_answers.size(), 1);
    QCOMPARE(prompter_->save_answers.size(), 1);
    prompter_->open_answers.clear();
    prompter_->save_answers.clear();

    expect_enabled_only_while_open({ids::kCmdExportTranslation, ids::kCmdImportTranslation});
}

void TestImportDlg::export_writes_a_file_that_reads_back() {
    open_sample();
    window_->run_command(ids::kCmdRawListing);
    const QString file = dir_->filePath(QStringLiteral("raw.po"));
    prompter_->messages.clear();
    prompter_->save_answers << file;
    window_->run_command(ids::kCmdExportTranslation);
    QCOMPARE(prompter_->save_suggestions.size(), 1);
    QVERIFY2(prompter_->save_suggestions[0].endsWith(QStringLiteral("sample.raw.po")),
             qPrintable(prompter_->save_suggestions[0]));
    QCOMPARE(prompter_->messages.size(), 1);
    QCOMPARE(prompter_->messages[0].caption, QStringLiteral("Export Translation File"));
    const PoReadResult read = read_po_file(fs_path(file));
    QVERIFY2(read.ok, read.error.c_str());
    QCOMPARE(read.catalog.messages.size(), std::size_t(window_->entry_table().entry_count));
    QVERIFY(read.catalog.messages[0].context.starts_with("raw "));

    // Not over the image, nor over its write history.
    const QString journal = path_ + QStringLiteral(".journal");
    for (const QString& own : {path_, journal}) {
        QFile history(journal);
        QVERIFY(history.open(QIODevice::WriteOnly));
        history.close();
        prompter_->messages.clear();
        prompter_->save_answers << own;
        window_->run_command(ids::kCmdExportTranslation);
        QCOMPARE(prompter_->messages.size(), 1);
        QVERIFY(prompter_->messages[0].text.contains(QStringLiteral("could not be written")));
        QVERIFY(read_bytes(path_) == to_qbytes(sample_));
        QCOMPARE(QFileInfo(journal).size(), 0);
    }
}

void TestImportDlg::import_data() {
    QTest::addColumn<bool>("apply");
    QTest::newRow("apply") << true;
    QTest::newRow("cancel") << false;
}

void TestImportDlg::import() {
    QFETCH(bool, apply);
    open_sample();
    const QString po = translated_file("Oui[02]", "");
    QVERIFY(!po.isEmpty());
    prompter_->open_answers << po;
    QStringList outcomes;
    QString totals;
    prompter_->modal_script = [&](QDialog& dialog) {
        auto& import = dynamic_cast<CImportDlg&>(dialog);
        // Nothing is written while the window is up.
        QVERIFY(read_bytes(path_) == to_qbytes(sample_));
        QTableWidget* table = import.table();
        for (int row = 0; row < table->rowCount(); ++row) outcomes << table->item(row, 2)->text();
        totals = import.totals()->text();
        QVERIFY(import.apply_button()->isEnabled());
        (apply ? import.apply_button() : import.cancel_button())->click();
    };
    window_->run_command(ids::kCmdImportTranslation);
    QCOMPARE(prompter_->modal_titles, QStringList{QStringLiteral("Import Translation File")});
    QCOMPARE(outcomes, QStringList{QStringLiteral("to write")});
    QVERIFY2(totals.startsWith(QStringLiteral("1 message takes part: 1 to write")), qPrintable(totals));
    if (!apply) {
        QVERIFY(read_bytes(path_) == to_qbytes(sample_));
        QVERIFY(prompter_->messages.isEmpty());
        return;
    }
    QVERIFY(read_bytes(path_) != to_qbytes(sample_));
    QCOMPARE(row_text(*window_, 0), QStringLiteral("Oui"));
    QCOMPARE(prompter_->messages.size(), 1);
    QVERIFY(prompter_->messages[0].text.startsWith(QStringLiteral("1 of 1 translations were written.")));
    QCOMPARE(window_->document().image()->history().undo_stack.size(), std::size_t{1});
    QVERIFY(window_->undo_or_redo_write(true));
    QVERIFY(read_bytes(path_) == to_qbytes(sample_));
}

void TestImportDlg::partial_import_leaves_out_the_refused() {
    open_sample();
    const QString po = translated_file("Oui[02]", "Caf\xC3\xA9[02]");
    QVERIFY(!po.isEmpty());
    prompter_->open_answers << po;
    QStringList details;
    bool enabled_before = true;
    prompter_->modal_script = [&](QDialog& dialog) {
        auto& import = dynamic_cast<CImportDlg&>(dialog);
        enabled_before = import.apply_button()->isEnabled();
        QTableWidget* table = import.table();
        for (int row = 0; row < table->rowCount(); ++row)
            details << table->item(row, 2)->text() + QStringLiteral(" ") + table->item(row, 3)->text();
        import.partial_box()->setChecked(true);
        QVERIFY(import.apply_button()->isEnabled());
        import.apply_button()->click();
    };
    window_->run_command(ids::kCmdImportTranslation);
    QVERIFY(!enabled_before);  // all or nothing: one refusal stops the write
    QCOMPARE(details.size(), 2);
    QVERIFY2(
        details[1].startsWith(QStringLiteral("refused pointer ")) && details[1].contains(QStringLiteral("column 4")),
        qPrintable(details[1]));
    QCOMPARE(row_text(*window_, 0), QStringLiteral("Oui"));
    QVERIFY(prompter_->messages.last().text.startsWith(QStringLiteral("1 of 2 translations were written.")));
}

void TestImportDlg::unreadable_file_writes_nothing() {
    open_sample();
    const QString bad = dir_->filePath(QStringLiteral("bad.po"));
    QFile file(bad);
    QVERIFY(file.open(QIODevice::WriteOnly));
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
    open_sample();
    const QString po = translated_file("Oui[02]", "");
    QVERIFY(!po.isEmpty());
    prompter_->open_answers << po;
    prompter_->modal_script = [](QDialog& dialog) { dynamic_cast<CImportDlg&>(dialog).apply_button()->click(); };
    window_->run_command(ids::kCmdImportTranslation);
    QCOMPARE(prompter_->modal_titles, QStringList{QStringLiteral("Import Translation File")});
    QCOMPARE(prompter_->messages.size(), 1);
    const QString text = prompter_->messages[0].text;
    QVERIFY2(text.startsWith(QStringLiteral("The translations could not be written:\n")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Is a directory")), qPrintable(text));
    // The reason says what became of the image; no fixed sentence claims it.
    QVERIFY2(!text.contains(QStringLiteral("Nothing was written.")), qPrintable(text));
    QCOMPARE(prompter_->messages[0].icon, Prompter::Icon::kWarning);
    QVERIFY(read_bytes(path_) == to_qbytes(sample_));
    QVERIFY(row_text(*window_, 0) != QStringLiteral("Oui"));
}

void TestImportDlg::import_keeps_the_row_shown() {
    open_sample();
    const QString po = translated_file("Oui[02]", "");
    QVERIFY(!po.isEmpty());
    window_->select_row(3);
    const QString before = window_->edit_box()->toPlainText();
    prompter_->open_answers << po;
    prompter_->modal_script = [](QDialog& dialog) { dynamic_cast<CImportDlg&>(dialog).apply_button()->click(); };
    window_->run_command(ids::kCmdImportTranslation);
    QCOMPARE(row_text(*window_, 0), QStringLiteral("Oui"));
    QCOMPARE(window_->selection_mark(), 3);
    QCOMPARE(window_->edit_box()->toPlainText(), before);
    QVERIFY(!window_->has_unapplied_edit());
}

void TestImportDlg::import_settles_an_unapplied_edit_first() {
    open_sample();
    type_unapplied_edit();
    prompter_->open_answers << dir_->filePath(QStringLiteral("fr.po"));
    prompter_->ask_answers << 2;  // go back to editing
    window_->run_command(ids::kCmdImportTranslation);
    QCOMPARE(prompter_->questions.size(), 1);
    QCOMPARE(prompter_->questions[0].caption, QStringLiteral("Unapplied Changes"));
    QCOMPARE(prompter_->open_answers.size(), 1);  // no file was asked for
    QVERIFY(window_->has_unapplied_edit());
}

QTEST_MAIN(TestImportDlg)
#include "tst_import_dlg.moc"
