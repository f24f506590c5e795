// File > Create Patch and Apply Patch: greyed without an image; applying a
// patch through the window patches the image as one write and rebuilds the
// list; the Create Patch dialog makes a patch from an original file or from
// the write history.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include "app/editor_dlg.h"
#include "app/patch_dlg.h"
#include "app/resource_ids.h"
#include "app_test_support.h"
#include "document/rom_document.h"
#include "exchange/image_patch.h"
#include "sample/sample_image.h"

using namespace stonehaven;
using namespace stonehaven::testing;

namespace {

// Reads the text column from the list's model, so the result is what the list shows and not what
// the file holds.
QString row_text(const CEditorDlg& window, int row) {
    return window.entry_list()->model()->index(row, EntryListModel::kTextColumn).data().toString();
}

// The document library takes narrow paths; encodeName() gives the bytes Qt itself uses for file
// names on the platform.
std::string fs_path(const QString& path) { return QFile::encodeName(path).toStdString(); }

Bytes to_bytes(const QByteArray& data) { return Bytes(data.begin(), data.end()); }

// `path` with row 0 of the pointer listing given a new text, through the library.
void edit_row_zero(const QString& path, std::string_view text) {
    // Works on a document of its own, apart from the window's, and so has to run before the window
    // opens the same file. rebuild() comes before apply_text(), which names the entry by its row
    // in the listing. The write leaves a `.journal` file beside the image. A failed check here
    // returns from the helper only, and the calling test runs on.
    RomDocument document;
    QVERIFY(document.open(fs_path(path), ImageAccess::kWrite).ok);
    document.rebuild();
    QVERIFY(text_written(document.apply_text(0, text)));
}

}  // namespace

// Most expectations are byte comparisons: a test makes its target image through the library, lets
// the window or the dialog do the work, and compares the files. The window starts without an image
// in each test, so files can be prepared or edited beside it before it opens one.
class TestPatchDlg : public MainWindowTest {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void commands_greyed_without_an_image();
    void apply_patch_data();
    void apply_patch();
    void apply_patch_refused_data();
    void apply_patch_refused();
    void create_patch_from_history();
    void create_patch_from_an_original_file();
    void create_patch_dialog_asks_for_what_is_missing();
    void apply_patch_settles_an_unapplied_edit_first_data();
    void apply_patch_settles_an_unapplied_edit_first();
    void apply_patch_keeps_the_row_shown_data();
    void apply_patch_keeps_the_row_shown();

private:
    // File > Create Patch, from the write history, to `output`.
    void create_from_history(const QString& output);

    // The unedited image, built once and only read or copied afterwards; it serves as the original
    // for patches and as the state a refusal or an undo must leave.
    Bytes sample_;
};

// Replaces any script set earlier and leaves its own in place. It checks nothing itself: the
// caller looks at the messages and the output file, which lets the same steps serve for refusals.
void TestPatchDlg::create_from_history(const QString& output) {
    prompter_->modal_script = [output](QDialog& dialog) {
        auto& patch_dialog = static_cast<CCreatePatchDlg&>(dialog);
        patch_dialog.history_choice()->click();
        patch_dialog.output_box()->setText(output);
        patch_dialog.create_button()->click();
    };
    window_->run_command(ids::kCmdCreatePatch);
}

void TestPatchDlg::initTestCase() {
    // A failure here makes Qt Test skip all the test functions, so the missing font is reported
    // once and not as many odd layout failures.
    QVERIFY2(dialog_font_is_known(), "install fonts-dejavu-core: dialog units need a known font");
    // `false` gives the image without the expansion; apply_patch() takes the expanded part from
    // the `true` variant.
    sample_ = sample::build_sample_image(false);
}

void TestPatchDlg::init() { QVERIFY(start(sample_)); }

void TestPatchDlg::cleanup() { stop(); }

