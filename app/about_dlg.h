// The About box (dialog 100): the program's name, version and author, and a
// joke: a click on its picture retitles the box with a taunt and jumps it to a
// random place near the top-left corner of the screen.
#pragma once

#include <QDialog>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

class QLabel;
class QPushButton;

namespace stonehaven {

class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    // The taunts drawn at random for every click after the first.
    static const std::array<const char*, 10> about_captions;
    // The title set by the first click, which is not one of the table's.
    static const char* const kFirstClickCaption;
    // The jump lands within 0..kJumpRange-1 pixels of the screen's corner.
    static constexpr int kJumpRange = 200;

    // `random` yields non-negative numbers; by default a generator seeded with
    // the current time in seconds, so two boxes opened within the same second
    // replay the same draws.
    explicit CAboutDlg(std::function<int()> random = {}, QWidget* parent = nullptr);

    // Every click on the picture: retitle, then jump.
    void on_picture_clicked();
    std::int32_t click_count() const { return click_count_; }

    static QString about_text();

private:
    int draw();

    std::function<int()> random_;
    std::int32_t click_count_ = 0;
};

}  // namespace stonehaven
