/*
 * Lets the user edit a TextLayout through number boxes, one for each of its values. Values go in
 * through set_layout and come out through layout, and the boxes are the only place they are held.
 * OK merely marks the dialog as confirmed, so the caller checks that mark before it reads the
 * layout.
 */
#include "app/text_layout_dlg.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include "app/dialog_layout.h"
#include "app/latin1_text.h"
#include "app/resource_ids.h"

namespace stonehaven {
namespace {

// 160 x 161 dialog units; the kinds of inserted text one row each, 15 apart.
constexpr int kWidth = 160;
constexpr int kHeight = 161;
constexpr int kBoxX = 104;
constexpr int kFirstKindY = 54;
constexpr int kKindSpacing = 15;

// The range set here does the validation: typing, arrows and setValue all stay within minimum and
// kMaxLayoutSize.
QSpinBox* number_box(QWidget* parent, int minimum) {
    auto* box = new QSpinBox(parent);
    box->setRange(minimum, kMaxLayoutSize);
    return box;
}

// The buddy gets the focus when the label's & shortcut is pressed, so Alt+L on "Characters per
// &line:" leads to the line width box.
void add_label(QWidget* parent, const QString& text, const DialogUnits& units, int x, int y, int width,
               QWidget* buddy) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(units.rect(x, y, width, 8));
    label->setBuddy(buddy);
}

}  // namespace

CTextLayoutDlg::CTextLayoutDlg(QWidget* parent) : QDialog(parent) {
    const DialogUnits units = setup_modal_dialog(*this, QStringLiteral("Text Layout"), kWidth, kHeight);

    // In tab order.
    line_width_ = number_box(this, 1);
    place_control(line_width_, units, ids::kLayoutLineWidth, kBoxX, 7, 48, 12);
    lines_ = number_box(this, 1);
    place_control(lines_, units, ids::kLayoutLines, kBoxX, 23, 48, 12);
    for (std::size_t k = 0; k < kInsertKindCount; ++k) {
        // For k = 2 the row lies at 54 + 2 * 15 = 84. The frame below ends at 41 + 93 = 134, so
        // five rows fit (the fifth ends at 126) and a sixth would run out of it.
        const int y = kFirstKindY + static_cast<int>(k) * kKindSpacing;
        insert_widths_[k] = number_box(this, 0);
        // Control numbers count up from 1073, and kLayoutDefaults is 1080, so an eighth kind would
        // collide with the Defaults button.
        place_control(insert_widths_[k], units, ids::kLayoutInsertWidth + static_cast<int>(k), kBoxX, y, 40, 12);
        add_label(this, latin1_qstring(kInsertKinds[k].placeholder) + QLatin1Char(':'), units, 15, y + 2, 85,
                  insert_widths_[k]);
    }
    defaults_button_ = new QPushButton(QStringLiteral("&Defaults"), this);
    place_control(defaults_button_, units, ids::kLayoutDefaults, 7, 140, 46, 14);
    ok_button_ = new QPushButton(QStringLiteral("OK"), this);
    place_control(ok_button_, units, ids::kOk, 57, 140, 46, 14);
    ok_button_->setDefault(true);
    cancel_button_ = new QPushButton(QStringLiteral("Cancel"), this);
    place_control(cancel_button_, units, ids::kCancel, 107, 140, 46, 14);

    add_label(this, QStringLiteral("Characters per &line:"), units, 7, 9, 90, line_width_);
    add_label(this, QStringLiteral("Lines per &window:"), units, 7, 25, 90, lines_);
    auto* group = new QGroupBox(QStringLiteral("Width of inserted text"), this);
    group->setGeometry(units.rect(7, 41, 146, 93));
    group->lower();  // behind the boxes it frames

    // Defaults only refills the boxes; the user can still change them or cancel.
    connect(defaults_button_, &QPushButton::clicked, this, [this] { set_layout(TextLayout{}); });
    connect(ok_button_, &QPushButton::clicked, this, &CTextLayoutDlg::accept);
    connect(cancel_button_, &QPushButton::clicked, this, &CTextLayoutDlg::reject);
    // Gives the boxes a valid start even if the caller never passes a layout.
    set_layout(TextLayout{});
}

// A value outside a box's range is moved to the nearest limit, so a line width of 0 shows as 1.
void CTextLayoutDlg::set_layout(const TextLayout& layout) {
    line_width_->setValue(layout.line_width);
    lines_->setValue(layout.lines_per_window);
    for (std::size_t k = 0; k < kInsertKindCount; ++k) insert_widths_[k]->setValue(layout.insert_widths[k]);
}

// Reads the boxes as they stand, also after Cancel.
TextLayout CTextLayoutDlg::layout() const {
    TextLayout layout;
    layout.line_width = line_width_->value();
    layout.lines_per_window = lines_->value();
    for (std::size_t k = 0; k < kInsertKindCount; ++k) layout.insert_widths[k] = insert_widths_[k]->value();
    return layout;
}

void CTextLayoutDlg::accept() {
    // What is typed in a box counts, not only what its arrows set.
    for (QSpinBox* box : findChildren<QSpinBox*>()) box->interpretText();
    // Set before the base call, which closes the dialog, so the mark is in place when the caller
    // continues.
    confirmed_ = 1;
    QDialog::accept();
}

}  // namespace stonehaven
