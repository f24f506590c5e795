#include "app/details_dlg.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>

#include "app/dialog_layout.h"
#include "app/latin1_text.h"
#include "app/resource_ids.h"
#include "codec/codec_state.h"
#include "image/rom_image.h"
#include "rom/entry_table.h"
#include "rom/rom_file.h"

namespace stonehaven {
namespace {

// Dialog 141, in dialog units.
constexpr int kDialogWidth = 187;
constexpr int kDialogHeight = 142;

// A page's text: the 8000-character page buffer, filled a line at a time
// through the 256-character line buffer. Whatever does not fit is cut off.
class PageText {
public:
    void append_line(const QString& line) { append(line.left(CDetailsDlg::kLineBufferSize - 1)); }
    void append(const QString& piece) { text_ += piece.left(room()); }
    qsizetype room() const { return CDetailsDlg::kPageTextSize - 1 - text_.size(); }
    const QString& text() const { return text_; }

private:
    QString text_;
};

// The table row, or a blank one for an index outside the table.
TextEntry entry_at(const EntryTable& table, std::int32_t index) {
    return table.valid_row(index) ? table[index] : TextEntry{};
}

}  // namespace

CDetailsDlg::CDetailsDlg(const EntryTable& table, const std::string& interpreter_text, QWidget* parent)
    : QDialog(parent), table_(table), interpreter_text_(interpreter_text) {
    const DialogUnits units = setup_modal_dialog(*this, QStringLiteral("Details"), kDialogWidth, kDialogHeight);

    tab_control_ = new QTabWidget(this);
    place_control(tab_control_, units, ids::kDetailsTab, 0, 3, 187, 139);
}

void CDetailsDlg::set_entry(const RomImage* image, const QString& file_name, int entry_index, int entry_size) {
    image_ = image;
    file_name_ = file_name;
    entry_index_ = entry_index;
    entry_size_ = entry_size;
}

void CDetailsDlg::showEvent(QShowEvent* event) {
    if (!initialised_) init_dialog();
    QDialog::showEvent(event);
}

// The dialog's initialisation: the four tabs, then the eight children inside
// the tab control, then the first page.
void CDetailsDlg::init_dialog() {
    initialised_ = true;
    tab_control_->clear();
    for (const char* caption : {"Misc. Info", "Interpreter", "Raw Data", "ROM Info"}) {
        tab_control_->addTab(new QWidget, QString::fromLatin1(caption));
    }

    rom_picture_ = make_picture(rom_bitmap_, QStringLiteral(":/res/bitmap145.bmp"), 20, 40, kRomPicture, "rom_picture");
    entry_picture_ =
        make_picture(entry_bitmap_, QStringLiteral(":/res/bitmap148.bmp"), 20, 32, kEntryPicture, "entry_picture");

    data_edit_ = new QPlainTextEdit(tab_control_);
    data_edit_->setObjectName(QStringLiteral("data_edit"));
    data_edit_->setGeometry(QRect(QPoint(7, 30), QPoint(273 - 1, 215 - 1)));
    data_edit_->setReadOnly(true);
    data_edit_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    data_edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    data_edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    data_edit_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    data_edit_->setFocusPolicy(Qt::ClickFocus);  // created without a tab stop
    data_edit_->setFont(font());
    data_edit_->setPlainText(QString());
    set_control_id(data_edit_, kDataEdit);
    data_edit_->show();

    rom_text_ = make_text(80, 40, 273, 106, kRomText, "rom_text");
    attributes_text_ = make_text(95, 30, 273, 119, kAttributesText, "attributes_text");
    divider_picture_ = make_picture(divider_bitmap_, QStringLiteral(":/res/bitmap150.bmp"), 15, 120, kDividerPicture,
                                    "divider_picture");
    pointer_picture_ = make_picture(pointer_bitmap_, QStringLiteral(":/res/bitmap149.bmp"), 36, 143, kPointerPicture,
                                    "pointer_picture");
    pointer_text_ = make_text(95, 136, 273, 220, kPointerText, "pointer_text");

    connect(tab_control_, &QTabWidget::currentChanged, this, &CDetailsDlg::on_tab_changed);
    tab_control_->setCurrentIndex(kMiscInfoPage);
    show_page(kMiscInfoPage);
}

// A picture takes its bitmap's size; the rectangle fixes only its top-left corner.
QLabel* CDetailsDlg::make_picture(QPixmap& bitmap, const QString& resource, int left, int top, int id,
                                  const char* name) {
    bitmap = QPixmap(resource);
    auto* picture = new QLabel(tab_control_);
    picture->setObjectName(QString::fromLatin1(name));
    picture->setPixmap(bitmap);
    picture->setGeometry(left, top, bitmap.width(), bitmap.height());
    set_control_id(picture, id);
    picture->show();
    return picture;
}

// Static text in pixels of the tab control: left, top, right, bottom.
QLabel* CDetailsDlg::make_text(int left, int top, int right, int bottom, int id, const char* name) {
    auto* text = new QLabel(tab_control_);
    text->setObjectName(QString::fromLatin1(name));
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setWordWrap(true);
    text->setFont(font());
    text->setGeometry(left, top, right - left, bottom - top);
    set_control_id(text, id);
    text->show();
    return text;
}

void CDetailsDlg::on_tab_changed() { show_page(tab_control_->currentIndex()); }

void CDetailsDlg::show_page(int page) {
    if (!initialised_) return;  // no children before the dialog is shown
    for (QWidget* child : {static_cast<QWidget*>(entry_picture_), static_cast<QWidget*>(attributes_text_),
                           static_cast<QWidget*>(divider_picture_), static_cast<QWidget*>(pointer_picture_),
                           static_cast<QWidget*>(pointer_text_), static_cast<QWidget*>(data_edit_),
                           static_cast<QWidget*>(rom_picture_), static_cast<QWidget*>(rom_text_)}) {
        child->hide();
    }

    switch (page) {
    case kMiscInfoPage:
        attributes_text_->setText(misc_attributes_text());
        pointer_text_->setText(misc_pointer_text());
        entry_picture_->show();
        attributes_text_->show();
        divider_picture_->show();
        pointer_picture_->show();
        pointer_text_->show();
        break;
    case kInterpreterPage:
        // UTF-8: the game's characters through the character table.
        if (image_ != nullptr) data_edit_->setPlainText(utf8_qstring(interpreter_text_));
        data_edit_->show();
        break;
    case kRawDataPage:
        if (image_ != nullptr) data_edit_->setPlainText(raw_data_text());
        data_edit_->show();
        break;
    case kRomInfoPage:
        rom_text_->setText(rom_info_text());
        rom_picture_->show();
        rom_text_->show();
        break;
    default: break;
    }
}

QString CDetailsDlg::misc_attributes_text() const {
    const TextEntry entry = entry_at(table_, entry_index_);
    const auto text_offset = static_cast<unsigned>(snes_to_file_offset(entry.snes_address));
    PageText page;
    page.append_line(
        QString::asprintf("Text Attributes:\n\nLine:                  %d/%d\n", entry_index_ + 1, table_.entry_count));
    page.append_line(QString::asprintf("Hex Address:     $%X\n", text_offset));
    page.append_line(QString::asprintf("SNES Address:  $%X\n", static_cast<unsigned>(entry.snes_address)));
    page.append_line(QString::asprintf("Size:                   %d\n", entry_size_));
    return page.text();
}

QString CDetailsDlg::misc_pointer_text() const {
    const TextEntry entry = entry_at(table_, entry_index_);
    PageText page;
    page.append(QStringLiteral("Text Pointer Table Attributes:\n\n"));
    if (entry.location == 0) {
        page.append_line(QStringLiteral("Indeterminate"));
    } else {
        page.append_line(QString::asprintf("Location:        $%X\n", static_cast<unsigned>(entry.location)));
        page.append_line(QString::asprintf("Sprite #:          %d\n", entry.sprite));
        page.append_line(QString::asprintf("Movement #:  %d\n", entry.movement));
    }
    return page.text();
}

// The entry's bytes as "%.2X " groups, from the image's bytes as they are now.
// Only whole groups are shown: an entry longer than the page holds (2666
// bytes) shows its first 2666. A byte past the end of the image (or before its
// start) shows as FF, as it does in the decoder.
QString CDetailsDlg::raw_data_text() const {
    const TextEntry entry = entry_at(table_, entry_index_);
    const std::int32_t count = std::max<std::int32_t>(entry_size_, 0);
    const std::span<const std::uint8_t> bytes =
        image_->view().bytes(snes_to_file_offset(entry.snes_address), static_cast<std::size_t>(count));
    PageText page;
    for (std::int32_t i = 0; i < count && page.room() >= 3; ++i) {
        const unsigned b = static_cast<std::size_t>(i) < bytes.size() ? bytes[static_cast<std::size_t>(i)] : 0xFFu;
        page.append_line(QString::asprintf("%.2X ", b));
    }
    return page.text();
}

QString CDetailsDlg::rom_info_text() const {
    // Without an image there is nothing to identify: the kind reads as unknown.
    const int kind = image_ != nullptr ? identify_rom(image_->view()) : kRomUnknown;
    const ImageSize image_size = image_ != nullptr ? image_->size() : ImageSize{true, 0, {}};
    const long size = static_cast<long>(image_size.bytes);
    const QByteArray kind_name(rom_kind_name(kind).data(), static_cast<qsizetype>(rom_kind_name(kind).size()));
    PageText page;
    page.append(QStringLiteral("ROM Info:\n\n"));
    page.append_line(QString::asprintf("File Name:    %s\n", file_name_.toUtf8().constData()));
    page.append_line(QString::asprintf("ROM Type:  %s\n", kind_name.constData()));
    if (image_size.ok) {
        page.append_line(QString::asprintf("File size:       %ld bytes", size));
    } else {
        page.append_line(QStringLiteral("File size:       unknown (") + latin1_qstring(image_size.error) +
                         QStringLiteral(")"));
    }
    return page.text();
}

// No buttons: Enter closes the window as OK would; Escape and the close box
// cancel it, as for every dialog.
void CDetailsDlg::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (enter && modifiers == Qt::NoModifier) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace stonehaven
