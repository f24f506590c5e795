// The TPT entry editor (dialog 157): shows one Text Pointer Table record's text
// address, sprite number and movement number, and hands back the values the
// user confirmed. The window that opened it writes them.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>

class QLineEdit;
class QPushButton;

namespace stonehaven {

class Prompter;

class CTptEntryDlg : public QDialog {
    Q_OBJECT

public:
    // Validation messages go through `prompter`, owned by this dialog.
    explicit CTptEntryDlg(Prompter& prompter, QWidget* parent = nullptr);

    // The values the boxes start with (call before showing the dialog): the
    // address as "%X", the two numbers as they are.
    void set_fields(std::int32_t snes_address, std::int32_t sprite, std::int32_t movement);

    // The address box's text read as an unsigned hexadecimal number (strtoul
    // rules: white space, sign, 0x, digits up to the first other character; no
    // digits gives 0), as a 32-bit value.
    std::int32_t address_value() const;

    // 1 once "Apply Changes" closed the dialog with valid fields, else 0.
    int confirmed() const { return confirmed_; }
    const QString& address_text() const { return address_text_; }
    std::int32_t sprite_number() const { return sprite_number_; }
    std::int32_t movement_number() const { return movement_number_; }

    // OK: takes the values back in box order and closes only when all are valid.
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fill_boxes();
    bool take_back();
    bool take_number(QLineEdit* box, std::int32_t minimum, std::int32_t maximum, std::int32_t& value);
    void refuse(QLineEdit* box, const QString& text);

    Prompter& prompter_;
    bool initialised_ = false;
    QLineEdit* address_box_ = nullptr;
    QLineEdit* sprite_box_ = nullptr;
    QLineEdit* movement_box_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    QPushButton* apply_button_ = nullptr;

    QString address_text_;
    std::int32_t sprite_number_ = 0;
    std::int32_t movement_number_ = 0;
    int confirmed_ = 0;
};

}  // namespace stonehaven
