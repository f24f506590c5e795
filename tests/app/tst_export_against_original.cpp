// File > Export Translation Against Original: a translation made in the editor
// becomes a PO file whose msgids are the image's texts before its first
// recorded write and whose msgstrs are the texts written since; without a
// history that reaches back, it says why and writes nothing. The plain export
// stays as it was.
#include <QFileInfo>
#include <QtTest>

#include "app/editor_dlg.h"
#include "app/resource_ids.h"
#include "app_test_support.h"
#include "exchange/po_file.h"
#include "sample/sample_image.h"

using namespace stonehaven;
using namespace stonehaven::testing;

namespace {

std::string fs_path(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

class TestExportAgainstOriginal : public MainWindowTest {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void greyed_without_an_image();
    void applied_texts_become_the_translations();
    void without_a_history_nothing_is_written();

private:
    // Exports through `command` into `name`; the file read back.
    PoReadResult exported(int command, const QString& name);

    Bytes sample_;
};

void TestExportAgainstOriginal::initTestCase() {
    QVERIFY2(dialog_font_is_known(), "install fonts-dejavu-core: dialog units need a known font");
    sample_ = sample::build_sample_image(false);
}

void TestExportAgainstOriginal::init() { QVERIFY(start(sample_)); }

void TestExportAgainstOriginal::cleanup() { stop(); }

PoReadResult TestExportAgainstOriginal::exported(int command, const QString& name) {
    const QString file = dir_->filePath(name);
    prompter_->messages.clear();
    prompter_->save_answers << file;
    window_->run_command(command);
    return read_po_file(fs_path(file));
}

void TestExportAgainstOriginal::greyed_without_an_image() {
    QVERIFY(!window_->command(ids::kCmdExportTranslationOriginal)->isEnabled());
    prompter_->save_answers << dir_->filePath(QStringLiteral("x.po"));
    window_->run_command(ids::kCmdExportTranslationOriginal);
    QCOMPARE(prompter_->save_answers.size(), 1);
    QVERIFY(prompter_->messages.isEmpty());
    prompter_->save_answers.clear();
    expect_enabled_only_while_open({ids::kCmdExportTranslationOriginal});
}

void TestExportAgainstOriginal::applied_texts_become_the_translations() {
    open_sample();
    const PoReadResult before = exported(ids::kCmdExportTranslation, QStringLiteral("before.po"));
    QVERIFY2(before.ok, before.error.c_str());
    window_->select_row(1);
    window_->edit_box()->setPlainText(QStringLiteral("Bonjour ![03 02]"));
    window_->on_apply_changes();
    QVERIFY(!window_->has_unapplied_edit());

    const PoReadResult against = exported(ids::kCmdExportTranslationOriginal, QStringLiteral("fr.po"));
    QVERIFY2(against.ok, against.error.c_str());
    QCOMPARE(prompter_->messages.size(), 1);
    QCOMPARE(prompter_->messages[0].caption, QStringLiteral("Export Translation Against Original"));
    QCOMPARE(prompter_->messages[0].icon, Prompter::Icon::kNone);
    QVERIFY2(prompter_->messages[0].text.contains(QStringLiteral("1 of them with a text written since")),
             qPrintable(prompter_->messages[0].text));
    // The original's catalog, with the one text written since as its msgstr.
    QCOMPARE(against.catalog.messages.size(), before.catalog.messages.size());
    for (std::size_t i = 0; i < against.catalog.messages.size(); ++i) {
        const PoMessage& m = against.catalog.messages[i];
        QCOMPARE(m.context, before.catalog.messages[i].context);
        QCOMPARE(m.msgid, before.catalog.messages[i].msgid);
        QCOMPARE(m.msgstr, std::string(i == 1 ? "Bonjour ![03 02]" : ""));
    }

    // The plain export is the image as it is now, its msgstrs empty.
    const PoReadResult now = exported(ids::kCmdExportTranslation, QStringLiteral("now.po"));
    QVERIFY2(now.ok, now.error.c_str());
    QCOMPARE(now.catalog.messages.at(1).msgid, std::string("Bonjour ![03 02]"));
    QVERIFY(now.catalog.messages.at(1).msgstr.empty());
}

void TestExportAgainstOriginal::without_a_history_nothing_is_written() {
    open_sample();
    const QString file = dir_->filePath(QStringLiteral("fr.po"));
    prompter_->messages.clear();
    prompter_->save_answers << file;
    window_->run_command(ids::kCmdExportTranslationOriginal);
    // Told before a file is asked for.
    QCOMPARE(prompter_->save_answers.size(), 1);
    prompter_->save_answers.clear();
    QCOMPARE(prompter_->messages.size(), 1);
    QCOMPARE(prompter_->messages[0].icon, Prompter::Icon::kWarning);
    QVERIFY2(prompter_->messages[0].text.contains(QStringLiteral("the image has no write history")),
             qPrintable(prompter_->messages[0].text));
    QVERIFY(!QFileInfo::exists(file));
    QVERIFY(read_bytes(path_) == to_qbytes(sample_));
}

QTEST_MAIN(TestExportAgainstOriginal)
#include "tst_export_against_original.moc"
