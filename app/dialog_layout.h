// Dialog units and control placement: the window tables give positions and sizes
// in dialog units of the dialog's font; this turns them into pixels and tags
// each control with its numeric id, so that code and tests can find it by id.
#pragma once

#include <QFont>
#include <QRect>

class QDialog;
class QLabel;
class QWidget;

namespace stonehaven {

// The dialogs' font: 8-point "MS Sans Serif" where it exists, else the
// platform's sans-serif face at the same size.
QFont dialog_font();

// A dialog unit is a quarter of the font's average character width (the width
// of "A".."Z" "a".."z" / 52, rounded) and an eighth of its character height.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    int x(int dlu) const { return (dlu * base_x_ + 2) / 4; }
    int y(int dlu) const { return (dlu * base_y_ + 4) / 8; }
    QRect rect(int x_dlu, int y_dlu, int width_dlu, int height_dlu) const;
    int base_x() const { return base_x_; }
    int base_y() const { return base_y_; }

private:
    int base_x_;
    int base_y_;
};

// Makes `dialog` one of the editor's small modal dialogs: a fixed frame with a
// caption and the system menu, the dialog font, and a client area of the given
// size in dialog units. Returns the units its controls are placed in.
DialogUnits setup_modal_dialog(QDialog& dialog, const QString& caption, int width_dlu, int height_dlu);

// Places `child` at a table row's rectangle (dialog units) and tags it with its id.
void place_control(QWidget* child, const DialogUnits& units, int id, int x, int y, int width, int height);
// A word-wrapped text laid out for a narrower face may need more lines than its
// rectangle has room for in the font at hand: shrink that label's font a little
// (down to 6 points) until the text fits, rather than cutting its last line off.
void fit_wrapped_text(QLabel* label);
// Tags a widget with its control id (for controls placed in pixels).
void set_control_id(QWidget* child, int id);
int control_id(const QWidget* child);  // -1 when it has none
// The descendant of `dialog` tagged with `id`, or null.
QWidget* find_control(const QWidget* dialog, int id);
template <class T>
T* find_control_as(const QWidget* dialog, int id) {
    return qobject_cast<T*>(find_control(dialog, id));
}

}  // namespace stonehaven
