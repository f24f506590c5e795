// Create Patch: where the patch's original comes from (an original image file,
// or the loaded image's write history when no clean copy is at hand), the patch
// file to write and its format. The window that opened it makes the patch.
#pragma once

#include <QDialog>
#include <QString>

#include "exchange/image_patch.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace stonehaven {

class Prompter;

class CCreatePatchDlg : public QDialog {
    Q_OBJECT

public:
    // The file dialogs and the messages of a refused OK go through `prompter`.
    explicit CCreatePatchDlg(Prompter& prompter, QWidget* parent = nullptr);

    // The patch file the output box starts with (its format is taken from it).
    void set_output_path(const QString& path);

    bool confirmed() const { return confirmed_; }
    bool from_history() const { return from_history_; }
    const QString& original_path() const { return original_path_; }
    const QString& output_path() const { return output_path_; }
    PatchFormat format() const { return format_; }
    bool headerless() const { return headerless_; }

    QRadioButton* original_choice() const { return original_choice_; }
    QRadioButton* history_choice() const { return history_choice_; }
    QLineEdit* original_box() const { return original_box_; }
    QPushButton* original_browse() const { return original_browse_; }
    QLineEdit* output_box() const { return output_box_; }
    QPushButton* output_browse() const { return output_browse_; }
    QRadioButton* ips_choice() const { return ips_choice_; }
    QRadioButton* bps_choice() const { return bps_choice_; }
    QCheckBox* headerless_box() const { return headerless_box_; }
    QPushButton* create_button() const { return create_button_; }

    // OK: takes the values back and closes only when an original (or the
    // history) and a patch file are given.
    void accept() override;

private:
    void follow_choice();
    void follow_output_name(const QString& path);
    void browse_original();
    void browse_output();

    Prompter& prompter_;
    QRadioButton* original_choice_ = nullptr;
    QLineEdit* original_box_ = nullptr;
    QPushButton* original_browse_ = nullptr;
    QRadioButton* history_choice_ = nullptr;
    QLineEdit* output_box_ = nullptr;
    QPushButton* output_browse_ = nullptr;
    QRadioButton* ips_choice_ = nullptr;
    QRadioButton* bps_choice_ = nullptr;
    QCheckBox* headerless_box_ = nullptr;
    QPushButton* create_button_ = nullptr;

    bool confirmed_ = false;
    bool from_history_ = false;
    QString original_path_;
    QString output_path_;
    PatchFormat format_ = PatchFormat::kBps;
    bool headerless_ = false;
};

}  // namespace stonehaven
