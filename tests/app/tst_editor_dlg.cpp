// The main editor window driven as a user drives it: opening and closing
// images, the menu's states, browsing the listings with keys and the mouse,
// the edit box, the display and listing commands, expansion and Help.
#include <sys/resource.h>
#include <unistd.h>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTextBrowser>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>

#include "app/dialog_layout.h"
#include "app/editor_dlg.h"
#include "app/help_window.h"
#include "app/resource_ids.h"
#include "app_test_support.h"
#include "codec/codec_state.h"
#include "codec/text_decoder.h"
#include "codec/text_encoder.h"
#include "codec/text_packer.h"
#include "exchange/table_file.h"
#include "rom/entry_table.h"
#include "rom/rom_file.h"
#include "sample/sample_image.h"

using namespace stonehaven;
using namespace stonehaven::testing;

namespace {

const QString kNoFileTitle = QStringLiteral("StoneHaven Text Editor 3.0 - No File Loaded");
// In menu_transitions this stands for "an image is loaded". The title really shown then also names
// the file, so it is built with loaded_title before comparing.
const QString kLoadedTitle = QStringLiteral("StoneHaven Text Editor 3.0 - File Loaded");

// A small pointer-table image with four entries whose texts are known exactly.
struct SmallEntry {
    // A position in the image file. small_image turns it into a console address with
    // file_offset_to_snes when it writes the pointer record.
    std::int32_t offset;
    std::string text;  // characters; the end code 02 follows
    std::int32_t sprite;
    std::int32_t movement;
};

// The text has 200 characters, more than the 149 a list row shows. With its end code it takes 201
// bytes and so ends before the next entry, which starts 256 bytes further on.
const std::string kLongText =
    "Far across the grey water lies the island where the lamps are never lit, "
    "and every sailor who has seen it swears the gulls there sing in voices "
    "that almost sound like the old songs of the harbor town.";

// The index in this array is the row in the pointer table listing. Several tests write out numbers
// that follow from these texts: "Welcome to the harbor." has 22 characters, so with its end code
// its size is 23. Changing a text or the order means changing those numbers too.
const SmallEntry kSmallEntries[] = {
    {0x60000, "Welcome to the harbor.", 1, 1},
    {0x60100, kLongText, 0, 5},          // no sprite: Edit TPT entry greyed
    {0x60200, "Mind the gulls.", 2, 0},  // no movement: greyed too
    {0x60300, "Bye.", 9, 9},
};

// Writes each text, its end code and a pointer record that leads to it, with the records numbered
// from 0 in array order. The dictionary is left empty, so the texts are stored character by
// character.
std::vector<std::uint8_t> small_image() {
    sample::ImageBuilder builder;
    builder.title("STONE HAVEN (J)").dictionary({});
    int record = 0;
    for (const SmallEntry& entry : kSmallEntries) {
        // The end code goes right behind the last character: the first text starts at 0x60000, is
        // 22 bytes long and has its 02 at 0x60016.
        builder.text(entry.offset, entry.text)
            .bytes(entry.offset + static_cast<std::int32_t>(entry.text.size()), {0x02});
        builder.tpt_record(record++, file_offset_to_snes(entry.offset), entry.sprite, entry.movement);
    }
    return builder.image();
}

// The edit box shows a text with its control codes as hexadecimal bytes in brackets, so row 3
// reads "Bye.[02]". The list row shows "Bye." without the code.
QString bracket_text(int row) { return QString::fromLatin1(kSmallEntries[row].text) + QStringLiteral("[02]"); }

// Goes through the model and not the painted view, so it also works for rows that are scrolled out
// of sight and for a window that was never shown.
QString row_text(const CEditorDlg& window, int row) {
    return window.entry_list()->model()->index(row, EntryListModel::kTextColumn).data().toString();
}

int row_count(const CEditorDlg& window) { return window.entry_list()->model()->rowCount(); }

// The highlight and selection_mark() are two different things. After an open the mark is on row 0
// while this list is empty, so tests that care check both.
QList<int> highlighted_rows(const CEditorDlg& window) {
    QList<int> rows;
    for (const QModelIndex& index : window.entry_list()->selectionModel()->selectedRows()) {
        rows << index.row();
    }
    return rows;
}

QString label_text(const CEditorDlg& window, int id) {
    auto* label = find_control_as<QLabel>(&window, id);
    // A missing control gives a text that matches no expected status and names the id, so the
    // comparison fails with a readable message instead of a null pointer being followed.
    return label ? label->text() : QStringLiteral("<no control %1>").arg(id);
}

// The size line's measure: what it says before the faults of the text's
// layout in the game's window, which it may end with (" · 2 lines too wide").
QString size_status(const CEditorDlg& window) {
    // Section 0 is everything before the first separator, or the whole text when there is none.
    // "Current Size: 23 of 23 bytes (uncompressed) · 2 lines too wide" gives the part up to
    // "(uncompressed)".
    return label_text(window, ids::kSizeStatus).section(QStringLiteral(" \u00B7 "), 0, 0);
}
QString line_status(const CEditorDlg& window) { return label_text(window, ids::kLineStatus); }
QString entry_size(const CEditorDlg& window) { return label_text(window, ids::kEntrySize); }

QMenuBar* menu_bar(const CEditorDlg& window) { return window.findChild<QMenuBar*>(); }

// The menu items in menu order that are enabled (or checked), "&" left out.
// The commands added beside the original menu; menu_items leaves them out, so
// that the original items' states are compared as they always were.
const int kAddedCommands[] = {ids::kCmdWriteHistory,
                              ids::kCmdKeepHistory,
                              ids::kCmdDictionaryCompression,
                              ids::kCmdExportTableFile,
                              ids::kCmdRelocateLonger,
                              ids::kCmdFreeSpaceMap,
                              ids::kCmdCreatePatch,
                              ids::kCmdApplyPatch,
                              ids::kCmdExportTranslation,
                              ids::kCmdExportTranslationOriginal,
                              ids::kCmdImportTranslation,
                              ids::kCmdWrapText,
                              ids::kCmdTextLayout,
                              ids::kCmdApplyChanges,
                              ids::kCmdFilterRows,
                              ids::kCmdRecentFiles,
                              ids::kCmdClearRecentFiles,
                              ids::kCmdCharacterTable};

// Compares the action itself and not its label, so renaming a command does not bring it into the
// compared lists. An id added to the menu but not to kAddedCommands would show up in
// menu_transitions.
bool is_added_command(const CEditorDlg& window, const QAction* item) {
    for (const int id : kAddedCommands) {
        if (window.command(id) == item) return true;
    }
    return false;
}

// Joins the labels in menu order, so the tests compare a whole menu state as one string. It looks
// at the direct items of each top menu and does not go into submenus. The label is a copy, so
// removing "&" leaves the real item alone.
QString menu_items(const CEditorDlg& window, bool checked) {
    QStringList items;
    for (QAction* top : menu_bar(window)->actions()) {
        for (QAction* item : top->menu()->actions()) {
            if (item->isSeparator() || is_added_command(window, item)) continue;
            if (checked ? item->isChecked() : item->isEnabled()) items << item->text().remove(QLatin1Char('&'));
        }
    }
    return items.join(QStringLiteral(", "));
}

// The point is in the coordinates of the list's viewport, which is why click_row sends its click
// to the viewport and not to the list. Column 0 is used because a click there serves for the whole
// row.
QPoint row_centre(const CEditorDlg& window, int row) {
    QAbstractItemView* list = window.entry_list();
    return list->visualRect(list->model()->index(row, 0)).center();
}

void click_row(const CEditorDlg& window, int row, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(window.entry_list()->viewport(), button, Qt::NoModifier, row_centre(window, row));
}

// Types at the end of the edit box's text (a shown entry leaves the caret at its start).
void type_at_end(const CEditorDlg& window, const QString& text) {
    // The caret is moved first because keys are inserted where it stands. Typing straight after a
    // row is shown would put the text in front of the entry.
    window.edit_box()->moveCursor(QTextCursor::End);
    QTest::keyClicks(window.edit_box(), text);
}

// What the library makes of entry `row` of `mode` in the image at `path`.
struct LibraryView {
    // A count of 0 with empty texts is also what an unreadable image gives. Tests that compare
    // with this view therefore check that the count is above zero, or rely on a row they know to
    // exist.
    int count = 0;
    QString bracket;
    QString row;
};

// Reads the file from disk again and builds a dictionary, codec and table of its own, so the
// expected values do not depend on any state of the window under test. The mode is 0 for the
// pointer table, 1 for raw text and 2 for the expanded area.
LibraryView library_view(const QString& path, int mode, int row) {
    LibraryView view;
    const ImageBytes image(path);
    if (image.bytes.isEmpty()) return view;
    auto codec = std::make_unique<CodecState>();
    auto table = std::make_unique<EntryTable>();
    // The dictionary has to be in the codec before the table is built and before any text is
    // decoded, since both steps work with that codec.
    load_text_dictionary(image.source, codec->dictionary);
    build_entry_table(image.source, mode, *table, *codec);
    view.count = table->entry_count;
    // A row outside the table still returns the count, with both texts left empty.
    if (!table->valid_row(row)) return view;
    // decode gives the text as the edit box shows it, with bracketed codes. entry_row_text below
    // gives the form the list shows, so the two results differ for the same entry.
    const std::string text = decode(image.source, snes_to_file_offset((*table)[row].snes_address), {}, *codec).text;
    view.bracket = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    view.row = QString::fromStdString(entry_row_text(image.source, (*table)[row], *codec));
    return view;
}

}  // namespace

// Each test builds a ScriptedPrompter and then a RecordingEditorDlg on it. The prompter hands out
// prepared answers and keeps the messages and questions it was given; the window notes which other
// windows were asked for. The prompter is declared first, so it is destroyed after the window that
// uses it.
class TestEditorDlg : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void layout_follows_template();
    void menu_holds_every_item();
    void menu_transitions_data();
    void menu_transitions();

    void open_accepted_shows_row_zero();
    void open_relative_path_is_kept_absolute();
    void reopen_under_another_path_data();
    void reopen_under_another_path();
    void open_refused_data();
    void open_refused();
    void rows_are_cut_to_149_characters();

    void listing_commands();
    void display_commands();
    void prevent_overwrites_follows_its_mark();

    void arrow_keys_move_the_entry_shown();
    void click_shows_the_row_again();
    void right_click_data();
    void right_click();
    void select_row_highlights();

    void edit_commands_follow_focus();
    void edit_box_limit_data();
    void edit_box_limit();
    void size_status_follows_typing();
    void enter_and_escape_data();
    void enter_and_escape();
    void exit_closes_rom_and_window();

    void expand_rom();
    void expand_rom_failure();
    void listing_cut_at_capacity();
    void empty_listing();
    void help_data();
    void help();

    void unapplied_edit_asks_data();
    void unapplied_edit_asks();
    void unapplied_edit_before_undo_data();
    void unapplied_edit_before_undo();
    void window_grows_with_its_frame();
    void accessible_names_and_labels();
    void dictionary_compression_option();
    void export_table_file_data();
    void export_table_file();

private:
    // Reports failure by its result, since QVERIFY inside a helper leaves the helper only. init
    // checks the result and so stops the test.
    bool make_images();
    // Carries out one named step of a menu_transitions row. Its checks leave this function and not
    // the test, so the caller has to ask whether the test has failed.
    void run_step(RecordingEditorDlg& window, ScriptedPrompter& prompter, const QString& step);

    // The two base images are built once and then copied from, so a test that changes its file
    // cannot affect the next one.
    std::vector<std::uint8_t> sample_;
    std::vector<std::uint8_t> expanded_;
    // init puts a new folder here before each test and data row. Replacing the old object deletes
    // the previous folder with whatever the test left in it.
    std::unique_ptr<QTemporaryDir> dir_;
    QString sample_path_;
    QString expanded_path_;
    QString exact_path_;
    QString short_path_;
    QString small_path_;
};

void TestEditorDlg::initTestCase() {
    // The expected rectangles are worked out from dialog units, which depend on the font's
    // measurements. With an unknown font the layout tests would fail for a reason that has nothing
    // to do with the window.
    QVERIFY2(dialog_font_is_known(), "install fonts-dejavu-core: dialog units need a known font");
    sample_ = sample::build_sample_image(false);
    expanded_ = sample::build_sample_image(true);
}

// Every test works on fresh copies: some of them change the files.
void TestEditorDlg::init() {
    use_test_settings();
    QVERIFY(make_images());
}

bool TestEditorDlg::make_images() {
    dir_ = std::make_unique<QTemporaryDir>(temp_base());
    if (!dir_->isValid()) return false;
    // The next two images are the sample padded with 0xFF to the size at which an image counts as
    // expanded, and to one byte less. They differ in nothing else, so a test that opens both shows
    // exactly where the limit lies.
    std::vector<std::uint8_t> exact = sample_;
    exact.resize(expanded_rom_size, 0xFF);
    std::vector<std::uint8_t> one_short = sample_;
    one_short.resize(expanded_rom_size - 1, 0xFF);
    sample_path_ = write_image(*dir_, QStringLiteral("sample.smc"), sample_);
    expanded_path_ = write_image(*dir_, QStringLiteral("expanded.sfc"), expanded_);
    exact_path_ = write_image(*dir_, QStringLiteral("exact.smc"), exact);
    short_path_ = write_image(*dir_, QStringLiteral("short.smc"), one_short);
    small_path_ = write_image(*dir_, QStringLiteral("small.fig"), small_image());
    // An empty path means that the file could not be written, and one such failure makes the whole
    // set unusable.
    return !sample_path_.isEmpty() && !expanded_path_.isEmpty() && !exact_path_.isEmpty() && !short_path_.isEmpty() &&
           !small_path_.isEmpty();
}

