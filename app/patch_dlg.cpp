/*
 * Asks for a patch's source, output file and format, and keeps the answers in members; no patch is
 * made here. The browse buttons fill the path boxes through prompter_, and a change of the output
 * name may switch the format. accept checks the boxes first and then copies them all together with
 * confirmed_, so a refused attempt leaves those members as they were.
 */
#include "app/patch_dlg.h"
#include "app/editor_settings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <optional>
#include <string_view>

#include "app/dialog_layout.h"
#include "app/prompter.h"
#include "app/resource_ids.h"

namespace stonehaven {
namespace {

const QString kCaption = QStringLiteral("Create Patch");
const QString kOriginalFilter = QStringLiteral("SNES ROM (*.smc *.sfc *.fig);;All Files (*)");
const QString kPatchFilter = QStringLiteral("BPS Patch (*.bps);;IPS Patch (*.ips);;All Files (*)");

// Looks at the file name alone, so a folder called "old.ips" picks nothing. Characters outside
// Latin-1 are replaced, which leaves an ASCII ending intact. The QByteArray is a named local
// because the string_view only borrows its bytes.
std::optional<PatchFormat> format_of_name(const QString& path) {
    const QByteArray name = QFileInfo(path).fileName().toLatin1();
    return patch_format_of_name(std::string_view(name.constData(), static_cast<std::size_t>(name.size())));
}

}  // namespace

CCreatePatchDlg::CCreatePatchDlg(Prompter& prompter, QWidget* parent) : QDialog(parent), prompter_(prompter) {
    const DialogUnits units = setup_modal_dialog(*this, kCaption, 250, 132);

    // In tab order.
    original_choice_ = new QRadioButton(QStringLiteral("From the &original image:"), this);
    original_choice_->setGeometry(units.rect(7, 7, 200, 10));
    original_box_ = new QLineEdit(this);
    original_box_->setGeometry(units.rect(17, 20, 170, 12));
    original_browse_ = new QPushButton(QStringLiteral("B&rowse..."), this);
    original_browse_->setGeometry(units.rect(191, 19, 52, 14));
    history_choice_ = new QRadioButton(QStringLiteral("From the write &history (no original at hand)"), this);
    history_choice_->setGeometry(units.rect(7, 37, 236, 10));

    auto* output_label = new QLabel(QStringLiteral("&Patch file:"), this);
    output_label->setGeometry(units.rect(7, 54, 100, 10));
    output_box_ = new QLineEdit(this);
    output_box_->setGeometry(units.rect(17, 66, 170, 12));
    output_label->setBuddy(output_box_);
    output_browse_ = new QPushButton(QStringLiteral("Brow&se..."), this);
    output_browse_->setGeometry(units.rect(191, 65, 52, 14));
    ips_choice_ = new QRadioButton(QStringLiteral("&IPS"), this);
    ips_choice_->setGeometry(units.rect(17, 83, 40, 10));
    bps_choice_ = new QRadioButton(QStringLiteral("&BPS"), this);
    bps_choice_->setGeometry(units.rect(62, 83, 40, 10));
    headerless_box_ = new QCheckBox(QStringLiteral("For copies &without the 512-byte copier header"), this);
    headerless_box_->setGeometry(units.rect(7, 98, 236, 10));

    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    place_control(cancel, units, ids::kCancel, 118, 112, 60, 14);
    create_button_ = new QPushButton(QStringLiteral("&Create"), this);
    place_control(create_button_, units, ids::kOk, 183, 112, 60, 14);
    create_button_->setDefault(true);

    // Radio buttons with the same parent exclude one another as one set. Without two groups,
    // choosing IPS would clear the choice of source.
    auto* source = new QButtonGroup(this);
    source->addButton(original_choice_);
    source->addButton(history_choice_);
    auto* format = new QButtonGroup(this);
    format->addButton(ips_choice_);
    format->addButton(bps_choice_);
    // These are set before the signals are connected, so follow_choice has to be called by hand to
    // bring the original image's controls in line.
    original_choice_->setChecked(true);
    bps_choice_->setChecked(true);
    follow_choice();

    // One connection covers both source buttons: within the group, choosing the history unchecks
    // this one, which also emits toggled.
    connect(original_choice_, &QRadioButton::toggled, this, &CCreatePatchDlg::follow_choice);
    connect(output_box_, &QLineEdit::textChanged, this, &CCreatePatchDlg::follow_output_name);
    connect(original_browse_, &QPushButton::clicked, this, &CCreatePatchDlg::browse_original);
    connect(output_browse_, &QPushButton::clicked, this, &CCreatePatchDlg::browse_output);
    connect(create_button_, &QPushButton::clicked, this, &CCreatePatchDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CCreatePatchDlg::reject);
}

// setText emits textChanged, so a path set here picks its format just as a typed one does.
void CCreatePatchDlg::set_output_path(const QString& path) { output_box_->setText(path); }

// Only enables or disables: a path already entered stays in the box while the history is chosen
// and is there again on switching back.
void CCreatePatchDlg::follow_choice() {
    const bool original = original_choice_->isChecked();
    original_box_->setEnabled(original);
    original_browse_->setEnabled(original);
}

// A name ending in .ips or .bps picks its format; the format buttons then
// still let the user choose.
void CCreatePatchDlg::follow_output_name(const QString& path) {
    const std::optional<PatchFormat> format = format_of_name(path);
    // A name without a known ending keeps the format last chosen. While "a.ip" is being typed
    // nothing changes; at "a.ips" the IPS button is checked.
    if (!format) return;
    (*format == PatchFormat::kIps ? ips_choice_ : bps_choice_)->setChecked(true);
}

void CCreatePatchDlg::browse_original() {
    const QString picked = prompter_.open_file_name(this, kOriginalFilter,
                                                    editor_settings::dialog_folder(QStringLiteral("patch_original")));
    // An empty answer means nothing was picked: the box and the remembered folder stay as they
    // are.
    if (picked.isEmpty()) return;
    editor_settings::remember_dialog_folder(QStringLiteral("patch_original"), picked);
    original_box_->setText(picked);
}

void CCreatePatchDlg::browse_output() {
    // The same key serves to suggest the path and to remember the folder; with two different keys,
    // the folder picked last would not be offered again.
    const QString dialog = QStringLiteral("patch_output");
    const QString picked =
        prompter_.save_file_name(this, kPatchFilter, editor_settings::suggested_path(dialog, output_box_->text()));
    if (picked.isEmpty()) return;
    editor_settings::remember_dialog_folder(dialog, picked);
    output_box_->setText(picked);
}

// Replaces QDialog's accept, so the window closes only when the needed paths are filled in. Paths
// are trimmed first, so one of spaces alone counts as empty. A failed check shows a message, moves
// the focus to the box concerned and returns with the window open. Whether the files exist is not
// looked at here.
void CCreatePatchDlg::accept() {
    const bool history = history_choice_->isChecked();
    const QString original = original_box_->text().trimmed();
    const QString output = output_box_->text().trimmed();
    if (!history && original.isEmpty()) {
        prompter_.message(this,
                          QStringLiteral("Please choose the original image, or make the patch from the write history."),
                          kCaption, Prompter::Icon::kWarning);
        original_box_->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (output.isEmpty()) {
        prompter_.message(this, QStringLiteral("Please choose the patch file to write."), kCaption,
                          Prompter::Icon::kWarning);
        output_box_->setFocus(Qt::OtherFocusReason);
        return;
    }
    from_history_ = history;
    // The box may still hold a path from before the history was chosen; it is dropped here so that
    // it cannot pass for the source.
    original_path_ = history ? QString() : original;
    output_path_ = output;
    // The format buttons exclude one another and BPS starts checked, so IPS unchecked means BPS.
    format_ = ips_choice_->isChecked() ? PatchFormat::kIps : PatchFormat::kBps;
    headerless_ = headerless_box_->isChecked();
    confirmed_ = true;
    // The qualified name calls the base class, which closes the window; a plain accept() would
    // call this method again without end.
    QDialog::accept();
}

}  // namespace stonehaven
