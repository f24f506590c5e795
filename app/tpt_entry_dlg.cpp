#include "app/tpt_entry_dlg.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <string>
#include <tuple>

#include "app/dialog_layout.h"
#include "app/prompter.h"
#include "app/resource_ids.h"
#include "rom/tpt_record.h"

namespace stonehaven {
namespace {

// Caption of the validation messages: the program's name.
const char* const kValidationCaption = "StoneHaven Text Editor";

constexpr int kAddressLimit = static_cast<int>(kTptAddressTextMax);

// An edit box that takes only the digits 0-9 from the keyboard. Other text can
// still arrive by pasting; validation then asks for an integer.
class DigitsOnlyEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const QString typed = event->text();
        const bool command = (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
        const bool printable = !typed.isEmpty() && typed.at(0).isPrint();
        if (!command && printable &&
            !std::all_of(typed.cbegin(), typed.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
            event->accept();  // refused, as the box takes digits only
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

}  // namespace

CTptEntryDlg::CTptEntryDlg(Prompter& prompter, QWidget* parent) : QDialog(parent), prompter_(prompter) {
    const DialogUnits units = setup_modal_dialog(*this, QStringLiteral("Text Pointer Table Entry Editor"), 202, 117);

    // In tab order.
    address_box_ = new QLineEdit(this);
    place_control(address_box_, units, ids::kTptAddress, 115, 39, 62, 12);
    sprite_box_ = new DigitsOnlyEdit(this);
    place_control(sprite_box_, units, ids::kTptSprite, 115, 55, 62, 12);
    movement_box_ = new DigitsOnlyEdit(this);
    place_control(movement_box_, units, ids::kTptMovement, 115, 71, 62, 12);

    cancel_button_ = new QPushButton(QStringLiteral("Cancel"), this);
    place_control(cancel_button_, units, ids::kCancel, 46, 96, 73, 14);
    apply_button_ = new QPushButton(QStringLiteral("&Apply Changes"), this);
    place_control(apply_button_, units, ids::kOk, 122, 96, 73, 14);
    apply_button_->setDefault(true);

    auto* note = new QLabel(QStringLiteral("Note: Using this feature without the proper knowledge can seriously "
                                           "screw up your game.  Please read the help file first."),
                            this);
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    note->setGeometry(units.rect(7, 7, 188, 19));
    fit_wrapped_text(note);

    auto* group = new QGroupBox(QStringLiteral("Current Text Pointer Entry:"), this);
    group->setGeometry(units.rect(7, 28, 188, 60));
    group->lower();  // behind the boxes it frames

    for (const auto& [text, x, y, width] :
         {std::tuple{"SNES address pointed to:     $", 19, 40, 96}, std::tuple{"Sprite number:", 53, 56, 48},
          std::tuple{"Movement number:", 38, 72, 63}}) {
        auto* label = new QLabel(QString::fromLatin1(text), this);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setGeometry(units.rect(x, y, width, 8));
    }

    setTabOrder(address_box_, sprite_box_);
    setTabOrder(sprite_box_, movement_box_);
    setTabOrder(movement_box_, cancel_button_);
    setTabOrder(cancel_button_, apply_button_);

    // The address box takes at most 6 characters from typing or pasting. A longer
    // address put there by set_fields stays whole (so that OK can refuse it); the
    // limit then only keeps the text from growing until it is short enough.
    connect(address_box_, &QLineEdit::textChanged, this, [this](const QString& text) {
        address_box_->setMaxLength(std::max<int>(kAddressLimit, static_cast<int>(text.size())));
    });
    connect(apply_button_, &QPushButton::clicked, this, &CTptEntryDlg::accept);
    connect(cancel_button_, &QPushButton::clicked, this, &CTptEntryDlg::reject);
}

void CTptEntryDlg::set_fields(std::int32_t snes_address, std::int32_t sprite, std::int32_t movement) {
    const std::string text = format_tpt_address(snes_address);
    address_text_ = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    sprite_number_ = sprite;
    movement_number_ = movement;
}

std::int32_t CTptEntryDlg::address_value() const {
    const QByteArray text = address_text_.toLatin1();
    return static_cast<std::int32_t>(
        parse_tpt_address(std::string_view(text.constData(), static_cast<std::size_t>(text.size()))));
}

void CTptEntryDlg::showEvent(QShowEvent* event) {
    if (!initialised_) {
        initialised_ = true;
        fill_boxes();
    }
    QDialog::showEvent(event);
}

// The boxes from the fields: the address as its text, the numbers in decimal;
// the focus on the address box, its text selected.
void CTptEntryDlg::fill_boxes() {
    address_box_->setMaxLength(std::max<int>(kAddressLimit, static_cast<int>(address_text_.size())));
    address_box_->setText(address_text_);
    sprite_box_->setText(QString::number(sprite_number_));
    movement_box_->setText(QString::number(movement_number_));
    address_box_->setFocus(Qt::TabFocusReason);
    address_box_->selectAll();
}

void CTptEntryDlg::accept() {
    if (!take_back()) return;  // the dialog stays open
    confirmed_ = 1;
    QDialog::accept();
}

// The values back from the boxes, in box order. Each field is stored as it is
// read; the first one that fails stops the exchange.
bool CTptEntryDlg::take_back() {
    address_text_ = address_box_->text();
    if (address_text_.size() > kAddressLimit) {
        refuse(address_box_, QStringLiteral("Please enter no more than %1 characters.").arg(kAddressLimit));
        return false;
    }
    return take_number(sprite_box_, 0, kTptSpriteMax, sprite_number_) &&
           take_number(movement_box_, 0, kTptMovementMax, movement_number_);
}

// A whole number, optionally signed and surrounded by blanks, that fits in 32
// bits, then within minimum..maximum.
bool CTptEntryDlg::take_number(QLineEdit* box, std::int32_t minimum, std::int32_t maximum, std::int32_t& value) {
    const QString text = box->text().trimmed();
    bool is_number = !text.isEmpty();
    for (qsizetype i = 0; i < text.size() && is_number; ++i) {
        const QChar c = text.at(i);
        is_number = (c >= u'0' && c <= u'9') || (i == 0 && (c == u'+' || c == u'-') && text.size() > 1);
    }
    const int number = is_number ? text.toInt(&is_number) : 0;
    if (!is_number) {
        refuse(box, QStringLiteral("Please enter an integer."));
        return false;
    }
    value = number;
    if (value < minimum || value > maximum) {
        refuse(box, QStringLiteral("Please enter an integer between %1 and %2.").arg(minimum).arg(maximum));
        return false;
    }
    return true;
}

void CTptEntryDlg::refuse(QLineEdit* box, const QString& text) {
    prompter_.message(this, text, QString::fromLatin1(kValidationCaption), Prompter::Icon::kWarning);
    box->setFocus(Qt::OtherFocusReason);
    box->selectAll();
}

}  // namespace stonehaven