// ---------------------------------------------------------------------------
// Template 102 and menu 129

void TestEditorDlg::layout_follows_template() {
    ScriptedPrompter prompter;
    RecordingEditorDlg window(prompter);
    // The units come from the window's own font, so the expected pixel rectangles follow the same
    // measure as the layout under test.
    const DialogUnits units(window.font());

    struct Row {
        int id;
        const char* kind;
        int x, y, width, height;
    };
    const Row rows[] = {
        {ids::kEditBox, "stonehaven::EntryEditBox", 7, 144, 306, 60},
        {ids::kLayoutPreview, "stonehaven::LayoutPreview", 7, 208, 306, 56},
        {ids::kApplyButton, "QPushButton", 241, 268, 72, 16},
        {ids::kSizeStatus, "QLabel", 7, 268, 230, 10},  // wider: the line names the room too
        {ids::kLineStatus, "QLabel", 7, 128, 68, 10},
        {ids::kEntrySize, "QLabel", 83, 128, 60, 10},
        {ids::kEntryList, "stonehaven::EntryListView", 7, 10, 306, 115},
    };
    for (const Row& row : rows) {
        QWidget* control = find_control(&window, row.id);
        QVERIFY2(control != nullptr, qPrintable(QString::number(row.id)));
        // The class name is compared in full, namespace included, so a plain Qt widget in place of
        // the program's own subclass would fail even with the right id and place.
        QCOMPARE(QString::fromLatin1(control->metaObject()->className()), QString::fromLatin1(row.kind));
        QCOMPARE(control->geometry(), units.rect(row.x, row.y, row.width, row.height));
    }
    // The client area below the menu bar is 320 x 290 dialog units.
    QCOMPARE(window.edit_box()->parentWidget()->size(), QSize(units.x(320), units.y(290)));

    // The line along the top edge shows bitmap 147 at its own size.
    QLabel* picture = nullptr;
    for (auto* label : window.findChildren<QLabel*>()) {
        // Labels that hold text have a null pixmap, so the label found here is one that shows a
        // picture.
        if (!label->pixmap().isNull()) picture = label;
    }
    QVERIFY(picture != nullptr);
    QCOMPARE(picture->geometry(), QRect(0, 0, 480, 2));

    auto* button = find_control_as<QPushButton>(&window, ids::kApplyButton);
    QCOMPARE(button->text(), QStringLiteral("&Apply Changes"));
    // A default or auto-default button would be pressed by Enter from elsewhere in the dialog.
    // Both are off, so Enter reaches the button only while it has the focus.
    QVERIFY(!button->isDefault());
    QVERIFY(!button->autoDefault());

    auto* list = qobject_cast<QTableView*>(window.entry_list());
    QVERIFY(!list->horizontalHeader()->isHidden());
    QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
    // With the table's own Tab handling off, Tab leaves the list for the next control instead of
    // walking through its cells.
    QVERIFY(!list->tabKeyNavigation());

    QPlainTextEdit* edit = window.edit_box();
    // Tab moves on here too and puts no tab character into the text. The tab order checked at the
    // end of this test depends on it.
    QVERIFY(edit->tabChangesFocus());
    QCOMPARE(edit->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(edit->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    QVERIFY(!window.windowIcon().isNull());
    QVERIFY(window.windowIcon().availableSizes().contains(QSize(32, 32)));
    QVERIFY(window.windowIcon().availableSizes().contains(QSize(16, 16)));

    // With a ROM loaded: four columns, Line, Address, Size and Text, the Text
    // column taking what the others leave of the list's width (where the one
    // column of 439 pixels left most of a wide window blank), and the tab
    // order is the template's (edit box, Apply Changes, list).
    QVERIFY(open_rom_in(window, prompter, small_path_));
    QStringList headers;
    for (int column = 0; column < list->model()->columnCount(); ++column) {
        headers << list->model()->headerData(column, Qt::Horizontal).toString();
    }
    QCOMPARE(headers, (QStringList{QStringLiteral("Line"), QStringLiteral("Address"), QStringLiteral("Size"),
                                   QStringLiteral("Text")}));
    // The sum of the four widths must equal the viewport's width exactly: less would leave a blank
    // strip, more would bring a horizontal scroll bar.
    const auto text_column_ends_at_the_edge = [list] {
        const int used = list->columnWidth(0) + list->columnWidth(1) + list->columnWidth(2) + list->columnWidth(3);
        return used == list->viewport()->width();
    };
    QVERIFY(text_column_ends_at_the_edge());
    QVERIFY(list->columnWidth(3) > list->columnWidth(0) + list->columnWidth(1) + list->columnWidth(2));
    // Qt's focus chain also holds widgets that Tab does not stop at. They are passed over until
    // one accepts Tab, which gives the control the user would really land on.
    auto next_tab_stop = [](QWidget* widget) {
        do {
            widget = widget->nextInFocusChain();
        } while (!(widget->focusPolicy() & Qt::TabFocus));
        return widget;
    };
    QCOMPARE(next_tab_stop(edit), static_cast<QWidget*>(button));
    QCOMPARE(next_tab_stop(button), static_cast<QWidget*>(list));
    // The filter box above the list comes after the template's controls.
    QCOMPARE(next_tab_stop(list), static_cast<QWidget*>(window.filter_box()));
    // From the filter box the order returns to the edit box, so the four controls form a closed
    // ring.
    QCOMPARE(next_tab_stop(window.filter_box()), static_cast<QWidget*>(edit));
}

void TestEditorDlg::menu_holds_every_item() {
    ScriptedPrompter prompter;
    RecordingEditorDlg window(prompter);
    // The whole menu is turned into one string with "-" for each separator, so order, grouping,
    // wording and the "&" access keys are checked together. A command added to a menu has to be
    // added to the expected text as well.
    QStringList menus;
    for (QAction* top : menu_bar(window)->actions()) {
        QStringList items;
        for (QAction* item : top->menu()->actions())
            items << (item->isSeparator() ? QStringLiteral("-") : item->text());
        menus << top->text() + QStringLiteral(": ") + items.join(QStringLiteral(", "));
    }
    QCOMPARE(
        menus.join(QStringLiteral(" | ")),
        QStringLiteral(
            "&File: &Open, &Recent Files, &Close, -, Export &Table File..., Create &Patch..., Appl&y Patch..., "
            "&Export Translation File..., Export Translation Against Ori&ginal..., &Import Translation File..., -, "
            "E&xit"
            " | &Edit: &Undo, &Redo, -, Cu&t, &Copy, &Paste, -, &Apply Changes, -, &Search, &Filter"
            " | &Tools: &Expand ROM, Edit &TPT entry, &View current details, &Wrap Text, -, "
            "&Dump to text file"
            ", -, Write &History..., &Free Space Map..."
            " | &Options: &Pointer table listing, &Raw text listing, &Expanded ROM listing, -, "
            "Display &text and codes, Display &codes only, -, Use Co&mpression, Use &Dictionary Compression"
            ", Prevent &Overwrites"
            ", Keep Write &History, Relocate &Longer Texts, Te&xt Layout..., Ch&aracter Table..."
            " | &Help: &Help, &About"));
    // Commands are found by id.
    QCOMPARE(window.command(ids::kCmdDumpToTextFile)->text(), QStringLiteral("&Dump to text file"));
    QCOMPARE(window.command(ids::kCmdAbout)->text(), QStringLiteral("&About"));
    // No item has this id, and looking it up gives null instead of some other action.
    QVERIFY(window.command(12345) == nullptr);
    QVERIFY(!window.command(ids::kCmdUseCompression)->isCheckable());
}

void TestEditorDlg::run_step(RecordingEditorDlg& window, ScriptedPrompter& prompter, const QString& step) {
    // Steps are looked up first as an image to open, then as a command to run, and last among the
    // steps that use the mouse or keyboard. The images map is built on each call because the paths
    // change with every fresh folder.
    const QHash<QString, QString> images = {
        {QStringLiteral("open sample"), sample_path_}, {QStringLiteral("open expanded"), expanded_path_},
        {QStringLiteral("open exact"), exact_path_},   {QStringLiteral("open short"), short_path_},
        {QStringLiteral("open small"), small_path_},
    };
    const QHash<QString, int> commands = {
        {QStringLiteral("close"), ids::kCmdClose},
        {QStringLiteral("pointer"), ids::kCmdPointerListing},
        {QStringLiteral("raw"), ids::kCmdRawListing},
        {QStringLiteral("expanded"), ids::kCmdExpandedListing},
        {QStringLiteral("codes"), ids::kCmdDisplayCodesOnly},
        {QStringLiteral("text"), ids::kCmdDisplayTextAndCodes},
        {QStringLiteral("prevent"), ids::kCmdPreventOverwrites},
        {QStringLiteral("expand"), ids::kCmdExpandRom},
    };
    if (images.contains(step)) {
        QVERIFY(open_rom_in(window, prompter, images.value(step)));
    } else if (commands.contains(step)) {
        // The command's effect is not checked here. That lets the "greyed commands do nothing" row
        // run commands that are disabled.
        window.run_command(commands.value(step));
    } else if (step == QStringLiteral("focus edit")) {
        QTest::mouseClick(window.edit_box()->viewport(), Qt::LeftButton);
        QTRY_VERIFY(window.edit_box()->hasFocus());
    } else if (step == QStringLiteral("focus list")) {
        // The list is reached as a user reaches it, with two Tabs from the edit box. The second
        // key goes to whatever has the focus after the first, which should be Apply Changes.
        QTest::keyClick(window.edit_box(), Qt::Key_Tab);  // to Apply Changes
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_VERIFY(window.entry_list()->hasFocus());
    } else if (step.startsWith(QStringLiteral("row "))) {
        // The number starts after the four characters of "row ", so "row 3" clicks row 3, counted
        // from 0.
        click_row(window, step.mid(4).toInt());
    } else {
        QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
    }
}

void TestEditorDlg::menu_transitions_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("enabled");
    QTest::addColumn<QString>("checked");

    // The expected strings below list labels in menu order, as menu_items joins them. Variants are
    // made by removing or inserting a piece of a copy, so a label must be spelled here exactly as
    // in the menu, including the ", " that follows it.
    const QString at_start = QStringLiteral("Open, Exit, Help, About");
    const QString start_checks = QStringLiteral("Pointer table listing, Display text and codes, Prevent Overwrites");
    const QString loaded = QStringLiteral(
        "Open, Close, Exit, Search, Expand ROM, Edit TPT entry, View current details, Dump to text file, "
        "Pointer table listing, Raw text listing, Display text and codes, Display codes only, "
        "Use Compression, Prevent Overwrites, Help, About");
    // An expanded image has the expanded listing in place of Expand ROM: the two commands are
    // never enabled together in these rows.
    const QString loaded_expanded = QStringLiteral(
        "Open, Close, Exit, Search, Edit TPT entry, View current details, Dump to text file, "
        "Pointer table listing, Raw text listing, Expanded ROM listing, Display text and codes, "
        "Display codes only, Use Compression, Prevent Overwrites, Help, About");
    const QString loaded_no_tpt = QString(loaded).remove(QStringLiteral("Edit TPT entry, "));
    // Undo and Redo follow what there is to turn, not the focus.
    const QString edit_commands = QStringLiteral("Cut, Copy, Paste, ");

    QTest::newRow("start") << QStringList{} << kNoFileTitle << at_start << start_checks;
    QTest::newRow("open a 3 MB image") << QStringList{QStringLiteral("open sample")} << kLoadedTitle << loaded
                                       << start_checks;
    QTest::newRow("open an expanded image")
        << QStringList{QStringLiteral("open expanded")} << kLoadedTitle << loaded_expanded << start_checks;
    // The size limit itself counts as expanded and one byte less does not. This row and the next
    // differ by that one byte.
    QTest::newRow("open 0x4001FF bytes") << QStringList{QStringLiteral("open exact")} << kLoadedTitle << loaded_expanded
                                         << start_checks;
    QTest::newRow("open 0x4001FE bytes") << QStringList{QStringLiteral("open short")} << kLoadedTitle << loaded
                                         << start_checks;
    QTest::newRow("close") << QStringList{QStringLiteral("open sample"), QStringLiteral("close")} << kNoFileTitle
                           << at_start << start_checks;
    // Cut, Copy and Paste become enabled with the edit box's focus and stand just before Search in
    // the compared items, hence the replacement.
    QTest::newRow("edit box gains focus")
        << QStringList{QStringLiteral("open sample"), QStringLiteral("focus edit")} << kLoadedTitle
        << QString(loaded).replace(QStringLiteral("Search"), edit_commands + QStringLiteral("Search")) << start_checks;
    QTest::newRow("focus moves to the list")
        << QStringList{QStringLiteral("open sample"), QStringLiteral("focus edit"), QStringLiteral("focus list")}
        << kLoadedTitle << loaded << start_checks;
    // Closing disables the edit box, so the three focus commands must go grey even though the box
    // had the focus just before.
    QTest::newRow("close with the edit box focused")
        << QStringList{QStringLiteral("open sample"), QStringLiteral("focus edit"), QStringLiteral("close")}
        << kNoFileTitle << at_start << start_checks;
    QTest::newRow("row without sprite") << QStringList{QStringLiteral("open small"), QStringLiteral("row 1")}
                                        << kLoadedTitle << loaded_no_tpt << start_checks;
    QTest::newRow("row without movement") << QStringList{QStringLiteral("open small"), QStringLiteral("row 2")}
                                          << kLoadedTitle << loaded_no_tpt << start_checks;
    // Row 1 is visited first so that the command is greyed by it. Row 3 then has to enable it
    // again.
    QTest::newRow("row with both") << QStringList{QStringLiteral("open small"), QStringLiteral("row 1"),
                                                  QStringLiteral("row 3")}
                                   << kLoadedTitle << loaded << start_checks;
    QTest::newRow("raw text listing") << QStringList{QStringLiteral("open sample"), QStringLiteral("raw")}
                                      << kLoadedTitle << loaded_no_tpt
                                      << QStringLiteral("Raw text listing, Display text and codes, Prevent Overwrites");
    QTest::newRow("expanded ROM listing")
        << QStringList{QStringLiteral("open expanded"), QStringLiteral("expanded")} << kLoadedTitle
        << QString(loaded_expanded).remove(QStringLiteral("Edit TPT entry, "))
        << QStringLiteral("Expanded ROM listing, Display text and codes, Prevent Overwrites");
    // Closing puts the listing mark back to the pointer table, while the display mode and the
    // cleared Prevent Overwrites mark stay as the user set them.
    QTest::newRow("display and prevent marks outlive close")
        << QStringList{QStringLiteral("open sample"), QStringLiteral("raw"), QStringLiteral("codes"),
                       QStringLiteral("prevent"), QStringLiteral("close")}
        << kNoFileTitle << at_start << QStringLiteral("Pointer table listing, Display codes only");
    QTest::newRow("second open returns to the pointer table")
        << QStringList{QStringLiteral("open sample"), QStringLiteral("raw"), QStringLiteral("codes"),
                       QStringLiteral("open small")}
        << kLoadedTitle << loaded << QStringLiteral("Pointer table listing, Display codes only, Prevent Overwrites");
    // The expansion counts as a write that can be undone, so Undo becomes enabled and its label
    // names what it would undo. It follows Exit because Edit is the next menu.
    QTest::newRow("expand")
        << QStringList{QStringLiteral("open sample"), QStringLiteral("expand")} << kLoadedTitle
        << QString(loaded_expanded).replace(QStringLiteral("Exit, "), QStringLiteral("Exit, Undo expand to 4 MB, "))
        << start_checks;
    // No image is opened, so all four commands are disabled. Running them by id must leave the
    // title, the enabled items and the marks as at the start.
    QTest::newRow("greyed commands do nothing") << QStringList{QStringLiteral("raw"), QStringLiteral("codes"),
                                                               QStringLiteral("prevent"), QStringLiteral("close")}
                                                << kNoFileTitle << at_start << start_checks;
}

void TestEditorDlg::menu_transitions() {
    QFETCH(QStringList, steps);
    QFETCH(QString, title);
    QFETCH(QString, enabled);
    QFETCH(QString, checked);

    ScriptedPrompter prompter;
    RecordingEditorDlg window(prompter);
    window.show();
    // Which edit commands are enabled depends on the keyboard focus, and a widget gets that only
    // in an active window.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    for (const QString& step : steps) {
        run_step(window, prompter, step);
        // A check that fails in run_step returns from run_step alone. Without this line the
        // remaining steps would run on a window in an unknown state.
        if (QTest::currentTestFailed()) return;
    }
    // With an image, its name in front of the loaded title.
    QCOMPARE(shown_title(window),
             title == kLoadedTitle ? loaded_title(QFileInfo(window.rom_path()).fileName()) : title);
    QCOMPARE(menu_items(window, false), enabled);
    QCOMPARE(menu_items(window, true), checked);
    // The list and the edit box are usable exactly while an image is loaded.
    QCOMPARE(window.entry_list()->isEnabled(), title == kLoadedTitle);
    QCOMPARE(window.edit_box()->isEnabled(), title == kLoadedTitle);
    // The expand step ends with one message of its own, which is allowed. Any other message means
    // that a step was refused.
    for (const ShownMessage& message : prompter.messages) {
        if (message.caption != QStringLiteral("ROM Expanded")) QFAIL(qPrintable(message.text));
    }
}

