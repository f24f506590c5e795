// The novelty dialog (dialog 163), opened by "Use Compression": there is no
// text compression, so it offers a few controls to play with instead. Nothing
// in it has any effect outside the dialog.
#pragma once

#include <QDialog>

namespace stonehaven {

class CGizmoDlg : public QDialog {
    Q_OBJECT

public:
    explicit CGizmoDlg(QWidget* parent = nullptr);
};

}  // namespace stonehaven
