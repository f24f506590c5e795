// The main window's list: the Line, Address, Size and Text columns, the Text
// column taking the window's width, typing the start of a row's text, and the
// filter box, through which every command still reads and writes the entry the
// row stands for.
#include <QAbstractItemView>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QtTest>

#include "app/editor_dlg.h"
#include "app/entry_list.h"
#include "app/resource_ids.h"
#include "app_test_support.h"
#include "rom/rom_file.h"
#include "sample/sample_image.h"

using namespace stonehaven;
using namespace stonehaven::testing;

namespace {

constexpr std::int32_t kHello = 0x60000;  // rows 0 and 3
constexpr std::int32_t kWorld = 0x60010;  // row 1
constexpr std::int32_t kGulls = 0x60100;  // row 2

std::vector<std::uint8_t> list_image() {
    sample::ImageBuilder builder;
    builder.title("STONE HAVEN (J)").dictionary({});
    builder.text(kHello, "Hello harbor").bytes(kHello + 12, {0x02});
    builder.text(kWorld, "World").bytes(kWorld + 5, {0x02});
    builder.text(kGulls, "Mind the gulls").bytes(kGulls + 14, {0x02});
    int record = 0;
    for (const std::int32_t offset : {kHello, kWorld, kGulls, kHello}) {
        builder.tpt_record(record++, file_offset_to_snes(offset), 3, 4);
    }
    return builder.image();
}

QString address_of(std::int32_t offset) {
    return QStringLiteral("$%1").arg(file_offset_to_snes(offset), 6, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

class TestEntryList : public MainWindowTest {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        QVERIFY(start(list_image()));
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        QVERIFY(open_rom_in(*window_, *prompter_, path_));
    }
    void cleanup() { stop(); }

    void columns_show_line_address_size_and_text();
    void text_column_takes_the_width();
    void typing_a_row_start_selects_it();
    void filter_shows_matching_rows_data();
    void filter_shows_matching_rows();
    void escape_in_the_box_clears_it();
    void apply_through_the_filter_writes_its_entry();
    void commands_read_the_entry_not_the_row_shown();
    void filter_hiding_the_shown_row_keeps_it_current();
    void showing_a_hidden_row_clears_the_filter();

private:
    QAbstractItemView* list() const { return window_->entry_list(); }
    QString label_text_of(int id) const { return find_control_as<QLabel>(window_.get(), id)->text(); }
    QString cell(int view_row, int column) const { return list()->model()->index(view_row, column).data().toString(); }
    // The lines of the rows the list shows, in order.
    QStringList shown_lines() const {
        QStringList lines;
        for (int row = 0; row < list()->model()->rowCount(); ++row) lines << cell(row, EntryListModel::kLineColumn);
        return lines;
    }
    void filter(const QString& text) {
        window_->filter_box()->setFocus(Qt::ShortcutFocusReason);
        window_->filter_box()->selectAll();
        QTest::keyClicks(window_->filter_box(), text);
    }
    void click_view_row(int view_row, Qt::MouseButton button = Qt::LeftButton) {
        const QRect cell_rect = list()->visualRect(list()->model()->index(view_row, EntryListModel::kLineColumn));
        QTest::mouseClick(list()->viewport(), button, Qt::NoModifier, cell_rect.center());
    }
};

void TestEntryList::columns_show_line_address_size_and_text() {
    const struct {
        QString line, address, size, text;
    } rows[] = {
        {QStringLiteral("1"), address_of(kHello), QStringLiteral("13"), QStringLiteral("Hello harbor")},
        {QStringLiteral("2"), address_of(kWorld), QStringLiteral("6"), QStringLiteral("World")},
        {QStringLiteral("3"), address_of(kGulls), QStringLiteral("15"), QStringLiteral("Mind the gulls")},
        {QStringLiteral("4"), address_of(kHello), QStringLiteral("13"), QStringLiteral("Hello harbor")},
    };
    QCOMPARE(list()->model()->rowCount(), 4);
    for (int row = 0; row < 4; ++row) {
        QCOMPARE(cell(row, EntryListModel::kLineColumn), rows[row].line);
        QCOMPARE(cell(row, EntryListModel::kAddressColumn), rows[row].address);
        QCOMPARE(cell(row, EntryListModel::kSizeColumn), rows[row].size);
        QCOMPARE(cell(row, EntryListModel::kTextColumn), rows[row].text);
    }
    // A write gives its row (and the one sharing its text) the new size.
    window_->select_row(0);
    window_->edit_box()->setPlainText(QStringLiteral("Hi[02]"));
    window_->run_command(ids::kCmdApplyChanges);
    QCOMPARE(cell(0, EntryListModel::kSizeColumn), QStringLiteral("3"));
    QCOMPARE(cell(0, EntryListModel::kTextColumn), QStringLiteral("Hi"));
    QCOMPARE(cell(3, EntryListModel::kSizeColumn), QStringLiteral("3"));
    QCOMPARE(cell(3, EntryListModel::kTextColumn), QStringLiteral("Hi"));
    QCOMPARE(cell(1, EntryListModel::kSizeColumn), QStringLiteral("6"));
}

void TestEntryList::text_column_takes_the_width() {
    auto* view = qobject_cast<QTableView*>(list());
    const auto widths = [view] {
        QList<int> columns;
        for (int column = 0; column < EntryListModel::kColumnCount; ++column) columns << view->columnWidth(column);
        return columns;
    };
    const QList<int> before = widths();
    QCOMPARE(before[0] + before[1] + before[2] + before[3], view->viewport()->width());
    const int viewport_before = view->viewport()->width();
    window_->resize(window_->size() + QSize(600, 0));
    QTRY_COMPARE(view->viewport()->width(), viewport_before + 600);
    const QList<int> after = widths();
    QCOMPARE(after.mid(0, 3), before.mid(0, 3));
    QCOMPARE(after[3], before[3] + 600);
    // The number columns show their values whole, the margins a cell keeps
    // around its text left, whatever the digits.
    const QFontMetrics metrics(view->font());
    const int cell_margin = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    for (const QString& address :
         {QStringLiteral("$C51B60"), QStringLiteral("$DDDDDD"), QStringLiteral("$BBBBBB"), QStringLiteral("$888888")}) {
        QVERIFY2(metrics.horizontalAdvance(address) + cell_margin <= after[1], qPrintable(address));
    }
    QVERIFY(metrics.horizontalAdvance(QStringLiteral("8000")) + cell_margin <= after[0]);
    QVERIFY(metrics.horizontalAdvance(QStringLiteral("4006")) + cell_margin <= after[2]);
}

// The current cell may be in any column (a click on the Line column): the
// search reads the row's text.
void TestEntryList::typing_a_row_start_selects_it() {
    click_view_row(0);
    list()->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(list(), QStringLiteral("Mi"));
    QCOMPARE(window_->selection_mark(), 2);
    QCOMPARE(window_->edit_box()->toPlainText(), QStringLiteral("Mind the gulls[02]"));
}

void TestEntryList::filter_shows_matching_rows_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("nothing typed") << QString()
                                   << QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                                  QStringLiteral("4")};
    QTest::newRow("the start of a text") << QStringLiteral("hel")
                                         << QStringList{QStringLiteral("1"), QStringLiteral("4")};
    QTest::newRow("inside a text, any case") << QStringLiteral("GULL") << QStringList{QStringLiteral("3")};
    QTest::newRow("in two texts") << QStringLiteral("r")
                                  << QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("4")};
    QTest::newRow("no text holds it") << QStringLiteral("lighthouse") << QStringList{};
    // Only the row text counts, not the other columns.
    QTest::newRow("an address") << address_of(kWorld) << QStringList{};
    QTest::newRow("brackets are plain characters") << QStringLiteral("[02]") << QStringList{};
}