// ---------------------------------------------------------------------------
// Open

void TestEditorDlg::open_accepted_shows_row_zero() {
    ScriptedPrompter prompter;
    RecordingEditorDlg window(prompter);
    // Moves away from the image's folder first, so the later check on the current directory proves
    // that Open changed it.
    QDir::setCurrent(QDir::tempPath());
    QVERIFY(open_rom_in(window, prompter, small_path_));

    QCOMPARE(prompter.filters, QStringList{QStringLiteral("SNES ROM (*.smc *.sfc *.fig);;All Files (*)")});
    QVERIFY(prompter.messages.isEmpty());
    QCOMPARE(window.file_name(), QStringLiteral("small.fig"));
    QCOMPARE(window.rom_path(), small_path_);
    // Both sides are made canonical, because the temporary folder may be reached through a
    // symbolic link and the plain paths would then differ for the same place.
    QCOMPARE(QDir::current().canonicalPath(), QDir(dir_->path()).canonicalPath());
    QVERIFY(window.listing() == Listing::kPointerTable);

    QCOMPARE(row_count(window), 4);
    QCOMPARE(row_text(window, 0), QStringLiteral("Welcome to the harbor."));
    QCOMPARE(row_text(window, 3), QStringLiteral("Bye."));
    // Row 0 is the current entry and fills the edit box, yet nothing is highlighted until the user
    // picks a row.
    QCOMPARE(window.selection_mark(), 0);
    QVERIFY(highlighted_rows(window).isEmpty());
    QCOMPARE(window.edit_box()->toPlainText(), bracket_text(0));
    QCOMPARE(line_status(window), QStringLiteral("Line: 1/4"));
    // 22 characters and the end code make 23. The entry's room is the same 23, since the text is
    // as it was stored.
    QCOMPARE(entry_size(window), QStringLiteral("Size: 23"));
    QCOMPARE(size_status(window), QStringLiteral("Current Size: 23 of 23 bytes (uncompressed)"));

    // The sample image lists what the library lists.
    QVERIFY(open_rom_in(window, prompter, sample_path_));
    const LibraryView library = library_view(sample_path_, 0, 0);
    // Rules out an empty library view, which would otherwise agree with an empty list and let the
    // comparisons below pass.
    QVERIFY(library.count > 1000);
    QCOMPARE(row_count(window), library.count);
    QCOMPARE(row_text(window, 0), library.row);
    QCOMPARE(window.edit_box()->toPlainText(), library.bracket);
    QCOMPARE(line_status(window), QStringLiteral("Line: 1/%1").arg(library.count));
}

void TestEditorDlg::open_relative_path_is_kept_absolute() {
    // The pick is relative to the current directory, which Open then changes:
    // expansion must still reopen the same file.
    QDir::setCurrent(QFileInfo(dir_->path()).absolutePath());
    const QString relative = QDir::current().relativeFilePath(sample_path_);
    QVERIFY(QFileInfo(relative).isRelative());

    ScriptedPrompter prompter;
    RecordingEditorDlg window(prompter);
    QVERIFY(open_rom_in(window, prompter, relative));
    QCOMPARE(window.rom_path(), sample_path_);
    window.run_command(ids::kCmdExpandRom);
    QVERIFY(window.rom_open());
    QCOMPARE(prompter.messages.size(), 1);
    QCOMPARE(prompter.messages[0].caption, QStringLiteral("ROM Expanded"));
    // The size is read from the file at the original path, so this also shows that the expansion
    // reached the picked file and not another.
    QVERIFY(QFileInfo(sample_path_).size() >= expanded_rom_size);
}

void TestEditorDlg::reopen_under_another_path_data() {
    QTest::addColumn<QString>("spelling");  // how the loaded image is picked again
    QTest::newRow("the same path") << QStringLiteral("same");
    QTest::newRow("a link to the image") << QStringLiteral("file link");
    QTest::newRow("a link to its folder") << QStringLiteral("folder link");
}

// Picking the loaded image again, under any name, reopens it: the window's
// own hold on it does not count as another program's.
void TestEditorDlg::reopen_under_another_path() {
    // The three spellings lead to the same file on disk, two of them through symbolic links, so a
    // comparison of path strings would not recognise it.
    QFETCH(QString, spelling);
    QString again = small_path_;
    if (spelling == QStringLiteral("file link")) {
        again = dir_->filePath(QStringLiteral("linked.fig"));
        QVERIFY(QFile::link(small_path_, again));
    } else if (spelling == QStringLiteral("folder link")) {
        const QString folder = dir_->filePath(QStringLiteral("linked-folder"));
        QVERIFY(QFile::link(dir_->path(), folder));
        again = QDir(folder).filePath(QStringLiteral("small.fig"));
    }

    ScriptedPrompter prompter;
    RecordingEditorDlg window(prompter);
    QVERIFY(open_rom_in(window, prompter, small_path_));
    // Moves off row 0, so that finding the mark at 0 after the second open shows that the image
    // was really loaded anew.
    click_row(window, 2);
    QVERIFY(open_rom_in(window, prompter, again));
    // value(0) gives an empty message when the list is empty, which is the passing case. Indexing
    // with [0] would read past the end there.
    QVERIFY2(prompter.messages.isEmpty(), qPrintable(prompter.messages.value(0).text));
    // The window keeps the spelling of the latest pick and does not turn the link into the path
    // behind it. The title follows from it.
    QCOMPARE(window.rom_path(), again);
    QCOMPARE(shown_title(window), loaded_title(QFileInfo(again).fileName()));
    QCOMPARE(row_count(window), 4);
    QCOMPARE(window.selection_mark(), 0);
    QCOMPARE(window.edit_box()->toPlainText(), bracket_text(0));
}

void TestEditorDlg::open_refused_data() {
    QTest::addColumn<QString>("pick");  // "cancel", "missing", "folder", "read-only", or an image title
    QTest::addColumn<bool>("loaded_before");
    QTest::addColumn<QString>("text");  // the message shown, empty for none
    QTest::addColumn<QString>("caption");

    // Two kinds of refusal are listed. A cancelled dialog, or a file that cannot be opened for
    // writing, adds no message of the editor's; a readable image with the wrong title gets a
    // message with a caption of its own.
    const QString bad = QStringLiteral("This is an unrecognized ROM.");
    const QString foreign = QStringLiteral("This program does not work with the Harbor 2 ROM.");
    // Each refusal is tried with and without a loaded image, because it must leave either state as
    // it was: six picks in two states give twelve rows.
    for (const bool loaded : {true, false}) {
        const char* when = loaded ? "with a ROM loaded" : "without a ROM";
        QTest::addRow("cancel %s", when) << QStringLiteral("cancel") << loaded << QString() << QString();
        QTest::addRow("missing file %s", when) << QStringLiteral("missing") << loaded << QString() << QString();
        QTest::addRow("folder %s", when) << QStringLiteral("folder") << loaded << QString() << QString();
        QTest::addRow("read-only file %s", when) << QStringLiteral("read-only") << loaded << QString() << QString();
        QTest::addRow("unknown title %s", when)
            << QStringLiteral("SOME OTHER GAME") << loaded << bad << QStringLiteral("Bad ROM");
        QTest::addRow("foreign edition %s", when)
            << QStringLiteral("HARBOR-2") << loaded << foreign << QStringLiteral("Harbor 2 ROM Not Supported");
    }
}

void TestEditorDlg::open_refused() {
    QFETCH(QString, pick);
    QFETCH(bool, loaded_before);
    QFETCH(QString, text);
    QFETCH(QString, caption);

    QString path;
    if (pick == QStringLiteral("missing")) {
        path = dir_->filePath(QStringLiteral("nothing-here.smc"));
    } else if (pick == QStringLiteral("folder")) {
        path = dir_->path();
    } else if (pick == QStringLiteral("read-only")) {
        path = sample_path_ + QStringLiteral(".ro.smc");
        QVERIFY(QFile::copy(sample_path_, path));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        // The permissions do not stop a privileged user. If the file opens for update all the
        // same, the case cannot be set up and is skipped.
        if (open_rom(QFile::encodeName(path).toStdString(), "rb+")) {
            QSKIP("this user may write read-only files (root)");
        }
    } else if (pick != QStringLiteral("cancel")) {
        sample::ImageBuilder other;
        // A complete copy of the sample with nothing but its title replaced, so the title alone
        // decides about the refusal.
        other.image() = sample_;
        other.title(pick.toStdString());
        path = write_image(*dir_, QStringLiteral("other.smc"), other.image());
    }

    ScriptedPrompter prompter;
    RecordingEditorDlg window(prompter);
    if (loaded_before) {
        QVERIFY(open_rom_in(window, prompter, small_path_));
        // Leaves the first row and adds unapplied text, so that the checks after the refusal can
        // tell kept state from freshly loaded state.
        click_row(window, 2);
        type_at_end(window, QStringLiteral(" not applied"));
    }
    const QString edit_before = window.edit_box()->toPlainText();
    // The address is kept for comparison: the same object afterwards means that the loaded image
    // was neither closed nor opened again.
    const RomImage* image_before = window.document().image();

    // For the "cancel" row path is still empty, and that is the answer the dialog then gives.
    prompter.open_answers << path;  // an empty answer cancels
    window.run_command(ids::kCmdOpen);

    if (text.isEmpty()) {
        QVERIFY(prompter.messages.isEmpty());
    } else {
        QCOMPARE(prompter.messages.size(), 1);
        QCOMPARE(prompter.messages[0].text, text);
        QCOMPARE(prompter.messages[0].caption, caption);
        QCOMPARE(prompter.messages[0].icon, Prompter::Icon::kNone);
    }
    QCOMPARE(window.document().image(), image_before);
    QCOMPARE(window.edit_box()->toPlainText(), edit_before);
    if (loaded_before) {
        QCOMPARE(shown_title(window), loaded_title(QStringLiteral("small.fig"), true));  // the edit stays
        QCOMPARE(window.rom_path(), small_path_);
        QCOMPARE(row_count(window), 4);
        QCOMPARE(window.selection_mark(), 2);
        QCOMPARE(highlighted_rows(window), QList<int>{2});
        QCOMPARE(line_status(window), QStringLiteral("Line: 3/4"));
        QVERIFY(edit_before.endsWith(QStringLiteral(" not applied")));
    } else {
        QCOMPARE(window.windowTitle(), kNoFileTitle);
        QVERIFY(!window.rom_open());
        QCOMPARE(row_count(window), 0);
    }
}

