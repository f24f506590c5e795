// The Search dialog on a small pointer-table image: hits, find-next, case,
// the empty search text, no wrapping, the last row, and the message it owns.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/dialog_layout.h"
#include "app/resource_ids.h"
#include "app/search_dlg.h"
#include "app/search_owner.h"
#include "app_test_support.h"
#include "codec/codec_state.h"
#include "codec/text_dictionary.h"
#include "image/rom_image.h"
#include "rom/entry_table.h"
#include "rom/rom_file.h"
#include "sample/sample_image.h"

using namespace stonehaven;
using sample::game_bytes;
using sample::ImageBuilder;
using stonehaven::testing::ScriptedPrompter;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes the left side by value and appends to that copy, so the texts below can be written as a
// sum of pieces without changing an operand.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The rows of the fixture's pointer table, as bracket text:
//   0 "Alpha one"       1 "the BETA test"    2 "[03]beta again"
//   3 "Gamma?"          4 "Beta last"
ImageBuilder fixture_image() {
    // 0x02 ends each text. The third one starts with the code 0x03, which gives the search a row
    // whose bracket text differs from its plain letters.
    const Bytes texts[] = {
        game_bytes("Alpha one") + Bytes{0x02},
        game_bytes("the BETA test") + Bytes{0x02},
        Bytes{0x03} + game_bytes("beta again") + Bytes{0x02},
        game_bytes("Gamma?") + Bytes{0x02},
        game_bytes("Beta last") + Bytes{0x02},
    };
    ImageBuilder image(sample::kSampleImageSize, 0x02);
    image.title("STONE HAVEN (J)").dictionary({});
    for (int i = 0; i < 5; ++i) {
        // Texts start 0x100 bytes apart, so row 3 is at 0x60300. The longest takes 14 bytes, so
        // none runs into the next.
        const std::int32_t offset = 0x60000 + 0x100 * i;
        image.tpt_record(i, file_offset_to_snes(offset), 1, 1).bytes(offset, texts[i]);
    }
    return image;
}

// Stands in for the main window: holds the mark and records the rows selected.
class FakeOwner : public SearchOwner {
public:
    int selection_mark() const override { return mark; }
    // Moving the mark matters as much as recording the row: the next search starts from
    // selection_mark, so without it a second press would find the same row again.
    void select_row(int row) override {
        mark = row;
        selected.push_back(row);
    }
    // -1 means that no row is marked, and a search then starts at row 0.
    int mark = -1;
    QList<int> selected;
};

}  // namespace

// The image, codec and entry table are built once in initTestCase and shared by the tests, while
// owner, prompter and dialog are renewed. A test calls open with a mark and a text, presses Find,
// then looks at which rows the dialog selected in FakeOwner and which messages reached
// ScriptedPrompter. The dialog reads the mark back from the owner at each press, so repeated
// presses walk down the table.
class SearchDlgTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    std::unique_ptr<RomImage> image_;
    std::unique_ptr<CodecState> codec_;
    std::unique_ptr<EntryTable> table_;
    FakeOwner owner_;
    ScriptedPrompter prompter_;
    // Declared last so that it is destroyed first: the dialog is built on the image, owner, table,
    // codec and prompter above, and they have to outlive it.
    std::unique_ptr<CSearchDlg> dlg_;

    CSearchDlg& open(int mark, const QString& text = QString()) {
        // Assigned in place, so the rows recorded by an earlier test are gone and the address
        // handed to the dialog stays that of the member.
        owner_ = FakeOwner();
        owner_.mark = mark;
        dlg_ = std::make_unique<CSearchDlg>(*image_, &owner_, *table_, *codec_, prompter_);
        dlg_->show();
        // qFatal is used because QVERIFY leaves a function with a plain return, which one that
        // returns a reference cannot have.
        if (!QTest::qWaitForWindowActive(dlg_.get())) qFatal("Search not active");
        // Qt Test types only ASCII; other characters are put in directly.
        const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
        if (ascii)
            QTest::keyClicks(search_box(), text);
        else
            search_box()->setText(text);
        return *dlg_;
    }
    QLineEdit* search_box() const { return find_control_as<QLineEdit>(dlg_.get(), ids::kSearchText); }
    QPushButton* button(int id) const { return find_control_as<QPushButton>(dlg_.get(), id); }
    void press_find() { QTest::mouseClick(button(ids::kFindButton), Qt::LeftButton); }
    // The count is the total since init, because messages pile up within a test; the details are
    // checked on the newest. The owner check makes sure that the message belongs to the dialog and
    // not to some other window.
    void verify_not_found(int message_count = 1) {
        QCOMPARE(prompter_.messages.size(), message_count);
        const auto& shown = prompter_.messages.back();
        QCOMPARE(shown.text, QStringLiteral("String not found."));
        QCOMPARE(shown.caption, QStringLiteral("String not found"));
        QCOMPARE(shown.icon, Prompter::Icon::kNone);
        QCOMPARE(prompter_.owners.back(), static_cast<QWidget*>(dlg_.get()));
        QVERIFY(dlg_->isVisible());
    }

