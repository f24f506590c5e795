/*
 * Converts dialog-unit rectangles to pixels and finds controls by numeric id. setup_modal_dialog()
 * comes first, since it sets the font and returns the units measured from it, which
 * place_control() then needs. Ids are kept in a dynamic property on each widget.
 */
#include "app/dialog_layout.h"

#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QVariant>
#include <QWidget>

namespace stonehaven {
namespace {
const char* const kIdProperty = "controlId";
}

QFont dialog_font() {
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
    QFont font(QStringLiteral("MS Sans Serif"), 8);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int alphabet =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Dividing by 26 gives twice the average letter width, and the + 1 rounds the halving: 338
    // pixels give 13, then 14 / 2 = 7.
    base_x_ = (alphabet / 26 + 1) / 2;
    base_y_ = metrics.height();
}

QRect DialogUnits::rect(int x_dlu, int y_dlu, int width_dlu, int height_dlu) const {
    // Position and size are rounded separately, so a right edge can differ by a pixel from
    // converting the sum: with base_x_ 6, x(1) + x(1) is 4 but x(2) is 3.
    return {x(x_dlu), y(y_dlu), x(width_dlu), y(height_dlu)};
}

DialogUnits setup_modal_dialog(QDialog& dialog, const QString& caption, int width_dlu, int height_dlu) {
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint);
    dialog.setWindowTitle(caption);
    dialog.setFont(dialog_font());
    const DialogUnits units(dialog.font());
    dialog.setFixedSize(units.x(width_dlu), units.y(height_dlu));
    return units;
}

void place_control(QWidget* child, const DialogUnits& units, int id, int x, int y, int width, int height) {
    child->setGeometry(units.rect(x, y, width, height));
    set_control_id(child, id);
}

void fit_wrapped_text(QLabel* label) {
    QFont font = label->font();
    // The 6-point floor ends the loop even if the text still does not fit; from 8 points that is
    // at most four steps.
    while (label->heightForWidth(label->width()) > label->height() && font.pointSizeF() > 6.0) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        label->setFont(font);
    }
}

void set_control_id(QWidget* child, int id) { child->setProperty(kIdProperty, id); }

int control_id(const QWidget* child) {
    const QVariant value = child->property(kIdProperty);
    // An invalid QVariant would convert to 0, which is a usable id, so a missing tag is reported
    // as -1.
    return value.isValid() ? value.toInt() : -1;
}

// Searches nested children too and returns the first match. An id of -1 would match any untagged
// widget, so it must not be looked up.
QWidget* find_control(const QWidget* dialog, int id) {
    const auto children = dialog->findChildren<QWidget*>();
    for (QWidget* child : children) {
        if (control_id(child) == id) return child;
    }
    return nullptr;
}

}  // namespace stonehaven
