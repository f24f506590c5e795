// The Details window on small images: the texts of its four pages exactly, the
// pages rebuilt at every tab switch, and the children it creates inside its
// tab control.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <string>
#include <vector>

#include "app/details_dlg.h"
#include "app/dialog_layout.h"
#include "app/resource_ids.h"
#include "codec/codec_state.h"
#include "codec/text_decoder.h"
#include "codec/text_dictionary.h"
#include "image/rom_image.h"
#include "rom/entry_table.h"
#include "rom/rom_file.h"
#include "sample/sample_image.h"

using namespace stonehaven;
using sample::game_bytes;
using sample::ImageBuilder;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The left operand is taken by value, so it serves as the buffer the right one is appended to; a
// chain of + builds one byte string from left to right.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The entries of the fixture image, by file offset.
constexpr std::int32_t kFirstText = 0x60000;   // TPT record 0, SNES $C5:FE00
// By the addresses the tests expect, a SNES address here is the file offset plus $BFFE00: $60000
// gives $C5FE00, $61000 gives $C60E00 and $51D12 gives $C51B12.
constexpr std::int32_t kSecondText = 0x60100;  // TPT record 1
constexpr std::int32_t kLongText = 0x61000;    // TPT record 2: 3000 letters
constexpr std::int32_t kRawText = 0x51D12;     // the first raw-text string

// Fourteen bytes: 3 + 2 + 3 + 2 + 3 letters and codes, then the end code 02. The first row's
// expected "Size: 14" and the Raw Data text both rest on this count, so a change here must be
// carried over to them.
const Bytes kFirstBytes =
    game_bytes("Hi ") + Bytes{0x15, 0x01} + game_bytes("end") + Bytes{0x03, 0x00} + game_bytes("Bye") + Bytes{0x02};

// Every byte not written below is 02, so every raw-text string but the first
// is one end code long and every other TPT record points outside the image.
ImageBuilder fixture_image() {
    ImageBuilder image(sample::kSampleImageSize, 0x02);
    image.title("STONE HAVEN (J)")
        .dictionary({"the "})
        .tpt_record(0, file_offset_to_snes(kFirstText), 12, 7)
        .tpt_record(1, file_offset_to_snes(kSecondText), 463, 255)
        .tpt_record(2, file_offset_to_snes(kLongText), 1, 2)
        .bytes(kFirstText, kFirstBytes)
        .bytes(kSecondText, game_bytes("Last") + Bytes{0x02})
        .bytes(kLongText, game_bytes(std::string(3000, 'A')) + Bytes{0x02})
        .bytes(kRawText, game_bytes("Raw words") + Bytes{0x02});
    return image;
}

// "%.2X " for each byte.
QString hex_groups(const Bytes& bytes) {
    QString text;
    for (const std::uint8_t b : bytes) text += QString::asprintf("%.2X ", b);
    return text;
}

}  // namespace

