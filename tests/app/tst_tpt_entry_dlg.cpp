// The TPT entry editor on its own: the boxes it is filled with, the limits of
// its three boxes and the order they are checked in, and what OK and Cancel
// hand back.
#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

#include "app/dialog_layout.h"
#include "app/resource_ids.h"
#include "app/tpt_entry_dlg.h"
#include "app_test_support.h"

using stonehaven::CTptEntryDlg;
using stonehaven::DialogUnits;
using stonehaven::find_control;
using stonehaven::find_control_as;
using stonehaven::Prompter;
using stonehaven::testing::ScriptedPrompter;
namespace ids = stonehaven::ids;

namespace {
// Messages are compared in full with these texts, so a change of wording in the dialog has to be
// made here too.
const QString kCaption = QStringLiteral("StoneHaven Text Editor");
const QString kNoMoreThan6 = QStringLiteral("Please enter no more than 6 characters.");
const QString kInteger = QStringLiteral("Please enter an integer.");
// 463 is still accepted and 464 is the first number refused; for movement the same edge lies
// between 255 and 256.
const QString kSpriteRange = QStringLiteral("Please enter an integer between 0 and 463.");
const QString kMovementRange = QStringLiteral("Please enter an integer between 0 and 255.");
}  // namespace

// The tests fill a CTptEntryDlg through set_fields, act on it with real key and mouse events, and
// then read either the dialog's getters or the messages caught by ScriptedPrompter. An accepted OK
// closes the window with confirmed() at 1. A refused one shows one warning, keeps the window open
// with confirmed() at 0 and moves the focus to the box at fault. The dialog object lives until
// cleanup, so its values can be read after it has closed.
class TptEntryDlgTest : public QObject {
    Q_OBJECT

private:
    // Has to stay above dlg_: the dialog reports to this prompter, and members are destroyed in
    // reverse order, so the dialog goes first.
    ScriptedPrompter prompter_;
    std::unique_ptr<CTptEntryDlg> dlg_;

    // A shown, active editor filled with the given record values.
    CTptEntryDlg& open(std::int32_t address, std::int32_t sprite, std::int32_t movement) {
        dlg_ = std::make_unique<CTptEntryDlg>(prompter_);
        // The record goes in before the window is shown, as a caller would do it, so the tests of
        // the starting focus and selection see filled boxes.
        dlg_->set_fields(address, sprite, movement);
        dlg_->show();
        // Being visible is not enough: QApplication::focusWidget gives a box only while its window
        // is active, and many tests send their keys there.
        if (!QTest::qWaitForWindowActive(dlg_.get())) qFatal("editor not active");
        return *dlg_;
    }
    QLineEdit* box(int id) const { return find_control_as<QLineEdit>(dlg_.get(), id); }
    QPushButton* button(int id) const { return find_control_as<QPushButton>(dlg_.get(), id); }

private Q_SLOTS:
    // Starts each test with no recorded messages or owners, so that counts such as 1 refer to the
    // test at hand.
    void init() { prompter_ = ScriptedPrompter(); }
    void cleanup() { dlg_.reset(); }

