/*
 * Builds a small modal dialog of toy controls, of which only OK is connected to the dialog: it
 * accepts and closes it. The constructor creates each control, places it with the units that
 * setup_modal_dialog returns, and finally chains the tab order. Two helper widgets serve it: one
 * keeps a number that its buttons and the arrow keys step, the other lets Tab leave a date field
 * at once.
 */
#include "app/gizmo_dlg.h"

#include <QCheckBox>
#include <QDate>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <utility>

#include "app/dialog_layout.h"
#include "app/resource_ids.h"

namespace stonehaven {
namespace {

// An up-down control without a buddy: two arrow buttons, and the Up and Down
// keys while it has the focus, step a value that nothing reads.
class UpDownControl : public QWidget {
public:
    explicit UpDownControl(QWidget* parent) : QWidget(parent) {
        // Focus comes by a click, not by Tab; the buttons below take none, so the arrow keys stay
        // with this control.
        setFocusPolicy(Qt::ClickFocus);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        for (const auto& [arrow, step] : {std::pair{Qt::UpArrow, 1}, std::pair{Qt::DownArrow, -1}}) {
            auto* button = new QToolButton(this);
            button->setArrowType(arrow);
            button->setAutoRepeat(true);
            button->setFocusPolicy(Qt::NoFocus);
            button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
            // The capture copies the loop's step under a new name, since C++17 does not let a
            // lambda capture a structured binding directly; this-> is needed because the binding
            // hides the method's name.
            connect(button, &QToolButton::clicked, this, [this, s = step] { this->step(s); });
            layout->addWidget(button);
        }
    }
    int value() const { return value_; }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Up) {
            step(1);
        } else if (event->key() == Qt::Key_Down) {
            step(-1);
        } else {
            // The base class ignores the key, which lets it travel on to the dialog, so Escape and
            // Enter keep working.
            QWidget::keyPressEvent(event);
        }
    }

private:
    // Holds the value in 0 to 100: a step of -1 at 0 leaves 0.
    void step(int by) { value_ = std::clamp(value_ + by, 0, 100); }
    int value_ = 0;
};

// A date picker whose fields are reached with the arrow keys: Tab leaves it for
// the next control instead of stepping through day, month and year.
class DatePicker : public QDateEdit {
public:
    using QDateEdit::QDateEdit;

protected:
    // Bypasses QDateEdit's own handling, which would move to the next field first.
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
};

}  // namespace

CGizmoDlg::CGizmoDlg(QWidget* parent) : QDialog(parent) {
    const DialogUnits units = setup_modal_dialog(*this, QStringLiteral("Merry-Glen is joy full place!"), 186, 94);

    // In tab order.
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    place_control(ok, units, ids::kOk, 129, 73, 50, 14);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* picture = new QLabel(this);
    const QPixmap bitmap(QStringLiteral(":/res/bitmap164.bmp"));
    picture->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    picture->setLineWidth(1);
    picture->setPixmap(bitmap);
    picture->setGeometry(units.rect(7, 7, 33, 31));
    // Keeps the position set above but replaces the size, so the bitmap fits exactly: a frame 1
    // pixel wide adds 2 pixels each way. The frame must be set before frameWidth is read.
    picture->resize(bitmap.width() + 2 * picture->frameWidth(), bitmap.height() + 2 * picture->frameWidth());

    auto* text = new QLabel(QStringLiteral("Hey, I ain't doing compression since you can use an "
                                           "extra meg of space now!  So play with these gizmos "
                                           "instead!"),
                            this);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setGeometry(units.rect(51, 7, 128, 26));

    auto* slider = new QSlider(Qt::Horizontal, this);
    slider->setTickPosition(QSlider::NoTicks);
    slider->setFocusPolicy(Qt::StrongFocus);
    place_control(slider, units, ids::kGizmoSlider, 7, 47, 55, 9);

    auto* spin = new UpDownControl(this);
    place_control(spin, units, ids::kGizmoSpin, 71, 42, 11, 20);

    auto* check = new QCheckBox(QStringLiteral("Boo!"), this);
    place_control(check, units, ids::kGizmoCheck, 35, 56, 33, 10);

    auto* address = new QLineEdit(this);
    address->setInputMask(QStringLiteral("000.000.000.000;_"));
    place_control(address, units, ids::kGizmoAddress, 112, 47, 59, 11);

    auto* date = new DatePicker(QDate::currentDate(), this);
    date->setCalendarPopup(true);
    place_control(date, units, ids::kGizmoDate, 71, 71, 56, 16);

    auto* monkey_bait = new QPushButton(QStringLiteral("Monkey bait"), this);
    place_control(monkey_bait, units, ids::kGizmoMonkeyBait, 7, 71, 62, 14);

    auto* edit = new QLineEdit(this);
    place_control(edit, units, ids::kGizmoEdit, 83, 34, 29, 12);

    QWidget* order[] = {ok, slider, check, address, date, monkey_bait, edit};
    // Each call puts a control after the one before it, so the pairs run front to back. The
    // up-down control is left out, as it takes focus only by a click.
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

}  // namespace stonehaven