void TestEditorDlg::rows_are_cut_to_149_characters() {
    ScriptedPrompter prompter;
    RecordingEditorDlg window(prompter);
    QVERIFY(open_rom_in(window, prompter, small_path_));
    // Guards the test's own data: with a text of 149 characters or fewer the cut would not show.
    QVERIFY(kLongText.size() > 149);
    QCOMPARE(row_text(window, 1), QString::fromStdString(kLongText.substr(0, 149)));
    click_row(window, 1);
    // The cut applies to the list row alone. The edit box holds the full 200 characters and the
    // end code, so applying an edit does not shorten the entry.
    QCOMPARE(window.edit_box()->toPlainText(), bracket_text(1));
}

// ---------------------------------------------------------------------------
// Options menu

void TestEditorDlg::listing_commands() {
    ScriptedPrompter prompter;
    RecordingEditorDlg window(prompter);
    QVERIFY(open_rom_in(window, prompter, expanded_path_));

    // The order matters. The window starts in listing 0 and a command for the listing in force
    // does nothing, so 1, 2, 0 makes each command cause a real change and ends in the pointer
    // table, which the last part of the test needs.
    for (const int mode : {1, 2, 0}) {
        const int id = mode == 0 ? ids::kCmdPointerListing : mode == 1 ? ids::kCmdRawListing : ids::kCmdExpandedListing;
        window.run_command(id);
        const LibraryView library = library_view(expanded_path_, mode, 0);
        QCOMPARE(static_cast<int>(window.listing()), mode);
        // Without this an unreadable file or an empty area would compare equal to an empty list.
        QVERIFY(library.count > 0);
        QCOMPARE(row_count(window), library.count);
        QCOMPARE(row_text(window, 0), library.row);
        QCOMPARE(window.selection_mark(), 0);
        QVERIFY(highlighted_rows(window).isEmpty());
        QCOMPARE(window.edit_box()->toPlainText(), library.bracket);
        QCOMPARE(line_status(window), QStringLiteral("Line: 1/%1").arg(library.count));
    }

    // The listing already in force: no rebuild, the row and the edit stay.
    click_row(window, 3);
    // The unapplied text shows whether the listing was rebuilt: a rebuild would show an entry
    // again and replace it.
    type_at_end(window, QStringLiteral("unapplied"));
    const QString edited = window.edit_box()->toPlainText();
    window.run_command(ids::kCmdPointerListing);
    QCOMPARE(window.edit_box()->toPlainText(), edited);
    QCOMPARE(window.selection_mark(), 3);
    QCOMPARE(highlighted_rows(window), QList<int>{3});
    QVERIFY(window.command(ids::kCmdPointerListing)->isChecked());
    QVERIFY(!window.command(ids::kCmdRawListing)->isChecked());
}

void TestEditorDlg::display_commands() {
    ScriptedPrompter prompter;
    RecordingEditorDlg window(prompter);
    QVERIFY(open_rom_in(window, prompter, small_path_));
    click_row(window, 3);  // "Bye." and the end code: 42 A9 95 5E 02

    // Switching the display shows the current entry again in the new form, keeping the row. Its
    // size is 5 in both forms, since the stored bytes do not change.
    window.run_command(ids::kCmdDisplayCodesOnly);
    QVERIFY(window.display_mode() == DisplayMode::kCodesOnly);
    // An ordinary character is stored as its ASCII code plus 0x30. "B" is 0x42 and becomes 72, and
    // "." is 0x2E and becomes 5E. The end code 02 is written as it is, in the same pair of
    // brackets.
    QCOMPARE(window.edit_box()->toPlainText(), QStringLiteral("[72 A9 95 5E 02]"));
    QCOMPARE(size_status(window), QStringLiteral("Current Size: 5 of 5 bytes (uncompressed)"));
    QCOMPARE(entry_size(window), QStringLiteral("Size: 5"));
    QCOMPARE(window.selection_mark(), 3);

    // The mode already in force: nothing happens, an unapplied edit stays.
    type_at_end(window, QStringLiteral("x"));
    window.run_command(ids::kCmdDisplayCodesOnly);
    QCOMPARE(window.edit_box()->toPlainText(), QStringLiteral("[72 A9 95 5E 02]x"));
    QVERIFY(window.command(ids::kCmdDisplayCodesOnly)->isChecked());
    QVERIFY(!window.command(ids::kCmdDisplayTextAndCodes)->isChecked());

    // Moving in the list keeps codes only.
    click_row(window, 0);
    // The same sum gives 87 for "W" (0x57) and 50 for the space (0x20). Only the start is
    // compared, which is enough to show the form used.
    QVERIFY(window.edit_box()->toPlainText().startsWith(QStringLiteral("[87 95 9C 93 9F 9D 95 50")));

    window.run_command(ids::kCmdDisplayTextAndCodes);
    QVERIFY(window.display_mode() == DisplayMode::kTextAndCodes);
    QCOMPARE(window.edit_box()->toPlainText(), bracket_text(0));
    QVERIFY(window.command(ids::kCmdDisplayTextAndCodes)->isChecked());
    QVERIFY(!window.command(ids::kCmdDisplayCodesOnly)->isChecked());

    // Without a ROM the commands are greyed and change nothing.
    window.run_command(ids::kCmdClose);
    // The display is back at text and codes before the close, so a command that wrongly ran would
    // show as a changed mode.
    window.run_command(ids::kCmdDisplayCodesOnly);
    QVERIFY(window.display_mode() == DisplayMode::kTextAndCodes);
}

void TestEditorDlg::prevent_overwrites_follows_its_mark() {
    ScriptedPrompter prompter;
    RecordingEditorDlg window(prompter);
    QVERIFY(window.prevent_overwrites());
    QVERIFY(open_rom_in(window, prompter, small_path_));
    type_at_end(window, QStringLiteral("kept"));
    // The mark starts set, so an odd number of switches leaves it cleared. That differs from the
    // starting value, and the check after the new open can therefore tell a kept mark from a reset
    // one.
    for (const bool expected : {false, true, false}) {
        window.run_command(ids::kCmdPreventOverwrites);
        QCOMPARE(window.prevent_overwrites(), expected);
        QCOMPARE(window.command(ids::kCmdPreventOverwrites)->isChecked(), expected);
    }
    // It touches nothing else.
    QCOMPARE(window.edit_box()->toPlainText(), bracket_text(0) + QStringLiteral("kept"));
    // Close and a new Open keep it.
    window.run_command(ids::kCmdClose);
    QVERIFY(open_rom_in(window, prompter, small_path_));
    QVERIFY(!window.prevent_overwrites());
    QVERIFY(!window.command(ids::kCmdPreventOverwrites)->isChecked());
}

// ---------------------------------------------------------------------------
// Following the selection

void TestEditorDlg::arrow_keys_move_the_entry_shown() {
    ScriptedPrompter prompter;
    RecordingEditorDlg window(prompter);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(open_rom_in(window, prompter, small_path_));
    QAbstractItemView* list = window.entry_list();
    // The list needs the keyboard focus for its keys, and it can have that only in an active
    // window, which is why this test shows the window first.
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());

    // Each step starts from the row where the last one ended. Down on row 3 stays at 3, as there
    // is no row 4, and Page Down from row 0 lands on row 3 because the four rows fit on one page.
    const struct {
        Qt::Key key;
        int row;
    } steps[] = {{Qt::Key_Down, 1}, {Qt::Key_Down, 2}, {Qt::Key_Up, 1},      {Qt::Key_End, 3},
                 {Qt::Key_Down, 3}, {Qt::Key_Home, 0}, {Qt::Key_PageDown, 3}};
    for (const auto& step : steps) {
        QTest::keyClick(list, step.key);
        QCOMPARE(window.selection_mark(), step.row);
        QCOMPARE(highlighted_rows(window), QList<int>{step.row});
        QCOMPARE(window.edit_box()->toPlainText(), bracket_text(step.row));
        QCOMPARE(line_status(window), QStringLiteral("Line: %1/4").arg(step.row + 1));
        // The size counts the text and its end code: row 2 has 15 characters and a size of 16.
        // Nothing has been typed, so the current size equals the room.
        QCOMPARE(entry_size(window), QStringLiteral("Size: %1").arg(kSmallEntries[step.row].text.size() + 1));
        QCOMPARE(
            size_status(window),
            QStringLiteral("Current Size: %1 of %1 bytes (uncompressed)").arg(kSmallEntries[step.row].text.size() + 1));
    }
    // Typing the start of a row's text selects it.
    QTest::keyClicks(list, QStringLiteral("Mi"));
    QCOMPARE(window.selection_mark(), 2);
    QCOMPARE(window.edit_box()->toPlainText(), bracket_text(2));
}

void TestEditorDlg::click_shows_the_row_again() {
    ScriptedPrompter prompter;
    RecordingEditorDlg window(prompter);
    QVERIFY(open_rom_in(window, prompter, small_path_));
    click_row(window, 2);
    QCOMPARE(window.selection_mark(), 2);
    QCOMPARE(highlighted_rows(window), QList<int>{2});
    QCOMPARE(window.edit_box()->toPlainText(), bracket_text(2));

    // A click or key that leaves the selection where it was discards an
    // unapplied edit.
    type_at_end(window, QStringLiteral("[01"));
    QCOMPARE(size_status(window), QStringLiteral("Current Size: Unknown"));
    click_row(window, 2);
    QCOMPARE(window.edit_box()->toPlainText(), bracket_text(2));
    QCOMPARE(size_status(window), QStringLiteral("Current Size: 16 of 16 bytes (uncompressed)"));
    // A modifier pressed alone (the Ctrl of Ctrl+Enter) is no key of the
    // list's: the edit stays.
    QTest::keyClicks(window.edit_box(), QStringLiteral("x"));
    QTest::keyClick(window.entry_list(), Qt::Key_Shift);
    QTest::keyClick(window.entry_list(), Qt::Key_Control);
    QCOMPARE(window.edit_box()->toPlainText(), QStringLiteral("x") + bracket_text(2));
    QTest::keyClick(window.entry_list(), Qt::Key_Space);
    QCOMPARE(window.edit_box()->toPlainText(), bracket_text(2));

    // A double click does nothing beyond its first click.
    click_row(window, 0);
    // The mouse event goes to row 0, which is already current. No other window may open for it, in
    // contrast to a right click.
    QTest::mouseDClick(window.entry_list()->viewport(), Qt::LeftButton, Qt::NoModifier, row_centre(window, 0));
    QVERIFY(window.opened.isEmpty());
    QVERIFY(prompter.messages.isEmpty());
    QCOMPARE(window.selection_mark(), 0);
    QCOMPARE(window.edit_box()->toPlainText(), bracket_text(0));
}

void TestEditorDlg::right_click_data() {
    QTest::addColumn<QString>("image");
    QTest::addColumn<int>("listing");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("opened");

    // The kind of listing decides which window a right click opens: pointer table rows lead to the
    // TPT window, rows of the other two listings to the details window.
    QTest::newRow("pointer table row") << QStringLiteral("small") << int(ids::kCmdPointerListing) << 3
                                       << QStringLiteral("tpt");
    // Row 1 has no sprite, which greys the menu's Edit TPT entry. The right click asks for the
    // window all the same.
    QTest::newRow("pointer table row without sprite")
        << QStringLiteral("small") << int(ids::kCmdPointerListing) << 1 << QStringLiteral("tpt");
    QTest::newRow("raw text row") << QStringLiteral("sample") << int(ids::kCmdRawListing) << 2
                                  << QStringLiteral("details");
    QTest::newRow("expanded ROM row") << QStringLiteral("expanded") << int(ids::kCmdExpandedListing) << 1
                                      << QStringLiteral("details");
}

void TestEditorDlg::right_click() {
    QFETCH(QString, image);
    QFETCH(int, listing);
    QFETCH(int, row);
    QFETCH(QString, opened);

    const QString path = image == QStringLiteral("small")    ? small_path_
                         : image == QStringLiteral("sample") ? sample_path_
                                                             : expanded_path_;
    ScriptedPrompter prompter;
    RecordingEditorDlg window(prompter);
    QVERIFY(open_rom_in(window, prompter, path));
    // For the pointer table this command names the listing already in force and changes nothing,
    // so the same line serves all four rows.
    window.run_command(listing);

    click_row(window, row, Qt::RightButton);
    QCOMPARE(window.opened, QStringList{opened});
    // The row was made current and shown before the other window was asked for.
    QCOMPARE(window.marks_when_opened, QList<int>{row});
    QCOMPARE(window.shown_when_opened,
             QStringList{library_view(path, static_cast<int>(window.listing()), row).bracket});
    QCOMPARE(highlighted_rows(window), QList<int>{row});
    QCOMPARE(line_status(window), QStringLiteral("Line: %1/%2").arg(row + 1).arg(row_count(window)));
}

