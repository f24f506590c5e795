// The Text Layout window on its own: its boxes in dialog units, the layout it
// is filled with and hands back, Defaults, and OK and Cancel.
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include <memory>

#include "app/dialog_layout.h"
#include "app/resource_ids.h"
#include "app/text_layout_dlg.h"

using stonehaven::CTextLayoutDlg;
using stonehaven::DialogUnits;
using stonehaven::find_control;
using stonehaven::find_control_as;
using stonehaven::TextLayout;
namespace ids = stonehaven::ids;

// Each test opens a new dialog with a given TextLayout, works its spin boxes and buttons by
// control id, and reads the result through layout() and confirmed(). The layout goes in before the
// window is shown, and the getters still answer after it has closed, because dlg_ holds it until
// cleanup. The five insert widths have consecutive ids, counted up from kLayoutInsertWidth.
class TextLayoutDlgTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<CTextLayoutDlg> dlg_;

    CTextLayoutDlg& open(const TextLayout& layout) {
        dlg_ = std::make_unique<CTextLayoutDlg>();
        dlg_->set_layout(layout);
        dlg_->show();
        // A dialog that never shows ends the whole run, since the tests would have nothing to
        // click on; QVERIFY cannot be used in a function that returns a value.
        if (!QTest::qWaitForWindowExposed(dlg_.get())) qFatal("dialog not shown");
        return *dlg_;
    }
    QSpinBox* box(int id) const { return find_control_as<QSpinBox>(dlg_.get(), id); }
    QPushButton* button(int id) const { return find_control_as<QPushButton>(dlg_.get(), id); }

    // Line width and line count differ from the defaults of 28 and 3, so a test can tell a box
    // that was filled from one left alone. The five insert widths differ from each other, so a
    // mix-up of boxes would show.
    static TextLayout some_layout() {
        TextLayout layout;
        layout.line_width = 32;
        layout.lines_per_window = 4;
        layout.insert_widths = {10, 12, 14, 5, 0};
        return layout;
    }

private Q_SLOTS:
    void cleanup() { dlg_.reset(); }

    void layout_follows_the_template() {
        auto& dlg = open(TextLayout{});
        const DialogUnits units(dlg.font());
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Text Layout"));
        QCOMPARE(dlg.size(), QSize(units.x(160), units.y(161)));
        struct Row {
            int id;
            QRect rect;
        };
        // The first and the fifth insert width stand for the column: 15 units a row puts the fifth
        // at 54 + 4 * 15 = 114.
        const Row rows[] = {
            {ids::kLayoutLineWidth, units.rect(104, 7, 48, 12)},
            {ids::kLayoutLines, units.rect(104, 23, 48, 12)},
            {ids::kLayoutInsertWidth, units.rect(104, 54, 40, 12)},
            {ids::kLayoutInsertWidth + 4, units.rect(104, 114, 40, 12)},
            {ids::kLayoutDefaults, units.rect(7, 140, 46, 14)},
            {ids::kOk, units.rect(57, 140, 46, 14)},
            {ids::kCancel, units.rect(107, 140, 46, 14)},
        };
        for (const Row& row : rows) {
            QWidget* control = find_control(&dlg, row.id);
            QVERIFY2(control != nullptr, qPrintable(QString::number(row.id)));
            QCOMPARE(control->geometry(), row.rect);
        }
        QVERIFY(button(ids::kOk)->isDefault());
        // Each kind of inserted text is named by the placeholder the preview shows.
        QStringList labels;
        for (const QLabel* label : dlg.findChildren<QLabel*>()) labels << label->text();
        // The names are compared whole, with the guillemets, the colon and the ampersand of the
        // shortcut.
        for (const QString& name : {QStringLiteral("\u00ABNAME\u00BB:"), QStringLiteral("\u00ABITEM\u00BB:"),
                                    QStringLiteral("\u00ABTELEPORT\u00BB:"), QStringLiteral("\u00ABNUMBER\u00BB:"),
                                    QStringLiteral("\u00ABCHAR\u00BB:"), QStringLiteral("Characters per &line:"),
                                    QStringLiteral("Lines per &window:")}) {
            QVERIFY2(labels.contains(name), qPrintable(name));
        }
        // The ranges of the tool's --layout and --insert-width.
        QCOMPARE(box(ids::kLayoutLineWidth)->minimum(), 1);
        QCOMPARE(box(ids::kLayoutLines)->maximum(), 999);
        QCOMPARE(box(ids::kLayoutInsertWidth)->minimum(), 0);
    }

    void hands_back_the_layout() {
        auto& dlg = open(some_layout());
        QCOMPARE(box(ids::kLayoutLineWidth)->value(), 32);
        QCOMPARE(box(ids::kLayoutLines)->value(), 4);
        // Two past the first id is the third width, which some_layout sets to 14.
        QCOMPARE(box(ids::kLayoutInsertWidth + 2)->value(), 14);
        box(ids::kLayoutLines)->setValue(2);
        QTest::mouseClick(button(ids::kOk), Qt::LeftButton);
        QCOMPARE(dlg.confirmed(), 1);
        // One field is changed in the window and the same one here, so the comparison also shows
        // that the untouched boxes come back as they went in.
        TextLayout expected = some_layout();
        expected.lines_per_window = 2;
        QCOMPARE(dlg.layout().line_width, expected.line_width);
        QCOMPARE(dlg.layout().lines_per_window, expected.lines_per_window);
        QVERIFY(dlg.layout().insert_widths == expected.insert_widths);
    }

    void typed_values_count() {
        auto& dlg = open(TextLayout{});
        QSpinBox* width = box(ids::kLayoutLineWidth);
        width->setFocus();
        // Selecting first makes the digits replace the old value; otherwise they would be typed
        // into it.
        width->selectAll();
        QTest::keyClicks(width, QStringLiteral("36"));
        // Called with the focus still in the box, so the typed number has to count without Enter
        // or a move to another box.
        dlg.accept();
        QCOMPARE(dlg.layout().line_width, 36);
    }

    void defaults_and_cancel() {
        auto& dlg = open(some_layout());
        QTest::mouseClick(button(ids::kLayoutDefaults), Qt::LeftButton);
        // Defaults changes the boxes at once and leaves the window open, so the values are read
        // before Cancel is pressed.
        QCOMPARE(dlg.layout().line_width, 28);
        QCOMPARE(dlg.layout().lines_per_window, 3);
        QVERIFY(dlg.layout().insert_widths == TextLayout{}.insert_widths);
        QTest::mouseClick(button(ids::kCancel), Qt::LeftButton);
        // confirmed() is what tells the caller apart from OK, where it is 1.
        QCOMPARE(dlg.confirmed(), 0);
        QVERIFY(!dlg.isVisible());
    }
};

QTEST_MAIN(TextLayoutDlgTest)
#include "tst_text_layout_dlg.moc"
