// Apply Changes end to end: the user edits the entry in the edit box, clicks
// the button, and the file holds exactly the bytes expected afterwards; the
// row and the edit box show what the ROM now holds.
#include <QAbstractItemView>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>
#include <algorithm>
#include <string>

#include "app/dialog_layout.h"
#include "app/editor_dlg.h"
#include "app/resource_ids.h"
#include "app_test_support.h"
#include "codec/codec_state.h"
#include "codec/text_decoder.h"
#include "codec/text_encoder.h"
#include "codec/text_packer.h"
#include "rom/entry_table.h"
#include "rom/rom_file.h"
#include "sample/sample_image.h"

using namespace stonehaven;
using namespace stonehaven::testing;

namespace {

// Entries of the fixture, rows 0 to 4 of its pointer-table listing.
constexpr std::int32_t kHello = 0x60000;  // "Hello" 02
constexpr std::int32_t kWorld = 0x60006;  // "World" 02, right behind it
constexpr std::int32_t kRiver = 0x60100;  // dictionary slot 1 "River", "s", 02
constexpr std::int32_t kLong = 0x60200;   // more than 149 characters and 02
constexpr std::int32_t kHuge = 0x61000;   // 1500 "A" and 02: more than 1024 bytes

const QString kLongText = QStringLiteral(
    "The lighthouse keeper counts the ships at dusk and writes each name in a "
    "ledger that nobody reads, because the harbor master lost his spectacles in "
    "the spring storm and never found a second pair.");

std::vector<std::uint8_t> apply_image() {
    sample::ImageBuilder builder;
    builder.title("STONE HAVEN (J)").dictionary({"River"});
    builder.text(kHello, "Hello").bytes(kHello + 5, {0x02});
    builder.text(kWorld, "World").bytes(kWorld + 5, {0x02});
    builder.bytes(kRiver, {0x15, 0x01}).text(kRiver + 2, "s").bytes(kRiver + 3, {0x02});
    builder.text(kLong, kLongText.toStdString()).bytes(kLong + static_cast<std::int32_t>(kLongText.size()), {0x02});
    builder.text(kHuge, std::string(1500, 'A')).bytes(kHuge + 1500, {0x02});
    int record = 0;
    for (const std::int32_t offset : {kHello, kWorld, kRiver, kLong, kHuge}) {
        builder.tpt_record(record++, file_offset_to_snes(offset), 3, 4);
    }
    return builder.image();
}

QByteArray game(const QString& characters) {
    QByteArray bytes = characters.toLatin1();
    for (char& c : bytes) c = static_cast<char>(static_cast<unsigned char>(c) + 0x30);
    return bytes;
}

const QByteArray kEnd("\x02", 1);

QString label_text(const CEditorDlg& window, int id) { return find_control_as<QLabel>(&window, id)->text(); }
// The size line's measure: what it says before the faults of the text's
// layout in the game's window, which it may end with (" · 1 line too wide").
QString size_status(const CEditorDlg& window) {
    return label_text(window, ids::kSizeStatus).section(QStringLiteral(" \u00B7 "), 0, 0);
}

// A main window, shown, with a copy of the image open in it, in a fresh
// temporary folder: each test row edits a copy of its own.
struct WindowOnCopy {
    QTemporaryDir dir{temp_base()};
    QString path;
    ScriptedPrompter prompter;
    RecordingEditorDlg window{prompter};

    // Writes `image` into the folder as `name`, shows the window and opens the
    // copy in it; false at the first step that fails.
    bool open(const std::vector<std::uint8_t>& image, const QString& name) {
        if (!dir.isValid()) return false;
        path = write_image(dir, name, image);
        window.show();
        return QTest::qWaitForWindowExposed(&window) && open_rom_in(window, prompter, path);
    }
};

}  // namespace

class TestApplyChanges : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init() { use_test_settings(); }
    void apply_data();
    void apply();
    void nothing_happens_without_a_rom();
    void apply_compressed_data();
    void apply_compressed();
    void unchanged_sample_entry_packs_to_its_bytes();
    void failed_write_keeps_the_typed_text_data();
    void failed_write_keeps_the_typed_text();
    void a_text_without_its_end_code_is_asked_about_data();
    void a_text_without_its_end_code_is_asked_about();

