// Relocate Longer Texts through the main window: the option, a longer text
// refused without it and moved with it (the list row, the edit box and the
// record follow the text, one undo takes it all back), the refusal on an image
// that is not expanded, and the Free Space Map window opened from the menu.
#include <QAbstractItemView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>

#include "app/editor_dlg.h"
#include "app/free_space_dlg.h"
#include "app/resource_ids.h"
#include "app_test_support.h"
#include "codec/codec_state.h"
#include "rom/free_space.h"
#include "rom/rom_file.h"
#include "rom/tpt_record.h"
#include "sample/sample_image.h"

using namespace stonehaven;
using namespace stonehaven::testing;

namespace {

// File offset of the first text. Five letters and the 0x02 end byte take 6 bytes, which puts
// "World" at kHello + 6.
constexpr std::int32_t kHello = 0x60000;

// "Hello" shared by records 0 and 2, "World" right behind it in record 1.
std::vector<std::uint8_t> relocation_image(bool expanded) {
    sample::ImageBuilder builder;
    builder.title("STONE HAVEN (J)");
    builder.text(kHello, "Hello").bytes(kHello + 5, {0x02});
    builder.text(kHello + 6, "World").bytes(kHello + 11, {0x02});
    builder.tpt_record(0, file_offset_to_snes(kHello), 3, 4);
    builder.tpt_record(1, file_offset_to_snes(kHello + 6), 3, 4);
    // Same address as record 0 but other field values, so the two records stay distinct while
    // sharing one text.
    builder.tpt_record(2, file_offset_to_snes(kHello), 5, 6);
    if (expanded) {
        auto& image = builder.image();
        image.resize(0x400200, 0x00);
        // The last byte of each 256-byte block is set to 0x02: the first at 0x3002FF, the final
        // one at 0x4001FF, the end of the image. That makes 0x100000 / 256 = 4096 blocks.
        for (std::size_t at = 0x300200 + 255; at < image.size(); at += 256) image[at] = 0x02;
    }
    return builder.image();
}

// Reads a record's address straight from the file bytes, without the program's own table code. The
// lowest byte is stored first, so the loop starts at the highest: 00 00 F0 00 gives 0xF00000. The
// cast to unsigned char keeps a byte such as 0xF0 from being added as a negative number.
std::uint32_t record_address(const QByteArray& image, int record) {
    const auto at = static_cast<qsizetype>(kTptFirstRecord + record * kTptRecordSize + kTptAddressField);
    std::uint32_t address = 0;
    for (int i = 3; i >= 0; --i) address = address * 256 + static_cast<unsigned char>(image[at + i]);
    return address;
}

}  // namespace

// Each test writes a built image to a temporary folder, opens it in a CEditorDlg and drives the
// window by command ids, with a ScriptedPrompter recording the messages it would show. Results are
// judged by reading the file back and comparing bytes, and by what the window then displays. The
// relocation command is disabled until a ROM is open, so opening has to come before switching the
// option on.
class TestRelocation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function, so the settings are in place before a
    // CEditorDlg is built.
    void init() { use_test_settings(); }
    void longer_text_moves_with_the_option();
    void not_expanded_is_refused();
    void free_space_map_from_the_menu();
};

