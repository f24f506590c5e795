// The Search dialog (dialog 153): finds the next entry after the current row
// whose bracket text holds the search text, letters compared without case. It
// stays open after a hit, so Find again goes on from the found row.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace stonehaven {

struct CodecState;
struct EntryTable;
class Prompter;
class RomImage;
class SearchOwner;

class CSearchDlg : public QDialog {
    Q_OBJECT

public:
    // Borrows everything for its lifetime; the image stays the owner's. Each
    // Find reads the image's bytes in memory as they are then.
    CSearchDlg(const RomImage& image, SearchOwner* owner, const EntryTable& table, CodecState& codec,
               Prompter& prompter, QWidget* parent = nullptr);

    // The Find button: selects the next matching row in the owner, or says
    // "String not found." and leaves the selection as it was.
    void on_find();

private:
    const RomImage& image_;
    SearchOwner* owner_;
    const EntryTable& table_;
    CodecState& codec_;
    Prompter& prompter_;
    QLineEdit* search_text_ = nullptr;
    QPushButton* find_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
};

}  // namespace stonehaven
