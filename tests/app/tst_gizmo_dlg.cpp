// The novelty dialog: its controls exist where the template puts them, none
// of them does anything, and OK, Enter, Escape and the close box close it.
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

#include <memory>

#include "app/dialog_layout.h"
#include "app/gizmo_dlg.h"
#include "app/resource_ids.h"

using stonehaven::CGizmoDlg;
using stonehaven::DialogUnits;
using stonehaven::find_control;
using stonehaven::find_control_as;
namespace ids = stonehaven::ids;

// Drives a CGizmoDlg with simulated keys and clicks and compares geometry, texts, focus and
// visibility with fixed expectations. Each test calls open(), which stores a fresh dialog in dlg_
// and waits for it to be active, because focus and key delivery depend on that. Controls are then
// looked up by resource id. Qt Test runs cleanup() after each test function and data row, a failed
// one included, so no dialog state carries over.
class GizmoDlgTest : public QObject {
    Q_OBJECT

private:
    // Held here and not in the tests, as a failed QVERIFY or QCOMPARE returns early and the dialog
    // must still be destroyed. References from open() are valid until cleanup().
    std::unique_ptr<CGizmoDlg> dlg_;

    CGizmoDlg& open() {
        dlg_ = std::make_unique<CGizmoDlg>();
        dlg_->show();
        // QVERIFY returns without a value, which does not fit a function returning a reference, so
        // a failure here ends the program through qFatal.
        if (!QTest::qWaitForWindowActive(dlg_.get())) qFatal("dialog not active");
        return *dlg_;
    }

private Q_SLOTS:
    void cleanup() { dlg_.reset(); }

    void layout_follows_the_template() {
        auto& dlg = open();
        // Expected pixels are computed from the dialog's own font, so the comparisons do not
        // depend on one font's metrics.
        const DialogUnits units(dlg.font());
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Merry-Glen is joy full place!"));
        QCOMPARE(dlg.size(), QSize(units.x(186), units.y(94)));

        struct Row {
            int id;
            const char* kind;
            QRect rect;
        };
        const Row rows[] = {
            {ids::kOk, "QPushButton", units.rect(129, 73, 50, 14)},
            {ids::kGizmoSlider, "QSlider", units.rect(7, 47, 55, 9)},
            {ids::kGizmoSpin, "QWidget", units.rect(71, 42, 11, 20)},
            {ids::kGizmoCheck, "QCheckBox", units.rect(35, 56, 33, 10)},
            {ids::kGizmoAddress, "QLineEdit", units.rect(112, 47, 59, 11)},
            {ids::kGizmoDate, "QDateEdit", units.rect(71, 71, 56, 16)},
            {ids::kGizmoMonkeyBait, "QPushButton", units.rect(7, 71, 62, 14)},
            {ids::kGizmoEdit, "QLineEdit", units.rect(83, 34, 29, 12)},
        };
        // inherits() also accepts subclasses, so a custom widget passes under its Qt base class
        // name.
        for (const Row& row : rows) {
            QWidget* control = find_control(&dlg, row.id);
            QVERIFY2(control != nullptr, row.kind);
            QVERIFY2(control->inherits(row.kind), row.kind);
            QCOMPARE(control->geometry(), row.rect);
        }
        QCOMPARE(find_control_as<QPushButton>(&dlg, ids::kOk)->text(), QStringLiteral("OK"));
        QVERIFY(find_control_as<QPushButton>(&dlg, ids::kOk)->isDefault());
        QCOMPARE(find_control_as<QPushButton>(&dlg, ids::kGizmoMonkeyBait)->text(), QStringLiteral("Monkey bait"));
        QCOMPARE(find_control_as<QCheckBox>(&dlg, ids::kGizmoCheck)->text(), QStringLiteral("Boo!"));
        const auto* slider = find_control_as<QSlider>(&dlg, ids::kGizmoSlider);
        QCOMPARE(slider->orientation(), Qt::Horizontal);
        QCOMPARE(slider->tickPosition(), QSlider::NoTicks);
        QVERIFY(find_control_as<QDateEdit>(&dlg, ids::kGizmoDate)->calendarPopup());

        const QLabel* picture = nullptr;
        const QLabel* text = nullptr;
        // The labels are told apart by their pixmap: the conditional picks which pointer to
        // assign. A further label of either sort could replace the one meant.
        for (const QLabel* label : dlg.findChildren<QLabel*>()) {
            (label->pixmap().isNull() ? text : picture) = label;
        }
        QVERIFY(picture != nullptr && text != nullptr);
        QCOMPARE(text->text(), QStringLiteral("Hey, I ain't doing compression since you can use an "
                                              "extra meg of space now!  So play with these "
                                              "gizmos instead!"));
        QCOMPARE(text->geometry(), units.rect(51, 7, 128, 26));
        // Only the corner is in dialog units; the picture's inside, without its frame, stays 48 by
        // 48 pixels whatever the font.
        QCOMPARE(picture->pos(), units.rect(7, 7, 33, 31).topLeft());
        QCOMPARE(picture->contentsRect().size(), QSize(48, 48));
        QCOMPARE(picture->frameShadow(), QFrame::Sunken);
        const QImage bitmap(QStringLiteral(":/res/bitmap164.bmp"));
        QCOMPARE(bitmap.size(), QSize(48, 48));
        // colorCount() is 0 for an image without a colour table, so a bitmap saved as true colour
        // fails here.
        QCOMPARE(bitmap.colorCount(), 16);
    }

