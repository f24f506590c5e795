// The About box: its layout and text, the captions its picture clicks draw,
// and the jump of the whole box to a random place near the screen's corner.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <deque>
#include <memory>

#include "app/about_dlg.h"
#include "app/dialog_layout.h"
#include "app/resource_ids.h"

using stonehaven::CAboutDlg;
using stonehaven::DialogUnits;
using stonehaven::find_control;
using stonehaven::find_control_as;
namespace ids = stonehaven::ids;

namespace {

// The title the first click sets. It is not one of the ten table captions, so a later click must
// not bring it back.
const QString kFirstCaption = QStringLiteral("Radish has possessed this About box!");

// Hands out scripted numbers, in order; 0 once they run out.
struct ScriptedRandom {
    // Shared rather than held by value: the box gets its own copy of this object inside a
    // std::function, and both copies must draw from one queue. With a plain deque the test would
    // see its own queue still full after the clicks.
    std::shared_ptr<std::deque<int>> numbers = std::make_shared<std::deque<int>>();
    int operator()() const {
        if (numbers->empty()) return 0;
        const int n = numbers->front();
        numbers->pop_front();
        return n;
    }
};

// The index is not checked here; callers keep it within 0 to 9.
QString caption(int index) { return QString::fromLatin1(CAboutDlg::about_captions[static_cast<std::size_t>(index)]); }

}  // namespace

// Each test function, and each data row, scripts random_, opens a box through open() and clicks
// it. init() and cleanup() run around each of them, so neither numbers nor a box carry over.
class AboutDlgTest : public QObject {
    Q_OBJECT

private:
    ScriptedRandom random_;
    // Owns the open box; a reference returned by open() dies with the next open() or with
    // cleanup().
    std::unique_ptr<CAboutDlg> dlg_;

    CAboutDlg& open(std::function<int()> random) {
        dlg_ = std::make_unique<CAboutDlg>(std::move(random));
        dlg_->show();
        // QVERIFY cannot be used here, as it returns without a value from a function that must
        // return a reference; qFatal ends the program instead.
        if (!QTest::qWaitForWindowActive(dlg_.get())) qFatal("About box not active");
        return *dlg_;
    }
    QLabel* picture() const { return find_control_as<QLabel>(dlg_.get(), ids::kAboutPicture); }
    // The point is in the picture's own coordinates, so it still hits after the box has jumped.
    void click_picture() { QTest::mouseClick(picture(), Qt::LeftButton, {}, QPoint(40, 40)); }

private Q_SLOTS:
    // A new object brings a new queue, so numbers a failed test left undrawn do not reach the next
    // one.
    void init() { random_ = ScriptedRandom(); }
    void cleanup() { dlg_.reset(); }