private:
    std::vector<std::uint8_t> image_;
};

void TestApplyChanges::initTestCase() {
    QVERIFY2(dialog_font_is_known(), "install fonts-dejavu-core: dialog units need a known font");
    QVERIFY(kLongText.size() > 149);
    image_ = apply_image();
}

void TestApplyChanges::apply_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("codes_only");
    QTest::addColumn<bool>("prevent");
    QTest::addColumn<bool>("retype");      // false: apply the text as shown
    QTest::addColumn<QString>("typed");    // the edit box's new text
    QTest::addColumn<QString>("refusal");  // the message's start, empty when written
    QTest::addColumn<int>("offset");       // where the bytes go
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QString>("shown");     // the edit box afterwards
    QTest::addColumn<QString>("row_text");  // the list row afterwards

    const QString bracket = QStringLiteral("A bracket error was detected.");
    const QString larger = QStringLiteral("The new text is larger than the old text.");
    const QString hello = QStringLiteral("Hello[02]");

    QTest::newRow("unchanged text, written back byte for byte")
        << 0 << false << true << false << QString() << QString() << kHello << game(QStringLiteral("Hello")) + kEnd
        << hello << QStringLiteral("Hello");
    QTest::newRow("shorter text leaves the old tail")
        << 0 << false << true << true << QStringLiteral("Hi[02]") << QString() << kHello
        << game(QStringLiteral("Hi")) + kEnd << QStringLiteral("Hi[02]") << QStringLiteral("Hi");
    QTest::newRow("exactly the old size is written")
        << 0 << false << true << true << QStringLiteral("Jelly[02]") << QString() << kHello
        << game(QStringLiteral("Jelly")) + kEnd << QStringLiteral("Jelly[02]") << QStringLiteral("Jelly");
    QTest::newRow("one byte longer is refused")
        << 0 << false << true << true << QStringLiteral("Hello![02]") << larger << kHello << QByteArray()
        << QStringLiteral("Hello![02]") << QStringLiteral("Hello");
    QTest::newRow("one byte longer with overwrites allowed")
        << 0 << false << false << true << QStringLiteral("Hello![02]") << QString() << kHello
        << game(QStringLiteral("Hello!")) + kEnd << QStringLiteral("Hello![02]") << QStringLiteral("Hello!");
    // The bracket error names every fault the strict check finds after it.
    const QString bracket_faults = bracket + QStringLiteral("  Make sure all brackets are correct and try again.\n\n");
    QTest::newRow("bracket error") << 0 << false << true << true << QStringLiteral("Hello[02")
                                   << bracket_faults + QStringLiteral("line 1, column 6: '[' is not closed by ']'")
                                   << kHello << QByteArray() << QStringLiteral("Hello[02") << QStringLiteral("Hello");
    QTest::newRow("bracket error with overwrites allowed")
        << 0 << false << false << true << QStringLiteral("Hello[[02]")
        << bracket_faults + QStringLiteral("line 1, column 7: '[' inside the group opened at column 6") << kHello
        << QByteArray() << QStringLiteral("Hello[[02]") << QStringLiteral("Hello");
    QTest::newRow("bracket error among other faults")
        << 0 << false << true << true << QStringLiteral("Caf{ [02 ~")
        << bracket_faults + QStringLiteral(
                                "line 1, column 4: '{' is not in the character table; "
                                "line 1, column 6: '[' is not closed by ']'; "
                                "line 1, column 10: '~' in a group, which holds two-digit hex numbers "
                                "separated by single spaces")
        << kHello << QByteArray() << QStringLiteral("Caf{ [02 ~") << QStringLiteral("Hello");
    QTest::newRow("empty text writes nothing") << 0 << false << true << true << QString() << QString() << kHello
                                               << QByteArray() << hello << QStringLiteral("Hello");
    QTest::newRow("unchanged codes-only group")
        << 0 << true << true << false << QString() << QString() << kHello << game(QStringLiteral("Hello")) + kEnd
        << QStringLiteral("[78 95 9C 9C 9F 02]") << QStringLiteral("Hello");
    QTest::newRow("codes-only group typed")
        << 0 << true << true << true << QStringLiteral("[72 A9 95 02]") << QString() << kHello
        << game(QStringLiteral("Bye")) + kEnd << QStringLiteral("[72 A9 95 02]") << QStringLiteral("Bye");
    // The dictionary reference is two bytes; written out it takes five.
    QTest::newRow("unchanged dictionary entry is refused")
        << 2 << false << true << false << QString() << larger << kRiver << QByteArray() << QStringLiteral("Rivers[02]")
        << QStringLiteral("Rivers");
    QTest::newRow("unchanged dictionary entry with overwrites allowed")
        << 2 << false << false << false << QString() << QString() << kRiver << game(QStringLiteral("Rivers")) + kEnd
        << QStringLiteral("Rivers[02]") << QStringLiteral("Rivers");
    QTest::newRow("row shows the whole text after a write")
        << 3 << false << true << false << QString() << QString() << kLong << game(kLongText) + kEnd
        << kLongText + QStringLiteral("[02]") << kLongText;
    QTest::newRow("more than 1024 bytes are written in full")
        << 4 << false << true << true << QString(1500, QLatin1Char('B')) + QStringLiteral("[02]") << QString() << kHuge
        << game(QString(1500, QLatin1Char('B'))) + kEnd << QString(1500, QLatin1Char('B')) + QStringLiteral("[02]")
        << QString(1500, QLatin1Char('B'));
}