// Each test goes through the same steps: load() writes an image and builds the listing from it,
// open() or open_with_size() shows the dialog on one row, click_tab() switches the page, and
// label_text() or data_text() reads back what the page holds. load() has to come first, because
// both ways of opening use the image and the table it leaves in the members.
class DetailsDlgTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    // The dialog is given a raw pointer to the image as well as the table and the interpreter
    // text, so it is declared last: members are destroyed in reverse order, and the window goes
    // before the things it was built on.
    std::unique_ptr<RomImage> image_;
    std::unique_ptr<CodecState> codec_;
    std::string interpreter_text_;
    std::unique_ptr<EntryTable> table_;
    std::unique_ptr<CDetailsDlg> dlg_;

    // Writes the image, opens it and builds the listing.
    void load(const ImageBuilder& image, int mode = kListingPointerTable,
              const QString& name = QStringLiteral("image.smc")) {
        const QString path = dir_.filePath(name);
        QVERIFY(sample::write_image(path.toStdString(), image.image()));
        image_ = RomImage::open(path.toStdString(), ImageAccess::kRead).image;
        QVERIFY(image_ != nullptr);
        codec_ = std::make_unique<CodecState>();
        table_ = std::make_unique<EntryTable>();
        // The dictionary goes into the codec state before the table is built, since
        // build_entry_table works with that same state. Both objects are made new on each load, so
        // nothing from an earlier image stays in them.
        load_text_dictionary(image_->view(), codec_->dictionary);
        build_entry_table(image_->view(), mode, *table_, *codec_);
    }

    // What the View Details command does: decode the row with interpretation
    // on, hand the dialog the image, the name, the row and its size and the
    // interpreter text, show it.
    CDetailsDlg& open(int row, const QString& name = QStringLiteral("image.smc")) {
        // The size shown later is the byte count of this decode, end code included: "Last" and its
        // end code give 5.
        DecodedText decoded = decode(image_->view(), snes_to_file_offset((*table_)[row].snes_address),
                                     {.codes = CodeRendering::kOmitted, .interpret = true}, *codec_);
        // This must be stored before open_with_size runs, because the dialog's constructor is
        // handed this member.
        interpreter_text_ = std::move(decoded.interpreter_text);
        return open_with_size(row, decoded.byte_count, name);
    }
    // Takes the size from the caller and decodes nothing, for entries that have no usable decoded
    // size. The interpreter text is then whatever the member already holds, so tests that come in
    // this way stay off the Interpreter page.
    CDetailsDlg& open_with_size(int row, int size, const QString& name = QStringLiteral("image.smc")) {
        dlg_ = std::make_unique<CDetailsDlg>(*table_, interpreter_text_);
        dlg_->set_entry(image_.get(), name, row, size);
        dlg_->show();
        // The keyboard and focus tests need an active window, as QApplication::focusWidget() is
        // null without one. QVERIFY returns without a value and so can't be used in a function
        // that returns a reference; qFatal ends the run instead.
        if (!QTest::qWaitForWindowActive(dlg_.get())) qFatal("Details window not active");
        return *dlg_;
    }

    QTabWidget* tabs() const { return find_control_as<QTabWidget>(dlg_.get(), ids::kDetailsTab); }
    QWidget* child(int id) const {
        // Direct children are enough: the dialog's controls sit on the tab control itself and not
        // on page widgets, which is why one control can serve two pages. An id that isn't there
        // gives null.
        for (QWidget* w : tabs()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (control_id(w) == id) return w;
        }
        return nullptr;
    }
    // The id must be that of a label; with any other control the cast gives null. data_text() has
    // the same condition for the data box.
    QString label_text(int id) const { return qobject_cast<QLabel*>(child(id))->text(); }
    QString data_text() const { return qobject_cast<QPlainTextEdit*>(child(CDetailsDlg::kDataEdit))->toPlainText(); }
    // A real click on the middle of the tab, so the switch takes the path a user's would. Clicking
    // the tab that is already current changes no index, so with index 0 right after open() the
    // tests see the page as it was built at opening.
    void click_tab(int index) {
        QTabBar* bar = tabs()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        QCOMPARE(tabs()->currentIndex(), index);
    }
    // isVisible() is true when the widget and its parents are shown, so the dialog must be on
    // screen. Ids 0 to 7 are tried in rising order, and expected lists must be written in that
    // order too.
    QList<int> visible_children() const {
        QList<int> shown;
        for (int id = 0; id < 8; ++id) {
            if (child(id)->isVisible()) shown << id;
        }
        return shown;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(dir_.isValid()); }
    // Runs after every test and every data row. The window goes before the image it borrows; a
    // test that has already reset the dialog loses nothing by the second reset.
    void cleanup() {
        dlg_.reset();
        image_.reset();
    }

    void layout_follows_the_template() {
        load(fixture_image());
        auto& dlg = open(0);
        const DialogUnits units(dlg.font());
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Details"));
        QCOMPARE(dlg.size(), QSize(units.x(187), units.y(142)));
        QVERIFY(tabs() != nullptr);
        // The tab control spans the full width and reaches the bottom edge: 3 + 139 is the 142
        // units of the dialog's height.
        QCOMPARE(tabs()->geometry(), units.rect(0, 3, 187, 139));
        QCOMPARE(tabs()->count(), 4);
        const QString captions[] = {QStringLiteral("Misc. Info"), QStringLiteral("Interpreter"),
                                    QStringLiteral("Raw Data"), QStringLiteral("ROM Info")};
        for (int i = 0; i < 4; ++i) QCOMPARE(tabs()->tabText(i), captions[i]);
        QCOMPARE(tabs()->currentIndex(), 0);
        QVERIFY(dlg.findChildren<QPushButton*>().isEmpty());

        // Pictures at their corner with their bitmap's size, the rest at their
        // rectangle, all in pixels of the tab control.
        struct Row {
            // A null bitmap marks a control without a picture, for which the three picture checks
            // are skipped.
            int id;
            QRect rect;
            const char* bitmap;
            int colours;
        };
        const Row rows[] = {
            {CDetailsDlg::kRomPicture, QRect(20, 40, 32, 66), ":/res/bitmap145.bmp", 256},
            {CDetailsDlg::kDataEdit, QRect(7, 30, 266, 185), nullptr, 0},
            {CDetailsDlg::kRomText, QRect(80, 40, 193, 66), nullptr, 0},
            {CDetailsDlg::kEntryPicture, QRect(20, 32, 64, 64), ":/res/bitmap148.bmp", 256},
            {CDetailsDlg::kAttributesText, QRect(95, 30, 178, 89), nullptr, 0},
            {CDetailsDlg::kDividerPicture, QRect(15, 120, 250, 2), ":/res/bitmap150.bmp", 16},
            {CDetailsDlg::kPointerPicture, QRect(36, 143, 32, 32), ":/res/bitmap149.bmp", 256},
            {CDetailsDlg::kPointerText, QRect(95, 136, 178, 84), nullptr, 0},
        };
        for (const Row& row : rows) {
            // No page switch is needed here: controls of hidden pages exist from the start and
            // already have their geometry.
            QWidget* w = child(row.id);
            QVERIFY2(w != nullptr, qPrintable(QString::number(row.id)));
            // QCOMPARE wants the same type on both sides, hence the cast to QWidget*.
            QCOMPARE(w->parentWidget(), static_cast<QWidget*>(tabs()));
            QCOMPARE(w->geometry(), row.rect);
            if (row.bitmap != nullptr) {
                const QImage bitmap(QString::fromLatin1(row.bitmap));
                QCOMPARE(bitmap.size(), row.rect.size());
                // colorCount() is the length of the colour table and 0 for an image without one,
                // so this also checks that the resource is still a palette image.
                QCOMPARE(bitmap.colorCount(), row.colours);
                QCOMPARE(qobject_cast<QLabel*>(w)->pixmap().size(), row.rect.size());
            }
        }
        QVERIFY(qobject_cast<QPlainTextEdit*>(child(CDetailsDlg::kDataEdit))->isReadOnly());
    }

    void misc_info_for_a_pointer_table_row_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("attributes");
        QTest::addColumn<QString>("pointer");
        // Lines are counted from 1, so row 0 shows as 1/3. Sprite 12 and movement 7 are the last
        // two arguments of the fixture's record 0.
        QTest::newRow("first row") << 0
                                   << QStringLiteral(
                                          "Text Attributes:\n\nLine:                  1/3\n"
                                          "Hex Address:     $60000\nSNES Address:  $C5FE00\n"
                                          "Size:                   14\n")
                                   << QStringLiteral(
                                          "Text Pointer Table Attributes:\n\nLocation:        $F8B92\n"
                                          "Sprite #:          12\nMovement #:  7\n");
        // The size is 3000 letters and the end code. The location is $22 bytes past that of the
        // first row, two records of 17 bytes.
        QTest::newRow("last row") << 2
                                  << QStringLiteral(
                                         "Text Attributes:\n\nLine:                  3/3\n"
                                         "Hex Address:     $61000\nSNES Address:  $C60E00\n"
                                         "Size:                   3001\n")
                                  << QStringLiteral(
                                         "Text Pointer Table Attributes:\n\nLocation:        $F8BB4\n"
                                         "Sprite #:          1\nMovement #:  2\n");
    }
    void misc_info_for_a_pointer_table_row() {
        QFETCH(int, row);
        QFETCH(QString, attributes);
        QFETCH(QString, pointer);
        load(fixture_image());
        // The "/3" in the expected texts depends on this count, so it is checked before the dialog
        // is opened.
        QCOMPARE(table_->entry_count, 3);
        open(row);
        QCOMPARE(label_text(CDetailsDlg::kAttributesText), attributes);
        QCOMPARE(label_text(CDetailsDlg::kPointerText), pointer);
    }

    void misc_info_for_a_raw_text_row_is_indeterminate() {
        load(fixture_image(), kListingRawText);
        // A raw-text row has no pointer table record, and its location is 0. The page then shows
        // one word in place of location, sprite and movement.
        QCOMPARE((*table_)[0].location, 0);
        open(0);
        // The number of raw-text rows is read from the table and not written out. The size 10 is
        // the nine characters of "Raw words" and the end code.
        QCOMPARE(label_text(CDetailsDlg::kAttributesText),
                 QStringLiteral("Text Attributes:\n\nLine:                  1/%1\n"
                                "Hex Address:     $51D12\nSNES Address:  $C51B12\n"
                                "Size:                   10\n")
                     .arg(table_->entry_count));
        QCOMPARE(label_text(CDetailsDlg::kPointerText),
                 QStringLiteral("Text Pointer Table Attributes:\n\nIndeterminate"));
    }

    void each_page_shows_only_its_children_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<QList<int>>("shown");
        // The numbers are control ids. Id 1, the data box, is shared by the Interpreter and Raw
        // Data pages, so the two differ in its text and not in what is visible.
        QTest::newRow("Misc. Info") << 0 << QList<int>{3, 4, 5, 6, 7};
        QTest::newRow("Interpreter") << 1 << QList<int>{1};
        QTest::newRow("Raw Data") << 2 << QList<int>{1};
        QTest::newRow("ROM Info") << 3 << QList<int>{0, 2};
    }
    void each_page_shows_only_its_children() {
        QFETCH(int, page);
        QFETCH(QList<int>, shown);
        load(fixture_image());
        open(0);
        click_tab(page);
        QCOMPARE(visible_children(), shown);
    }

    void a_page_number_out_of_range_shows_nothing() {
        load(fixture_image());
        auto& dlg = open(0);
        // Calls the page switch directly, as no tab leads to these numbers: 4 is one past the last
        // page, and -1 is the index Qt uses for no current tab.
        dlg.show_page(4);
        QCOMPARE(visible_children(), QList<int>{});
        dlg.show_page(-1);
        QCOMPARE(visible_children(), QList<int>{});
    }

    // The data box is set anew at every switch, so it follows the tab.
    void interpreter_and_raw_data_follow_the_tab_switches() {
        load(fixture_image());
        open(0);
        const QString interpreter = QString::fromLatin1(interpreter_text_.c_str());
        QVERIFY(!interpreter.isEmpty());
        // The interpreter text breaks its lines with CR LF, while toPlainText() gives back a bare
        // LF. The replacement works on a copy because replace() changes the string it is called
        // on.
        const QString interpreter_lines = QString(interpreter).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        const QString raw = hex_groups(kFirstBytes);

        click_tab(1);
        QCOMPARE(data_text(), interpreter_lines);
        // The focus is on the tab bar: Right moves to the next tab.
        QTest::keyClick(tabs()->tabBar(), Qt::Key_Right);
        QCOMPARE(tabs()->currentIndex(), 2);
        QCOMPARE(data_text(), raw);
        QTest::keyClick(tabs()->tabBar(), Qt::Key_Left);
        QCOMPARE(data_text(), interpreter_lines);
        // By way of a page that hides the data box, so the text must be right after the box is
        // shown again as well.
        click_tab(0);
        click_tab(2);
        QCOMPARE(data_text(), raw);
    }

    void raw_data_shows_the_entry_bytes_from_its_offset() {
        load(fixture_image());
        open(1);
        click_tab(2);
        QCOMPARE(data_text(), QStringLiteral("7C 91 A3 A4 02 "));
        // Another page in between changes nothing: the page reads from the entry's offset.
        click_tab(3);
        click_tab(2);
        QCOMPARE(data_text(), QStringLiteral("7C 91 A3 A4 02 "));
    }

    // 2666 groups of three characters fill the 8000-character page; a longer
    // entry shows its first 2666 bytes, each group whole.
    void raw_data_of_a_long_entry_stops_at_whole_groups() {
        load(fixture_image());
        open(2);
        click_tab(2);
        const QString text = data_text();
        // That is 7998 characters. The two left of the 8000 can't hold a group and stay unused;
        // all 3001 bytes of the entry would need 9003.
        QCOMPARE(text.size(), qsizetype(2666 * 3));
        QCOMPARE(text, hex_groups(Bytes(2666, 0x71)));
    }

    void raw_data_past_the_end_of_the_file_shows_FF() {
        ImageBuilder image = fixture_image();
        // The offset of the file's last byte. One byte of the entry is then inside the image, and
        // with a size of 3 the other two lie past its end and read as FF.
        const std::int32_t last = static_cast<std::int32_t>(image.image().size()) - 1;
        image.bytes(last, {0x71});
        image.tpt_record(0, file_offset_to_snes(last), 1, 1);
        load(image);
        open_with_size(0, 3);
        click_tab(2);
        QCOMPARE(data_text(), QStringLiteral("71 FF FF "));
    }

    void rom_info_names_the_file_its_kind_and_size_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("kind");
        QTest::newRow("standard") << "STONE HAVEN (J)" << sample::kSampleImageSize << "StoneHaven ROM";
        // 0x20000 is 131072 bytes, which ends before the pointer table at $F8B92 and before the
        // fixture's texts.
        QTest::newRow("second title, a damaged header") << "STONE HAVEN" << 0x20000 << "StoneHaven ROM (bad)";
        QTest::newRow("foreign edition") << "HARBOR-2" << 0x20000 << "Harbor 2 ROM";
        QTest::newRow("unknown") << "SOMETHING ELSE" << 0x20001 << "Unknown/invalid ROM";
    }
    void rom_info_names_the_file_its_kind_and_size() {
        QFETCH(QString, title);
        QFETCH(int, size);
        QFETCH(QString, kind);
        ImageBuilder image = fixture_image();
        image.resize(static_cast<std::size_t>(size)).title(title.toStdString());
        load(image, kListingPointerTable, QStringLiteral("game.sfc"));
        // Opened with a size of 0 and no decoding, since in the short images the row has no text
        // to decode. The ROM Info page needs just the image and the name.
        open_with_size(0, 0, QStringLiteral("game.sfc"));
        click_tab(3);
        QCOMPARE(label_text(CDetailsDlg::kRomText),
                 QStringLiteral("ROM Info:\n\nFile Name:    game.sfc\nROM Type:  %1\n"
                                "File size:       %2 bytes")
                     .arg(kind)
                     .arg(size));
    }

    // A line holds at most 255 characters: a very long file name is cut there,
    // its line break with it.
    void rom_info_cuts_an_over_long_file_name_line() {
        load(fixture_image());
        // The file on disk is still image.smc: the page shows the name given to set_entry, not the
        // one the image was opened under.
        const QString name = QString(300, u'n');
        open(0, name);
        click_tab(3);
        // The label takes 14 characters, so 241 of the 300 letters remain. With the line break cut
        // off too, "ROM Type:" follows straight after the last letter.
        const QString line = (QStringLiteral("File Name:    ") + name).left(255);
        QCOMPARE(label_text(CDetailsDlg::kRomText),
                 QStringLiteral("ROM Info:\n\n") + line +
                     QStringLiteral("ROM Type:  StoneHaven ROM\nFile size:       3146240 bytes"));
    }

    void enter_escape_and_the_close_box_close_it_data() {
        // "how" picks the way of closing: 0 is Enter, 1 Escape and 2 the close box. "page" is the
        // tab to be on at that moment.
        QTest::addColumn<int>("how");
        QTest::addColumn<int>("page");
        QTest::newRow("Enter") << 0 << 0;
        QTest::newRow("Enter on the raw data") << 0 << 2;
        QTest::newRow("Escape") << 1 << 0;
        QTest::newRow("close box") << 2 << 0;
    }
    void enter_escape_and_the_close_box_close_it() {
        QFETCH(int, how);
        QFETCH(int, page);
        load(fixture_image());
        auto& dlg = open(0);
        click_tab(page);
        if (page == 2) {
            // The focus into the read-only box first: it does not keep Enter.
            QTest::mouseClick(qobject_cast<QPlainTextEdit*>(child(CDetailsDlg::kDataEdit))->viewport(), Qt::LeftButton);
            QCOMPARE(QApplication::focusWidget(), child(CDetailsDlg::kDataEdit));
        }
        // Keys are sent to the widget that has the focus, as a user's would be, so they reach the
        // dialog only if that widget lets them through.
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus != nullptr);
        if (how == 0) QTest::keyClick(focus, Qt::Key_Return);
        if (how == 1) QTest::keyClick(focus, Qt::Key_Escape);
        if (how == 2) dlg.close();
        QVERIFY(!dlg.isVisible());
        // The image is borrowed: still open and usable after the window goes.
        dlg_.reset();
        const ImageRead byte = image_->read(kSecondText, 1);
        QVERIFY(byte.ok);
        // 7C is the "L" of "Last", the first byte of the second text.
        QCOMPARE(byte.bytes[0], std::uint8_t{0x7C});
    }
};

// Creates the QApplication the widgets need and runs the private slots as tests; a slot ending in
// _data supplies the rows for the test of the same name.
QTEST_MAIN(DetailsDlgTest)
#include "tst_details_dlg.moc"
