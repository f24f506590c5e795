// The main editor window: menu 129 in its menu bar, the dialog-unit layout of
// template 102 (the list of the current listing's entries, the edit box with
// the current entry's bracket text and its status lines, Apply Changes) as its
// central widget, and a status bar. It is a view on its document
// (app/editor_document.h), which holds the image, the listing and the
// settings; the window keeps only what it shows: the row shown and the edit
// box's text.
#pragma once

#include <QHash>
#include <QMainWindow>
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
class QLineEdit;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QMenu;
class QPlainTextEdit;
class QPushButton;

namespace stonehaven {

class CHelpWindow;
class EntryEditBox;
class EntryFilterBox;
class EntryListModel;
struct EntryRow;
class EntryListView;
class LayoutPreview;
class Prompter;

// The caption of the write history's messages, from opening an image and from
// its undo and redo alike.
inline const QString kHistoryCaption = QStringLiteral("Write History");

class CEditorDlg : public QMainWindow, public SearchOwner {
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

    // Gives row `row` the text `text` (and its entry's address and size as
    // they are now) and moves the selection mark to it, without highlighting it.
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
    // The character table the window shows and takes the game's text with.
    const CharacterTable& characters() const { return document().character_table(); }
    Prompter& prompter() { return prompter_; }

    // The menu command with this id, null for an unknown id.
    QAction* command(int id) const;
    // Runs a menu command as the menu would: a greyed command does nothing.
    void run_command(int id);

    QAbstractItemView* entry_list() const;
    QPlainTextEdit* edit_box() const;
    // The filter box above the list.
    QLineEdit* filter_box() const;
    // The help window, null until Help > Help first opened it.
    CHelpWindow* help_window() const { return help_window_; }

    // Where an image to open comes from: File > Open's dialog (which, as the
    // platform's dialog does, makes its folder the current directory), the
    // command line, a drop on the window or File > Recent Files.
    enum class OpenSource { kDialog, kCommandLine, kDrop, kRecent };
    // Opens the image at `path` as File > Open does once a file is picked,
    // with its refusals and messages; an unapplied edit is settled first. A
    // file that cannot be opened at all is reported for a drop and a recent
    // file (File > Open and the command line say nothing of it). True when
    // the image is loaded; it is then the first of the recent files.
    bool open_path(const QString& path, OpenSource source);

public Q_SLOTS:
    void on_open();
    void on_close();
    void on_exit();
    void on_expand_rom();
    void on_apply_changes();
    // Writes the dictionary's table file to a file the user picks.
    void on_export_table_file();
    // Options > Character Table...: a table file's characters for this image,
    // or the game's own again.
    void on_character_table();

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
    // File > Export Translation File and Import Translation File; Export
    // Translation Against Original: msgids from the image as it was before its
    // first recorded write, msgstrs the texts written since.
    void on_export_translation_file();
    void on_export_translation_against_original();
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
    // Enter presses Apply Changes while that button has the focus and does
    // nothing elsewhere; Escape does nothing: neither ends the program.
    void keyPressEvent(QKeyEvent* event) override;
    // The close box, File > Exit and the window manager's close key end the
    // window only once an unapplied edit is settled.
    void closeEvent(QCloseEvent* event) override;
    // A file dropped on the window opens as File > Open opens it.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void create_controls();
    void create_menu();
    // The listings and the displays as groups of one-of-several items, and
    // the keys of the commands.
    void create_command_groups();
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
    // The window with the image just opened: its title and commands, and its
    // listing built.
    void show_image_opened();
    // File > Recent Files (editor_dlg_files.cpp): the submenu under Open, its
    // items as the settings hold them, and one of them chosen.
    void create_recent_menu();
    void update_recent_menu();
    void open_recent(const QString& path);
    // The settings a run keeps for the next (app/editor_settings.h).
    void restore_kept_settings();
    void keep_settings();
    // Expand ROM and the expanded listing, by the image's size.
    void enable_size_commands();
    // What follows the edit box's state: Edit > Undo and Redo (their names and
    // whether there is anything to turn) and the title's modified marker.
    void update_edit_state();
    // The edit box's text changed by the user: its size, and its typing
    // history dropped once the text is the shown entry's again.
    void on_typed();
    // Undo or redo of the last recorded write, its refusal reported.
    bool turn_write(bool undo);
    // Writes the current listing's translation file, against `original` when
    // one is given (editor_dlg_translation.cpp); messages under `caption`.
    void export_translation(const QString& caption, const Bytes* original);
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
    // The list's row for entry `row` showing `text`.
    EntryRow entry_row(int row, const QString& text);
    // The filter box in a bar above the central widget.
    void create_filter_bar();
    void on_listing_command(Listing listing);
    void on_display_command(DisplayMode mode);
    // Turns one of the document's options on or off.
    void toggle_option(bool DocumentOptions::*option);
    void on_help();
    // Lays `text` out in the preview pane; what the size line adds for the
    // faults: " · 2 lines too wide", nothing when it fits.
    QString preview_layout(const std::string& text);
    // The bracket error for the typed text, with every fault the strict check
    // names in it after the message.
    QString bracket_error_text(const Utf8Decoded& typed) const;
    // Refuses, with a message box under `caption`, a typed text that has
    // characters the character table does not have, or a combining mark that
    // makes no letter; true when it did.
    bool refuse_untypable_text(const Utf8Decoded& typed, const QString& caption);
    // The character table (editor_dlg_table.cpp): the table file remembered
    // for the image at `path`, or the game's own, before its listing is
    // shown; and a table file's characters made the ones in use.
    void restore_character_table(const QString& path);
    bool use_character_table(const QString& table_path, bool told);