void TestApplyChanges::apply() {
    QFETCH(int, row);
    QFETCH(bool, codes_only);
    QFETCH(bool, prevent);
    QFETCH(bool, retype);
    QFETCH(QString, typed);
    QFETCH(QString, refusal);
    QFETCH(int, offset);
    QFETCH(QByteArray, written);
    QFETCH(QString, shown);
    QFETCH(QString, row_text);

    WindowOnCopy copy;
    QVERIFY(copy.open(image_, QStringLiteral("apply.smc")));
    auto& [dir, path, prompter, window] = copy;
    if (codes_only) window.run_command(ids::kCmdDisplayCodesOnly);
    if (!prevent) window.run_command(ids::kCmdPreventOverwrites);
    prompter.ask_answers << 0;  // overwrite what follows, where a longer text asks
    QCOMPARE(window.prevent_overwrites(), prevent);
    QAbstractItemView* list = window.entry_list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualRect(list->model()->index(row, 0)).center());
    QCOMPARE(window.selection_mark(), row);
    const QString line_before = label_text(window, ids::kLineStatus);
    const QString size_before = label_text(window, ids::kEntrySize);

    QPlainTextEdit* edit = window.edit_box();
    if (retype) {
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, typed);
        QCOMPARE(edit->toPlainText(), typed);
    }
    // Only the empty text, of these, has no end code: asked about, it is applied.
    prompter.unscripted_answer = 0;
    QTest::mouseClick(find_control(&window, ids::kApplyButton), Qt::LeftButton);
    const auto no_end_code =
        std::count_if(prompter.questions.begin(), prompter.questions.end(),
                      [](const AskedQuestion& q) { return q.caption == QStringLiteral("No End Code"); });
    QCOMPARE(no_end_code, retype && typed.isEmpty() ? 1 : 0);

    if (refusal.isEmpty()) {
        QVERIFY(prompter.messages.isEmpty());
    } else {
        QCOMPARE(prompter.messages.size(), 1);
        QVERIFY2(prompter.messages[0].text.startsWith(refusal), qPrintable(prompter.messages[0].text));
        QCOMPARE(prompter.messages[0].caption, QStringLiteral("Pre-Write Error"));
        QCOMPARE(prompter.messages[0].icon, Prompter::Icon::kWarning);
        QCOMPARE(label_text(window, ids::kEntrySize), size_before);
    }
    QCOMPARE(edit->toPlainText(), shown);
    QCOMPARE(list->model()->index(row, EntryListModel::kTextColumn).data().toString(), row_text);
    QCOMPARE(window.selection_mark(), row);
    QCOMPARE(label_text(window, ids::kLineStatus), line_before);
    if (refusal.isEmpty()) {
        // The refreshed row comes back without highlight; the fields are measured anew.
        QVERIFY(list->selectionModel()->selectedIndexes().isEmpty());
        const int new_size = written.isEmpty() ? size_before.mid(6).toInt() : static_cast<int>(written.size());
        QCOMPARE(label_text(window, ids::kEntrySize), QStringLiteral("Size: %1").arg(new_size));
        QCOMPARE(size_status(window), QStringLiteral("Current Size: %1 of %1 bytes (uncompressed)").arg(new_size));
    }
    // The row behind shows what it holds: nothing of "World" where the longer
    // "Hello!" ran over its first byte with its end code.
    const bool ran_over = row == 0 && written.size() > 6;
    QCOMPARE(list->model()->index(1, EntryListModel::kTextColumn).data().toString(),
             ran_over ? QString() : QStringLiteral("World"));

    window.run_command(ids::kCmdClose);  // closes the file, writing out what is buffered
    QByteArray expected = to_qbytes(image_);
    expected.replace(offset, written.size(), written);
    const QByteArray actual = read_bytes(path);
    QCOMPARE(actual.size(), expected.size());
    QVERIFY2(actual == expected, "the file holds other bytes than expected");
}