void TestPatchDlg::commands_greyed_without_an_image() {
    for (const int id : {ids::kCmdCreatePatch, ids::kCmdApplyPatch}) {
        QVERIFY(window_->command(id) != nullptr);
        QVERIFY(!window_->command(id)->isEnabled());
    }
    prompter_->open_answers << path_;  // would be taken by an Apply Patch that ran
    window_->run_command(ids::kCmdApplyPatch);
    window_->run_command(ids::kCmdCreatePatch);
    // The queued answer is still there, so no file dialog was asked for.
    QCOMPARE(prompter_->open_answers.size(), 1);
    QVERIFY(prompter_->modal_titles.isEmpty());
    // Drops the unused answer, which a later file question would otherwise take.
    prompter_->open_answers.clear();

    expect_enabled_only_while_open({ids::kCmdCreatePatch, ids::kCmdApplyPatch});
}

// `expand` makes the patch lengthen the image as well as change a text, so that size changes are
// covered too.
void TestPatchDlg::apply_patch_data() {
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("expand");
    QTest::newRow("BPS text") << QStringLiteral("bps") << false;
    QTest::newRow("IPS text") << QStringLiteral("ips") << false;
    QTest::newRow("BPS text and expansion") << QStringLiteral("bps") << true;
}

// The target image is made outside the window, turned into a patch and applied through the menu
// command. The file must then match the target byte for byte, and one undo must lead back to the
// sample.
void TestPatchDlg::apply_patch() {
    QFETCH(QString, extension);
    QFETCH(bool, expand);
    // The edited image, made beside the one the window opens.
    const QString edited_path = write_image(*dir_, QStringLiteral("edited.smc"), sample_);
    edit_row_zero(edited_path, "Patched![02]");
    Bytes edited = to_bytes(read_bytes(edited_path));
    if (expand) {
        const Bytes grown = sample::build_sample_image(true);
        // Appends just the part of the expanded image that lies beyond the current end. The bytes
        // before it stay those of the edited image, so the target holds both the new text and the
        // expansion.
        edited.insert(edited.end(), grown.begin() + static_cast<std::ptrdiff_t>(edited.size()), grown.end());
    }
    const PatchFormat format = extension == QStringLiteral("ips") ? PatchFormat::kIps : PatchFormat::kBps;
    // The last argument is the headerless choice, off here, so the patch is made for the files as
    // they are, copier header included.
    const ImagePatchMade made = make_image_patch(format, sample_, edited, false);
    QVERIFY(made.ok);
    const QString patch = write_image(*dir_, QStringLiteral("fix.") + extension, made.patch);

    open_sample();
    const QString row_before = row_text(*window_, 0);
    // Opening may have shown messages of its own; clearing them makes the count below that of
    // Apply Patch alone.
    prompter_->messages.clear();
    prompter_->open_answers << patch;
    window_->run_command(ids::kCmdApplyPatch);
    QCOMPARE(prompter_->messages.size(), 1);
    QCOMPARE(prompter_->messages[0].caption, QStringLiteral("Apply Patch"));
    QVERIFY2(prompter_->messages[0].text.startsWith(QStringLiteral("The patch fix.")),
             qPrintable(prompter_->messages[0].text));
    // Compares two truths: the remark has to appear for IPS, a format without checksums, and must
    // be absent for BPS, which carries them.
    QCOMPARE(prompter_->messages[0].text.contains(QStringLiteral("no checksums")), format == PatchFormat::kIps);
    QVERIFY(read_bytes(path_) == to_qbytes(edited));
    // The list shows what the image holds now.
    QVERIFY2(row_text(*window_, 0).startsWith(QStringLiteral("Patched!")), qPrintable(row_text(*window_, 0)));
    // The two commands are opposites: the expanded listing needs an expanded image, while Expand
    // ROM is offered only as long as the image is not expanded.
    QCOMPARE(window_->command(ids::kCmdExpandedListing)->isEnabled(), expand);
    QCOMPARE(window_->command(ids::kCmdExpandRom)->isEnabled(), !expand);

    // One write: one undo takes it all back, the size with it.
    QCOMPARE(window_->document().image()->history().undo_stack.size(), std::size_t{1});
    // `true` asks for undo. After it the file is compared in full, which for the expanded case
    // also proves that the added length is gone.
    QVERIFY(window_->undo_or_redo_write(true));
    QVERIFY(read_bytes(path_) == to_qbytes(sample_));
    QCOMPARE(row_text(*window_, 0), row_before);
    // Enabled again in all cases, so the commands follow the size after an undo and not just after
    // the patch.
    QVERIFY(window_->command(ids::kCmdExpandRom)->isEnabled());
}