void TestEditorDlg::select_row_highlights() {
    ScriptedPrompter prompter;
    RecordingEditorDlg window(prompter);
    window.show();
    // The view has to be laid out before the visible area can be compared with a row's rectangle
    // further down.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(open_rom_in(window, prompter, sample_path_));
    const int last = row_count(window) - 1;
    window.select_row(last);
    QCOMPARE(window.selection_mark(), last);
    QCOMPARE(highlighted_rows(window), QList<int>{last});
    // The last of many rows is out of sight at first, so finding its whole rectangle inside the
    // viewport shows that select_row scrolled to it.
    QVERIFY(window.entry_list()->viewport()->rect().contains(
        window.entry_list()->visualRect(window.entry_list()->model()->index(last, 0))));
    QCOMPARE(window.edit_box()->toPlainText(), library_view(sample_path_, 0, last).bracket);
    // The marker stands twice in the text and arg() replaces both, since the last row's number
    // equals the number of rows.
    QCOMPARE(line_status(window), QStringLiteral("Line: %1/%1").arg(last + 1));

    // replace_row puts the mark on the new row without highlighting it.
    window.replace_row(5, QStringLiteral("new row text"));
    // The row's text is replaced in place: the number of rows stays and only the mark moves.
    QCOMPARE(row_count(window), last + 1);
    QCOMPARE(row_text(window, 5), QStringLiteral("new row text"));
    QCOMPARE(window.selection_mark(), 5);
    QVERIFY(!highlighted_rows(window).contains(5));
}

// ---------------------------------------------------------------------------
// The edit box

void TestEditorDlg::edit_commands_follow_focus() {
    ScriptedPrompter prompter;
    RecordingEditorDlg window(prompter);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(open_rom_in(window, prompter, small_path_));
    // Undo and Redo follow what there is to turn (see the undo tests), the
    // other three the focus.
    const int edit_ids[] = {ids::kCmdCut, ids::kCmdCopy, ids::kCmdPaste};
    auto edit_commands_enabled = [&] {
        int enabled = 0;
        for (const int id : edit_ids) enabled += window.command(id)->isEnabled() ? 1 : 0;
        return enabled;  // 0 or 3; anything else is a fault
    };
    QCOMPARE(edit_commands_enabled(), 0);

    // A real click is used, so the focus arrives as it does for a user and the change of the
    // commands follows from it.
    QTest::mouseClick(window.edit_box()->viewport(), Qt::LeftButton);
    QTRY_VERIFY(window.edit_box()->hasFocus());
    QCOMPARE(edit_commands_enabled(), 3);

    // Opening the menu does not take the focus from the edit box: Edit > Cut
    // cuts its selection.
    QTest::keyClick(window.edit_box(), Qt::Key_A, Qt::ControlModifier);
    // Alt+E opens the Edit menu by its access key, and T below picks "Cu&t". Renaming either label
    // can break this path.
    QTest::keyClick(&window, Qt::Key_E, Qt::AltModifier);
    QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
    QCOMPARE(edit_commands_enabled(), 3);
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_T);
    QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
    QCOMPARE(window.edit_box()->toPlainText(), QString());
    QCOMPARE(QGuiApplication::clipboard()->text(), bracket_text(0));
    // The box is empty, so the current size is 0, while the room of 23 belongs to the stored entry
    // and does not change with typing.
    QCOMPARE(size_status(window), QStringLiteral("Current Size: 0 of 23 bytes (uncompressed)"));
    QTRY_VERIFY(window.edit_box()->hasFocus());
    QCOMPARE(edit_commands_enabled(), 3);

    // Pasted back, the box holds the entry's text again: its typing has
    // nothing left to undo, and no write was made.
    QVERIFY(window.command(ids::kCmdUndo)->isEnabled());
    window.run_command(ids::kCmdPaste);
    QCOMPARE(window.edit_box()->toPlainText(), bracket_text(0));
    QVERIFY(!window.command(ids::kCmdUndo)->isEnabled());

    // Tab to Apply Changes: the edit box has lost the focus.
    QTest::keyClick(window.edit_box(), Qt::Key_Tab);
    QTRY_VERIFY(find_control(&window, ids::kApplyButton)->hasFocus());
    QCOMPARE(edit_commands_enabled(), 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTRY_VERIFY(window.entry_list()->hasFocus());
    QCOMPARE(edit_commands_enabled(), 0);
    QTest::keyClick(window.entry_list(), Qt::Key_Tab);  // to the filter box
    QTRY_VERIFY(window.filter_box()->hasFocus());
    QCOMPARE(edit_commands_enabled(), 0);
    QTest::keyClick(window.filter_box(), Qt::Key_Tab);
    QTRY_VERIFY(window.edit_box()->hasFocus());
    QCOMPARE(edit_commands_enabled(), 3);
}

void TestEditorDlg::edit_box_limit_data() {
    QTest::addColumn<int>("start_length");  // characters in the box before
    QTest::addColumn<int>("selected");      // characters selected at the end of the box
    QTest::addColumn<QString>("action");    // "type:TEXT" or "paste:N"
    QTest::addColumn<int>("end_length");

    // The limit is 4000 characters, counted after a selection has been replaced. At 4000 with 2
    // selected, typing one character gives 4000 - 2 + 1 = 3999.
    QTest::newRow("typing below the limit") << 3990 << 0 << QStringLiteral("type:abc") << 3993;
    QTest::newRow("typing at the limit") << 4000 << 0 << QStringLiteral("type:x") << 4000;
    QTest::newRow("typing over a selection at the limit") << 4000 << 2 << QStringLiteral("type:x") << 3999;
    QTest::newRow("typing the last character") << 3999 << 0 << QStringLiteral("type:xy") << 4000;
    QTest::newRow("paste that fits") << 100 << 0 << QStringLiteral("paste:50") << 150;
    // A paste that is too long is shortened and not refused: of the 50 characters 10 still fit
    // after 3990.
    QTest::newRow("paste cut to fit") << 3990 << 0 << QStringLiteral("paste:50") << 4000;
    QTest::newRow("paste into a full box") << 4000 << 0 << QStringLiteral("paste:5") << 4000;
    // The 10 selected characters make room first, so 10 of the 20 pasted ones are taken and the
    // box is full again.
    QTest::newRow("paste over a selection") << 4000 << 10 << QStringLiteral("paste:20") << 4000;
    QTest::newRow("paste of 5000 into an empty box") << 0 << 0 << QStringLiteral("paste:5000") << 4000;
}

void TestEditorDlg::edit_box_limit() {
    QFETCH(int, start_length);
    QFETCH(int, selected);
    QFETCH(QString, action);
    QFETCH(int, end_length);

    ScriptedPrompter prompter;
    RecordingEditorDlg window(prompter);
    QVERIFY(open_rom_in(window, prompter, small_path_));
    QPlainTextEdit* edit = window.edit_box();
    // Filling goes through the clipboard and replaces the entry's text in one step, where typing
    // thousands of keys would be slow.
    edit->selectAll();
    QApplication::clipboard()->setText(QString(start_length, QLatin1Char('a')));
    edit->paste();
    // For a start length of 0 the box is emptied outright, so the row does not depend on what
    // pasting an empty text does to a selection.
    if (start_length == 0) edit->clear();
    QCOMPARE(edit->toPlainText().size(), start_length);
    QTextCursor cursor = edit->textCursor();
    cursor.movePosition(QTextCursor::End);
    // Selects backwards from the end. With 0 the cursor stays at the end without a selection, so
    // the same lines set up each row.
    cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, selected);
    edit->setTextCursor(cursor);

    // The part after the colon is the text to type, or the number of characters to paste:
    // "paste:50" puts fifty letters b on the clipboard.
    const QString argument = action.section(QLatin1Char(':'), 1);
    if (action.startsWith(QStringLiteral("type:"))) {
        QTest::keyClicks(edit, argument);
    } else {
        QApplication::clipboard()->setText(QString(argument.toInt(), QLatin1Char('b')));
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    }
    QCOMPARE(edit->toPlainText().size(), end_length);
    // Each letter counts as one byte and no end code is typed, so the size equals the number of
    // characters. The room of row 0 stays at 23, and going over it does not stop the typing.
    QCOMPARE(size_status(window), QStringLiteral("Current Size: %1 of 23 bytes (uncompressed)").arg(end_length));
}

void TestEditorDlg::size_status_follows_typing() {
    ScriptedPrompter prompter;
    RecordingEditorDlg window(prompter);
    QVERIFY(open_rom_in(window, prompter, small_path_));
    click_row(window, 3);  // "Bye.[02]": 5 bytes
    auto* label = find_control_as<QLabel>(&window, ids::kSizeStatus);
    // The label's own colour is kept, so the end of the test can show that it came back after the
    // red.
    const QColor normal = label->palette().color(QPalette::WindowText);
    // The size against the entry's room, in red while it is over it; the
    // line's longest text fits the label.
    const auto over = [&] { return label->palette().color(QPalette::WindowText) == QColor(0xC0, 0, 0); };
    QCOMPARE(size_status(window), QStringLiteral("Current Size: 5 of 5 bytes (uncompressed)"));
    QVERIFY(!over());
    QPlainTextEdit* edit = window.edit_box();
    edit->moveCursor(QTextCursor::End);
    // The steps build on one another. "Bye.[02]" has 5 bytes and "!" makes 6. The open bracket
    // makes the size unknown until "]" completes "[03 02]", whose two bytes give 8.
    const struct {
        QString typed;
        QString status;
        bool over;
    } steps[] = {
        {QStringLiteral("!"), QStringLiteral("Current Size: 6 of 5 bytes (uncompressed)"), true},
        {QStringLiteral("["), QStringLiteral("Current Size: Unknown"), false},
        {QStringLiteral("03 02"), QStringLiteral("Current Size: Unknown"), false},
        {QStringLiteral("]"), QStringLiteral("Current Size: 8 of 5 bytes (uncompressed)"), true},
    };
    for (const auto& step : steps) {
        QTest::keyClicks(edit, step.typed);
        QCOMPARE(size_status(window), step.status);
        QCOMPARE(over(), step.over);
    }
    // Takes the closing bracket away again, which makes the size unknown, and the undo brings back
    // both the bracket and the size. The line thus follows deletion and undo as well as typing.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(size_status(window), QStringLiteral("Current Size: Unknown"));
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(size_status(window), QStringLiteral("Current Size: 8 of 5 bytes (uncompressed)"));
    edit->selectAll();
    // "Hi" and the end code take 3 bytes. That is below the room of 5, and being shorter than the
    // entry is not marked in red.
    QTest::keyClicks(edit, QStringLiteral("Hi[02]"));
    QCOMPARE(size_status(window), QStringLiteral("Current Size: 3 of 5 bytes (uncompressed)"));
    QVERIFY(!over());
    QCOMPARE(label->palette().color(QPalette::WindowText), normal);

    // The box holds at most 4000 characters, which gives the widest number to expect in front. The
    // label must show such a line without cutting it.
    const QString longest = QStringLiteral("Current Size: 4000 of 1024 bytes (uncompressed)");
    QVERIFY(QFontMetrics(label->font()).horizontalAdvance(longest) <= label->width());
}

void TestEditorDlg::enter_and_escape_data() {
    QTest::addColumn<QString>("focus");  // "edit", "button", "list"
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("applied");  // Apply Changes ran (and refused the bracket error)
    QTest::addColumn<QString>("edit_after");

    // Neither key ends the program any more: one stray key would lose the
    // user's place in the image. Enter in the box adds no line break (the
    // game's is a control code); Ctrl+Enter is Apply Changes.
    const QString unchanged = bracket_text(0) + QStringLiteral("[");
    QTest::newRow("Enter in the edit box does nothing")
        << QStringLiteral("edit") << int(Qt::Key_Return) << 0 << false << unchanged;
    // The keypad's Enter is a key code of its own and carries the keypad modifier, so it is tried
    // apart from Return, both alone and with Ctrl.
    QTest::newRow("keypad Enter in the edit box does nothing")
        << QStringLiteral("edit") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << false << unchanged;
    QTest::newRow("Ctrl+Enter applies") << QStringLiteral("edit") << int(Qt::Key_Return) << int(Qt::ControlModifier)
                                        << true << unchanged;
    QTest::newRow("Ctrl+keypad Enter applies") << QStringLiteral("edit") << int(Qt::Key_Enter)
                                               << int(Qt::ControlModifier | Qt::KeypadModifier) << true << unchanged;
    QTest::newRow("Ctrl+Enter on the list applies")
        << QStringLiteral("list") << int(Qt::Key_Return) << int(Qt::ControlModifier) << true << unchanged;
    // The list shows its current entry again on every key, so the edit goes.
    QTest::newRow("Enter on the list does nothing")
        << QStringLiteral("list") << int(Qt::Key_Return) << 0 << false << bracket_text(0);
    QTest::newRow("Enter on Apply Changes presses it")
        << QStringLiteral("button") << int(Qt::Key_Return) << 0 << true << unchanged;
    QTest::newRow("Escape in the edit box does nothing")
        << QStringLiteral("edit") << int(Qt::Key_Escape) << 0 << false << unchanged;
    QTest::newRow("Escape on the list does nothing")
        << QStringLiteral("list") << int(Qt::Key_Escape) << 0 << false << bracket_text(0);
}