    void layout_follows_the_template() {
        auto& dlg = open(0xC5FE00, 12, 7);
        const DialogUnits units(dlg.font());
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Text Pointer Table Entry Editor"));
        QCOMPARE(dlg.size(), QSize(units.x(202), units.y(117)));
        struct Row {
            int id;
            QRect rect;
        };
        // The three boxes are 16 units apart and share one column. Cancel stands to the left of
        // the confirming button.
        const Row rows[] = {
            {ids::kTptAddress, units.rect(115, 39, 62, 12)},  {ids::kTptSprite, units.rect(115, 55, 62, 12)},
            {ids::kTptMovement, units.rect(115, 71, 62, 12)}, {ids::kCancel, units.rect(46, 96, 73, 14)},
            {ids::kOk, units.rect(122, 96, 73, 14)},
        };
        for (const Row& row : rows) {
            QWidget* control = find_control(&dlg, row.id);
            QVERIFY2(control != nullptr, qPrintable(QString::number(row.id)));
            QCOMPARE(control->geometry(), row.rect);
        }
        QCOMPARE(button(ids::kCancel)->text(), QStringLiteral("Cancel"));
        // The button has the id kOk but reads "&Apply Changes", so code should look it up by id
        // and not by its text.
        QCOMPARE(button(ids::kOk)->text(), QStringLiteral("&Apply Changes"));
        QVERIFY(button(ids::kOk)->isDefault());
        QVERIFY(!button(ids::kCancel)->isDefault());

        QStringList labels;
        for (const QLabel* label : dlg.findChildren<QLabel*>()) labels << label->text();
        QVERIFY(labels.contains(
            QStringLiteral("Note: Using this feature without the proper knowledge can seriously screw up your "
                           "game.  Please read the help file first.")));
        // The dollar sign is part of the label and not of the box, which holds bare hex digits.
        QVERIFY(labels.contains(QStringLiteral("SNES address pointed to:     $")));
        QVERIFY(labels.contains(QStringLiteral("Sprite number:")));
        QVERIFY(labels.contains(QStringLiteral("Movement number:")));
        const auto* group = dlg.findChild<QGroupBox*>();
        QVERIFY(group != nullptr);
        QCOMPARE(group->title(), QStringLiteral("Current Text Pointer Entry:"));
        QCOMPARE(group->geometry(), units.rect(7, 28, 188, 60));
    }

