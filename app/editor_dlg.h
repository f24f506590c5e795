// The main editor window (dialog template 102, menu 129): the list of the
// current listing's entries, the edit box with the current entry's bracket
// text and its status lines, the menu from which every tool is reached, and
// Apply Changes. It is a view on its document (app/editor_document.h), which
// holds the image, the listing and the settings; the window keeps only what it
// shows: the row shown and the edit box's text.
#pragma once

#include <QDialog>
#include <QHash>
#include <QString>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/editor_document.h"
#include "app/search_owner.h"

class QAction;
class QAbstractItemView;
class QLabel;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;

namespace stonehaven {

class EntryEditBox;
class EntryListModel;
class EntryListView;
class LayoutPreview;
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
    // Measures the edit box's text and shows it in the size status line, and
    // lays it out in the preview pane.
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

    bool rom_open() const { return document().is_open(); }
    // The open image's bytes in memory; only while rom_open().
    const ImageView& rom_view() const { return document().image()->view(); }
    const QString& file_name() const { return file_name_; }
    const QString& rom_path() const { return rom_path_; }
    // The settings, as the document holds them.
    Listing listing() const { return document().listing(); }
    DisplayMode display_mode() const { return document().display_mode(); }
    const DocumentOptions& options() const { return document().options(); }
    bool prevent_overwrites() const { return options().prevent_overwrites; }
    bool keep_history() const { return options().journal; }
    bool compress() const { return options().compress; }
    bool relocate_longer() const { return options().relocate; }

    // What the window shows: the open image, its listing and codec state.
    EditorDocument& editor_document() { return *document_; }
    RomDocument& document() { return document_->rom(); }
    const RomDocument& document() const { return document_->rom(); }
    const EntryTable& entry_table() const { return document().table(); }
    CodecState& codec() { return document().codec(); }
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
    // Tools > Wrap Text: the edit box's text wrapped to the window, as an edit
    // the user applies (or undoes); Options > Text Layout: the window.
    void on_wrap_text();
    void on_text_layout();
    // Edit > Undo (true) and Redo: of the edit box's typing while it holds an
    // unapplied change, else of the last recorded write.
    void on_undo(bool undo);
    // Undo (true) or redo of the last recorded write, as the write history
    // window asks for it: an unapplied edit is settled first. The listing and
    // the edit box show what the image holds afterwards. False when nothing changed.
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

    // The document changed: the rows it names, or the whole listing (the row
    // shown before shown again where the listing still has it), and the
    // commands that follow the image.
    void on_document_changed(const DocumentChange& change);
    // The check marks of the settings, as the document holds them.
    void show_settings();
    // The list and the edit box for the listing the document holds.
    void show_listing();
    // The window without an image: title, list, edit box, fields and commands.
    void show_no_image();
    // Expand ROM and the expanded listing, by the image's size.
    void enable_size_commands();
    // Edit > Undo and Redo: their names and whether there is anything to turn.
    void update_undo_commands();
    // The edit box's text changed by the user: its size, and its typing
    // history dropped once the text is the shown entry's again.
    void on_typed();
    // Undo or redo of the last recorded write, its refusal reported.
    bool turn_write(bool undo);
    // Shows the row at the selection mark; false when the user went back to
    // an unapplied edit instead (the mark is then back on the edited row).
    bool follow_selection();
    // Moves the mark and the highlight to `row` and scrolls it into view.
    void mark_row(int row);
    // Apply Changes on `row`; true when the text was written. A refusal or a
    // failed write is reported; after a write, failed or not, the list rows
    // show what the image holds. A written text is shown anew in the edit box;
    // after a failed write the box keeps the typed text, still unapplied.
    bool apply_changes(int row);
    // Places the controls for the client area's size: the template's at its
    // starting size, the list and the edit box taking up what it grows by.
    void place_controls(QSize size);
    void on_right_click();
    void on_listing_command(Listing listing);
    void on_display_command(DisplayMode mode);
    // Turns one of the document's options on or off.
    void toggle_option(bool DocumentOptions::*option);
    void on_help();
    // Lays `text` out in the preview pane; what the size line adds for the
    // faults: " · 2 lines too wide", nothing when it fits.
    QString preview_layout(const std::string& text);
    // The bracket error for `text`, with every fault the strict check names
    // in it after the message.
    static QString bracket_error_text(const std::string& text);

    Prompter& prompter_;
    std::unique_ptr<EditorDocument> document_;

    // What show_entry last put into the edit box, for which row (-1: none) and
    // the entry it stands for (kept across rebuilds).
    QString shown_text_;
    int shown_row_ = -1;
    RowKey shown_key_;
    // The user chose to discard the edit in the box: the next rebuild of the
    // listing shows the entry again rather than keeping the edit.
    bool edit_discarded_ = false;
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
    LayoutPreview* preview_ = nullptr;
};

}  // namespace stonehaven
