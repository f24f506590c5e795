// File > Create Patch and Apply Patch: a translation reaches players as a
// patch. Creating one compares the loaded image with its original (a file, or
// the one its write history rebuilds); applying one patches the loaded image
// in place as one recorded write, which undo takes back.
#include <QFile>
#include <QFileInfo>
#include <string>
#include <vector>

#include "app/editor_dlg.h"
#include "app/editor_settings.h"
#include "app/file_names.h"
#include "app/latin1_text.h"
#include "app/patch_dlg.h"
#include "app/prompter.h"

namespace stonehaven {
namespace {

// Both commands work in stages, and a stage that fails shows its reason and returns before the
// next begins. Creating gathers two byte buffers, the loaded image and its original, makes the
// patch from them in memory and only then writes the output file. Applying reads the patch file
// and hands its bytes to the document, whose outcome status decides which message is shown. In
// both, a local refuse lambda only words the message, so the caller has to return after it.
const QString kCreateCaption = QStringLiteral("Create Patch");
const QString kApplyCaption = QStringLiteral("Apply Patch");
const QString kPatchFilter = QStringLiteral("Patches (*.bps *.ips);;All Files (*)");

// Pads to eight hexadecimal digits, so leading zeros stay visible: 0x1A2B gives 00001A2B.
QString crc_text(std::uint32_t crc) { return QStringLiteral("%1").arg(crc, 8, 16, QLatin1Char('0')).toUpper(); }

}  // namespace

// The dialog's answers are read long after it has closed, down to the last message, so the dialog
// object has to live as long as the method.
void CEditorDlg::on_create_patch() {
    if (!document().is_open()) return;
    CCreatePatchDlg dialog(prompter(), this);
    dialog.set_output_path(file_beside(rom_path(), QStringLiteral(".bps")));
    prompter().run_modal(dialog);
    if (!dialog.confirmed()) return;

    const auto refuse = [this](const QString& why) {
        prompter().message(this, QStringLiteral("The patch could not be made:\n") + why, kCreateCaption,
                           Prompter::Icon::kWarning);
    };
    const std::string output = file_system_path(dialog.output_path());
    // The loaded image comes first and the original, when it is a file, last: the read further
    // down takes images.back() as the original. Both are listed before the clash check, so that
    // the output can replace neither.
    std::vector<std::string> images = {file_system_path(rom_path())};
    if (!dialog.from_history()) images.push_back(file_system_path(dialog.original_path()));
    const std::string clash = output_clash(output, images);
    if (!clash.empty()) {
        refuse(latin1_qstring(clash) + QStringLiteral("."));
        return;
    }

    const ImageRead read = document().image_bytes();
    if (!read.ok) {
        refuse(QStringLiteral("The image %1 cannot be read: %2.").arg(rom_path(), latin1_qstring(read.error)));
        return;
    }
    // A reference into read, not a copy: read has to outlive the making of the patch.
    const Bytes& edited = read.bytes;
    Bytes original;
    // Either branch fills original or returns, so the patch is never made against an empty buffer
    // left by a failed read.
    if (dialog.from_history()) {
        OriginalResult rebuilt = original_from_history(document().history(), edited);
        if (!rebuilt.ok) {
            refuse(latin1_qstring(rebuilt.error) + QStringLiteral("."));
            return;
        }
        // Moved, not copied, which works only because rebuilt is not const; the same holds for
        // file below.
        original = std::move(rebuilt.original);
    } else {
        FileBytes file = read_regular_file(images.back(), kPatchTargetLimit);
        if (!file.ok) {
            refuse(QStringLiteral("The original image %1 cannot be read: %2.")
                       .arg(dialog.original_path(), latin1_qstring(file.message)));
            return;
        }
        original = std::move(file.bytes);
    }
    const ImagePatchMade made = make_image_patch(dialog.format(), original, edited, dialog.headerless());
    if (!made.ok) {
        refuse(latin1_qstring(made.error));
        return;
    }
    // Saved last, so that a failure in any step above leaves a file already at the output path
    // untouched.
    const SaveResult saved = save_file_replacing(output, made.patch);
    if (!saved.ok) {
        refuse(latin1_qstring(saved.error) + QStringLiteral("."));
        return;
    }
    QString text = QStringLiteral("The %1 patch %2 was written: %3 bytes.")
                       .arg(latin1_qstring(patch_format_name(dialog.format())), dialog.output_path())
                       .arg(made.patch.size());
    // The checksums are shown only when the result carries BPS details; an IPS patch has no such
    // fields.
    if (made.bps) {
        text += QStringLiteral("\n\nSource CRC-32: %1\nTarget CRC-32: %2\nPatch CRC-32: %3")
                    .arg(crc_text(made.bps->source_crc), crc_text(made.bps->target_crc), crc_text(made.bps->patch_crc));
    }
    prompter().message(this, text, kCreateCaption, Prompter::Icon::kNone);
}

void CEditorDlg::on_apply_patch() {
    if (!document().is_open()) return;
    // Settled before the image is read: an edit applied now is part of what
    // the patch is applied to.
    if (!settle_unapplied_edit()) return;
    const QString dialog = QStringLiteral("apply_patch");
    const QString picked = prompter().open_file_name(this, kPatchFilter, editor_settings::dialog_folder(dialog));
    if (picked.isEmpty()) return;
    editor_settings::remember_dialog_folder(dialog, picked);
    const auto refuse = [this](const QString& why) {
        prompter().message(this, QStringLiteral("The patch was not applied:\n") + why, kApplyCaption,
                           Prompter::Icon::kWarning);
    };
    const QString needs_history =
        QStringLiteral("Applying a patch in place needs the write history; turn on Options > Keep Write History.");
    // Asked before the patch file is read; the document's own kNeedsHistory answer below gives the
    // same message.
    if (!keep_history()) {
        refuse(needs_history);
        return;
    }
    const FileBytes patch = read_regular_file(file_system_path(picked), kPatchFileLimit);
    if (!patch.ok) {
        refuse(QStringLiteral("The patch %1 cannot be read: %2.").arg(picked, latin1_qstring(patch.message)));
        return;
    }
    // The listing shows what the image holds once the document has the change,
    // written or not.
    const std::string what = "apply patch " + file_system_path(QFileInfo(picked).fileName());
    // The change goes through editor_document(), not document(), with the member function to run
    // and its arguments; what names the patch by its file name alone, without the folder.
    const InPlaceOutcome outcome =
        editor_document().change(&RomDocument::apply_patch, patch.bytes, what, PatchApplyOptions{});
    switch (outcome.status) {
    case InPlaceStatus::kNeedsHistory: refuse(needs_history); return;
    case InPlaceStatus::kRefused:
        refuse(latin1_qstring(outcome.applied.error) + QStringLiteral("\n\nNothing was written."));
        return;
    // Not a failure, so it goes round refuse, whose opening words would say the patch was not
    // applied.
    case InPlaceStatus::kAlreadyHeld:
        prompter().message(this, QStringLiteral("The image already holds what the patch makes; nothing was written."),
                           kApplyCaption, Prompter::Icon::kNone);
        return;
    case InPlaceStatus::kWriteFailed: refuse(latin1_qstring(outcome.written.error) + QStringLiteral(".")); return;
    // The parentheses round the conditional are needed, since + binds tighter than ?: and would
    // otherwise join the sentence to the condition. The reason in undone is used only when the
    // undo failed.
    case InPlaceStatus::kReadBackFailed:
        refuse(QStringLiteral("The patched image did not read back as the patch made it; ") +
               (outcome.undo_worked() ? QStringLiteral("the write was taken back.")
                                      : QStringLiteral("it could not be taken back: ") +
                                            latin1_qstring(outcome.undone.message) + QStringLiteral(".")));
        return;
    // The one status that leaves the switch without returning, so the lines below can take the
    // write as done and read back.
    case InPlaceStatus::kApplied: break;
    }
    const WriteOutcome& written = outcome.written;
    show_status(QStringLiteral("Applied the patch %1: %2 bytes written")
                    .arg(QFileInfo(picked).fileName())
                    .arg(written.written));
    QString text = QStringLiteral("The patch %1 was applied as write %2 (%3 bytes written).")
                       .arg(QFileInfo(picked).fileName())
                       .arg(written.group)
                       .arg(written.written);
    // IPS carries no checksum to match against the image, so success is reported with that
    // caution.
    if (outcome.applied.format == PatchFormat::kIps)
        text += QStringLiteral("\n\nNote: ") + latin1_qstring(kIpsNoChecksumNote) + QStringLiteral(".");
    text += QStringLiteral("\n\nTools > Write History takes it back.");
    prompter().message(this, text, kApplyCaption, Prompter::Icon::kNone);
}

}  // namespace stonehaven
