// The Details window (dialog 141): four tabs about the selected entry and the
// open ROM, each page rebuilt from the image and the table whenever it is shown.
// It only reads; nothing in the ROM or the entry table changes.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QString>

#include <cstdint>
#include <string>

class QLabel;
class QPlainTextEdit;
class QTabWidget;

namespace stonehaven {

struct EntryTable;
class RomImage;

class CDetailsDlg : public QDialog {
    Q_OBJECT

public:
    // The tabs, by index.
    enum Page { kMiscInfoPage = 0, kInterpreterPage = 1, kRawDataPage = 2, kRomInfoPage = 3 };

    // Ids of the children created at run time inside the tab control.
    enum ChildId {
        kRomPicture = 0,
        kDataEdit = 1,
        kRomText = 2,
        kEntryPicture = 3,
        kAttributesText = 4,
        kDividerPicture = 5,
        kPointerPicture = 6,
        kPointerText = 7,
    };

    // Page text capacities, a terminating zero included: longer texts are cut.
    static constexpr int kPageTextSize = 8000;
    static constexpr int kLineBufferSize = 256;

    // Borrows the entry table and the entry's interpreter text for its lifetime.
    CDetailsDlg(const EntryTable& table, const std::string& interpreter_text, QWidget* parent = nullptr);

    // The entry to describe. The image stays the caller's, and is only read.
    void set_entry(const RomImage* image, const QString& file_name, int entry_index, int entry_size);

    // Hides every child and shows page 0..3, built anew; other numbers show nothing.
    void show_page(int page);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void init_dialog();
    void on_tab_changed();
    QLabel* make_picture(QPixmap& bitmap, const QString& resource, int left, int top, int id, const char* name);
    QLabel* make_text(int left, int top, int right, int bottom, int id, const char* name);

    QString misc_attributes_text() const;
    QString misc_pointer_text() const;
    QString raw_data_text() const;
    QString rom_info_text() const;

    const EntryTable& table_;
    const std::string& interpreter_text_;
    QTabWidget* tab_control_ = nullptr;
    bool initialised_ = false;

    QLabel* pointer_text_ = nullptr;
    QLabel* divider_picture_ = nullptr;
    QPixmap divider_bitmap_;
    QLabel* attributes_text_ = nullptr;
    QLabel* pointer_picture_ = nullptr;
    QLabel* entry_picture_ = nullptr;
    QPixmap entry_bitmap_;
    QPixmap pointer_bitmap_;
    QString file_name_;
    std::int32_t entry_size_ = 0;
    std::int32_t entry_index_ = 0;
    QPlainTextEdit* data_edit_ = nullptr;
    QPixmap rom_bitmap_;
    QLabel* rom_picture_ = nullptr;
    QLabel* rom_text_ = nullptr;
    const RomImage* image_ = nullptr;
};

}  // namespace stonehaven