void TestApplyChanges::nothing_happens_without_a_rom() {
    WindowOnCopy copy;
    ScriptedPrompter& prompter = copy.prompter;
    RecordingEditorDlg& window = copy.window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Greyed with no image, as its menu item and its key are; run anyway, it
    // does nothing.
    auto* button = find_control_as<QPushButton>(&window, ids::kApplyButton);
    QVERIFY(!button->isEnabled());
    QVERIFY(!window.command(ids::kCmdApplyChanges)->isEnabled());
    QTest::keyClick(&window, Qt::Key_Return, Qt::ControlModifier);
    window.on_apply_changes();
    QVERIFY(prompter.messages.isEmpty());
    QVERIFY(!window.rom_open());
    // An image enables them; closing it greys them again.
    QVERIFY(copy.open(image_, QStringLiteral("grey.smc")));
    QVERIFY(button->isEnabled());
    window.run_command(ids::kCmdClose);
    QVERIFY(!button->isEnabled());
}

void TestApplyChanges::apply_compressed_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("retype");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refusal");  // the message's start, empty when written
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("status");  // the size status line afterwards

    const QByteArray river("\x15\x01", 2);
    // With the dictionary the unchanged entry is as large as before (and the
    // same bytes), so Prevent Overwrites lets it through.
    QTest::newRow("unchanged dictionary entry")
        << 2 << false << QString() << QString() << kRiver << river + game(QStringLiteral("s")) + kEnd
        << QStringLiteral("Rivers[02]") << QStringLiteral("Current Size: 4 of 4 bytes (compressed)");
    QTest::newRow("typed text takes the reference")
        << 2 << true << QStringLiteral("River[02]") << QString() << kRiver << river + kEnd
        << QStringLiteral("River[02]") << QStringLiteral("Current Size: 3 of 3 bytes (compressed)");
    QTest::newRow("too large even packed")
        << 2 << true << QStringLiteral("River or sea[02]")
        << QStringLiteral("The new text is larger than the old text.") << kRiver << QByteArray()
        << QStringLiteral("River or sea[02]") << QStringLiteral("Current Size: 10 of 4 bytes (compressed)");
    QTest::newRow("text without dictionary strings")
        << 0 << true << QStringLiteral("Jelly[02]") << QString() << kHello << game(QStringLiteral("Jelly")) + kEnd
        << QStringLiteral("Jelly[02]") << QStringLiteral("Current Size: 6 of 6 bytes (compressed)");
    QTest::newRow("bracket error") << 0 << true << QStringLiteral("River[02")
                                   << QStringLiteral("A bracket error was detected.") << kHello << QByteArray()
                                   << QStringLiteral("River[02") << QStringLiteral("Current Size: Unknown");
}