    // The status bar (editor_dlg_feedback.cpp): a message after every write,
    // and beside it the safety options turned off and the free space.
    void create_status_bar();
    void show_status(const QString& message);
    void update_permanent_status();
    // With overwrites allowed, what a text longer than its entry would run
    // over; the user is asked first. False when they would rather not.
    struct Overwrite {
        bool longer = false;
        std::int32_t address = 0;  // the entry's SNES address
        std::int32_t new_size = 0;
        std::int32_t old_size = 0;
        std::vector<int> rows;  // the rows whose text starts in the bytes run over
    };
    Overwrite planned_overwrite(int row, const std::string& text);
    bool confirm_overwrite(const Overwrite& overwrite);
    // The Pre-Write Error of a text too large: the Part's first sentence, both
    // sizes and the options that would let the text in.
    QString too_large_text(const std::string& text, std::int32_t new_size, std::int32_t old_size);
    // After a write in place at `row`: the other rows whose text starts in
    // the bytes written show what they hold now.
    void refresh_rows_written_over(int row, std::int32_t address, std::int32_t size);
    // "Wrote line 12: 46 of 57 bytes at $C51B60, packed".
    QString written_message(int row, const RelocationResult& result, const std::vector<int>& run_over) const;

    Prompter& prompter_;
    std::unique_ptr<EditorDocument> document_;

    // What show_entry last put into the edit box, for which row (-1: none) and
    // the entry it stands for (kept across rebuilds).
    QString shown_text_;
    int shown_row_ = -1;
    std::int32_t shown_size_ = 0;  // the shown entry's bytes: the room of its text
    RowKey shown_key_;
    // The user chose to discard the edit in the box: the next rebuild of the
    // listing shows the entry again rather than keeping the edit.
    bool edit_discarded_ = false;
    QString file_name_;
    QString rom_path_;

    QWidget* client_ = nullptr;
    QHash<int, QAction*> commands_;
    QMenu* recent_menu_ = nullptr;
    CHelpWindow* help_window_ = nullptr;
    EntryListModel* list_model_ = nullptr;
    EntryListView* list_ = nullptr;
    EntryFilterBox* filter_box_ = nullptr;
    EntryEditBox* edit_box_ = nullptr;
    QPushButton* apply_button_ = nullptr;
    QLabel* size_status_ = nullptr;
    QLabel* line_status_ = nullptr;
    QLabel* entry_size_ = nullptr;
    LayoutPreview* preview_ = nullptr;
    QLabel* safety_status_ = nullptr;
    QLabel* free_status_ = nullptr;
};

}  // namespace stonehaven