// `case_name` picks the branch in the test that prepares the patch or the window; `expected` is a
// part of the warning.
void TestPatchDlg::apply_patch_refused_data() {
    QTest::addColumn<QString>("case_name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("another image") << QStringLiteral("other") << QStringLiteral("This patch is for another image");
    QTest::newRow("not a patch") << QStringLiteral("garbage") << QStringLiteral("Not an IPS or BPS patch");
    // This case uses the same patch for another image as the first one, yet expects the message
    // about the history, so that check has to come before the comparison of the source image.
    QTest::newRow("no history") << QStringLiteral("no history")
                                << QStringLiteral("Applying a patch in place needs the write history");
    QTest::newRow("a folder") << QStringLiteral("folder") << QStringLiteral("directory");
    QTest::newRow("a result that is no game image")
        << QStringLiteral("to header") << QStringLiteral("would not be a StoneHaven image: it would be 512 bytes long");
}

void TestPatchDlg::apply_patch_refused() {
    QFETCH(QString, case_name);
    QFETCH(QString, expected);
    // `other` differs from the sample in one byte, and `target` from `other` in one more. The BPS
    // patch between them is well formed but carries the checksum of `other`, so it must be refused
    // for the sample. An IPS patch could not be told apart this way.
    Bytes other = sample_;
    other[0x20] ^= 1;
    Bytes target = other;
    target[0x9000] ^= 1;
    QString patch =
        write_image(*dir_, QStringLiteral("fix.bps"), make_image_patch(PatchFormat::kBps, other, target, false).patch);
    if (case_name == QStringLiteral("garbage"))
        patch = write_image(*dir_, QStringLiteral("fix.ips"), {'n', 'o', 'p', 'e'});
    if (case_name == QStringLiteral("to header")) {
        // The target is just the 512-byte copier header, so this valid IPS patch would cut the
        // image down to a file with no game data. The refusal concerns the result, not the patch.
        const Bytes header(sample_.begin(), sample_.begin() + kCopierHeaderSize);
        patch = write_image(*dir_, QStringLiteral("cut.ips"),
                            make_image_patch(PatchFormat::kIps, sample_, header, false).patch);
    }
    if (case_name == QStringLiteral("folder")) {
        patch = dir_->filePath(QStringLiteral("folder.bps"));
        // Creates a folder whose name ends like a patch file, so the name passes and reading it is
        // what fails.
        QVERIFY(QDir().mkpath(patch));
    }

    open_sample();
    // The command is a toggle, and history is on after opening, so running it once turns the
    // history off.
    if (case_name == QStringLiteral("no history")) window_->run_command(ids::kCmdKeepHistory);
    prompter_->messages.clear();
    prompter_->open_answers << patch;
    window_->run_command(ids::kCmdApplyPatch);
    QCOMPARE(prompter_->messages.size(), 1);
    QCOMPARE(prompter_->messages[0].icon, Prompter::Icon::kWarning);
    QVERIFY2(prompter_->messages[0].text.contains(expected), qPrintable(prompter_->messages[0].text));
    QVERIFY(read_bytes(path_) == to_qbytes(sample_));
    // Refusing must come before any trace on disk: neither the image nor a journal beside it is
    // written.
    QVERIFY(!QFileInfo::exists(path_ + QStringLiteral(".journal")));
}

// First makes a patch of one edit from the history and compares it with a patch made from the
// known original, then changes the image behind the window's back and expects a refusal.
void TestPatchDlg::create_patch_from_history() {
    open_sample();
    // An edit through the window: the edit box, then Apply Changes.
    window_->select_row(0);
    window_->edit_box()->setPlainText(QStringLiteral("Hi![02]"));
    window_->on_apply_changes();
    const Bytes edited = to_bytes(read_bytes(path_));
    QVERIFY(edited != sample_);

    const QString output = dir_->filePath(QStringLiteral("translation.bps"));
    prompter_->messages.clear();
    prompter_->save_answers << output;
    prompter_->modal_script = [](QDialog& dialog) {
        auto& patch_dialog = static_cast<CCreatePatchDlg&>(dialog);
        // The dialog proposes an output named after the open image, with the BPS extension.
        QVERIFY(patch_dialog.output_box()->text().endsWith(QStringLiteral("sample.bps")));
        patch_dialog.history_choice()->click();
        // With the history as the source, the original file plays no part and its box is greyed.
        QVERIFY(!patch_dialog.original_box()->isEnabled());
        patch_dialog.output_browse()->click();  // the save dialog answers `output`
        QVERIFY(patch_dialog.bps_choice()->isChecked());
        patch_dialog.create_button()->click();
    };
    window_->run_command(ids::kCmdCreatePatch);
    QCOMPARE(prompter_->modal_titles, QStringList{QStringLiteral("Create Patch")});
    QCOMPARE(prompter_->save_filters.size(), 1);
    QCOMPARE(prompter_->messages.size(), 1);
    QCOMPARE(prompter_->messages[0].caption, QStringLiteral("Create Patch"));

    // The library builds the same patch from the true original. Equal bytes mean that the history
    // was rolled back to exactly `sample_`, since a BPS patch depends on its source.
    const ImagePatchMade expected = make_image_patch(PatchFormat::kBps, sample_, edited, false);
    QVERIFY(read_bytes(output) == to_qbytes(expected.patch));
    QVERIFY2(prompter_->messages[0].text.contains(QStringLiteral("%1 bytes").arg(expected.patch.size())),
             qPrintable(prompter_->messages[0].text));
    QVERIFY(prompter_->messages[0].text.contains(QStringLiteral("Patch CRC-32: ")));
    QVERIFY(read_bytes(path_) == to_qbytes(edited));  // the image is left as it is

    // Another program changes a byte no write touched while the image is open:
    // the history no longer gives the original, and nothing is written.
    {
        // The block's end closes the file, so the changed byte is on disk before the next patch is
        // attempted.
        QFile file(path_);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(0x10));
        // Inverting all eight bits guarantees a value that differs from the one before.
        const char flipped = static_cast<char>(~edited[0x10]);
        QCOMPARE(file.write(&flipped, 1), qint64{1});
    }
    // The output already holds the first patch. A refused attempt must leave it alone, not empty
    // or replace it.
    const QByteArray patch_before = read_bytes(output);
    prompter_->messages.clear();
    create_from_history(output);
    QCOMPARE(prompter_->messages.size(), 1);
    QVERIFY2(prompter_->messages[0].text.startsWith(QStringLiteral("The patch could not be made:\n")) &&
                 prompter_->messages[0].text.contains(
                     QStringLiteral("the image was changed outside its write history since write 1")),
             qPrintable(prompter_->messages[0].text));
    QVERIFY(read_bytes(output) == patch_before);
}