void TestRelocation::longer_text_moves_with_the_option() {
    QTemporaryDir dir(temp_base());
    const QString path = write_image(dir, QStringLiteral("r.smc"), relocation_image(true));
    // Kept as the reference for two checks: a refusal must leave the file untouched, and an undo
    // must bring back these exact bytes.
    const QByteArray original = read_bytes(path);
    ScriptedPrompter prompter;
    CEditorDlg window(prompter);
    QVERIFY(!window.command(ids::kCmdRelocateLonger)->isEnabled());
    QVERIFY(open_rom_in(window, prompter, path));
    QVERIFY(window.command(ids::kCmdRelocateLonger)->isEnabled());
    QVERIFY(!window.command(ids::kCmdRelocateLonger)->isChecked());
    // 22 characters and the end code, against the 6 bytes that "Hello" and its end byte take up.
    const QString longer = QStringLiteral("Hello there, traveller[02]");

    // Off: as always, refused.
    window.select_row(0);
    window.edit_box()->setPlainText(longer);
    window.on_apply_changes();
    QCOMPARE(prompter.messages.last().caption, QStringLiteral("Pre-Write Error"));
    QCOMPARE(read_bytes(path), original);

    window.run_command(ids::kCmdRelocateLonger);
    QVERIFY(window.command(ids::kCmdRelocateLonger)->isChecked());
    // The edit box still holds the refused text, so nothing is typed again and the option is the
    // one thing that differs from the first try.
    window.on_apply_changes();
    QCOMPARE(prompter.messages.last().caption, QStringLiteral("Text Relocated"));
    QVERIFY2(prompter.messages.last().text.contains(QStringLiteral("$F00000")),
             qPrintable(prompter.messages.last().text));
    const QByteArray after = read_bytes(path);
    // Both records that shared the text now point at its new place; the old
    // bytes and the next text stay as they were.
    QCOMPARE(record_address(after, 0), 0xF00000u);
    QCOMPARE(record_address(after, 2), 0xF00000u);
    QCOMPARE(record_address(after, 1), static_cast<std::uint32_t>(file_offset_to_snes(kHello + 6)));
    // 12 bytes cover "Hello", its end byte, "World" and its end byte, so this shows that the old
    // place was not cleared or overwritten.
    QCOMPARE(after.mid(kHello, 12), original.mid(kHello, 12));
    QCOMPARE(window.entry_table()[0].snes_address, 0xF00000);
    // The list row leaves out the end code, while the edit box below shows it as [02].
    QCOMPARE(window.entry_list()->model()->index(0, EntryListModel::kTextColumn).data().toString(),
             QStringLiteral("Hello there, traveller"));
    QCOMPARE(window.edit_box()->toPlainText(), longer);

    // A single undo must restore the moved text and both changed pointers together, so the whole
    // file is compared and not just one record.
    QVERIFY(window.undo_or_redo_write(true));
    QCOMPARE(read_bytes(path), original);
    QCOMPARE(window.entry_list()->model()->index(0, EntryListModel::kTextColumn).data().toString(),
             QStringLiteral("Hello"));
}

void TestRelocation::not_expanded_is_refused() {
    QTemporaryDir dir(temp_base());
    const QString path = write_image(dir, QStringLiteral("n.smc"), relocation_image(false));
    const QByteArray original = read_bytes(path);
    ScriptedPrompter prompter;
    CEditorDlg window(prompter);
    QVERIFY(open_rom_in(window, prompter, path));
    // The option can be switched on for an image that is not expanded; the refusal comes when a
    // longer text is applied.
    window.run_command(ids::kCmdRelocateLonger);
    window.select_row(0);
    window.edit_box()->setPlainText(QStringLiteral("Hello there, traveller[02]"));
    window.on_apply_changes();
    QCOMPARE(prompter.messages.last().caption, QStringLiteral("Pre-Write Error"));
    QVERIFY2(prompter.messages.last().text.contains(QStringLiteral("Tools > Expand ROM")),
             qPrintable(prompter.messages.last().text));
    QCOMPARE(read_bytes(path), original);
    // A text that fits is written in place, as always.
    window.edit_box()->setPlainText(QStringLiteral("Howdy[02]"));
    window.on_apply_changes();
    // "Howdy" and its end byte fill the 6 bytes exactly, the longest text that still fits in
    // place. The option is still on, so this also shows that a fitting text is not moved.
    QCOMPARE(read_bytes(path).mid(kHello, 6), QByteArray("\x78\x9F\xA7\x94\xA9\x02", 6));
}

void TestRelocation::free_space_map_from_the_menu() {
    QTemporaryDir dir(temp_base());
    const QString path = write_image(dir, QStringLiteral("m.smc"), relocation_image(true));
    ScriptedPrompter prompter;
    CEditorDlg window(prompter);
    QVERIFY(!window.command(ids::kCmdFreeSpaceMap)->isEnabled());
    QVERIFY(open_rom_in(window, prompter, path));
    window.run_command(ids::kCmdRelocateLonger);
    window.select_row(1);
    // 600 letters and the end byte make 601 bytes. Two blocks of 256 hold 512, so the text needs
    // three, which is the 3 taken off the free count below.
    window.edit_box()->setPlainText(QString(600, QLatin1Char('W')) + QStringLiteral("[02]"));
    window.on_apply_changes();

    // Counted afresh from the open document, so that the number in the window is compared with a
    // separate result.
    const FreeSpaceMap expected = build_free_space_map(*window.document().image(), window.codec());
    QCOMPARE(expected.free_blocks, kExpandedBlockCount - 3);
    QString summary;
    // Has to be set before the command runs, as it is called while the dialog is up. The summary
    // is copied out for the check after the command returns. The cast relies on the free space
    // window being the dialog opened here.
    prompter.modal_script = [&](QDialog& dialog) { summary = static_cast<CFreeSpaceDlg&>(dialog).summary_text(); };
    window.run_command(ids::kCmdFreeSpaceMap);
    QCOMPARE(prompter.modal_titles.size(), 1);
    QVERIFY2(summary.contains(QString::number(expected.free_blocks)), qPrintable(summary));
}

QTEST_MAIN(TestRelocation)
#include "tst_relocation.moc"
