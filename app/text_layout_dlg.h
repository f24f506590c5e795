// Options > Text Layout (dialog 170): the game's text window that the preview
// pane, the size line and Tools > Wrap Text lay texts out in: characters per
// line, lines per window and the width of each kind of inserted text. The
// dialog hands back the layout the user confirmed; the window that opened it
// makes it the document's.
#pragma once

#include <QDialog>

#include <array>

#include "codec/text_layout.h"

class QPushButton;
class QSpinBox;

namespace stonehaven {

class CTextLayoutDlg : public QDialog {
    Q_OBJECT

public:
    explicit CTextLayoutDlg(QWidget* parent = nullptr);

    // The values the boxes show (call before showing the dialog).
    void set_layout(const TextLayout& layout);
    // The boxes' values.
    TextLayout layout() const;
    // 1 once OK closed the dialog, else 0.
    int confirmed() const { return confirmed_; }

    void accept() override;

private:
    QSpinBox* line_width_ = nullptr;
    QSpinBox* lines_ = nullptr;
    std::array<QSpinBox*, kInsertKindCount> insert_widths_{};
    QPushButton* defaults_button_ = nullptr;
    QPushButton* ok_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    int confirmed_ = 0;
};

}  // namespace stonehaven