void TestPatchDlg::create_patch_from_an_original_file() {
    const QString original = write_image(*dir_, QStringLiteral("clean.smc"), sample_);
    // Edited on disk before the window opens the image, so the session starts from a changed file
    // whose history is then removed.
    edit_row_zero(path_, "Hi[02]");
    QVERIFY(QFile::remove(path_ + QStringLiteral(".journal")));  // no history: an original file is needed
    open_sample();
    const QString output = dir_->filePath(QStringLiteral("fix.ips"));
    prompter_->messages.clear();
    prompter_->open_answers << original;
    prompter_->modal_script = [output](QDialog& dialog) {
        auto& patch_dialog = static_cast<CCreatePatchDlg&>(dialog);
        patch_dialog.original_browse()->click();  // the open dialog answers `original`
        patch_dialog.output_box()->setText(output);
        QVERIFY(patch_dialog.ips_choice()->isChecked());  // by the extension
        // Ticks the headerless box; the expected patch below is therefore made with `true` as its
        // last argument.
        patch_dialog.headerless_box()->click();
        patch_dialog.create_button()->click();
    };
    window_->run_command(ids::kCmdCreatePatch);
    QCOMPARE(prompter_->messages.size(), 1);
    QVERIFY2(prompter_->messages[0].text.startsWith(QStringLiteral("The IPS patch")),
             qPrintable(prompter_->messages[0].text));
    // The image as it now lies on disk is the target and the clean copy the source, the same pair
    // the dialog was given.
    const ImagePatchMade expected = make_image_patch(PatchFormat::kIps, sample_, to_bytes(read_bytes(path_)), true);
    QVERIFY(read_bytes(output) == to_qbytes(expected.patch));

    // The history is gone: from the history is refused, and nothing is written.
    const QString refused = dir_->filePath(QStringLiteral("history.bps"));
    prompter_->messages.clear();
    create_from_history(refused);
    QCOMPARE(prompter_->messages.size(), 1);
    QVERIFY2(prompter_->messages[0].text.contains(QStringLiteral("no write history")),
             qPrintable(prompter_->messages[0].text));
    QVERIFY(!QFileInfo::exists(refused));

    // Nor over the image itself.
    prompter_->messages.clear();
    prompter_->modal_script = [this, original](QDialog& dialog) {
        auto& patch_dialog = static_cast<CCreatePatchDlg&>(dialog);
        // Fills in a valid original, so that the output path is the one thing left to refuse.
        patch_dialog.original_box()->setText(original);
        patch_dialog.output_box()->setText(path_);
        patch_dialog.create_button()->click();
    };
    // Had the output been accepted, the patch would have overwritten the open image; the bytes are
    // kept to show that it did not.
    const QByteArray image_before = read_bytes(path_);
    window_->run_command(ids::kCmdCreatePatch);
    QCOMPARE(prompter_->messages.size(), 1);
    QVERIFY2(prompter_->messages[0].text.contains(QStringLiteral("is the image")),
             qPrintable(prompter_->messages[0].text));
    QVERIFY(read_bytes(path_) == image_before);
}

