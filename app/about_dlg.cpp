/*
 * Lays out a modal box whose picture retitles and moves the window when clicked. The constructor
 * places the button, picture and text, and hands the picture a callback into on_picture_clicked().
 * Titles and positions both come from draw(), so a random source passed in by the caller fixes the
 * whole sequence.
 */
#include "app/about_dlg.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>

#include <ctime>
#include <random>

#include "app/dialog_layout.h"
#include "app/resource_ids.h"

namespace stonehaven {
namespace {

// A picture in a sunken frame that reports left-button clicks.
class ClickablePicture : public QLabel {
public:
    ClickablePicture(QWidget* parent, std::function<void()> on_click)
        : QLabel(parent), on_click_(std::move(on_click)) {}

protected:
    // Accepting a left press ends its handling here; presses of other buttons keep QLabel's own
    // behaviour.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            event->accept();
            on_click_();
            return;
        }
        QLabel::mousePressEvent(event);
    }

private:
    std::function<void()> on_click_;
};

std::function<int()> time_seeded_random() {
    // The engine lives inside the closure, and mutable lets each call advance it.
    return [engine = std::minstd_rand(static_cast<std::minstd_rand::result_type>(std::time(nullptr)))]() mutable {
        return static_cast<int>(engine() & 0x7FFFFFFF);
    };
}

}  // namespace

// on_picture_clicked() picks an entry with draw() % 10, so the table's length and that divisor
// must change together.
const std::array<const char*, 10> CAboutDlg::about_captions = {
    "I am the demon child!",
    "Your soul is mine!",
    "This About box will be your final resting place!",
    "Boo!",
    "You inferior mortal!",
    "I have the power to move windows!",
    "No one can come close to my superiority!",
    "Continue to click me, and you shall be destroyed!",
    "Okely dokely!",
    "This is CNN.",
};

const char* const CAboutDlg::kFirstClickCaption = "Radish has possessed this About box!";

QString CAboutDlg::about_text() {
    return QStringLiteral(
        "StoneHaven Text Editor 3.0\n"
        "By Radish (radish@example.com)\n"
        "http://www.example.org/\n"
        "http://www.example.org/editing/\n"
        "http://radish.example.com/\n"
        "\n"
        "Join the Radish Fan Club!  The first 100 members get a free sock puppet with a name "
        "of its own, and some free sushi!");
}

// An empty random is replaced here, because calling an empty std::function throws.
CAboutDlg::CAboutDlg(std::function<int()> random, QWidget* parent)
    : QDialog(parent), random_(random ? std::move(random) : time_seeded_random()) {
    const DialogUnits units = setup_modal_dialog(*this, QStringLiteral("About"), 248, 110);

    auto* ok = new QPushButton(QStringLiteral("I love you, Radish!"), this);
    place_control(ok, units, ids::kOk, 17, 89, 106, 14);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    // The bitmap at its own size inside the frame, at the table's top-left corner.
    auto* picture = new ClickablePicture(this, [this] { on_picture_clicked(); });
    const QPixmap bitmap(QStringLiteral(":/res/bitmap133.bmp"));
    picture->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    picture->setLineWidth(1);
    picture->setPixmap(bitmap);
    // This must come before the resize below: it sets a size from dialog units, of which only the
    // corner is kept.
    place_control(picture, units, ids::kAboutPicture, 140, 7, 101, 96);
    const int frame = picture->frameWidth();
    // The frame is drawn on both sides, so a bitmap 150 pixels wide with a frame of 1 needs 152.
    picture->resize(bitmap.width() + 2 * frame, bitmap.height() + 2 * frame);

    auto* text = new QLabel(about_text(), this);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setGeometry(units.rect(7, 7, 126, 73));
}

int CAboutDlg::draw() {
    // Reduced so that a source giving a negative number still lands in range.
    const int number = random_();
    // Adding 1 before negating maps -1 to 0 and -5 to 4, and turns INT_MIN into INT_MAX where
    // plain negation would overflow.
    return number < 0 ? -(number + 1) : number;
}

// The first click draws two numbers (top, left) and later ones three (title, top, left). Later
// draws of 27, 450 and 130 give caption 7 and move the window to left 130, top 50.
void CAboutDlg::on_picture_clicked() {
    if (click_count_ == 0) {
        setWindowTitle(QString::fromLatin1(kFirstClickCaption));
        click_count_ = 1;
    } else {
        setWindowTitle(QString::fromLatin1(about_captions[static_cast<std::size_t>(draw() % 10)]));
    }
    // The window's top-left corner, frame included, moves; its size stays.
    const int top = draw() % kJumpRange;
    const int left = draw() % kJumpRange;
    move(left, top);
    update();
}

}  // namespace stonehaven