void TestApplyChanges::apply_compressed() {
    QFETCH(int, row);
    QFETCH(bool, retype);
    QFETCH(QString, typed);
    QFETCH(QString, refusal);
    QFETCH(int, offset);
    QFETCH(QByteArray, written);
    QFETCH(QString, shown);
    QFETCH(QString, status);

    WindowOnCopy copy;
    QVERIFY(copy.open(image_, QStringLiteral("packed.smc")));
    auto& [dir, path, prompter, window] = copy;
    window.run_command(ids::kCmdDictionaryCompression);
    QVERIFY(window.compress());
    QVERIFY(window.prevent_overwrites());
    window.select_row(row);
    QPlainTextEdit* edit = window.edit_box();
    if (retype) {
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, typed);
    }
    // Only the empty text, of these, has no end code: asked about, it is applied.
    prompter.unscripted_answer = 0;
    QTest::mouseClick(find_control(&window, ids::kApplyButton), Qt::LeftButton);
    const auto no_end_code =
        std::count_if(prompter.questions.begin(), prompter.questions.end(),
                      [](const AskedQuestion& q) { return q.caption == QStringLiteral("No End Code"); });
    QCOMPARE(no_end_code, retype && typed.isEmpty() ? 1 : 0);

    if (refusal.isEmpty()) {
        QVERIFY(prompter.messages.isEmpty());
        QCOMPARE(label_text(window, ids::kEntrySize), QStringLiteral("Size: %1").arg(written.size()));
    } else {
        QCOMPARE(prompter.messages.size(), 1);
        QVERIFY2(prompter.messages[0].text.startsWith(refusal), qPrintable(prompter.messages[0].text));
    }
    QCOMPARE(edit->toPlainText(), shown);
    QCOMPARE(label_text(window, ids::kSizeStatus), status);
    QCOMPARE(window.selection_mark(), row);

    window.run_command(ids::kCmdClose);
    QByteArray expected = to_qbytes(image_);
    expected.replace(offset, written.size(), written);
    QVERIFY2(read_bytes(path) == expected, "the file holds other bytes than expected");
}

void TestApplyChanges::unchanged_sample_entry_packs_to_its_bytes() {
    QTemporaryDir dir(temp_base());
    QVERIFY(dir.isValid());
    const std::vector<std::uint8_t> sample = sample::build_sample_image(false);
    const QString path = write_image(dir, QStringLiteral("sample.smc"), sample);

    // The first entry of the sample's listing that holds dictionary references
    // and that the packer writes back with exactly the bytes it has.
    const MemoryBytes file(sample);
    auto codec = std::make_unique<CodecState>();
    auto table = std::make_unique<EntryTable>();
    load_text_dictionary(file, codec->dictionary);
    build_entry_table(file, kListingPointerTable, *table, *codec);
    const QByteArray original = to_qbytes(sample);
    int row = -1;
    std::int32_t old_size = 0;
    for (std::int32_t i = 0; i < table->entry_count && row == -1; ++i) {
        const std::int32_t offset = snes_to_file_offset((*table)[i].snes_address);
        const DecodedText decoded = decode(file, offset, {}, *codec);
        const std::string& text = decoded.text;
        const std::int32_t byte_count = decoded.byte_count;
        const PackedText packed = pack_text(text, codec->dictionary);
        if (measure_text(text) <= byte_count || packed.size != byte_count) continue;
        if (to_qbytes(packed.bytes) == original.mid(offset, byte_count)) {
            row = i;
            old_size = byte_count;
        }
    }
    QVERIFY2(row >= 0, "the sample has no entry whose dictionary references the packer repeats");

    ScriptedPrompter prompter;
    RecordingEditorDlg window(prompter);
    QVERIFY(open_rom_in(window, prompter, path));
    window.run_command(ids::kCmdDictionaryCompression);
    window.select_row(row);
    QCOMPARE(size_status(window), QStringLiteral("Current Size: %1 of %1 bytes (compressed)").arg(old_size));
    QTest::mouseClick(find_control(&window, ids::kApplyButton), Qt::LeftButton);
    QVERIFY(prompter.messages.isEmpty());
    QCOMPARE(label_text(window, ids::kEntrySize), QStringLiteral("Size: %1").arg(old_size));
    window.run_command(ids::kCmdClose);
    QVERIFY2(read_bytes(path) == original, "the image changed");

    // Without the option the same text is refused as larger.
    QVERIFY(open_rom_in(window, prompter, path));
    window.run_command(ids::kCmdDictionaryCompression);
    QVERIFY(!window.compress());
    window.select_row(row);
    QTest::mouseClick(find_control(&window, ids::kApplyButton), Qt::LeftButton);
    QCOMPARE(prompter.messages.size(), 1);
    QVERIFY(prompter.messages[0].text.startsWith(QStringLiteral("The new text is larger than the old text.")));
    // The refusal names the option that lets it in, with the size it gives.
    QVERIFY2(prompter.messages[0].text.contains(
                 QStringLiteral("Use Dictionary Compression (packed, it takes %1 bytes)").arg(old_size)),
             qPrintable(prompter.messages[0].text));
}