// Drives the dialog directly, with no window or image behind it. Create with something missing
// shows a message and leaves the dialog unconfirmed, so the same dialog can be filled in step by
// step.
void TestPatchDlg::create_patch_dialog_asks_for_what_is_missing() {
    CCreatePatchDlg dialog(*prompter_);
    dialog.output_box()->clear();
    // Both the original and the output are missing at this point, and the original is asked for
    // first.
    dialog.create_button()->click();
    QCOMPARE(prompter_->messages.size(), 1);
    QVERIFY(prompter_->messages[0].text.contains(QStringLiteral("original image")));
    QVERIFY(!dialog.confirmed());

    // Choosing the history lifts the need for an original, which brings the missing output file to
    // the fore.
    dialog.history_choice()->click();
    dialog.create_button()->click();
    QCOMPARE(prompter_->messages.size(), 2);
    QVERIFY(prompter_->messages[1].text.contains(QStringLiteral("patch file")));
    QVERIFY(!dialog.confirmed());

    // The extension selects the format whatever its case: `.IPS` counts as `.ips`.
    dialog.output_box()->setText(QStringLiteral("out.IPS"));
    QVERIFY(dialog.ips_choice()->isChecked());
    dialog.bps_choice()->click();  // the buttons still choose
    dialog.create_button()->click();
    QVERIFY(dialog.confirmed());
    QVERIFY(dialog.from_history());
    QCOMPARE(dialog.format(), PatchFormat::kBps);
    // The path stays as typed even though the format chosen by button no longer matches its
    // extension.
    QCOMPARE(dialog.output_path(), QStringLiteral("out.IPS"));
    QVERIFY(!dialog.headerless());
}