void TestEditorDlg::enter_and_escape() {
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, applied);
    QFETCH(QString, edit_after);

    ScriptedPrompter prompter;
    RecordingEditorDlg window(prompter);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(open_rom_in(window, prompter, small_path_));
    // A bracket error in the edit box shows whether Apply Changes ran.
    type_at_end(window, QStringLiteral("["));

    QWidget* target = focus == QStringLiteral("edit")     ? static_cast<QWidget*>(window.edit_box())
                      : focus == QStringLiteral("button") ? find_control(&window, ids::kApplyButton)
                                                          : window.entry_list();
    // Giving the focus as Tab would makes the three targets comparable. The wait is needed because
    // the focus may arrive later, through the event loop.
    target->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(target->hasFocus());
    QTest::keyClick(target, static_cast<Qt::Key>(key), Qt::KeyboardModifiers(modifiers));

    // Checked for every row: no key here, Escape included, may close the window or the image.
    QVERIFY(window.isVisible());
    QVERIFY(window.rom_open());
    if (applied) {
        QCOMPARE(prompter.messages.size(), 1);
        QCOMPARE(prompter.messages[0].caption, QStringLiteral("Pre-Write Error"));
    } else {
        QVERIFY(prompter.messages.isEmpty());
    }
    QCOMPARE(window.edit_box()->toPlainText(), edit_after);
}

void TestEditorDlg::exit_closes_rom_and_window() {
    ScriptedPrompter prompter;
    RecordingEditorDlg window(prompter);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(open_rom_in(window, prompter, small_path_));
    // Exit does the work of Close first and then closes the window, so the image is released even
    // though the window object still exists for these checks.
    window.run_command(ids::kCmdExit);
    QVERIFY(!window.rom_open());
    QCOMPARE(window.windowTitle(), kNoFileTitle);
    QVERIFY(!window.isVisible());
}

// ---------------------------------------------------------------------------
// Tools and Help

void TestEditorDlg::expand_rom() {
    ScriptedPrompter prompter;
    RecordingEditorDlg window(prompter);
    QVERIFY(open_rom_in(window, prompter, sample_path_));
    // A row other than 0 is chosen, so that a list rebuilt by the expansion would show itself by
    // the mark going back to 0.
    click_row(window, 2);
    const int count_before = row_count(window);
    const QString edit_before = window.edit_box()->toPlainText();

    window.run_command(ids::kCmdExpandRom);
    QCOMPARE(prompter.messages.size(), 1);
    QCOMPARE(prompter.messages[0].text, QStringLiteral("ROM expanded to 0x4001FF bytes.\nHave a nice day!"));
    QCOMPARE(prompter.messages[0].caption, QStringLiteral("ROM Expanded"));
    QCOMPARE(prompter.messages[0].icon, Prompter::Icon::kNone);
    QVERIFY(window.rom_open());
    // A new QFileInfo reads the size from disk at this point, so it is the size after the
    // expansion.
    QVERIFY(QFileInfo(sample_path_).size() >= expanded_rom_size);
    QVERIFY(!window.command(ids::kCmdExpandRom)->isEnabled());
    QVERIFY(window.command(ids::kCmdExpandedListing)->isEnabled());
    // The list, the current row and the edit box stay as they were.
    QCOMPARE(row_count(window), count_before);
    QCOMPARE(window.selection_mark(), 2);
    QCOMPARE(window.edit_box()->toPlainText(), edit_before);

    // The new area is listed by the expanded listing, through the new handle.
    window.run_command(ids::kCmdExpandedListing);
    const LibraryView library = library_view(sample_path_, 2, 0);
    // The added area has to list at least one entry, otherwise the comparison of counts would pass
    // on two empty lists.
    QVERIFY(library.count > 0);
    QCOMPARE(row_count(window), library.count);
    QCOMPARE(window.edit_box()->toPlainText(), library.bracket);
}

