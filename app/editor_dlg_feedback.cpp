// What the main window tells the user about writes: the status bar's message
// after each one and, beside it, the safety options turned off and the free
// space of the expanded area; the question before a text runs over what
// follows its entry; and the Pre-Write Error's sizes and advice.
#include <QLabel>
#include <QStatusBar>
#include <QStringList>
#include <string>
#include <string_view>

#include "app/editor_dlg.h"
#include "app/entry_edit_box.h"
#include "app/entry_list.h"
#include "app/game_text.h"
#include "app/prompter.h"
#include "codec/text_packer.h"
#include "rom/free_space.h"
#include "rom/messages.h"
#include "rom/rom_file.h"

namespace stonehaven {
namespace {

// How many rows a sentence names before it counts the rest.
constexpr qsizetype kRowsNamed = 5;

const QString kOverwriteCaption = QStringLiteral("Overwrite");
const QStringList kOverwriteButtons = {QStringLiteral("&Overwrite"), QStringLiteral("&Cancel")};

QString address_text(std::int32_t snes_address) {
    return QStringLiteral("$%1").arg(snes_address, 6, 16, QLatin1Char('0')).toUpper();
}

// "a, b and c"; "a, b, c, d, e and 2 more" past kRowsNamed.
QString joined(const QStringList& items, const QString& last_word) {
    if (items.size() <= 1) return items.value(0);
    QStringList named = items.mid(0, std::min(items.size(), kRowsNamed));
    QString last =
        items.size() > kRowsNamed ? QStringLiteral("%1 more").arg(items.size() - kRowsNamed) : named.takeLast();
    return named.join(QStringLiteral(", ")) + QLatin1Char(' ') + last_word + QLatin1Char(' ') + last;
}

// The rows but `except` whose text starts at a file offset from `begin` to
// before `end`.
std::vector<int> rows_starting_in(const EntryTable& table, std::int64_t begin, std::int64_t end, int except) {
    std::vector<int> rows;
    for (int row = 0; row < table.entry_count; ++row) {
        const std::int64_t offset = snes_to_file_offset(table[row].snes_address);
        if (row != except && offset >= begin && offset < end) rows.push_back(row);
    }
    return rows;
}

}  // namespace

// ---------------------------------------------------------------------------
// The status bar

void CEditorDlg::create_status_bar() {
    QStatusBar* bar = statusBar();
    bar->setSizeGripEnabled(true);
    safety_status_ = new QLabel(bar);
    safety_status_->setObjectName(QStringLiteral("safety_status"));
    free_status_ = new QLabel(bar);
    free_status_->setObjectName(QStringLiteral("free_status"));
    bar->addPermanentWidget(safety_status_);
    bar->addPermanentWidget(free_status_);
    update_permanent_status();
}

void CEditorDlg::show_status(const QString& message) { statusBar()->showMessage(message); }

void CEditorDlg::update_permanent_status() {
    // The two safety options start on at every run: one turned off says so
    // for as long as it is off.
    QStringList off;
    if (!prevent_overwrites()) off << QStringLiteral("Prevent Overwrites off");
    if (!keep_history()) off << QStringLiteral("Keep Write History off");
    safety_status_->setText(off.join(QStringLiteral(", ")));
    safety_status_->setVisible(!off.isEmpty());

    const bool expanded = document().is_open() && document().expanded();
    if (expanded) {
        const FreeSpaceMap map = document().free_space_map();
        free_status_->setText(QStringLiteral("%1 bytes free in the expanded area").arg(map.free_bytes));
    } else {
        free_status_->clear();
    }
    free_status_->setVisible(expanded);
}

QString CEditorDlg::written_message(int row, const RelocationResult& result, const std::vector<int>& run_over) const {
    if (result.outcome == RelocationOutcome::kRelocated) {
        return QStringLiteral("Relocated line %1 to %2").arg(row + 1).arg(address_text(result.new_address));
    }
    QString message = QStringLiteral("Wrote line %1: %2 of %3 bytes at %4")
                          .arg(row + 1)
                          .arg(result.new_size)
                          .arg(result.old_size)
                          .arg(address_text(result.new_address));
    if (compress()) message += QStringLiteral(", packed");
    if (!run_over.empty()) {
        QStringList lines;
        for (const int other : run_over) lines << QStringLiteral("line %1").arg(other + 1);
        message += QStringLiteral(", over the start of ") + joined(lines, QStringLiteral("and"));
    }
    return message;
}

// ---------------------------------------------------------------------------
// A text longer than its entry

CEditorDlg::Overwrite CEditorDlg::planned_overwrite(int row, const std::string& text) {
    Overwrite overwrite;
    // Prevented, the text is refused; with relocation a longer pointer-table
    // text moves into free space instead.
    if (prevent_overwrites() || (relocate_longer() && listing() == Listing::kPointerTable)) return overwrite;
    const MeasuredText measured = document().measure(text);
    const std::int32_t old_size = document().decode_row(row, RowView::kPlain).byte_count;
    if (measured.size <= old_size) return overwrite;
    overwrite.longer = true;
    overwrite.address = entry_table()[row].snes_address;
    overwrite.new_size = measured.size;
    overwrite.old_size = old_size;
    // The entries whose first byte lies behind the old text, in what the new one takes.
    const std::int64_t start = snes_to_file_offset(overwrite.address);
    overwrite.rows = rows_starting_in(entry_table(), start + old_size, start + measured.size, row);
    return overwrite;
}

bool CEditorDlg::confirm_overwrite(const Overwrite& overwrite) {
    QString text = QStringLiteral("The new text takes %1 bytes; the old text at %2 takes %3.\n\n")
                       .arg(overwrite.new_size)
                       .arg(address_text(overwrite.address))
                       .arg(overwrite.old_size);
    const std::int32_t after = overwrite.address + overwrite.old_size;
    const std::int32_t more = overwrite.new_size - overwrite.old_size;
    if (overwrite.rows.empty() && more == 1) {
        text += QStringLiteral("Overwrite the byte after it (%1)?").arg(address_text(after));
    } else if (overwrite.rows.empty()) {
        text += QStringLiteral("Overwrite the %1 bytes after it (%2 to %3)?")
                    .arg(more)
                    .arg(address_text(after))
                    .arg(address_text(after + more - 1));
    } else {
        QStringList starts;
        for (const int row : overwrite.rows) {
            starts << QStringLiteral("line %1 (%2)").arg(row + 1).arg(address_text(entry_table()[row].snes_address));
        }
        text += QStringLiteral("Overwrite the start of ") + joined(starts, QStringLiteral("and")) + QLatin1Char('?');
    }
    if (prompter_.ask(this, text, kOverwriteCaption, kOverwriteButtons) == 0) return true;
    edit_box_->setFocus(Qt::OtherFocusReason);
    return false;
}

void CEditorDlg::refresh_rows_written_over(int row, std::int32_t address, std::int32_t size) {
    const std::int64_t start = snes_to_file_offset(address);
    for (const int other : rows_starting_in(entry_table(), start, start + size, row)) {
        list_model_->set_row(other, entry_row(other, game_qstring(document().row_text(other, kListRowLength),
                                                                  document().character_table())));
    }
}

QString CEditorDlg::too_large_text(const std::string& text, std::int32_t new_size, std::int32_t old_size) {
    const std::string_view refusal = messages::kTooLargeText;
    QString message = latin1_qstring(refusal.substr(0, refusal.find('\n')));
    message += QStringLiteral("\nIt takes %1 bytes%2; the old text takes %3.\n\n")
                   .arg(new_size)
                   .arg(compress() ? QStringLiteral(" packed") : QString())
                   .arg(old_size);
    // The options that would let it in, besides a shorter text.
    QStringList ways = {QStringLiteral("shorten the text")};
    if (!compress()) {
        const std::int32_t packed =
            DictionaryPacker(document().dictionary(), document().character_table()).measure(text);
        if (packed >= 0 && packed <= old_size) {
            ways << QStringLiteral("turn on Options > Use Dictionary Compression (packed, it takes %1 bytes)")
                        .arg(packed);
        }
    }
    if (listing() == Listing::kPointerTable && !relocate_longer()) {
        ways << (document().expanded()
                     ? QStringLiteral("turn on Options > Relocate Longer Texts")
                     : QStringLiteral("turn on Options > Relocate Longer Texts after Tools > Expand ROM"));
    }
    ways << QStringLiteral("turn off Options > Prevent Overwrites (the text then runs over what follows it)");
    return message + QStringLiteral("To let it in, ") + joined(ways, QStringLiteral("or")) + QLatin1Char('.');
}

}  // namespace stonehaven