void TestApplyChanges::failed_write_keeps_the_typed_text_data() {
    QTest::addColumn<QString>("journal");  // what stands where the write history goes
    QTest::addColumn<bool>("relocate");    // Relocate Longer Texts on
    QTest::addColumn<bool>("by_answer");   // applied through the unapplied-edit question
    QTest::addColumn<QString>("reason");   // in the message

    for (const bool relocate : {false, true}) {
        for (const bool by_answer : {false, true}) {
            const char* how = by_answer ? "Apply answered" : "button";
            const char* way = relocate ? "relocating" : "in place";
            QTest::addRow("history is a folder, %s, %s", way, how)
                << QStringLiteral("folder") << relocate << by_answer << QStringLiteral("Is a directory");
            QTest::addRow("history on a full disk, %s, %s", way, how)
                << QStringLiteral("full disk") << relocate << by_answer << QStringLiteral("No space left");
        }
    }
}

// A write that fails leaves the edit where it was: the box keeps the typed
// text, unapplied, the row shows what the image still holds, and once the
// cause is gone the same text applies.
void TestApplyChanges::failed_write_keeps_the_typed_text() {
    QFETCH(QString, journal);
    QFETCH(bool, relocate);
    QFETCH(bool, by_answer);
    QFETCH(QString, reason);

    WindowOnCopy copy;
    QVERIFY(copy.dir.isValid());
    const QString history = copy.dir.filePath(QStringLiteral("fail.smc.journal"));
    if (journal == QStringLiteral("folder")) {
        QVERIFY(QDir().mkdir(history));
    } else {
        if (!QFileInfo::exists(QStringLiteral("/dev/full"))) QSKIP("no /dev/full here");
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), history));
    }
    QVERIFY(copy.open(image_, QStringLiteral("fail.smc")));
    auto& [dir, path, prompter, window] = copy;
    prompter.messages.clear();  // the open's notice that the history cannot be read
    if (relocate) window.run_command(ids::kCmdRelocateLonger);
    QCOMPARE(window.relocate_longer(), relocate);

    const QString typed = QStringLiteral("Jelly[02]");
    QPlainTextEdit* edit = window.edit_box();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, typed);
    const QString status = label_text(window, ids::kSizeStatus);
    QAbstractItemView* list = window.entry_list();
    if (by_answer) {
        prompter.ask_answers << 0;  // Apply
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list->visualRect(list->model()->index(1, 0)).center());
        QCOMPARE(prompter.questions.size(), 1);
    } else {
        QTest::mouseClick(find_control(&window, ids::kApplyButton), Qt::LeftButton);
        QVERIFY(prompter.questions.isEmpty());
    }

    QCOMPARE(prompter.messages.size(), 1);
    const ShownMessage& shown = prompter.messages[0];
    QVERIFY2(shown.text.startsWith(QStringLiteral("The new text could not be written to the ROM file %1.").arg(path)),
             qPrintable(shown.text));
    QVERIFY2(shown.text.contains(reason), qPrintable(shown.text));
    QCOMPARE(shown.caption, QStringLiteral("Write Error"));
    QCOMPARE(shown.icon, Prompter::Icon::kWarning);
    // The edit is still there and still unapplied, on its row.
    QCOMPARE(edit->toPlainText(), typed);
    QVERIFY(window.has_unapplied_edit());
    QCOMPARE(window.selection_mark(), 0);
    // Back on the edited row as after Go Back: the list shows it as the current one.
    if (by_answer) QCOMPARE(list->selectionModel()->selectedRows().value(0).row(), 0);
    QCOMPARE(label_text(window, ids::kLineStatus), QStringLiteral("Line: 1/5"));
    QCOMPARE(label_text(window, ids::kEntrySize), QStringLiteral("Size: 6"));
    QCOMPARE(label_text(window, ids::kSizeStatus), status);
    QCOMPARE(list->model()->index(0, EntryListModel::kTextColumn).data().toString(), QStringLiteral("Hello"));
    QVERIFY2(read_bytes(path) == to_qbytes(image_), "the image changed");

    // With the cause gone the very text applies.
    QVERIFY(QFileInfo(history).isSymLink() ? QFile::remove(history) : QDir(history).removeRecursively());
    QTest::mouseClick(find_control(&window, ids::kApplyButton), Qt::LeftButton);
    QCOMPARE(prompter.messages.size(), 1);
    QVERIFY(!window.has_unapplied_edit());
    QCOMPARE(edit->toPlainText(), typed);
    QCOMPARE(list->model()->index(0, EntryListModel::kTextColumn).data().toString(), QStringLiteral("Jelly"));
    window.run_command(ids::kCmdClose);
    QByteArray expected = to_qbytes(image_);
    expected.replace(kHello, 6, game(QStringLiteral("Jelly")) + kEnd);
    QVERIFY2(read_bytes(path) == expected, "the file holds other bytes than expected");
}