// The file may grow only a little: the expansion fails part-way (EFBIG, with
// SIGXFSZ ignored), is rolled back, and the image stays open and loaded as it
// was.
void TestEditorDlg::expand_rom_failure() {
    ScriptedPrompter prompter;
    RecordingEditorDlg window(prompter);
    QVERIFY(open_rom_in(window, prompter, sample_path_));
    click_row(window, 2);
    const QByteArray before = read_bytes(sample_path_);
    const int count_before = row_count(window);
    const QString edit_before = window.edit_box()->toPlainText();

    // The limit holds for the whole process, so the old value is read first and put back right
    // after the command, before the test goes on to other files.
    rlimit limit{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    // The limit leaves 10,000 bytes of growth, while an expanded image needs 0x4001FF, or
    // 4,194,815, bytes in all. Writing can therefore begin but not finish. The hard limit is kept
    // as it was, which allows the soft one to be raised again.
    const rlimit lowered{static_cast<rlim_t>(before.size() + 10000), limit.rlim_max};
    // Has to come before the limit is lowered. The signal's default action ends the process, and
    // with the signal ignored the write returns EFBIG instead, which is what the editor is to
    // handle.
    void (*const old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    if (::setrlimit(RLIMIT_FSIZE, &lowered) != 0) QSKIP("the file size limit cannot be lowered here");
    window.run_command(ids::kCmdExpandRom);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, old_handler);

    QCOMPARE(prompter.messages.size(), 1);
    QCOMPARE(prompter.messages[0].caption, QStringLiteral("ROM Not Expanded"));
    QCOMPARE(prompter.messages[0].icon, Prompter::Icon::kWarning);
    QCOMPARE(prompter.messages[0].text,
             QStringLiteral("The ROM file %1 could not be expanded:\n%2; nothing was changed.")
                 .arg(sample_path_, QString::fromLocal8Bit(std::strerror(EFBIG))));
    // The whole file is compared, length included, so neither the added bytes nor changes inside
    // the old part may be left.
    QCOMPARE(read_bytes(sample_path_), before);
    const QByteArray journal = read_bytes(sample_path_ + QStringLiteral(".journal"));
    QVERIFY2(journal.contains("rolled-back 1"), journal.constData());
    // Still open and loaded, as before the command.
    QVERIFY(window.rom_open());
    QCOMPARE(shown_title(window), loaded_title(QFileInfo(sample_path_).fileName()));
    QCOMPARE(row_count(window), count_before);
    QCOMPARE(window.selection_mark(), 2);
    QCOMPARE(window.edit_box()->toPlainText(), edit_before);
    // The image still counts as not expanded, so the command can be tried again and the expanded
    // listing stays greyed.
    QVERIFY(window.command(ids::kCmdExpandRom)->isEnabled());
    QVERIFY(!window.command(ids::kCmdExpandedListing)->isEnabled());
    // And written as before.
    window.edit_box()->setPlainText(QStringLiteral("Hi[02]"));
    QTest::mouseClick(find_control(&window, ids::kApplyButton), Qt::LeftButton);
    QVERIFY(read_bytes(sample_path_) != before);
}

void TestEditorDlg::listing_cut_at_capacity() {
    // Raw-text regions full of end codes: a string per byte, far more than 8000.
    sample::ImageBuilder builder(sample::kSampleImageSize, 0x02);
    builder.title("STONE HAVEN (J)");
    const QString path = write_image(*dir_, QStringLiteral("many.smc"), builder.image());
    ScriptedPrompter prompter;
    RecordingEditorDlg window(prompter);
    QVERIFY(open_rom_in(window, prompter, path));
    // The pointer table listing is not cut and gives no message, so the single message counted
    // below belongs to the raw listing.
    QVERIFY(prompter.messages.isEmpty());
    window.run_command(ids::kCmdRawListing);
    // The list stops at 8000 rows and still works: row 0 is shown and the status line counts the
    // rows kept, while the message tells the user about the cut.
    QCOMPARE(row_count(window), 8000);
    QCOMPARE(line_status(window), QStringLiteral("Line: 1/8000"));
    QCOMPARE(prompter.messages.size(), 1);
    QVERIFY2(prompter.messages[0].text.contains(QStringLiteral("8000")), qPrintable(prompter.messages[0].text));
}

void TestEditorDlg::empty_listing() {
    // No TPT record points at text: the listing is empty.
    sample::ImageBuilder builder;
    // The title is accepted, so the image loads, but no pointer record is written. An image
    // without entries is a normal state and not a refusal.
    builder.title("STONE HAVEN    ").dictionary({});
    const QString path = write_image(*dir_, QStringLiteral("empty.smc"), builder.image());
    ScriptedPrompter prompter;
    RecordingEditorDlg window(prompter);
    QVERIFY(open_rom_in(window, prompter, path));
    QCOMPARE(shown_title(window), loaded_title(QStringLiteral("empty.smc")));
    QCOMPARE(row_count(window), 0);
    // With no rows the mark is -1, so code that uses it as an index has to check it first. The
    // status fields are empty, not "Line: 0/0".
    QCOMPARE(window.selection_mark(), -1);
    QCOMPARE(window.edit_box()->toPlainText(), QString());
    QCOMPARE(line_status(window), QString());
    QCOMPARE(entry_size(window), QString());
    QCOMPARE(size_status(window), QString());
    QVERIFY(!window.command(ids::kCmdEditTptEntry)->isEnabled());
    // Nothing to apply to, nothing to show on a right click.
    QTest::keyClicks(window.edit_box(), QStringLiteral("text"));
    QTest::mouseClick(find_control(&window, ids::kApplyButton), Qt::LeftButton);
    QVERIFY(prompter.messages.isEmpty());
    QCOMPARE(read_bytes(path), to_qbytes(builder.image()));
}

void TestEditorDlg::help_data() {
    QTest::addColumn<bool>("file_exists");
    QTest::addColumn<QString>("message");  // the start of the message, empty for none

    // Shown in a window of the program: no external viewer is asked for.
    QTest::newRow("shown") << true << QString();
    QTest::newRow("no help file") << false << QStringLiteral("The help file ");
}

void TestEditorDlg::help() {
    QFETCH(bool, file_exists);
    QFETCH(QString, message);

    // The help file is looked for beside the running program, under the program's name. Here that
    // program is the test itself, so the test can create and remove the file without touching the
    // editor's own.
    const QFileInfo program(QCoreApplication::applicationFilePath());
    const QString help_file = program.absoluteDir().filePath(program.completeBaseName() + QStringLiteral(".html"));
    // Removes what an interrupted run may have left, since the "no help file" row needs the file
    // to be absent.
    QFile::remove(help_file);
    if (file_exists) {
        // The file is closed when this object goes out of scope at the end of the block, so its
        // contents are on disk before the command reads them.
        QFile file(help_file);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<html><body><h1>The guide</h1></body></html>");
    }
    ScriptedPrompter prompter;
    RecordingEditorDlg window(prompter);
    window.run_command(ids::kCmdHelp);
    // Removed as soon as the command has run, so a failing check below cannot leave it behind. The
    // help text was read by then and stays in the window.
    QFile::remove(help_file);

    if (message.isEmpty()) {
        QVERIFY(prompter.messages.isEmpty());
        QVERIFY(window.help_window() != nullptr);
        QVERIFY(window.help_window()->isVisible());
        QCOMPARE(window.help_window()->browser()->source(), QUrl::fromLocalFile(help_file));
        QVERIFY(window.help_window()->browser()->toPlainText().contains(QStringLiteral("The guide")));
        // Asked again, the same window comes up.
        CHelpWindow* shown = window.help_window();
        window.run_command(ids::kCmdHelp);
        QCOMPARE(window.help_window(), shown);
    } else {
        QVERIFY(window.help_window() == nullptr);
        QCOMPARE(prompter.messages.size(), 1);
        QVERIFY2(prompter.messages[0].text.startsWith(message), qPrintable(prompter.messages[0].text));
        // The message names the full path where the file was looked for, so the user can see where
        // it belongs.
        QVERIFY(prompter.messages[0].text.contains(help_file));
    }
}

// ---------------------------------------------------------------------------
// Unapplied edits

void TestEditorDlg::unapplied_edit_asks_data() {
    QTest::addColumn<QString>("typed");  // the edit of row 0, empty for none
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("answer");  // 0 Apply, 1 Discard, 2 Go Back
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("goes_on");  // the command took effect
    QTest::addColumn<bool>("written");  // row 0's entry holds the edit afterwards

    const QString edit = QStringLiteral("Hello there.[02]");
    // Each of these eleven actions would replace or drop the text in the edit box, so each has to
    // ask first. With the three answers they make 33 rows.
    const QStringList asking = {
        QStringLiteral("click row 2"),
        QStringLiteral("click row 0 again"),
        QStringLiteral("down key"),
        QStringLiteral("raw listing"),
        QStringLiteral("codes only"),
        QStringLiteral("close"),
        QStringLiteral("open"),
        QStringLiteral("exit"),
        QStringLiteral("close box"),
        QStringLiteral("search hit"),
        QStringLiteral("right click row 3"),
    };
    const char* const answers[] = {"apply", "discard", "go back"};
    for (const QString& action : asking) {
        for (int answer = 0; answer < 3; ++answer) {
            // Both expectations follow from the answer: the command takes effect unless it is 2,
            // Go Back, and the edit reaches the image only for 0, Apply.
            QTest::addRow("%s, %s", qPrintable(action), answers[answer])
                << edit << action << answer << true << (answer != 2) << (answer == 0);
        }
    }
    // An apply that does not write goes back to the edit.
    QTest::newRow("apply with a bracket error stays")
        << QStringLiteral("Hello[02") << QStringLiteral("click row 2") << 0 << true << false << false;
    // This text has 24 characters and an end code, so 25 bytes for a room of 23. The apply is
    // refused, and the close that asked for it does not take place.
    QTest::newRow("apply of a text too large stays")
        << QStringLiteral("Welcome to the harbor!!![02]") << QStringLiteral("close") << 0 << true << false << false;
    // Nothing unapplied: nothing asks.
    for (const QString& action : {QStringLiteral("click row 2"), QStringLiteral("close"), QStringLiteral("close box"),
                                  QStringLiteral("raw listing"), QStringLiteral("search hit")}) {
        // The scripted answer is Go Back. If the window asked without need, the command would be
        // held up and the row would fail on its effect as well as on the number of questions.
        QTest::addRow("no edit, %s", qPrintable(action)) << QString() << action << 2 << false << true << false;
    }
    // Commands that leave the edit box as it is do not ask; Enter and Escape
    // end nothing, so they do not ask either.
    for (const QString& action :
         {QStringLiteral("expand"), QStringLiteral("prevent overwrites"), QStringLiteral("pointer listing again"),
          QStringLiteral("text display again"), QStringLiteral("escape"), QStringLiteral("enter"),
          QStringLiteral("apply button"), QStringLiteral("ctrl enter")}) {
        // These two actions apply the edit directly. They ask nothing, but they do write, so the
        // last column is true for them alone.
        const bool applies = action == QStringLiteral("apply button") || action == QStringLiteral("ctrl enter");
        QTest::addRow("%s keeps the edit", qPrintable(action)) << edit << action << 2 << false << true << applies;
    }
}

void TestEditorDlg::unapplied_edit_asks() {
    QFETCH(QString, typed);
    QFETCH(QString, action);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, goes_on);
    QFETCH(bool, written);

    ScriptedPrompter prompter;
    // The answer is prepared before anything happens. In the rows where no question is expected it
    // is left unused.
    prompter.ask_answers << answer;
    RecordingEditorDlg window(prompter);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(open_rom_in(window, prompter, small_path_));
    QPlainTextEdit* edit = window.edit_box();
    edit->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(edit->hasFocus());
    if (!typed.isEmpty()) {
        // Selecting everything first makes the typed text replace the entry, so the box holds
        // exactly the row's text.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, typed);
    }
    const QString before = edit->toPlainText();
    // Checks the starting point: the box counts as edited if and only if the row typed something.
    QCOMPARE(window.has_unapplied_edit(), !typed.isEmpty());

    if (action == QStringLiteral("click row 2")) {
        click_row(window, 2);
    } else if (action == QStringLiteral("click row 0 again")) {
        click_row(window, 0);
    } else if (action == QStringLiteral("down key")) {
        QTest::keyClick(window.entry_list(), Qt::Key_Down);
    } else if (action == QStringLiteral("right click row 3")) {
        click_row(window, 3, Qt::RightButton);
    } else if (action == QStringLiteral("raw listing")) {
        window.run_command(ids::kCmdRawListing);
    } else if (action == QStringLiteral("codes only")) {
        window.run_command(ids::kCmdDisplayCodesOnly);
    } else if (action == QStringLiteral("close")) {
        window.run_command(ids::kCmdClose);
    } else if (action == QStringLiteral("open")) {
        prompter.open_answers << sample_path_;
        window.run_command(ids::kCmdOpen);
    } else if (action == QStringLiteral("exit")) {
        window.run_command(ids::kCmdExit);
    } else if (action == QStringLiteral("escape")) {
        QTest::keyClick(edit, Qt::Key_Escape);
    } else if (action == QStringLiteral("enter")) {
        QTest::keyClick(edit, Qt::Key_Return);
    } else if (action == QStringLiteral("ctrl enter")) {
        QTest::keyClick(edit, Qt::Key_Return, Qt::ControlModifier);
    } else if (action == QStringLiteral("close box")) {
        window.close();
    } else if (action == QStringLiteral("search hit")) {
        // The search window itself is not needed: select_row is called directly, with the row a
        // hit would name.
        window.select_row(3);
    } else if (action == QStringLiteral("expand")) {
        window.run_command(ids::kCmdExpandRom);
    } else if (action == QStringLiteral("prevent overwrites")) {
        window.run_command(ids::kCmdPreventOverwrites);
    } else if (action == QStringLiteral("pointer listing again")) {
        window.run_command(ids::kCmdPointerListing);
    } else if (action == QStringLiteral("text display again")) {
        window.run_command(ids::kCmdDisplayTextAndCodes);
    } else if (action == QStringLiteral("apply button")) {
        QTest::mouseClick(find_control(&window, ids::kApplyButton), Qt::LeftButton);
    } else {
        QFAIL(qPrintable(QStringLiteral("unknown action ") + action));
    }

    // One question at the most, also for actions such as Open that both close an image and load
    // another.
    QCOMPARE(prompter.questions.size(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(prompter.questions[0].caption, QStringLiteral("Unapplied Changes"));
        QVERIFY2(prompter.questions[0].text.contains(QStringLiteral("line 1 ")),
                 qPrintable(prompter.questions[0].text));
        QCOMPARE(prompter.questions[0].buttons,
                 (QStringList{QStringLiteral("&Apply"), QStringLiteral("&Discard"), QStringLiteral("Go &Back")}));
        // The question belongs to the editor window, which keeps it in front of the window it is
        // about.
        QCOMPARE(prompter.question_owners[0], static_cast<QWidget*>(&window));
    }

    // Read before the final clean-up, so it tells what the action alone did to the window.
    const bool ended = !window.isVisible();
    // Each action has its own sign of having taken effect. The result is compared with goes_on in
    // one place, so a command that went ahead after Go Back fails just like one that was wrongly
    // held up.
    bool done = false;
    if (action == QStringLiteral("click row 2")) {
        done = window.selection_mark() == 2 && edit->toPlainText() == bracket_text(2);
    } else if (action == QStringLiteral("click row 0 again") || action == QStringLiteral("apply button")) {
        done = window.selection_mark() == 0 && !window.has_unapplied_edit();
    } else if (action == QStringLiteral("down key")) {
        done = window.selection_mark() == 1 && edit->toPlainText() == bracket_text(1);
    } else if (action == QStringLiteral("right click row 3")) {
        // The note taken when the window was asked for must name row 3, so the row change came
        // first here too.
        done = window.opened == QStringList{QStringLiteral("tpt")} && window.marks_when_opened == QList<int>{3};
    } else if (action == QStringLiteral("raw listing")) {
        done = window.listing() == Listing::kRawText;
    } else if (action == QStringLiteral("codes only")) {
        done = window.display_mode() == DisplayMode::kCodesOnly && edit->toPlainText().startsWith(QLatin1Char('['));
    } else if (action == QStringLiteral("close")) {
        done = !window.rom_open();
    } else if (action == QStringLiteral("open")) {
        done = window.rom_path() == QFileInfo(sample_path_).absoluteFilePath();
    } else if (action == QStringLiteral("exit") || action == QStringLiteral("close box")) {
        done = ended;
    } else if (action == QStringLiteral("escape") || action == QStringLiteral("enter")) {
        done = !ended && edit->toPlainText() == before;
    } else if (action == QStringLiteral("ctrl enter")) {
        done = !ended && window.selection_mark() == 0 && !window.has_unapplied_edit();
    } else if (action == QStringLiteral("search hit")) {
        done = window.selection_mark() == 3 && edit->toPlainText() == bracket_text(3);
    } else if (action == QStringLiteral("expand")) {
        done = !window.command(ids::kCmdExpandRom)->isEnabled() && edit->toPlainText() == before;
    } else if (action == QStringLiteral("prevent overwrites")) {
        done = !window.prevent_overwrites() && edit->toPlainText() == before;
    } else {
        done = edit->toPlainText() == before;  // a command for the mode in force
    }
    QCOMPARE(done, goes_on);

    if (!goes_on) {
        // Back to the edit: the text, the row and the window are as they were.
        QCOMPARE(edit->toPlainText(), before);
        QVERIFY(window.has_unapplied_edit());
        QCOMPARE(window.selection_mark(), 0);
        // A click has already moved the view's own highlight by the time the question is answered.
        // After Go Back it has to be on row 0 again, in step with the mark.
        if (action.contains(QStringLiteral("row"))) QCOMPARE(highlighted_rows(window), QList<int>{0});
        QCOMPARE(line_status(window), QStringLiteral("Line: 1/4"));
        QVERIFY(window.rom_open());
        QVERIFY(window.listing() == Listing::kPointerTable);
        QVERIFY(window.display_mode() == DisplayMode::kTextAndCodes);
        QVERIFY(!ended);
        QVERIFY(window.opened.isEmpty());
        // The focus returns to the edit box so that typing can go on. It may arrive through the
        // event loop, hence the waiting form.
        QTRY_VERIFY(edit->hasFocus());
    }

    window.on_close();  // lets go of the file
    // The expected file is built from scratch and changed only where the edit should have gone, so
    // any other byte the window wrote would show.
    QByteArray expected = to_qbytes(small_image());
    if (written) {
        QByteArray bytes = QByteArray("Hello there.");
        // Turns characters into stored codes by adding 0x30: "H" is 0x48 and becomes 0x78. The sum
        // is made on an unsigned value, since char may be signed.
        for (char& c : bytes) c = static_cast<char>(static_cast<unsigned char>(c) + 0x30);
        // Replaces 13 bytes, 12 characters and the end code, with as many new ones, so the length
        // stays the same. The last 10 bytes of the old 23-byte entry remain behind the new end
        // code, which the whole-file comparison covers.
        expected.replace(kSmallEntries[0].offset, bytes.size() + 1, bytes + QByteArray("\x02", 1));
    }
    const QByteArray actual = read_bytes(small_path_);
    if (action == QStringLiteral("expand")) {
        // Expansion writes its own bytes; the entry is as it was.
        QVERIFY(actual.size() >= expanded_rom_size);
        const int entry = kSmallEntries[0].offset;
        // Looks at the 23 bytes of the entry and the one after it. The edit was not applied, so
        // they are still the original ones.
        QCOMPARE(actual.mid(entry, 24), expected.mid(entry, 24));
    } else {
        QVERIFY2(actual == expected, "the image holds other bytes than expected");
    }
}

void TestEditorDlg::unapplied_edit_before_undo_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("row3");   // row 3's entry afterwards
    QTest::addColumn<QString>("shown");  // the edit box afterwards

    // Two changes are in play: an applied "Bye!" in row 3 and an unapplied "Hi." in row 0. The
    // answer decides which of them the undo takes back.
    const QString edited = QStringLiteral("Hi.[02]");
    // Discard: the write before is undone and the box shows what the image holds.
    QTest::newRow("discard") << 1 << QStringLiteral("Bye.") << bracket_text(0);
    // Go back: nothing is undone.
    QTest::newRow("go back") << 2 << QStringLiteral("Bye!") << edited;
    // Apply: the edit is the last write now, and it is the one undone.
    QTest::newRow("apply") << 0 << QStringLiteral("Bye!") << bracket_text(0);
}

void TestEditorDlg::unapplied_edit_before_undo() {
    QFETCH(int, answer);
    QFETCH(QString, row3);
    QFETCH(QString, shown);

    ScriptedPrompter prompter;
    RecordingEditorDlg window(prompter);
    QVERIFY(open_rom_in(window, prompter, small_path_));
    click_row(window, 3);
    window.edit_box()->selectAll();
    QTest::keyClicks(window.edit_box(), QStringLiteral("Bye![02]"));
    // This is the write that stands last in the history when the undo is asked for. It fits
    // exactly: "Bye!" and the end code are 5 bytes for a room of 5.
    window.on_apply_changes();
    QCOMPARE(row_text(window, 3), QStringLiteral("Bye!"));

    click_row(window, 0);
    window.edit_box()->selectAll();
    QTest::keyClicks(window.edit_box(), QStringLiteral("Hi.[02]"));
    prompter.ask_answers << answer;
    // The argument true asks for an undo. The question about row 0 has to be settled before the
    // window can know which write is the last.
    window.undo_or_redo_write(true);
    QCOMPARE(prompter.questions.size(), 1);
    QCOMPARE(row_text(window, 3), row3);
    QCOMPARE(window.edit_box()->toPlainText(), shown);
    // Row 0 lists its old text after each of the three answers: discarded, not yet written, or
    // written and at once undone.
    QCOMPARE(row_text(window, 0), QString::fromLatin1(kSmallEntries[0].text));
    QVERIFY(prompter.messages.isEmpty());
}

// ---------------------------------------------------------------------------
// The window's size

