// The main window's preview pane and the rest of the game's window in the
// editor: the text as typed laid out with its rules, placeholders and marks,
// the faults at the end of the size line, Tools > Wrap Text (an edit of the
// box, never a write) and Options > Text Layout.
#include <QLabel>
#include <QSpinBox>
#include <QtTest>

#include <vector>

#include "app/entry_edit_box.h"
#include "app/layout_preview.h"
#include "app/text_layout_dlg.h"
#include "app_test_support.h"
#include "codec/text_encoder.h"
#include "rom/messages.h"
#include "rom/rom_file.h"

namespace stonehaven::testing {
namespace {

// The text the pane shows in place of the insert `[1C 02 01]`: typing `Oh, [1C 02 01]!` gives the
// row `Oh, «NAME»!`. The guillemets are written as escapes, so the source file's encoding does not
// matter.
const QString kName = QStringLiteral("\u00ABNAME\u00BB");
// The row expected between two windows: 28 dashes, one for each column of the line width the tests
// start with.
const QString kRule = QString(28, QLatin1Char('-'));

// Row 0 fits; row 1 is 40 characters on one line.
const char* const kEntries[] = {"Hello[00]there[02]", "This line is far too wide for the window[02]"};

// Builds an image with an empty dictionary and one pointer record per entry. The sizes the tests
// expect follow from these texts: row 0 takes 5 + 1 + 5 + 1 = 12 bytes, row 1 takes 40 + 1 = 41,
// as each bracketed code here is one byte.
std::vector<std::uint8_t> layout_image() {
    sample::ImageBuilder builder;
    builder.title("STONE HAVEN (J)").dictionary({});
    for (std::size_t i = 0; i < std::size(kEntries); ++i) {
        // Entries lie 0x80 bytes apart, at 0x60000 and 0x60080. A new entry has to encode to at
        // most 128 bytes, or it would run into the next one.
        const std::int32_t offset = 0x60000 + static_cast<std::int32_t>(i) * 0x80;
        builder.bytes(offset, encode_text(kEntries[i]));
        // The record points to the text by its SNES address, so the file offset is converted
        // first.
        builder.tpt_record(static_cast<int>(i), file_offset_to_snes(offset), 1, 1);
    }
    return builder.image();
}

}  // namespace

// Each test starts with a window that has no image open and calls open_image() itself, which
// leaves the state before opening testable. Dialogs and messages go through `prompter_`, which
// answers from a script and records what was shown.
class TestLayoutPreview : public MainWindowTest {
    Q_OBJECT

private:
    LayoutPreview* preview() const { return find_control_as<LayoutPreview>(window_.get(), ids::kLayoutPreview); }
    QString size_line() const { return find_control_as<QLabel>(window_.get(), ids::kSizeStatus)->text(); }
    // The cast is unchecked: it relies on the window's edit box being an EntryEditBox.
    EntryEditBox* box() const { return static_cast<EntryEditBox*>(window_->edit_box()); }
    // A failed QVERIFY returns from this helper only; the calling test is marked as failed but
    // runs on.
    void open_image() { QVERIFY(open_rom_in(*window_, *prompter_, path_)); }
    // Replaces the edit box's text by typing it.
    void type(const QString& text) {
        // With everything selected, the first key typed replaces the old text.
        box()->selectAll();
        QTest::keyClicks(box(), text);
        // Stops a test from judging the layout of a text the box took in differently from how it
        // was typed.
        QCOMPARE(box()->text(), text);
    }

private Q_SLOTS:
    void init() { QVERIFY(start(layout_image())); }
    void cleanup() { stop(); }

    // `marked` holds zero-based indexes into `rows`. Row 0 of the image stays selected throughout,
    // so each known size is measured against its 12 bytes, and a longer text is still laid out and
    // counted.
    void shows_the_text_as_typed_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QList<int>>("marked");
        QTest::addColumn<QString>("size_line");