    void boxes_show_the_record_and_the_focus_starts_on_the_address() {
        auto& dlg = open(0xC5FE00, 463, 255);
        QCOMPARE(box(ids::kTptAddress)->text(), QStringLiteral("C5FE00"));
        QCOMPARE(box(ids::kTptSprite)->text(), QStringLiteral("463"));
        QCOMPARE(box(ids::kTptMovement)->text(), QStringLiteral("255"));
        QCOMPARE(QApplication::focusWidget(), box(ids::kTptAddress));
        // The address is selected from the start, so the first typed character replaces it; the
        // test of typed characters further down depends on this.
        QCOMPARE(box(ids::kTptAddress)->selectedText(), QStringLiteral("C5FE00"));
        // Tab order: the three boxes, Cancel, Apply Changes.
        const int order[] = {ids::kTptSprite, ids::kTptMovement, ids::kCancel, ids::kOk, ids::kTptAddress};
        for (const int id : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), find_control(&dlg, id));
        }
    }

    void address_is_upper_case_hex_without_leading_zeros_data() {
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("shown");
        QTest::newRow("zero") << 0 << QStringLiteral("0");
        // The two zeros in front go and the one inside stays: 0x00AB0C becomes AB0C. Zero itself
        // must still show one digit, which the row above checks.
        QTest::newRow("short") << 0x00AB0C << QStringLiteral("AB0C");
        QTest::newRow("bank FF") << 0xFFFFFF << QStringLiteral("FFFFFF");
    }
    void address_is_upper_case_hex_without_leading_zeros() {
        QFETCH(int, address);
        QFETCH(QString, shown);
        open(address, 1, 1);
        QCOMPARE(box(ids::kTptAddress)->text(), shown);
    }

    // Each row: the three boxes' texts, then what OK does: the validation
    // message (empty when accepted) and the box that gets the focus.
    void ok_checks_the_boxes_in_order_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("sprite");
        QTest::addColumn<QString>("movement");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("focus");

        QTest::newRow("lowest values") << "0"
                                       << "0"
                                       << "0" << QString() << 0;
        QTest::newRow("highest values") << "FFFFFF"
                                        << "463"
                                        << "255" << QString() << 0;
        // Lower case is accepted and handed back as it stands; address_text is compared with the
        // very text put in.
        QTest::newRow("address of 6 characters") << "c0ffee"
                                                 << "1"
                                                 << "1" << QString() << 0;
        QTest::newRow("address of 7 characters") << "1234567"
                                                 << "1"
                                                 << "1" << kNoMoreThan6 << ids::kTptAddress;
        QTest::newRow("sprite 464") << "C5FE00"
                                    << "464"
                                    << "1" << kSpriteRange << ids::kTptSprite;
        // -1 reads as a proper integer, so it gets the range message and not the one asking for an
        // integer.
        QTest::newRow("sprite -1") << "C5FE00"
                                   << "-1"
                                   << "1" << kSpriteRange << ids::kTptSprite;
        QTest::newRow("sprite empty") << "C5FE00"
                                      << ""
                                      << "1" << kInteger << ids::kTptSprite;
        QTest::newRow("sprite not a number") << "C5FE00"
                                             << "12a"
                                             << "1" << kInteger << ids::kTptSprite;
        // 99999999999 does not fit in 32 bits, so it counts as no integer at all and the range is
        // never mentioned.
        QTest::newRow("sprite beyond 32 bits") << "C5FE00"
                                               << "99999999999"
                                               << "1" << kInteger << ids::kTptSprite;
        QTest::newRow("movement 256") << "C5FE00"
                                      << "1"
                                      << "256" << kMovementRange << ids::kTptMovement;
        QTest::newRow("movement -1") << "C5FE00"
                                     << "1"
                                     << "-1" << kMovementRange << ids::kTptMovement;
        QTest::newRow("movement empty") << "C5FE00"
                                        << "1"
                                        << "" << kInteger << ids::kTptMovement;
        // The first failing box is the only one reported.
        QTest::newRow("address before sprite") << "1234567"
                                               << "999"
                                               << "999" << kNoMoreThan6 << ids::kTptAddress;
        // The movement "x" is wrong as well, but the sprite comes first and hides it.
        QTest::newRow("sprite before movement") << "C5FE00"
                                                << "999"
                                                << "x" << kSpriteRange << ids::kTptSprite;
        // Movement 500 is wrong on purpose: being stopped there shows that the empty address and
        // sprite 5 were both passed.
        QTest::newRow("empty address is fine") << ""
                                               << "5"
                                               << "500" << kMovementRange << ids::kTptMovement;
    }
    // Puts the texts in, presses OK once and then follows one of two paths: closed with the values
    // handed back, or still open with one warning and the focus on the box at fault.
    void ok_checks_the_boxes_in_order() {
        QFETCH(QString, address);
        QFETCH(QString, sprite);
        QFETCH(QString, movement);
        QFETCH(QString, message);
        QFETCH(int, focus);

        // Typing cannot make the address longer than 6 characters; only a
        // record can, through set_fields.
        const bool long_address = address.size() > 6;
        // "1234567" is read as hex and handed over as a record's address, 0x1234567, which the box
        // then shows as the same seven digits. Shorter addresses start from a plain record and are
        // set in the box.
        auto& dlg = open(long_address ? static_cast<std::int32_t>(address.toUInt(nullptr, 16)) : 0xC5FE00, 12, 7);
        if (!long_address) box(ids::kTptAddress)->setText(address);
        // Makes sure that the box really holds the text of the row before OK is pressed; a
        // shortened address would test something else.
        QCOMPARE(box(ids::kTptAddress)->text(), address);
        // setText does not go through the keyboard, so texts such as "12a" or "-1" get into a box
        // that refuses those keys.
        box(ids::kTptSprite)->setText(sprite);
        box(ids::kTptMovement)->setText(movement);
        QTest::mouseClick(button(ids::kOk), Qt::LeftButton);

        if (message.isEmpty()) {
            QVERIFY(prompter_.messages.isEmpty());
            QVERIFY(!dlg.isVisible());
            // Result and getters are read after the window has closed, the way a caller reads
            // them.
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
            QCOMPARE(dlg.confirmed(), 1);
            QCOMPARE(dlg.address_text(), address);
            QCOMPARE(dlg.sprite_number(), sprite.toInt());
            QCOMPARE(dlg.movement_number(), movement.toInt());
        } else {
            QCOMPARE(prompter_.messages.size(), 1);
            QCOMPARE(prompter_.messages[0].text, message);
            QCOMPARE(prompter_.messages[0].caption, kCaption);
            QCOMPARE(prompter_.messages[0].icon, Prompter::Icon::kWarning);
            // The warning must belong to the editor itself, so that it stands in front of it and
            // not of the window behind.
            QCOMPARE(prompter_.owners[0], static_cast<QWidget*>(&dlg));
            QVERIFY(dlg.isVisible());
            QCOMPARE(dlg.confirmed(), 0);
            QCOMPARE(QApplication::focusWidget(), find_control(&dlg, focus));
        }
    }

    void enter_presses_apply_changes_with_unchanged_values() {
        auto& dlg = open(0xC5FE00, 12, 7);
        // The key goes to the address box, which has the focus, and must reach the default button
        // from there.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.confirmed(), 1);
        // The address went from number to text and back, so this checks that showing it and
        // reading it agree.
        QCOMPARE(dlg.address_value(), 0xC5FE00);
        QCOMPARE(dlg.sprite_number(), 12);
        QCOMPARE(dlg.movement_number(), 7);
    }

    void enter_in_a_refused_dialog_stays_open_until_fixed() {
        // 464 is one above the limit, so the first Enter is refused and the focus moves from the
        // address to the sprite box.
        auto& dlg = open(0xC5FE00, 464, 7);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(dlg.isVisible());
        QCOMPARE(QApplication::focusWidget(), box(ids::kTptSprite));
        // The refused text is selected, so typing replaces it.
        QTest::keyClicks(box(ids::kTptSprite), QStringLiteral("46"));
        QTest::keyClick(box(ids::kTptSprite), Qt::Key_Return);
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.confirmed(), 1);
        QCOMPARE(dlg.sprite_number(), 46);
        // Still the one message from the first try: the corrected value went through without
        // another.
        QCOMPARE(prompter_.messages.size(), 1);
    }

    void cancel_after_a_refused_ok_confirms_nothing_data() {
        QTest::addColumn<int>("how");  // 0 the Cancel button, 1 Escape, 2 the close box
        QTest::newRow("Cancel") << 0;
        QTest::newRow("Escape") << 1;
        QTest::newRow("close box") << 2;
    }
    void cancel_after_a_refused_ok_confirms_nothing() {
        QFETCH(int, how);
        // 256 is one above the movement limit, so the first OK is refused. This leaves the dialog
        // in the state of interest, with a failed check behind it.
        auto& dlg = open(0xC5FE00, 12, 256);
        QTest::mouseClick(button(ids::kOk), Qt::LeftButton);
        QCOMPARE(prompter_.messages.size(), 1);
        QVERIFY(dlg.isVisible());
        if (how == 0) QTest::mouseClick(button(ids::kCancel), Qt::LeftButton);
        // After the refusal the focus is in the box at fault, so Escape is tried from there, where
        // a user would press it.
        if (how == 1) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        if (how == 2) dlg.close();
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QCOMPARE(dlg.confirmed(), 0);
        // Leaving must not check the boxes again: the movement is still 256, and a second message
        // would give that away.
        QCOMPARE(prompter_.messages.size(), 1);
    }

    void address_box_takes_at_most_six_typed_characters() {
        auto& dlg = open(0xC5FE00, 1, 1);
        QLineEdit* address = box(ids::kTptAddress);
        QTest::keyClicks(address, QStringLiteral("c0ffee12"));  // replaces the selected text
        // The first letter replaces the selected address, the next five are added, and "12" finds
        // no room. The letters stay in the case they were typed in.
        QCOMPARE(address->text(), QStringLiteral("c0ffee"));
        address->selectAll();
        QApplication::clipboard()->setText(QStringLiteral("ABCDEF99"));
        // A paste is held to the same limit as typing: of "ABCDEF99" the first six characters are
        // kept.
        QTest::keyClick(address, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(address->text(), QStringLiteral("ABCDEF"));
        QTest::keyClick(address, Qt::Key_Return);
        QCOMPARE(dlg.confirmed(), 1);
        QCOMPARE(dlg.address_value(), 0xABCDEF);
    }

    // A record can hold an address of more than six digits: the box shows it
    // whole, typing cannot make it longer, and OK refuses it until it is cut.
    void longer_address_from_the_record_is_shown_whole_and_refused() {
        // 0x1234567 has seven hex digits, one more than the box lets a user type.
        auto& dlg = open(0x1234567, 1, 1);
        QLineEdit* address = box(ids::kTptAddress);
        QCOMPARE(address->text(), QStringLiteral("1234567"));
        // End removes any selection, so the "8" would be added to the text and not replace it. It
        // finds no room, and the seven digits stay.
        QTest::keyClick(address, Qt::Key_End);
        QTest::keyClicks(address, QStringLiteral("8"));
        QCOMPARE(address->text(), QStringLiteral("1234567"));
        QTest::keyClick(address, Qt::Key_Return);
        QCOMPARE(prompter_.messages.size(), 1);
        QCOMPARE(prompter_.messages[0].text, kNoMoreThan6);
        QCOMPARE(dlg.confirmed(), 0);

        // End again, so that Backspace takes off the last digit alone and not a selected address.
        QTest::keyClick(address, Qt::Key_End);
        QTest::keyClick(address, Qt::Key_Backspace);
        QCOMPARE(address->text(), QStringLiteral("123456"));
        // Having been cut to six digits, the box does not grow back to seven.
        QTest::keyClicks(address, QStringLiteral("9"));
        QCOMPARE(address->text(), QStringLiteral("123456"));
        QTest::keyClick(address, Qt::Key_Return);
        QCOMPARE(dlg.confirmed(), 1);
        QCOMPARE(dlg.address_value(), 0x123456);
    }

    void number_boxes_take_only_digits_from_the_keyboard() {
        open(0xC5FE00, 1, 1);
        for (const int id : {ids::kTptSprite, ids::kTptMovement}) {
            QLineEdit* number = box(id);
            number->selectAll();
            // Of "4a-6 .3x" the digits 4, 6 and 3 get through; letters, minus, blank and point are
            // dropped one by one.
            QTest::keyClicks(number, QStringLiteral("4a-6 .3x"));
            // The movement box takes 463 too, although 255 is its highest value: the keys are
            // filtered while typing, the range is checked at OK.
            QCOMPARE(number->text(), QStringLiteral("463"));
        }
    }

    // The value is read from the front for as long as the characters make a hex number, and a text
    // with nothing to read gives 0 and no error.
    void address_value_reads_hex_as_far_as_it_goes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("upper case") << "C5FE00" << 0xC5FE00;
        QTest::newRow("lower case gives the same") << "c5fe00" << 0xC5FE00;
        QTest::newRow("leading zeros") << "00c0ff" << 0xC0FF;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("no hex digit") << "zzz" << 0;
        // Reading ends at the "g", so the 4 behind it is lost and the value is 0x12.
        QTest::newRow("stops at the first other character") << "12g4" << 0x12;
        // Leading blanks and the 0x are skipped, so what counts is 1f, or 31.
        QTest::newRow("blanks, then a prefix") << " 0x1f" << 0x1F;
        // The bits are those of 0xFFFFFFFF, which as a signed 32-bit number is -1.
        QTest::newRow("minus gives the two's complement") << "-1" << -1;
    }
    void address_value_reads_hex_as_far_as_it_goes() {
        QFETCH(QString, text);
        QFETCH(int, value);
        auto& dlg = open(0xC5FE00, 1, 1);
        // Each of these texts has at most six characters, so the one check on the address, its
        // length, lets it through.
        box(ids::kTptAddress)->setText(text);
        QTest::keyClick(box(ids::kTptAddress), Qt::Key_Return);
        // Even "zzz" is confirmed, so a caller that uses address_value gets 0 for it without being
        // told.
        QCOMPARE(dlg.confirmed(), 1);
        QCOMPARE(dlg.address_value(), value);
    }
};

QTEST_MAIN(TptEntryDlgTest)
#include "tst_tpt_entry_dlg.moc"