QTEST_MAIN(TestApplyChanges)
// A text the game would read past: the question comes first; Go Back writes
// nothing and keeps the typed text, Apply writes it as it is.
void TestApplyChanges::a_text_without_its_end_code_is_asked_about_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("go back") << QStringLiteral("Hi") << 1 << QByteArray();
    QTest::newRow("apply anyway") << QStringLiteral("Hi") << 0 << game(QStringLiteral("Hi"));
    QTest::newRow("an empty text, go back") << QString() << 1 << QByteArray();
}

void TestApplyChanges::a_text_without_its_end_code_is_asked_about() {
    QFETCH(QString, typed);
    QFETCH(int, answer);
    QFETCH(QByteArray, written);

    WindowOnCopy copy;
    QVERIFY(copy.open(image_, QStringLiteral("apply.smc")));
    auto& [dir, path, prompter, window] = copy;
    QAbstractItemView* list = window.entry_list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualRect(list->model()->index(0, 0)).center());
    QPlainTextEdit* edit = window.edit_box();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, typed);
    prompter.ask_answers << answer;
    QTest::mouseClick(find_control(&window, ids::kApplyButton), Qt::LeftButton);

    QCOMPARE(prompter.questions.size(), 1);
    QCOMPARE(prompter.questions[0].text,
             QStringLiteral("The text has no end code [02]: the game will read on into the bytes after it.\n\n"
                            "Apply it anyway?"));
    QCOMPARE(prompter.questions[0].buttons, (QStringList{QStringLiteral("&Apply"), QStringLiteral("Go &Back")}));
    QVERIFY(prompter.messages.isEmpty());
    if (written.isEmpty()) QCOMPARE(edit->toPlainText(), typed);

    window.run_command(ids::kCmdClose);
    QByteArray expected = to_qbytes(image_);
    expected.replace(kHello, written.size(), written);
    QVERIFY2(read_bytes(path) == expected, "the file holds other bytes than expected");
}

#include "tst_apply_changes.moc"