        QTest::newRow("fits") << QStringLiteral("Hello[00]there[02]")
                              << QStringList{QStringLiteral("Hello"), QStringLiteral("there")} << QList<int>{}
                              << QStringLiteral("Current Size: 12 of 12 bytes (uncompressed)");
        QTest::newRow("a line too wide")
            << QString(30, QLatin1Char('a')) + QStringLiteral("[02]")
            << QStringList{QString(30, QLatin1Char('a')) + QStringLiteral("  <- 30 characters wide (a line holds 28)")}
            << QList<int>{0} << QStringLiteral("Current Size: 31 of 12 bytes (uncompressed) \u00B7 1 line too wide");
        // The size is 10 bytes up to the `[00]` after `e`, then twice 29 + 1, which makes 70.
        // `[03]` ends the first window after four lines, one too many, so its last row is marked.
        // The rule takes index 4 and `e` index 5, which puts the two wide lines at 6 and 7. The
        // second window has just three lines and gets no fault of its own.
        QTest::newRow("windows, a rule between them, and both faults")
            << QStringLiteral("a[00]b[00]c[00]d[03]e[00]") + QString(29, QLatin1Char('f')) + QStringLiteral("[00]") +
                   QString(29, QLatin1Char('g')) + QStringLiteral("[02]")
            << QStringList{QStringLiteral("a"),
                           QStringLiteral("b"),
                           QStringLiteral("c"),
                           QStringLiteral("d  <- the window has 4 lines (it holds 3)"),
                           kRule,
                           QStringLiteral("e"),
                           QString(29, QLatin1Char('f')) + QStringLiteral("  <- 29 characters wide (a line holds 28)"),
                           QString(29, QLatin1Char('g')) + QStringLiteral("  <- 29 characters wide (a line holds 28)")}
            << QList<int>{3, 6, 7}
            << QStringLiteral(
                   "Current Size: 70 of 12 bytes (uncompressed) \u00B7 2 lines too wide \u00B7 1 window too long");
        // The bytes are 4 for `Oh, `, 3 for the insert, 1 for `!`, 5 for the jump and 1 for the
        // end: 14. The remark about jumps is a row of its own but not a fault, so nothing is
        // marked.
        QTest::newRow("a placeholder, and jumps")
            << QStringLiteral("Oh, [1C 02 01]![0A 00 00 C6 00][02]")
            << QStringList{QStringLiteral("Oh, ") + kName + QStringLiteral("!"), QStringLiteral("the entry has jumps")}
            << QList<int>{} << QStringLiteral("Current Size: 14 of 12 bytes (uncompressed)");
        // A text that cannot be parsed has no size and no layout; one unmarked remark takes the
        // place of the rows.
        QTest::newRow("brackets that do not match")
            << QStringLiteral("Oops [00") << QStringList{QString::fromLatin1(kPreviewUnmatchedText)} << QList<int>{}
            << QStringLiteral("Current Size: Unknown");
    }

    void shows_the_text_as_typed() {
        QFETCH(QString, text);
        QFETCH(QStringList, rows);
        QFETCH(QList<int>, marked);
        QFETCH(QString, size_line);
        open_image();
        type(text);
        QCOMPARE(preview()->rows(), rows);
        QCOMPARE(preview()->toPlainText(), rows.join(QLatin1Char('\n')));
        QCOMPARE(preview()->marked_rows(), marked);
        // One highlight per marked row, so the marks are visible in the pane and not just reported
        // by marked_rows().
        QCOMPARE(preview()->extraSelections().size(), marked.size());
        // `this->` is needed because QFETCH declares a local `size_line` that hides the method.
        QCOMPARE(this->size_line(), size_line);
        QVERIFY(preview()->isReadOnly());
    }

    // The row shown is laid out as the image holds it; without an image the
    // pane is empty.
    void follows_the_entry_shown() {
        QVERIFY(preview()->rows().isEmpty());
        open_image();
        QCOMPARE(preview()->rows(), (QStringList{QStringLiteral("Hello"), QStringLiteral("there")}));
        window_->select_row(1);
        QCOMPARE(preview()->marked_rows(), QList<int>{0});
        QCOMPARE(size_line(), QStringLiteral("Current Size: 41 of 41 bytes (uncompressed) \u00B7 1 line too wide"));
        window_->run_command(ids::kCmdClose);
        QVERIFY(preview()->rows().isEmpty());
        QVERIFY(preview()->toPlainText().isEmpty());
    }

    // Options > Text Layout: the window the dialog confirms is the document's,
    // and the pane and the size line follow it; Cancel changes nothing.
    void text_layout_sets_the_window() {
        open_image();
        window_->select_row(1);
        // Runs the command with a script that fills in the dialog. The script expects to find 28
        // on opening, so the second call also proves that the cancelled 40 was not kept. A further
        // call after the accepted one would fail on that check.
        const auto set_width = [this](int width, bool ok) {
            // The captures are by value because the prompter still holds the script after
            // set_width() has returned.
            prompter_->modal_script = [width, ok](QDialog& dialog) {
                QCOMPARE(find_control_as<QSpinBox>(&dialog, ids::kLayoutLineWidth)->value(), 28);
                find_control_as<QSpinBox>(&dialog, ids::kLayoutLineWidth)->setValue(width);
                find_control_as<QSpinBox>(&dialog, ids::kLayoutInsertWidth)->setValue(12);
                if (ok) {
                    dialog.accept();
                } else {
                    dialog.reject();
                }
            };
            window_->run_command(ids::kCmdTextLayout);
        };
        set_width(40, false);
        QCOMPARE(prompter_->modal_titles, QStringList{QStringLiteral("Text Layout")});
        QCOMPARE(window_->options().layout.line_width, 28);
        QCOMPARE(preview()->marked_rows(), QList<int>{0});

        set_width(40, true);
        QCOMPARE(window_->options().layout.line_width, 40);
        QCOMPARE(window_->options().layout.insert_width(LayoutRole::kName), 12);
        // The 40-character line fits a width of exactly 40: the limit is inclusive.
        QVERIFY(preview()->marked_rows().isEmpty());
        QCOMPARE(size_line(), QStringLiteral("Current Size: 41 of 41 bytes (uncompressed)"));
        QCOMPARE(window_->options().prevent_overwrites, true);  // the other options stay
    }