    void tab_goes_through_the_gizmos_in_order() {
        auto& dlg = open();
        // Starting on OK, the last entry, makes the first Tab wrap round to the slider; seven Tabs
        // close the circle.
        find_control(&dlg, ids::kOk)->setFocus(Qt::TabFocusReason);
        const int order[] = {ids::kGizmoSlider, ids::kGizmoCheck,      ids::kGizmoAddress,
                             ids::kGizmoDate,   ids::kGizmoMonkeyBait, ids::kGizmoEdit,
                             ids::kOk};
        for (const int id : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            // Focus may sit on an inner widget without a control id, so the loop below climbs to
            // the control that has one.
            QWidget* focus = QApplication::focusWidget();
            while (focus != nullptr && stonehaven::control_id(focus) == -1) focus = focus->parentWidget();
            QCOMPARE(focus, find_control(&dlg, id));
        }
    }

    void playing_with_the_gizmos_keeps_the_dialog_open() {
        auto& dlg = open();
        QTest::mouseClick(find_control(&dlg, ids::kGizmoMonkeyBait), Qt::LeftButton);
        QTest::mouseClick(find_control(&dlg, ids::kGizmoCheck), Qt::LeftButton);
        QVERIFY(find_control_as<QCheckBox>(&dlg, ids::kGizmoCheck)->isChecked());
        QWidget* slider = find_control(&dlg, ids::kGizmoSlider);
        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_Right);
        QCOMPARE(find_control_as<QSlider>(&dlg, ids::kGizmoSlider)->value(), 1);
        QWidget* spin = find_control(&dlg, ids::kGizmoSpin);
        // Two pixels from the top lands in the upper half of the control.
        QTest::mouseClick(spin, Qt::LeftButton, {}, QPoint(spin->width() / 2, 2));
        QTest::keyClick(spin, Qt::Key_Down);
        auto* edit = find_control_as<QLineEdit>(&dlg, ids::kGizmoEdit);
        QTest::keyClicks(edit, QStringLiteral("monkey"));
        QCOMPARE(edit->text(), QStringLiteral("monkey"));
        // Checked last, so it covers every click and key above.
        QVERIFY(dlg.isVisible());
    }

    // Each number selects a branch in the test below; a row without one leaves the dialog open and
    // fails.
    void ok_enter_escape_and_the_close_box_close_it_data() {
        QTest::addColumn<int>("how");
        QTest::newRow("OK button") << 0;
        QTest::newRow("Enter") << 1;
        QTest::newRow("Escape") << 2;
        QTest::newRow("close box") << 3;
    }
    void ok_enter_escape_and_the_close_box_close_it() {
        QFETCH(int, how);
        auto& dlg = open();
        // Keys go to the focused widget, as a user's would, and pass up to the dialog if it
        // ignores them.
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : &dlg;
        if (how == 0) QTest::mouseClick(find_control(&dlg, ids::kOk), Qt::LeftButton);
        if (how == 1) QTest::keyClick(focus, Qt::Key_Return);
        if (how == 2) QTest::keyClick(focus, Qt::Key_Escape);
        if (how == 3) dlg.close();
        // dlg_ still owns the closed dialog, so the reference can be used here.
        QVERIFY(!dlg.isVisible());
    }
};

QTEST_MAIN(GizmoDlgTest)
#include "tst_gizmo_dlg.moc"