// `answer` is the reply to the question about the unapplied edit: 2 goes back and 1 discards the
// edit. `applied` tells whether the patch is then expected in the image.
void TestPatchDlg::apply_patch_settles_an_unapplied_edit_first_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("applied");
    QTest::newRow("go back") << 2 << false;
    QTest::newRow("discard") << 1 << true;
}

void TestPatchDlg::apply_patch_settles_an_unapplied_edit_first() {
    QFETCH(int, answer);
    QFETCH(bool, applied);
    const QString edited_path = write_image(*dir_, QStringLiteral("edited.smc"), sample_);
    edit_row_zero(edited_path, "Patched![02]");
    const Bytes edited = to_bytes(read_bytes(edited_path));
    const ImagePatchMade made = make_image_patch(PatchFormat::kBps, sample_, edited, false);
    QVERIFY(made.ok);
    const QString patch = write_image(*dir_, QStringLiteral("fix.bps"), made.patch);

    open_sample();
    type_unapplied_edit();
    prompter_->messages.clear();
    prompter_->open_answers << patch;
    prompter_->ask_answers << answer;
    window_->run_command(ids::kCmdApplyPatch);
    QCOMPARE(prompter_->questions.size(), 1);
    QCOMPARE(prompter_->questions[0].caption, QStringLiteral("Unapplied Changes"));
    // Going back asks for no file and writes nothing.
    QCOMPARE(prompter_->open_answers.isEmpty(), applied);
    QCOMPARE(window_->has_unapplied_edit(), !applied);
    // After a discard the file equals the patched image exactly, so none of the text typed before
    // has slipped into the write.
    QVERIFY(read_bytes(path_) == to_qbytes(applied ? edited : sample_));
}

void TestPatchDlg::apply_patch_keeps_the_row_shown_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("shown");  // the edit box's start afterwards, empty: as before
    QTest::newRow("the patched row") << 0 << QStringLiteral("Patched![02]");
    // Row 3 is not touched by the patch, so its text has to come back unchanged after the list is
    // rebuilt.
    QTest::newRow("another row") << 3 << QString();
}

void TestPatchDlg::apply_patch_keeps_the_row_shown() {
    QFETCH(int, row);
    QFETCH(QString, shown);
    const QString edited_path = write_image(*dir_, QStringLiteral("row.smc"), sample_);
    edit_row_zero(edited_path, "Patched![02]");
    const QString patch =
        write_image(*dir_, QStringLiteral("row.bps"),
                    make_image_patch(PatchFormat::kBps, sample_, to_bytes(read_bytes(edited_path)), false).patch);

    open_sample();
    window_->select_row(row);
    const QString before = window_->edit_box()->toPlainText();
    prompter_->open_answers << patch;
    window_->run_command(ids::kCmdApplyPatch);
    // Messages from opening are not cleared in this test, so only the last one is looked at.
    QCOMPARE(prompter_->messages.last().caption, QStringLiteral("Apply Patch"));
    // Makes sure the patch was really applied; without it, a refusal would pass the checks on the
    // row that is not patched.
    QVERIFY(read_bytes(path_) != to_qbytes(sample_));
    // The window's own mark and the list's selection are kept apart, so both are checked: a
    // rebuilt list could lose its selection while the mark stays.
    QCOMPARE(window_->selection_mark(), row);
    QCOMPARE(window_->entry_list()->selectionModel()->selectedRows().size(), 1);
    // value(0) gives an invalid index with row -1 when nothing is selected, so the comparison
    // fails cleanly where at(0) would be out of range.
    QCOMPARE(window_->entry_list()->selectionModel()->selectedRows().value(0).row(), row);
    const QString now = window_->edit_box()->toPlainText();
    if (shown.isEmpty()) {
        QCOMPARE(now, before);
    } else {
        QVERIFY2(now.startsWith(shown), qPrintable(now));
    }
    // Reloading the box with the patched text must not count as typing, or the user would be asked
    // about an edit never made.
    QVERIFY(!window_->has_unapplied_edit());
}

// As the class with Q_OBJECT is defined in this source file, its generated moc file is included
// right after the main function.
QTEST_MAIN(TestPatchDlg)
#include "tst_patch_dlg.moc"