    // Tools > Wrap Text changes the edit box only, as one edit that Undo takes
    // back; Apply Changes is the user's.
    void wrap_text_changes_the_edit_box() {
        open_image();
        window_->select_row(1);
        const QByteArray before = read_bytes(path_);
        window_->run_command(ids::kCmdWrapText);
        // `This line is far too wide` is 25 characters and ` for` would make it 29, over the limit
        // of 28, so the break goes there. `[00]` takes the place of the space, one byte for one,
        // and the size stays at 41.
        QCOMPARE(box()->text(), QStringLiteral("This line is far too wide[00]for the window[02]"));
        QVERIFY(window_->has_unapplied_edit());
        QVERIFY(preview()->marked_rows().isEmpty());
        QCOMPARE(size_line(), QStringLiteral("Current Size: 41 of 41 bytes (uncompressed)"));
        QCOMPARE(read_bytes(path_), before);
        QVERIFY(prompter_->messages.isEmpty());

        // Wrapping what fits changes nothing.
        window_->run_command(ids::kCmdWrapText);
        QCOMPARE(box()->text(), QStringLiteral("This line is far too wide[00]for the window[02]"));
        // One Undo brings back the original text, which also shows that the second wrap left no
        // empty step on the undo stack.
        window_->run_command(ids::kCmdUndo);
        QCOMPARE(box()->text(), QString::fromLatin1(kEntries[1]));
        QVERIFY(!window_->has_unapplied_edit());

        window_->run_command(ids::kCmdWrapText);
        window_->on_apply_changes();
        QCOMPARE(box()->text(), QStringLiteral("This line is far too wide[00]for the window[02]"));
        QVERIFY(read_bytes(path_) != before);
    }

    void wrap_text_reports_what_it_cannot_do() {
        open_image();
        type(QStringLiteral("Supercalifragilisticexpialidocious words[02]"));
        window_->run_command(ids::kCmdWrapText);
        // The word has 34 letters and cannot fit in 28 columns. It is kept whole, yet the text
        // after it still moves to a new line.
        QCOMPARE(box()->text(), QStringLiteral("Supercalifragilisticexpialidocious[00]words[02]"));
        QCOMPARE(prompter_->messages.size(), 1);
        QCOMPARE(prompter_->messages[0].caption, QStringLiteral("Wrap Text"));
        QCOMPARE(prompter_->messages[0].text,
                 QStringLiteral("These words are wider than a line of 28 characters and were left as they are:\n\n"
                                "Supercalifragilisticexpialidocious"));
        QCOMPARE(preview()->marked_rows(), QList<int>{0});

        type(QStringLiteral("Unmatched [00 words"));
        window_->run_command(ids::kCmdWrapText);
        QCOMPARE(box()->text(), QStringLiteral("Unmatched [00 words"));
        // The count includes the message from the first half, as the list is not cleared in
        // between.
        QCOMPARE(prompter_->messages.size(), 2);
        // The message names what is wrong: the unclosed group and the word in it.
        QCOMPARE(prompter_->messages[1].text, QString::fromLatin1(messages::kBracketErrorText) +
                                                  QStringLiteral("\n\nline 1, column 11: '[' is not closed by ']'; "
                                                                 "line 1, column 15: 'w' is not a hex digit"));
    }

    void commands_are_greyed_without_an_image() {
        QVERIFY(!window_->command(ids::kCmdWrapText)->isEnabled());
        QVERIFY(!window_->command(ids::kCmdTextLayout)->isEnabled());
        // Running the command by its id must respect the disabled state too: no dialog title is
        // recorded.
        window_->run_command(ids::kCmdTextLayout);
        QVERIFY(prompter_->modal_titles.isEmpty());
        open_image();
        QVERIFY(window_->command(ids::kCmdWrapText)->isEnabled());
        QVERIFY(window_->command(ids::kCmdTextLayout)->isEnabled());
        window_->run_command(ids::kCmdClose);
        QVERIFY(!window_->command(ids::kCmdWrapText)->isEnabled());
        QVERIFY(!window_->command(ids::kCmdTextLayout)->isEnabled());
    }
};

}  // namespace stonehaven::testing

// The Q_OBJECT class is defined in this source file, so the generated moc file has to be included
// here, after the class.
QTEST_MAIN(stonehaven::testing::TestLayoutPreview)
#include "tst_layout_preview.moc"