void TestEditorDlg::window_grows_with_its_frame() {
    ScriptedPrompter prompter;
    RecordingEditorDlg window(prompter);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(open_rom_in(window, prompter, sample_path_));
    const DialogUnits units(window.font());
    QWidget* client = window.edit_box()->parentWidget();
    // Fixes the starting size first, since the differences checked below are taken from it.
    QCOMPARE(client->size(), QSize(units.x(320), units.y(290)));
    QVERIFY(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    // The template's size is where the window starts and its least.
    const QSize start = window.size();
    QCOMPARE(window.minimumSize(), start);

    const int ids_in_order[] = {ids::kEntryList,     ids::kLineStatus,  ids::kEntrySize, ids::kEditBox,
                                ids::kLayoutPreview, ids::kApplyButton, ids::kSizeStatus};
    // Asks for the row at the bottom edge of the viewport. A larger number after growing shows
    // that the extra height is used for more rows and not for a blank area.
    auto last_visible_row = [&] {
        QAbstractItemView* list = window.entry_list();
        return list->indexAt(QPoint(1, list->viewport()->height() - 1)).row();
    };
    QHash<int, QRect> before;
    // The rectangles before the change are kept by id, so the checks below state how each control
    // moves or grows instead of repeating absolute places.
    for (const int id : ids_in_order) before.insert(id, find_control(&window, id)->geometry());
    const int rows_before = last_visible_row();

    const QSize extra(210, 150);
    window.resize(start + extra);
    // The new size is passed down to the client area by layout events, so the test waits for it
    // before it reads the controls.
    QTRY_COMPARE(client->size(), QSize(units.x(320), units.y(290)) + extra);
    auto now = [&](int id) { return find_control(&window, id)->geometry(); };
    // Of the 150 extra pixels in height the list takes 100 and the edit box 50, and both take the
    // full 210 in width.
    QCOMPARE(now(ids::kEntryList), before[ids::kEntryList].adjusted(0, 0, 210, 100));
    QCOMPARE(now(ids::kLineStatus), before[ids::kLineStatus].translated(0, 100));
    QCOMPARE(now(ids::kEntrySize), before[ids::kEntrySize].translated(0, 100));
    // The top moves down by the list's 100 and the bottom by the whole 150, which makes the box 50
    // taller. The two status fields above it move by 100 and keep their size.
    QCOMPARE(now(ids::kEditBox), before[ids::kEditBox].adjusted(0, 100, 210, 150));
    QCOMPARE(now(ids::kLayoutPreview), before[ids::kLayoutPreview].translated(0, 150).adjusted(0, 0, 210, 0));
    // The button keeps its size and stays in the lower right corner, so it moves by the full extra
    // width and height.
    QCOMPARE(now(ids::kApplyButton), before[ids::kApplyButton].translated(210, 150));
    QCOMPARE(now(ids::kSizeStatus), before[ids::kSizeStatus].translated(0, 150));
    QVERIFY(last_visible_row() > rows_before);

    // Back to the start: the template's rectangles again; never smaller.
    window.resize(start);
    QTRY_COMPARE(client->size(), QSize(units.x(320), units.y(290)));
    // Exact equality shows that the layout is worked out from the starting rectangles and gathers
    // no rounding error on the way out and back.
    for (const int id : ids_in_order) QCOMPARE(now(id), before[id]);
    // The minimum size bounds resize() at once, so the size can be compared without waiting.
    window.resize(start - QSize(100, 100));
    QCOMPARE(window.size(), start);
}

// What a screen reader hears: the window as a window, the list and the edit
// box by name, the list's four column headers, and each status field as the
// label of what it describes.
void TestEditorDlg::accessible_names_and_labels() {
    ScriptedPrompter prompter;
    RecordingEditorDlg window(prompter);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(open_rom_in(window, prompter, small_path_));

    QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(&window);
    QVERIFY(shown != nullptr);
    QCOMPARE(shown->role(), QAccessible::Window);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(window.entry_list());
    QAccessibleInterface* edit = QAccessible::queryAccessibleInterface(window.edit_box());
    QVERIFY(list != nullptr && edit != nullptr);
    QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Entries"));
    QCOMPARE(edit->text(QAccessible::Name), QStringLiteral("Entry text"));
    // The list must offer the table interface, since that is how a screen reader gets at the
    // column headers.
    QAccessibleTableInterface* table = list->tableInterface();
    QVERIFY(table != nullptr);
    QStringList headers;
    for (int column = 0; column < table->columnCount(); ++column) headers << table->columnDescription(column);
    QCOMPARE(headers, (QStringList{QStringLiteral("Line"), QStringLiteral("Address"), QStringLiteral("Size"),
                                   QStringLiteral("Text")}));

    // Each field names the control it labels.
    const auto labelled_by = [&window](int id) {
        QObjectList labelled;
        QAccessibleInterface* label = QAccessible::queryAccessibleInterface(find_control(&window, id));
        for (const auto& [control, relation] : label->relations(QAccessible::Labelled)) labelled << control->object();
        return labelled;
    };
    QCOMPARE(labelled_by(ids::kLineStatus), QObjectList{window.entry_list()});
    QCOMPARE(labelled_by(ids::kEntrySize), QObjectList{window.edit_box()});
    QCOMPARE(labelled_by(ids::kSizeStatus), QObjectList{window.edit_box()});
    // The edit box hears both of its labels.
    QCOMPARE(edit->relations(QAccessible::Label).size(), 2);
    QCOMPARE(QAccessible::queryAccessibleInterface(window.filter_box())->text(QAccessible::Name),
             QStringLiteral("Filter"));
}

// ---------------------------------------------------------------------------
// Dictionary compression and the table file

void TestEditorDlg::dictionary_compression_option() {
    ScriptedPrompter prompter;
    RecordingEditorDlg window(prompter);
    QAction* item = window.command(ids::kCmdDictionaryCompression);
    QVERIFY(item != nullptr);
    QVERIFY(item->isCheckable());
    // Before an image is open the item is off, greyed and without effect, which is the state the
    // later checks move away from.
    QVERIFY(!item->isChecked());
    QVERIFY(!item->isEnabled());
    QVERIFY(!window.compress());

    QVERIFY(open_rom_in(window, prompter, sample_path_));
    QVERIFY(item->isEnabled());
    // A row of the sample whose text uses the dictionary: packed it is smaller.
    const ImageBytes image(sample_path_);
    QVERIFY(!image.bytes.isEmpty());
    // The test loads its own copy of the dictionary, so the expected packed size does not come
    // from the window.
    TextDictionary dictionary;
    load_text_dictionary(image.source, dictionary);
    int row = -1;
    // Stops at the first row whose packed size is smaller. The two status lines would hold the
    // same number for any other row, and the switch could then be told by one word only.
    for (int i = 0; i < row_count(window) && row == -1; ++i) {
        const std::string text =
            decode(image.source, snes_to_file_offset(window.entry_table()[i].snes_address), {}, window.codec()).text;
        if (measure_packed_text(text, dictionary) < measure_text(text)) row = i;
    }
    QVERIFY(row >= 0);
    click_row(window, row);
    // What the box shows is Latin-1, so one character becomes one byte and the measuring functions
    // get the same text the window measures.
    const std::string shown = window.edit_box()->toPlainText().toLatin1().toStdString();
    // Skips the six characters of "Size: ", so "Size: 23" gives "23", the room that both expected
    // lines name.
    const QString room = entry_size(window).mid(6);  // "Size: N"
    const QString plain =
        QStringLiteral("Current Size: %1 of %2 bytes (uncompressed)").arg(measure_text(shown)).arg(room);
    const QString packed = QStringLiteral("Current Size: %1 of %2 bytes (compressed)")
                               .arg(measure_packed_text(shown, dictionary))
                               .arg(room);
    QCOMPARE(size_status(window), plain);

    window.run_command(ids::kCmdDictionaryCompression);
    QVERIFY(item->isChecked());
    QVERIFY(window.compress());
    // The line changes with the command itself, without typing or choosing the row again.
    QCOMPARE(size_status(window), packed);
    // Typing is measured packed too; a bracket error is still unknown.
    type_at_end(window, QStringLiteral("["));
    QCOMPARE(size_status(window), QStringLiteral("Current Size: Unknown"));
    QTest::keyClick(window.edit_box(), Qt::Key_Backspace);
    QCOMPARE(size_status(window), packed);

    // The mark is kept across Close and Open, greyed in between.
    window.run_command(ids::kCmdClose);
    QVERIFY(!item->isEnabled());
    QVERIFY(item->isChecked());
    QVERIFY(open_rom_in(window, prompter, sample_path_));
    // Opening shows row 0, so the row has to be chosen again before the sizes can be compared.
    click_row(window, row);
    QCOMPARE(size_status(window), packed);
    // "Use Compression" still opens the novelty dialog and checks nothing.
    window.run_command(ids::kCmdUseCompression);
    QCOMPARE(window.opened, QStringList{QStringLiteral("compression")});
    // The two commands have similar names but are separate: opening that dialog leaves the
    // dictionary mark as it is.
    QVERIFY(item->isChecked());

    window.run_command(ids::kCmdDictionaryCompression);
    QVERIFY(!item->isChecked());
    // Switching the option off gives the first line back, so measuring packed did not change the
    // text in the box.
    QCOMPARE(size_status(window), plain);
    QVERIFY(prompter.messages.isEmpty());
}

void TestEditorDlg::export_table_file_data() {
    QTest::addColumn<QString>("answer");   // "pick", "cancel" or "missing folder"
    QTest::addColumn<QString>("caption");  // of the message, empty for none

    // The first two rows end with a written file, the last two with a warning, and a cancelled
    // dialog ends without a message.
    QTest::newRow("written") << QStringLiteral("pick") << QStringLiteral("Table File Exported");
    QTest::newRow("replaces a file") << QStringLiteral("existing") << QStringLiteral("Table File Exported");
    QTest::newRow("cancelled") << QStringLiteral("cancel") << QString();
    QTest::newRow("folder missing") << QStringLiteral("missing folder") << QStringLiteral("Table File Not Exported");
    QTest::newRow("over the image") << QStringLiteral("the image") << QStringLiteral("Table File Not Exported");
}

void TestEditorDlg::export_table_file() {
    QFETCH(QString, answer);
    QFETCH(QString, caption);

    ScriptedPrompter prompter;
    RecordingEditorDlg window(prompter);
    QAction* item = window.command(ids::kCmdExportTableFile);
    QVERIFY(item != nullptr);
    QVERIFY(!item->isEnabled());
    QVERIFY(open_rom_in(window, prompter, sample_path_));
    QVERIFY(item->isEnabled());

    // Kept for the "over the image" row, where the chosen target is the loaded image and not a
    // byte of it may change.
    const QByteArray image_before = read_bytes(sample_path_);
    const QString target = answer == QStringLiteral("missing folder")
                               ? dir_->filePath(QStringLiteral("no such folder/out.tbl"))
                           : answer == QStringLiteral("the image") ? sample_path_
                                                                   : dir_->filePath(QStringLiteral("out.tbl"));
    if (answer == QStringLiteral("existing")) {
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // An old file with other contents stands at the target. Any x left from it would make the
        // final comparison with the table fail.
        old.write(QByteArray(100000, 'x'));
    }
    // With no answer prepared the prompter acts as a cancelled dialog.
    if (answer != QStringLiteral("cancel")) prompter.save_answers << target;
    window.run_command(ids::kCmdExportTableFile);

    QCOMPARE(prompter.save_filters, QStringList{QStringLiteral("Table Files (*.tbl);;All Files (*)")});
    // The dialog starts in the image's folder with the image's base name and the ending .tbl. This
    // is compared before the rows part ways, so it holds for each of them.
    QCOMPARE(prompter.save_suggestions,
             QStringList{QFileInfo(sample_path_).absoluteDir().filePath(QStringLiteral("sample.tbl"))});
    if (caption.isEmpty()) {
        QVERIFY(prompter.messages.isEmpty());
        // A cancelled export creates nothing at the place the other rows write to, not even an
        // empty file.
        QVERIFY(!QFileInfo::exists(target));
        return;
    }
    QCOMPARE(prompter.messages.size(), 1);
    QCOMPARE(prompter.messages[0].caption, caption);
    // The path is compared in the platform's own notation, since that is how the message shows it
    // to the user.
    QVERIFY2(prompter.messages[0].text.contains(QDir::toNativeSeparators(target)),
             qPrintable(prompter.messages[0].text));
    if (answer == QStringLiteral("the image")) {
        QCOMPARE(read_bytes(sample_path_), image_before);
        QCOMPARE(prompter.messages[0].icon, Prompter::Icon::kWarning);
        return;
    }
    if (answer == QStringLiteral("missing folder")) {
        QVERIFY2(prompter.messages[0].text.contains(QStringLiteral("could not be written:\n")),
                 qPrintable(prompter.messages[0].text));
        // The wording of the reason comes from the system and may vary, so the test asks only that
        // something follows the colon and line break.
        QVERIFY(!prompter.messages[0].text.endsWith(QStringLiteral(":\n")));  // the reason follows
        QCOMPARE(prompter.messages[0].icon, Prompter::Icon::kWarning);
        return;
    }
    QCOMPARE(prompter.messages[0].icon, Prompter::Icon::kNone);
    const ImageBytes image(sample_path_);
    QVERIFY(!image.bytes.isEmpty());
    TextDictionary dictionary;
    load_text_dictionary(image.source, dictionary);
    const std::string table = make_table_file(dictionary);
    QVERIFY(!table.empty());
    // The file must hold exactly what make_table_file gives for the image's dictionary. The length
    // is passed along, so the comparison does not depend on a terminating zero.
    QCOMPARE(read_bytes(target), QByteArray(table.data(), static_cast<qsizetype>(table.size())));
}

// This form creates the application object before the first test, which the widgets, the clipboard
// and the focus checks in this class need.
QTEST_MAIN(TestEditorDlg)
#include "tst_editor_dlg.moc"
