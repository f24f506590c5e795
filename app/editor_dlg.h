// The main editor window (dialog template 102, menu 129): the list of the
// current listing's entries, the edit box with the current entry's bracket
// text and its status lines, the menu from which every tool is reached, and
// Apply Changes. It owns the one ROM file handle while a ROM is loaded.
#pragma once

#include <QDialog>
#include <QHash>
#include <QString>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/search_owner.h"
#include "document/rom_document.h"
#include "rom/rom_file.h"

class QAction;
class QAbstractItemView;
class QLabel;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;

namespace stonehaven {

struct CodecState;
struct EntryTable;
class DictionaryPacker;
class EntryEditBox;
class EntryListModel;
class EntryListView;
class Prompter;

class CEditorDlg : public QDialog, public SearchOwner {
    Q_OBJECT

public:
    // The message boxes and the open-file dialog go through `prompter`, which
    // must outlive the window.
    explicit CEditorDlg(Prompter& prompter, QWidget* parent = nullptr);
    ~CEditorDlg() override;

    // Shows entry `row` in the edit box and the line and size fields and decides
    // whether Edit TPT entry is available; -1 only sets the Prevent Overwrites
    // check mark. Callers follow it with update_size_status().
    void show_entry(int row);
    // The list's selection mark (the current row), -1 when there is none.
    int selection_mark() const override;
    // Makes `row` the current row, highlighted and scrolled into view, and shows it.
    void select_row(int row) override;
    // Measures the edit box's text and shows it in the size status line.
    void update_size_status();
    // True when the edit box holds another text than was last shown for its row.
    bool has_unapplied_edit() const;
    // Before a command replaces the edit box's text or rebuilds the listing:
    // when there is an unapplied edit, asks whether to apply it, discard it or
    // go back to editing. Apply runs Apply Changes on the row shown. True when
    // the command may go on (nothing unapplied, applied and written, or
    // discarded); false when the user goes back or the apply did not write.
    bool settle_unapplied_edit();

    // Deletes row `row`, inserts a new row `row` with `text` and moves the
    // selection mark to it, without highlighting it.
    void replace_row(int row, const QString& text);

    bool rom_open() const { return document_->is_open(); }
    // The open image's bytes in memory; only while rom_open().
    const ImageView& rom_view() const { return document_->image()->view(); }
    const QString& file_name() const { return file_name_; }
    const QString& rom_path() const { return rom_path_; }
    int listing_mode() const { return listing_mode_; }
    int display_mode() const { return display_mode_; }
    bool prevent_overwrites() const { return prevent_overwrites_ != 0; }
    bool keep_history() const { return keep_history_; }
    bool compress() const { return compress_; }
    bool relocate_longer() const { return relocate_longer_; }

    // What the window shows: the open image, its listing and codec state.
    RomDocument& document() { return *document_; }
    EntryTable& entry_table() { return document_->table(); }
    CodecState& codec() { return document_->codec(); }
    Prompter& prompter() { return prompter_; }

    // The menu command with this id, null for an unknown id.
    QAction* command(int id) const;
    // Runs a menu command as the menu would: a greyed command does nothing.
    void run_command(int id);

    QAbstractItemView* entry_list() const;
    QPlainTextEdit* edit_box() const;

public Q_SLOTS:
    void on_open();
    void on_close();
    void on_exit();
    void on_expand_rom();
    void on_apply_changes();
    // Writes the dictionary's table file to a file the user picks.
    void on_export_table_file();

    // The other windows' commands (Search, the TPT entry editor, Details, the
    // listing dump, the About box and the novelty dialog).
    virtual void on_search();
    virtual void on_edit_tpt_entry();
    virtual void on_view_details();
    virtual void on_dump_to_text_file();
    virtual void on_about();
    virtual void on_use_compression();
    // The write history window, and undo and redo of the last write.
    virtual void on_write_history();
    virtual void on_free_space_map();
    // File > Create Patch and Apply Patch.
    void on_create_patch();
    void on_apply_patch();
    // File > Export Translation File and Import Translation File.
    void on_export_translation_file();
    void on_import_translation_file();
    // Undo (true) or redo of the last recorded write; the listing and the
    // edit box show what the image holds afterwards. False when nothing changed.
    bool undo_or_redo_write(bool undo);

protected:
    // Enter acts as OK (ending the window) unless Apply Changes has the focus,
    // which it then presses; Escape and the close box act as Cancel.
    void keyPressEvent(QKeyEvent* event) override;
    // OK, Cancel, Escape and the close box end the window only once an
    // unapplied edit is settled.
    void done(int result) override;

private:
    void create_controls();
    void create_menu();
    void init_dialog();
    void dispatch(int id);

    void enable_command(int id, bool enabled);
    void check_command(int id, bool checked);
    void enable_edit_commands(bool enabled);

    void rebuild_listing();
    // Shows the row at the selection mark; false when the user went back to
    // an unapplied edit instead (the mark is then back on the edited row).
    bool follow_selection();
    // Moves the mark and the highlight to `row` and scrolls it into view.
    void mark_row(int row);
    // Apply Changes on `row`; true when the text was written.
    bool apply_changes(int row);
    // How an apply came out, whichever way it wrote.
    enum class ApplyEnd { kWritten, kBracketError, kTooLarge, kRefused, kWriteFailed };
    // The one ending of both ways to apply: a refusal (`reason`: its sentence)
    // or a failed write (`reason`: why) is reported; after a write, failed or
    // not, the list rows of `row` and of `repointed` show what the image holds.
    // A written text is shown anew in the edit box; after a failed write the
    // box keeps the typed text, still unapplied. True when written.
    bool finish_apply(int row, ApplyEnd end, const std::string& reason,
                      const std::vector<std::int32_t>& repointed = {});
    // Places the controls for the client area's size: the template's at its
    // starting size, the list and the edit box taking up what it grows by.
    void place_controls(QSize size);
    void on_right_click();
    void on_listing_command(int mode);
    // Makes `mode` the listing mode with its check marks, without rebuilding.
    void mark_listing_mode(int mode);
    void on_display_command(int mode);
    void on_prevent_overwrites();
    void on_keep_history();
    void on_dictionary_compression();
    void on_relocate_longer();
    // Apply Changes with Relocate Longer Texts on.
    bool apply_relocating(int row, const std::string& text);
    // The document's options as the window's commands set them.
    void sync_document_options();
    void on_help();
    // The commands and the listing after the image changed under the window.
    // The caller has settled any unapplied edit: nothing asks again.
    void show_changed_image();

    Prompter& prompter_;
    std::unique_ptr<RomDocument> document_;

    int prevent_overwrites_ = 0;
    bool keep_history_ = true;
    bool compress_ = false;
    bool relocate_longer_ = false;
    // Built from the dictionary at each rebuild, for measuring while typing.
    std::unique_ptr<DictionaryPacker> packer_;
    // What show_entry last put into the edit box, and for which row (-1: none).
    QString shown_text_;
    int shown_row_ = -1;
    int display_mode_ = 1;
    int listing_mode_ = 0;
    QString file_name_;
    QString rom_path_;

    QWidget* client_ = nullptr;
    QMenuBar* menu_bar_ = nullptr;
    QHash<int, QAction*> commands_;
    EntryListModel* list_model_ = nullptr;
    EntryListView* list_ = nullptr;
    EntryEditBox* edit_box_ = nullptr;
    QPushButton* apply_button_ = nullptr;
    QLabel* size_status_ = nullptr;
    QLabel* line_status_ = nullptr;
    QLabel* entry_size_ = nullptr;
};

}  // namespace stonehaven