void TestEntryList::filter_shows_matching_rows() {
    QFETCH(QString, typed);
    QFETCH(QStringList, lines);
    filter(typed);
    QCOMPARE(shown_lines(), lines);
    // Each row keeps its own line, and the edit box and the line status the
    // entry shown.
    QCOMPARE(window_->selection_mark(), 0);
    QCOMPARE(label_text_of(ids::kLineStatus), QStringLiteral("Line: 1/4"));
}

void TestEntryList::escape_in_the_box_clears_it() {
    filter(QStringLiteral("gull"));
    QCOMPARE(shown_lines(), QStringList{QStringLiteral("3")});
    QTest::keyClick(window_->filter_box(), Qt::Key_Escape);
    QCOMPARE(window_->filter_box()->text(), QString());
    QCOMPARE(shown_lines().size(), 4);
    QVERIFY(window_->isVisible());
}

void TestEntryList::apply_through_the_filter_writes_its_entry() {
    const QByteArray before = read_bytes(path_);
    filter(QStringLiteral("world"));
    click_view_row(0);  // the one row shown: entry 1
    QCOMPARE(window_->selection_mark(), 1);
    QCOMPARE(label_text_of(ids::kLineStatus), QStringLiteral("Line: 2/4"));
    window_->edit_box()->selectAll();
    QTest::keyClicks(window_->edit_box(), QStringLiteral("Wave[02]"));
    QTest::keyClick(window_->edit_box(), Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(prompter_->messages.isEmpty());

    // Entry 1's bytes, nothing else.
    QByteArray expected = before;
    expected.replace(kWorld, 5, to_qbytes(sample::game_bytes("Wave")) + QByteArray("\x02", 1));
    QCOMPARE(read_bytes(path_), expected);
    // The row stays in view, written, though its text no longer holds "world".
    QCOMPARE(shown_lines(), QStringList{QStringLiteral("2")});
    QCOMPARE(cell(0, EntryListModel::kTextColumn), QStringLiteral("Wave"));
    QCOMPARE(window_->selection_mark(), 1);
    // Typed anew, the filter applies to the new text.
    filter(QStringLiteral("world"));
    QCOMPARE(shown_lines(), QStringList{});
}

void TestEntryList::commands_read_the_entry_not_the_row_shown() {
    filter(QStringLiteral("gull"));
    click_view_row(0);  // entry 2
    QCOMPARE(window_->selection_mark(), 2);
    // The unapplied-edit question names the entry's line.
    QTest::keyClicks(window_->edit_box(), QStringLiteral("x"));
    prompter_->ask_answers << 2;  // go back
    filter(QStringLiteral("r"));
    click_view_row(0);  // entry 0
    QCOMPARE(prompter_->questions.size(), 1);
    QVERIFY2(prompter_->questions[0].text.contains(QStringLiteral("line 3 ")),
             qPrintable(prompter_->questions[0].text));
    QCOMPARE(window_->selection_mark(), 2);

    // The TPT entry editor opens on the entry of the row right-clicked.
    prompter_->ask_answers << 1;  // discard
    QStringList titles;
    prompter_->modal_script = [&](QDialog& dialog) { titles << dialog.windowTitle(); };
    click_view_row(1, Qt::RightButton);  // entry 1
    QCOMPARE(window_->selection_mark(), 1);
    QCOMPARE(titles.size(), 1);
}

void TestEntryList::filter_hiding_the_shown_row_keeps_it_current() {
    window_->select_row(2);
    filter(QStringLiteral("hello"));
    QCOMPARE(shown_lines(), (QStringList{QStringLiteral("1"), QStringLiteral("4")}));
    // The highlight went with its row: no row shown in its place has it.
    QVERIFY(list()->selectionModel()->selectedRows().isEmpty());
    QVERIFY(!list()->currentIndex().isValid());
    // Hidden, entry 2 is still the one shown and the one Apply writes.
    QCOMPARE(window_->selection_mark(), 2);
    QCOMPARE(window_->edit_box()->toPlainText(), QStringLiteral("Mind the gulls[02]"));
    window_->edit_box()->setPlainText(QStringLiteral("Mind[02]"));
    window_->run_command(ids::kCmdApplyChanges);
    QCOMPARE(read_bytes(path_).mid(kGulls, 5), to_qbytes(sample::game_bytes("Mind")) + QByteArray("\x02", 1));
    // Brought back, it is current again, and highlighted as it was.
    QTest::keyClick(window_->filter_box(), Qt::Key_Escape);
    QCOMPARE(list()->currentIndex().row(), 2);
    QCOMPARE(list()->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(list()->selectionModel()->selectedRows().front().row(), 2);
}

// Search shows its hits with select_row: a row the filter hides is shown by
// clearing the filter.
void TestEntryList::showing_a_hidden_row_clears_the_filter() {
    filter(QStringLiteral("world"));
    window_->select_row(2);
    QCOMPARE(window_->filter_box()->text(), QString());
    QCOMPARE(shown_lines().size(), 4);
    QCOMPARE(window_->selection_mark(), 2);
    QCOMPARE(list()->selectionModel()->selectedRows().value(0).row(), 2);
    // A row the filter shows keeps it.
    filter(QStringLiteral("r"));
    window_->select_row(1);
    QCOMPARE(window_->filter_box()->text(), QStringLiteral("r"));
    QCOMPARE(window_->selection_mark(), 1);
}

QTEST_MAIN(TestEntryList)
#include "tst_entry_list.moc"