private Q_SLOTS:
    // The dictionary is loaded before the table is built, since build_entry_table is handed the
    // same codec. The final count guards the fixture: with other than five rows, the row numbers
    // expected below would mean nothing.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        const QString path = dir_.filePath(QStringLiteral("image.smc"));
        QVERIFY(sample::write_image(path.toStdString(), fixture_image().image()));
        image_ = RomImage::open(path.toStdString(), ImageAccess::kRead).image;
        QVERIFY(image_ != nullptr);
        codec_ = std::make_unique<CodecState>();
        table_ = std::make_unique<EntryTable>();
        load_text_dictionary(image_->view(), codec_->dictionary);
        build_entry_table(image_->view(), kListingPointerTable, *table_, *codec_);
        QCOMPARE(table_->entry_count, 5);
    }
    void init() { prompter_ = ScriptedPrompter(); }
    void cleanup() { dlg_.reset(); }

    void layout_follows_the_template() {
        auto& dlg = open(0);
        // Sizes are given in dialog units and converted with the dialog's own font, so the
        // expected pixels follow whatever font the platform supplies.
        const DialogUnits units(dlg.font());
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Search"));
        QCOMPARE(dlg.size(), QSize(units.x(208), units.y(46)));
        QCOMPARE(search_box()->geometry(), units.rect(49, 4, 155, 12));
        QCOMPARE(search_box()->text(), QString());
        QCOMPARE(button(ids::kFindButton)->text(), QStringLiteral("&Find"));
        QCOMPARE(button(ids::kFindButton)->geometry(), units.rect(154, 29, 50, 14));
        QVERIFY(button(ids::kFindButton)->isDefault());
        QCOMPARE(button(ids::kCancel)->text(), QStringLiteral("Cancel"));
        QCOMPARE(button(ids::kCancel)->geometry(), units.rect(100, 29, 50, 14));
        const auto* label = dlg.findChild<QLabel*>();
        QCOMPARE(label->text(), QStringLiteral("Find what:"));
        QCOMPARE(label->geometry(), units.rect(8, 6, 35, 9));

        // The focus starts in the search box; Tab goes Find, Cancel, back.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(search_box()));
        for (const int id : {ids::kFindButton, ids::kCancel, ids::kSearchText}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), find_control(&dlg, id));
        }
    }

    // From a mark, one press of Find: the row selected, or -1 for the message.
    void find_data() {
        QTest::addColumn<int>("mark");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("found");
        QTest::newRow("hit after the mark") << 0 << "beta" << 1;
        QTest::newRow("lower case finds upper") << -1 << "beta test" << 1;
        QTest::newRow("upper case finds lower") << 1 << "BETA AGAIN" << 2;
        QTest::newRow("mixed case") << -1 << "gAmMa" << 3;
        QTest::newRow("no mark starts at row 0") << -1 << "alpha" << 0;
        QTest::newRow("a control code by its brackets") << -1 << "[03]" << 2;
        // The match runs across the end of a code into the text: "[03]beta again" contains
        // "]beta".
        QTest::newRow("bracket text, codes included") << 1 << "]BETA" << 2;
        // Row 1 does hold "the BETA", but the search begins at row 2, and no row from there on
        // contains it.
        QTest::newRow("the marked row itself is not searched") << 1 << "the beta" << -1;
        QTest::newRow("no wrap to the rows above") << 3 << "alpha" << -1;
        QTest::newRow("nothing matches") << -1 << "delta" << -1;
        // An empty text matches any row, so the miss here comes purely from there being no row
        // after 4.
        QTest::newRow("the last row is marked") << 4 << "" << -1;
        // The table ends at row 4. A mark past the end must give the message and not a read beyond
        // the table.
        QTest::newRow("the mark beyond the table") << 9 << "" << -1;
        QTest::newRow("a character no game byte holds") << -1 << QStringLiteral("Gamma\u20AC") << -1;
    }
    void find() {
        QFETCH(int, mark);
        QFETCH(QString, text);
        QFETCH(int, found);
        open(mark, text);
        press_find();
        if (found >= 0) {
            QCOMPARE(owner_.selected, QList<int>{found});
            QVERIFY(prompter_.messages.isEmpty());
            QVERIFY(dlg_->isVisible());
        } else {
            // A miss must select nothing and leave the mark where it was, so that the user keeps
            // their place in the list.
            QCOMPARE(owner_.selected, QList<int>{});
            QCOMPARE(owner_.mark, mark);
            verify_not_found();
        }
    }

    void find_again_goes_on_after_the_hit_until_the_end() {
        open(-1, QStringLiteral("BeTa"));
        press_find();
        press_find();
        press_find();
        // Row 3, "Gamma?", is skipped, and the hits come in table order whatever their case.
        QCOMPARE(owner_.selected, (QList<int>{1, 2, 4}));
        QVERIFY(prompter_.messages.isEmpty());
        press_find();
        verify_not_found();
        QCOMPARE(owner_.mark, 4);
        QCOMPARE(search_box()->text(), QStringLiteral("BeTa"));
        // The failed press left the mark at 4, so this one starts past the end again and brings a
        // second message.
        press_find();  // and again: no wrap
        verify_not_found(2);
        QCOMPARE(owner_.selected.size(), 3);
    }

    void empty_text_moves_one_row_a_press() {
        open(-1);
        // With no mark the first press lands on row 0, so five presses visit the five rows and a
        // sixth has nowhere to go.
        for (int i = 0; i < 5; ++i) press_find();
        QCOMPARE(owner_.selected, (QList<int>{0, 1, 2, 3, 4}));
        QVERIFY(prompter_.messages.isEmpty());
        press_find();
        verify_not_found();
    }

    void enter_presses_find() {
        open(0, QStringLiteral("beta"));
        QTest::keyClick(search_box(), Qt::Key_Return);
        QCOMPARE(owner_.selected, QList<int>{1});
        // The keypad's Enter is a different key code from Return, so it is tried separately. It
        // carries on from row 1 and finds row 2.
        QTest::keyClick(search_box(), Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(owner_.selected, (QList<int>{1, 2}));
        QVERIFY(dlg_->isVisible());
    }

    void cancel_escape_and_the_close_box_close_it_data() {
        QTest::addColumn<int>("how");
        QTest::newRow("Cancel") << 0;
        QTest::newRow("Escape") << 1;
        QTest::newRow("close box") << 2;
    }
    void cancel_escape_and_the_close_box_close_it() {
        QFETCH(int, how);
        auto& dlg = open(0, QStringLiteral("beta"));
        if (how == 0) QTest::mouseClick(button(ids::kCancel), Qt::LeftButton);
        if (how == 1) QTest::keyClick(search_box(), Qt::Key_Escape);
        if (how == 2) dlg.close();
        QVERIFY(!dlg.isVisible());
        // The typed text would match row 1, so an empty list shows that closing does not run a
        // search on the way out.
        QCOMPARE(owner_.selected, QList<int>{});
        QVERIFY(prompter_.messages.isEmpty());
    }
};

QTEST_MAIN(SearchDlgTest)
#include "tst_search_dlg.moc"
