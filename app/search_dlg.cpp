/*
 * Builds the Search window and runs one search for each press of Find. The start row is asked from
 * the owner at every press and a hit is handed back to it as the new selection, so no search
 * position is kept here. The typed text is turned into game bytes first, and those bytes are what
 * the entries are searched for.
 */
#include "app/search_dlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <string>

#include "app/dialog_layout.h"
#include "app/game_text.h"
#include "app/prompter.h"
#include "app/resource_ids.h"
#include "app/search_owner.h"
#include "codec/codec_state.h"
#include "image/rom_image.h"
#include "rom/entry_edit.h"
#include "rom/messages.h"

namespace stonehaven {

CSearchDlg::CSearchDlg(const RomImage& image, SearchOwner* owner, const EntryTable& table, CodecState& codec,
                       Prompter& prompter, QWidget* parent)
    : QDialog(parent), image_(image), owner_(owner), table_(table), codec_(codec), prompter_(prompter) {
    const DialogUnits units = setup_modal_dialog(*this, QStringLiteral("Search"), 208, 46);

    // In tab order.
    search_text_ = new QLineEdit(this);
    place_control(search_text_, units, ids::kSearchText, 49, 4, 155, 12);

    find_button_ = new QPushButton(QStringLiteral("&Find"), this);
    place_control(find_button_, units, ids::kFindButton, 154, 29, 50, 14);
    find_button_->setDefault(true);

    cancel_button_ = new QPushButton(QStringLiteral("Cancel"), this);
    place_control(cancel_button_, units, ids::kCancel, 100, 29, 50, 14);

    auto* label = new QLabel(QStringLiteral("Find what:"), this);
    label->setGeometry(units.rect(8, 6, 35, 9));

    setTabOrder(search_text_, find_button_);
    setTabOrder(find_button_, cancel_button_);

    // Find goes to on_find and not to accept(), so a press leaves the window open whether or not
    // it hits.
    connect(find_button_, &QPushButton::clicked, this, &CSearchDlg::on_find);
    connect(cancel_button_, &QPushButton::clicked, this, &QDialog::reject);
}

void CSearchDlg::on_find() {
    const int start = owner_->selection_mark();
    // Through the character table in use; a character the table does not
    // have matches nothing.
    const Utf8Decoded needle = typed_game_text(search_text_->text(), codec_.table);
    int row = -1;
    // Text with foreign characters, or an image that is not open, skips the search; row then stays
    // -1 and ends in the same message as a search without a hit. The view is taken anew at each
    // press, so edits made in between are seen.
    if (needle.foreign.empty() && image_.is_open()) {
        row = find_next_entry(image_.view(), table_, codec_, start, needle.bytes);
    }
    if (row >= 0) {
        owner_->select_row(row);
        return;
    }
    prompter_.message(this, latin1_qstring(messages::kStringNotFoundText),
                      latin1_qstring(messages::kStringNotFoundCaption), Prompter::Icon::kNone);
}

}  // namespace stonehaven