    void layout_and_text() {
        auto& dlg = open(random_);
        const DialogUnits units(dlg.font());
        QCOMPARE(dlg.windowTitle(), QStringLiteral("About"));
        QCOMPARE(dlg.size(), QSize(units.x(248), units.y(110)));

        auto* ok = find_control_as<QPushButton>(&dlg, ids::kOk);
        QVERIFY(ok != nullptr);
        QCOMPARE(ok->text(), QStringLiteral("I love you, Radish!"));
        QCOMPARE(ok->geometry(), units.rect(17, 89, 106, 14));
        QVERIFY(ok->isDefault());

        // The bitmap at its own size in a sunken frame, at the table's corner.
        QCOMPARE(picture()->pos(), units.rect(140, 7, 101, 96).topLeft());
        QCOMPARE(picture()->pixmap().size(), QSize(150, 154));
        QCOMPARE(picture()->frameShadow(), QFrame::Sunken);
        // contentsRect() leaves out the frame, so this shows that the frame lies around the bitmap
        // and covers none of it.
        QCOMPARE(picture()->contentsRect().size(), QSize(150, 154));
        const QImage bitmap(QStringLiteral(":/res/bitmap133.bmp"));
        QCOMPARE(bitmap.size(), QSize(150, 154));
        // colorCount() is 0 for an image without a colour table, so 256 also shows that the bitmap
        // is still a palette image.
        QCOMPARE(bitmap.colorCount(), 256);

        // The text label is found by elimination: it is the label that is not the picture.
        const QLabel* text = nullptr;
        for (const QLabel* label : dlg.findChildren<QLabel*>()) {
            if (label != picture()) text = label;
        }
        QVERIFY(text != nullptr);
        QCOMPARE(text->geometry(), units.rect(7, 7, 126, 73));
        const QStringList lines = text->text().split(u'\n');
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines[0], QStringLiteral("StoneHaven Text Editor 3.0"));
        QVERIFY(lines[1].startsWith(QStringLiteral("By Radish (")));
        QVERIFY(lines[1].endsWith(QStringLiteral("@example.com)")));
        for (int i = 2; i <= 4; ++i) {
            QVERIFY2(lines[i].contains(QStringLiteral(".example.")), qPrintable(lines[i]));
        }
        QCOMPARE(lines[5], QString());
        QVERIFY(lines[6].startsWith(QStringLiteral("Join the Radish Fan Club!  ")));
        QVERIFY(lines[6].contains(QStringLiteral("first 100 members")));
        QVERIFY(lines[6].contains(QStringLiteral("sock puppet")));
        QVERIFY(lines[6].contains(QStringLiteral("sushi")));
    }

    void first_click_possesses_the_box_and_later_clicks_draw_captions() {
        // Per click after the first: the caption's draw, then top, then left.
        *random_.numbers = {13, 250,        // first click: top 13, left 250 % 200
                            7,  3,   1234,  // caption 7, top 3, left 34
                            10, 399, 0,     // caption 0, top 199, left 0
                            9,  200, 199};  // caption 9, top 0, left 199
        auto& dlg = open(random_);
        const QSize size = dlg.frameGeometry().size();

        click_picture();
        QCOMPARE(dlg.windowTitle(), kFirstCaption);
        QCOMPARE(dlg.click_count(), 1);
        // Top is drawn before left, but QPoint takes x first: the draws 13 and 250 give x = 250 %
        // 200 = 50 and y = 13.
        QCOMPARE(dlg.frameGeometry().topLeft(), QPoint(50, 13));

        click_picture();
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Continue to click me, and you shall be destroyed!"));
        QCOMPARE(dlg.frameGeometry().topLeft(), QPoint(34, 3));

        click_picture();
        QCOMPARE(dlg.windowTitle(), QStringLiteral("I am the demon child!"));
        QCOMPARE(dlg.frameGeometry().topLeft(), QPoint(0, 199));

        click_picture();
        QCOMPARE(dlg.windowTitle(), QStringLiteral("This is CNN."));
        QCOMPARE(dlg.frameGeometry().topLeft(), QPoint(199, 0));

        QCOMPARE(dlg.frameGeometry().size(), size);
        // Two draws for the first click and three for each of the other three use up all 11
        // numbers.
        QVERIFY(random_.numbers->empty());
        QVERIFY(dlg.isVisible());
    }

    void every_caption_of_the_table_can_be_drawn_data() {
        QTest::addColumn<int>("draw");
        QTest::addColumn<QString>("expected");
        for (int i = 0; i < 10; ++i) {
            // The draw is 11 times the index, so that it has to be reduced to the table's size:
            // row 3 draws 33, and 33 % 10 = 3.
            QTest::addRow("caption %d", i) << 10 * i + i << caption(i);
        }
    }
    void every_caption_of_the_table_can_be_drawn() {
        QFETCH(int, draw);
        QFETCH(QString, expected);
        *random_.numbers = {0, 0, draw, 0, 0};
        auto& dlg = open(random_);
        // The first click takes the two leading zeros and sets the fixed title; only the second
        // one uses the draw under test.
        click_picture();
        click_picture();
        QCOMPARE(dlg.windowTitle(), expected);
    }

    // The texts are spelled out here because the data rows above take theirs from the table itself
    // and would follow a changed caption.
    void the_table_holds_the_ten_captions() {
        const char* const expected[] = {"I am the demon child!",
                                        "Your soul is mine!",
                                        "This About box will be your final resting place!",
                                        "Boo!",
                                        "You inferior mortal!",
                                        "I have the power to move windows!",
                                        "No one can come close to my superiority!",
                                        "Continue to click me, and you shall be destroyed!",
                                        "Okely dokely!",
                                        "This is CNN."};
        for (int i = 0; i < 10; ++i) QCOMPARE(caption(i), QString::fromLatin1(expected[i]));
    }

    // With the real time-seeded generator, and with a source that misbehaves by
    // giving negative numbers: the box stays within 0..199 and keeps its size.
    void the_jump_stays_within_bounds_data() {
        QTest::addColumn<bool>("negative");
        QTest::newRow("time-seeded generator") << false;
        QTest::newRow("negative numbers") << true;
    }
    void the_jump_stays_within_bounds() {
        QFETCH(bool, negative);
        int next = -1;
        // The first draw is -1 - 7919 = -7920, and in C++ -7920 % 200 is -120, so a plain
        // remainder would fail the bounds check. The lambda refers to a local variable while the
        // box lives until cleanup(), so no click may come after this function.
        auto& dlg = negative ? open([&next] { return next -= 7919; }) : open({});
        const QSize size = dlg.frameGeometry().size();
        QSet<QString> titles;
        for (int i = 0; i < 60; ++i) {
            click_picture();
            const QPoint corner = dlg.frameGeometry().topLeft();
            QVERIFY2(corner.x() >= 0 && corner.x() <= 199 && corner.y() >= 0 && corner.y() <= 199,
                     qPrintable(QStringLiteral("%1,%2").arg(corner.x()).arg(corner.y())));
            QCOMPARE(dlg.frameGeometry().size(), size);
            // Click 0 is left out, since it sets the first caption by design.
            if (i > 0) titles.insert(dlg.windowTitle());
        }
        for (const QString& title : titles) {
            QVERIFY2(title != kFirstCaption, "the first caption came back");
        }
    }

    void clicks_elsewhere_do_nothing() {
        auto& dlg = open(random_);
        const QPoint where = dlg.pos();
        for (QLabel* label : dlg.findChildren<QLabel*>()) {
            if (label != picture()) QTest::mouseClick(label, Qt::LeftButton);
        }
        // Near the top right corner, in the margin outside the picture and the other controls.
        QTest::mouseClick(&dlg, Qt::LeftButton, {}, QPoint(dlg.width() - 3, 3));
        QTest::mouseClick(picture(), Qt::RightButton);
        QCOMPARE(dlg.windowTitle(), QStringLiteral("About"));
        QCOMPARE(dlg.click_count(), 0);
        QCOMPARE(dlg.pos(), where);
    }

    void a_new_box_forgets_the_last_one() {
        *random_.numbers = {5, 5, 3, 5, 5};
        {
            // The braces end only the reference; dlg_ keeps this box alive until the second open()
            // has built its successor. State shared between boxes would therefore show up below.
            auto& dlg = open(random_);
            click_picture();
            click_picture();
            // The third number, 3, picks caption 3.
            QCOMPARE(dlg.windowTitle(), QStringLiteral("Boo!"));
        }
        *random_.numbers = {5, 5};
        auto& dlg = open(random_);
        QCOMPARE(dlg.windowTitle(), QStringLiteral("About"));
        QCOMPARE(dlg.click_count(), 0);
        click_picture();
        QCOMPARE(dlg.windowTitle(), kFirstCaption);
    }

    void ok_enter_escape_and_the_close_box_close_it_data() {
        QTest::addColumn<int>("how");
        QTest::newRow("OK button") << 0;
        QTest::newRow("Enter") << 1;
        QTest::newRow("Escape") << 2;
        QTest::newRow("close box") << 3;
    }
    void ok_enter_escape_and_the_close_box_close_it() {
        QFETCH(int, how);
        auto& dlg = open(random_);
        // Keys go to the widget that has the focus, as a user's would, or to the box itself when
        // none has it.
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : &dlg;
        if (how == 0) QTest::mouseClick(find_control(&dlg, ids::kOk), Qt::LeftButton);
        if (how == 1) QTest::keyClick(focus, Qt::Key_Return);
        if (how == 2) QTest::keyClick(focus, Qt::Key_Escape);
        if (how == 3) dlg.close();
        // Closing must only hide the box, because dlg_ still owns it and deletes it in cleanup().
        QVERIFY(!dlg.isVisible());
    }
};

// Supplies main() with a QApplication. The moc file is included below because the Q_OBJECT class
// is defined in this source file and not in a header.
QTEST_MAIN(AboutDlgTest)
#include "tst_about_dlg.moc"
