#include "app/editor_dlg.h"
#include "app/file_names.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QColor>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QStatusBar>
#include <QTextDocument>
#include <QToolBar>
#include <QVBoxLayout>
#include <functional>
#include <string>

#include "app/dialog_layout.h"
#include "app/editor_settings.h"
#include "app/entry_edit_box.h"
#include "app/entry_list.h"
#include "app/game_text.h"
#include "app/help_file.h"
#include "app/help_window.h"
#include "app/layout_preview.h"
#include "app/prompter.h"
#include "app/resource_ids.h"
#include "codec/text_check.h"
#include "codec/text_encoder.h"
#include "rom/messages.h"

namespace stonehaven {
namespace {

// ---------------------------------------------------------------------------
// Dialog template 102: 320 x 230 dialog units. Rows in template order, which is
// also the tab order.

constexpr int kDialogWidth = 320;
constexpr int kDialogHeight = 290;
constexpr int kNoId = -1;

enum class ControlKind { kEditBox, kPushButton, kStaticText, kPicture, kList, kPreview };

// How a control follows the window when it is made larger than the template:
// the list takes two thirds of the extra height and the edit box the rest;
// what lies between them moves down with the list, and what lies under the
// edit box keeps its distance to the bottom (and the button to the right) edge,
// the preview pane its distance to the right edge too.
enum class Stretch { kNone, kList, kUnderList, kEditBox, kBottom, kBottomRight, kBottomWide };

struct ControlRow {
    int id;
    ControlKind kind;
    const char* text;  // button caption, or the picture's resource
    int x, y, width, height;
    Stretch stretch;
};

constexpr ControlRow kTemplate102[] = {
    {ids::kEditBox, ControlKind::kEditBox, "", 7, 144, 306, 60, Stretch::kEditBox},
    {ids::kLayoutPreview, ControlKind::kPreview, "", 7, 208, 306, 56, Stretch::kBottomWide},
    {ids::kApplyButton, ControlKind::kPushButton, "&Apply Changes", 241, 268, 72, 16, Stretch::kBottomRight},
    // Wider than the template's 111 units: the line names the text's room and its faults too.
    {ids::kSizeStatus, ControlKind::kStaticText, "", 7, 268, 230, 10, Stretch::kBottom},
    {kNoId, ControlKind::kPicture, ":/res/bitmap147.bmp", 0, 0, 320, 1, Stretch::kNone},
    {ids::kLineStatus, ControlKind::kStaticText, "", 7, 128, 68, 10, Stretch::kUnderList},
    {ids::kEntrySize, ControlKind::kStaticText, "", 83, 128, 60, 10, Stretch::kUnderList},
    {ids::kEntryList, ControlKind::kList, "", 7, 10, 306, 115, Stretch::kList},
};

// `rect` (at the template's size) in a client area `extra` larger.
QRect stretched(const QRect& rect, Stretch stretch, QSize extra) {
    const int list_share = extra.height() * 2 / 3;
    switch (stretch) {
    case Stretch::kNone: return rect;
    case Stretch::kList: return rect.adjusted(0, 0, extra.width(), list_share);
    case Stretch::kUnderList: return rect.translated(0, list_share);
    case Stretch::kEditBox: return rect.adjusted(0, list_share, extra.width(), extra.height());
    case Stretch::kBottom: return rect.translated(0, extra.height());
    case Stretch::kBottomRight: return rect.translated(extra.width(), extra.height());
    case Stretch::kBottomWide: return rect.translated(0, extra.height()).adjusted(0, 0, extra.width(), 0);
    }
    return rect;
}

// The client area under the menu bar: it starts at the template's size, which
// is also its least, and tells the window when it has been resized.
class ClientArea : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void(QSize)> resized;
    QSize sizeHint() const override { return minimumSize(); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (resized) resized(event->size());
    }
};

// Creates the control of one template row as a child of `client` and places it.
QWidget* create_control(const ControlRow& row, QWidget* client, const DialogUnits& units) {
    QWidget* control = nullptr;
    switch (row.kind) {
    case ControlKind::kEditBox: control = new EntryEditBox(client); break;
    case ControlKind::kPushButton: {
        auto* button = new QPushButton(QString::fromLatin1(row.text), client);
        button->setAutoDefault(false);  // not a default button: Enter stays OK
        button->setDefault(false);
        control = button;
        break;
    }
    case ControlKind::kStaticText: {
        auto* label = new QLabel(client);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        control = label;
        break;
    }
    case ControlKind::kPicture: {
        auto* picture = new QLabel(client);
        picture->setPixmap(QPixmap(QString::fromLatin1(row.text)));
        control = picture;
        break;
    }
    case ControlKind::kList: control = new EntryListView(client); break;
    case ControlKind::kPreview: control = new LayoutPreview(client); break;
    }
    if (row.id == kNoId) {
        control->setGeometry(units.rect(row.x, row.y, row.width, row.height));
    } else {
        place_control(control, units, row.id, row.x, row.y, row.width, row.height);
    }
    // A picture takes the size of its bitmap; the rectangle fixes its corner.
    if (row.kind == ControlKind::kPicture) {
        control->resize(static_cast<QLabel*>(control)->pixmap().size());
    }
    return control;
}

// ---------------------------------------------------------------------------
// Menu 129. Id 0 is a separator. `checkable` items carry a check mark in the
// resource; OnInitDialog-style start-up and on_close set the marks that hold.

constexpr int kSeparator = 0;

struct MenuItemRow {
    const char* menu;
    int id;
    const char* text;
    bool checkable;
};

constexpr MenuItemRow kMenu129[] = {
    {"&File", ids::kCmdOpen, "&Open", false},
    {"&File", ids::kCmdClose, "&Close", false},
    {"&File", kSeparator, nullptr, false},
    {"&File", ids::kCmdExportTableFile, "Export &Table File...", false},
    {"&File", ids::kCmdCreatePatch, "Create &Patch...", false},
    {"&File", ids::kCmdApplyPatch, "Appl&y Patch...", false},
    {"&File", ids::kCmdExportTranslation, "&Export Translation File...", false},
    {"&File", ids::kCmdExportTranslationOriginal, "Export Translation Against Ori&ginal...", false},
    {"&File", ids::kCmdImportTranslation, "&Import Translation File...", false},
    {"&File", kSeparator, nullptr, false},
    {"&File", ids::kCmdExit, "E&xit", false},
    {"&Edit", ids::kCmdUndo, "&Undo", false},
    {"&Edit", ids::kCmdRedo, "&Redo", false},
    {"&Edit", kSeparator, nullptr, false},
    {"&Edit", ids::kCmdCut, "Cu&t", false},
    {"&Edit", ids::kCmdCopy, "&Copy", false},
    {"&Edit", ids::kCmdPaste, "&Paste", false},
    {"&Edit", kSeparator, nullptr, false},
    {"&Edit", ids::kCmdApplyChanges, "&Apply Changes", false},
    {"&Edit", kSeparator, nullptr, false},
    {"&Edit", ids::kCmdSearch, "&Search", false},
    {"&Edit", ids::kCmdFilterRows, "&Filter", false},
    {"&Tools", ids::kCmdExpandRom, "&Expand ROM", false},
    {"&Tools", ids::kCmdEditTptEntry, "Edit &TPT entry", false},
    {"&Tools", ids::kCmdViewDetails, "&View current details", false},
    {"&Tools", ids::kCmdWrapText, "&Wrap Text", false},
    {"&Tools", kSeparator, nullptr, false},
    {"&Tools", ids::kCmdDumpToTextFile, "&Dump to text file", false},
    {"&Tools", kSeparator, nullptr, false},
    {"&Tools", ids::kCmdWriteHistory, "Write &History...", false},
    {"&Tools", ids::kCmdFreeSpaceMap, "&Free Space Map...", false},
    {"&Options", ids::kCmdPointerListing, "&Pointer table listing", true},
    {"&Options", ids::kCmdRawListing, "&Raw text listing", true},
    {"&Options", ids::kCmdExpandedListing, "&Expanded ROM listing", true},
    {"&Options", kSeparator, nullptr, false},
    {"&Options", ids::kCmdDisplayTextAndCodes, "Display &text and codes", true},
    {"&Options", ids::kCmdDisplayCodesOnly, "Display &codes only", true},
    {"&Options", kSeparator, nullptr, false},
    {"&Options", ids::kCmdUseCompression, "Use Co&mpression", false},
    {"&Options", ids::kCmdDictionaryCompression, "Use &Dictionary Compression", true},
    {"&Options", ids::kCmdPreventOverwrites, "Prevent &Overwrites", true},
    {"&Options", ids::kCmdKeepHistory, "Keep Write &History", true},
    {"&Options", ids::kCmdRelocateLonger, "Relocate &Longer Texts", true},
    {"&Options", ids::kCmdTextLayout, "Te&xt Layout...", false},
    {"&Options", ids::kCmdCharacterTable, "Ch&aracter Table...", false},
    {"&Help", ids::kCmdHelp, "&Help", false},
    {"&Help", ids::kCmdAbout, "&About", false},
};

// The commands that need a loaded image: Open enables them, Close greys them.
// Expand ROM and the expanded listing follow the image's size, Edit TPT entry
// the row shown; each is set on its own.
constexpr int kImageCommands[] = {
    ids::kCmdViewDetails,
    ids::kCmdDumpToTextFile,
    ids::kCmdClose,
    ids::kCmdSearch,
    ids::kCmdPointerListing,
    ids::kCmdRawListing,
    ids::kCmdDisplayTextAndCodes,
    ids::kCmdDisplayCodesOnly,
    ids::kCmdPreventOverwrites,
    ids::kCmdUseCompression,
    ids::kCmdWriteHistory,
    ids::kCmdKeepHistory,
    ids::kCmdDictionaryCompression,
    ids::kCmdExportTableFile,
    ids::kCmdRelocateLonger,
    ids::kCmdFreeSpaceMap,
    ids::kCmdCreatePatch,
    ids::kCmdApplyPatch,
    ids::kCmdExportTranslation,
    ids::kCmdExportTranslationOriginal,
    ids::kCmdImportTranslation,
    ids::kCmdWrapText,
    ids::kCmdTextLayout,
    ids::kCmdCharacterTable,
    ids::kCmdApplyChanges,
    ids::kCmdFilterRows,
};

// The size status line's words for a text that will not fit its room.
const QColor kOverRoomColour(0xC0, 0x00, 0x00);

// What the empty window says, until an image is open.
const QString kNoImageHint = QStringLiteral("Open an image with File > Open (Ctrl+O), or drop one here.");

// Messages of this window that the library does not share.
const QString kListingCutText = QStringLiteral("This listing holds more than %1 entries; only the first %1 are shown.");
const QString kListingCutCaption = QStringLiteral("Listing Cut");
const QString kExpandFailedText = QStringLiteral("The ROM file %1 could not be expanded:\n%2.");
const QString kExpandFailedCaption = QStringLiteral("ROM Not Expanded");
const QString kWriteFailedText = QStringLiteral("The new text could not be written to the ROM file %1.");
const QString kWriteFailedCaption = QStringLiteral("Write Error");
const QString kNoHelpFileText = QStringLiteral("The help file %1 does not exist.");
const QString kHelpCaption = QStringLiteral("Help");
// Edit > Undo and Redo: of typing, of a recorded write (named after it), or greyed.
const QString kUndoText = QStringLiteral("&Undo");
const QString kRedoText = QStringLiteral("&Redo");
const QString kUndoTypingText = QStringLiteral("&Undo typing");
const QString kRedoTypingText = QStringLiteral("&Redo typing");
const QString kUnappliedText = QStringLiteral(
    "The text of line %1 has changes that have not been applied to the ROM.\n\n"
    "Apply them now, discard them, or go back to editing?");
const QString kUnappliedCaption = QStringLiteral("Unapplied Changes");
const QStringList kUnappliedButtons = {QStringLiteral("&Apply"), QStringLiteral("&Discard"),
                                       QStringLiteral("Go &Back")};
enum UnappliedAnswer { kAnswerApply = 0, kAnswerDiscard = 1, kAnswerGoBack = 2 };
const QString kNoEndCodeText = QStringLiteral(
    "The text has no end code [02]: the game will read on into the bytes after it.\n\n"
    "Apply it anyway?");
const QString kNoEndCodeCaption = QStringLiteral("No End Code");
const QStringList kNoEndCodeButtons = {QStringLiteral("&Apply"), QStringLiteral("Go &Back")};
const QString kUnreadableText = QStringLiteral("The text cannot be read: column %1: %2.");
const QString kForeignCharactersText = QStringLiteral(
    "The text has characters that the character table does not have, so no byte can stand for them "
    "(Options > Character Table... chooses the table):");

}  // namespace

// ---------------------------------------------------------------------------
// Construction and window initialisation

CEditorDlg::CEditorDlg(Prompter& prompter, QWidget* parent)
    : QMainWindow(parent), prompter_(prompter), document_(std::make_unique<EditorDocument>()) {
    // A title bar with the system menu and the minimise and maximise buttons;
    // the frame can be made larger than the template, never smaller.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(dialog_font());
    QIcon icon;
    icon.addFile(QStringLiteral(":/res/icon128_32.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/res/icon128_16.png"), QSize(16, 16));
    setWindowIcon(icon);

    create_controls();
    create_menu();
    create_command_groups();
    create_recent_menu();
    create_filter_bar();
    create_status_bar();
    setAcceptDrops(true);
    connect(document_.get(), &EditorDocument::changed, this, &CEditorDlg::on_document_changed);
    connect(document_.get(), &EditorDocument::settings_changed, this, &CEditorDlg::show_settings);
    connect(document_.get(), &EditorDocument::settings_changed, this, &CEditorDlg::update_permanent_status);
    init_dialog();
    restore_kept_settings();
    connect(document_.get(), &EditorDocument::settings_changed, this, &CEditorDlg::keep_settings);
}

CEditorDlg::~CEditorDlg() {
    // The children outlive this object's members: stop their signals (the edit
    // box's focus-out as it goes) from reaching the window any more.
    disconnect(edit_box_, nullptr, this, nullptr);
    disconnect(list_, nullptr, this, nullptr);
    disconnect(document_.get(), nullptr, this, nullptr);
}

void CEditorDlg::create_controls() {
    const DialogUnits units(font());
    auto* client = new ClientArea(this);
    client_ = client;
    const QSize template_size(units.x(kDialogWidth), units.y(kDialogHeight));
    client->setMinimumSize(template_size);
    client->resize(template_size);
    client->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    for (const ControlRow& row : kTemplate102) create_control(row, client, units);
    client->resized = [this](QSize size) { place_controls(size); };

    edit_box_ = find_control_as<EntryEditBox>(client, ids::kEditBox);
    apply_button_ = find_control_as<QPushButton>(client, ids::kApplyButton);
    size_status_ = find_control_as<QLabel>(client, ids::kSizeStatus);
    line_status_ = find_control_as<QLabel>(client, ids::kLineStatus);
    entry_size_ = find_control_as<QLabel>(client, ids::kEntrySize);
    preview_ = find_control_as<LayoutPreview>(client, ids::kLayoutPreview);
    list_ = find_control_as<EntryListView>(client, ids::kEntryList);
    list_model_ = new EntryListModel(this);
    list_->set_entries(list_model_);
    // What a screen reader names them; the status fields are the labels of
    // what they describe: the line of the list's current row, the size of the
    // entry in the box and of the text typed in it.
    list_->setAccessibleName(QStringLiteral("Entries"));
    edit_box_->setAccessibleName(QStringLiteral("Entry text"));
    line_status_->setBuddy(list_);
    entry_size_->setBuddy(edit_box_);
    size_status_->setBuddy(edit_box_);

    connect(edit_box_, &EntryEditBox::edited, this, &CEditorDlg::on_typed);
    connect(edit_box_, &QPlainTextEdit::undoAvailable, this, &CEditorDlg::update_edit_state);
    connect(edit_box_, &QPlainTextEdit::redoAvailable, this, &CEditorDlg::update_edit_state);
    // Undo and redo keys in the box are the window's Undo and Redo.
    connect(edit_box_, &EntryEditBox::undo_key_pressed, this, [this] { run_command(ids::kCmdUndo); });
    connect(edit_box_, &EntryEditBox::redo_key_pressed, this, [this] { run_command(ids::kCmdRedo); });
    connect(edit_box_, &EntryEditBox::focus_gained, this, [this] { enable_edit_commands(true); });
    connect(edit_box_, &EntryEditBox::focus_lost, this, [this] { enable_edit_commands(false); });
    connect(apply_button_, &QPushButton::clicked, this, &CEditorDlg::on_apply_changes);
    connect(list_, &EntryListView::click_or_key_handled, this, &CEditorDlg::follow_selection);
    connect(list_, &EntryListView::right_clicked, this, &CEditorDlg::on_right_click);

    // The dialog-unit client area between the menu bar and the status bar;
    // the window starts at their size and is never made smaller.
    setCentralWidget(client);
}

void CEditorDlg::place_controls(QSize size) {
    const DialogUnits units(font());
    const QSize extra = (size - QSize(units.x(kDialogWidth), units.y(kDialogHeight))).expandedTo(QSize(0, 0));
    for (const ControlRow& row : kTemplate102) {
        if (row.id == kNoId) continue;
        if (QWidget* control = find_control(client_, row.id)) {
            control->setGeometry(stretched(units.rect(row.x, row.y, row.width, row.height), row.stretch, extra));
        }
    }
}

void CEditorDlg::create_menu() {
    QMenuBar* bar = menuBar();
    QMenu* menu = nullptr;
    const char* menu_title = nullptr;
    for (const MenuItemRow& row : kMenu129) {
        if (menu_title == nullptr || qstrcmp(menu_title, row.menu) != 0) {
            menu_title = row.menu;
            menu = bar->addMenu(QString::fromLatin1(row.menu));
        }
        if (row.id == kSeparator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromLatin1(row.text));
        action->setCheckable(row.checkable);
        action->setChecked(row.checkable);
        const int id = row.id;
        connect(action, &QAction::triggered, this, [this, action, id] {
            // The commands set their own check marks; undo Qt's toggle first,
            // and show the marks as the settings hold them afterwards (a
            // command the user went back from changed nothing).
            const bool checkable = action->isCheckable();
            if (checkable) action->setChecked(!action->isChecked());
            dispatch(id);
            if (checkable) show_settings();
        });
        commands_.insert(id, action);
    }
}

void CEditorDlg::create_filter_bar() {
    auto* bar = addToolBar(QStringLiteral("Filter"));
    bar->setObjectName(QStringLiteral("filter_bar"));
    bar->setMovable(false);
    bar->setFloatable(false);
    // The bar is always there: no menu to hide it.
    setContextMenuPolicy(Qt::NoContextMenu);
    auto* label = new QLabel(QStringLiteral("Filter:"), bar);
    filter_box_ = new EntryFilterBox(bar);
    filter_box_->setAccessibleName(QStringLiteral("Filter"));
    label->setBuddy(filter_box_);
    bar->addWidget(label);
    bar->addWidget(filter_box_);
    // The rows follow the box as it is typed in; the list clears the filter
    // to show a row it hides.
    connect(filter_box_, &QLineEdit::textChanged, list_, &EntryListView::set_filter);
    connect(list_, &EntryListView::filter_cleared, filter_box_, &QLineEdit::clear);
    connect(command(ids::kCmdFilterRows), &QAction::enabledChanged, filter_box_, &QWidget::setEnabled);
}

void CEditorDlg::create_command_groups() {
    for (const auto& members :
         {std::initializer_list<int>{ids::kCmdPointerListing, ids::kCmdRawListing, ids::kCmdExpandedListing},
          std::initializer_list<int>{ids::kCmdDisplayTextAndCodes, ids::kCmdDisplayCodesOnly}}) {
        auto* group = new QActionGroup(this);
        group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
        for (const int id : members) group->addAction(command(id));
    }

    // The usual keys of a desktop editor, shown beside their items.
    const std::pair<int, QList<QKeySequence>> keys[] = {
        {ids::kCmdOpen, {QKeySequence(Qt::CTRL | Qt::Key_O)}},
        {ids::kCmdClose, {QKeySequence(Qt::CTRL | Qt::Key_W)}},
        {ids::kCmdExit, {QKeySequence(Qt::CTRL | Qt::Key_Q)}},
        {ids::kCmdUndo, {QKeySequence(Qt::CTRL | Qt::Key_Z)}},
        {ids::kCmdRedo, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)}},
        {ids::kCmdApplyChanges, {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}},
        {ids::kCmdFilterRows, {QKeySequence(Qt::CTRL | Qt::Key_F)}},
        {ids::kCmdHelp, {QKeySequence(Qt::Key_F1)}},
    };
    for (const auto& [id, sequences] : keys) command(id)->setShortcuts(sequences);

    // The button and its menu item are one command: greyed together, and the
    // button names its key.
    QAction* apply = command(ids::kCmdApplyChanges);
    connect(apply, &QAction::enabledChanged, apply_button_, &QWidget::setEnabled);
    apply_button_->setToolTip(
        QStringLiteral("Apply Changes (%1)").arg(apply->shortcut().toString(QKeySequence::NativeText)));
}

void CEditorDlg::init_dialog() {
    edit_box_->set_max_length(static_cast<int>(kEditTextCapacity));
    document_->close();
    DocumentOptions options;
    options.prevent_overwrites = true;
    options.journal = true;
    document_->set_options(options);
    document_->set_display_mode(DisplayMode::kTextAndCodes);
    check_command(ids::kCmdUseCompression, false);
    on_close();
}

// ---------------------------------------------------------------------------
// Commands by id

QAction* CEditorDlg::command(int id) const { return commands_.value(id, nullptr); }

void CEditorDlg::run_command(int id) {
    if (QAction* action = command(id)) action->trigger();
}

void CEditorDlg::enable_command(int id, bool enabled) {
    if (QAction* action = command(id)) action->setEnabled(enabled);
}

void CEditorDlg::check_command(int id, bool checked) {
    if (QAction* action = command(id)) action->setChecked(checked);
}

void CEditorDlg::enable_edit_commands(bool enabled) {
    for (const int id : {ids::kCmdCut, ids::kCmdCopy, ids::kCmdPaste}) enable_command(id, enabled);
}

void CEditorDlg::dispatch(int id) {
    switch (id) {
    case ids::kCmdOpen: on_open(); break;
    case ids::kCmdClose:
        if (settle_unapplied_edit()) on_close();
        break;
    case ids::kCmdExit: on_exit(); break;
    case ids::kCmdUndo: on_undo(true); break;
    case ids::kCmdRedo: on_undo(false); break;
    case ids::kCmdCut: edit_box_->cut(); break;
    case ids::kCmdCopy: edit_box_->copy(); break;
    case ids::kCmdPaste: edit_box_->paste(); break;
    case ids::kCmdApplyChanges: on_apply_changes(); break;
    case ids::kCmdFilterRows:
        filter_box_->setFocus(Qt::ShortcutFocusReason);
        filter_box_->selectAll();
        break;
    case ids::kCmdSearch: on_search(); break;
    case ids::kCmdExpandRom: on_expand_rom(); break;
    case ids::kCmdEditTptEntry: on_edit_tpt_entry(); break;
    case ids::kCmdViewDetails: on_view_details(); break;
    case ids::kCmdDumpToTextFile: on_dump_to_text_file(); break;
    case ids::kCmdPointerListing: on_listing_command(Listing::kPointerTable); break;
    case ids::kCmdRawListing: on_listing_command(Listing::kRawText); break;
    case ids::kCmdExpandedListing: on_listing_command(Listing::kExpanded); break;
    case ids::kCmdDisplayTextAndCodes: on_display_command(DisplayMode::kTextAndCodes); break;
    case ids::kCmdDisplayCodesOnly: on_display_command(DisplayMode::kCodesOnly); break;
    case ids::kCmdUseCompression: on_use_compression(); break;
    case ids::kCmdPreventOverwrites:
        toggle_option(&DocumentOptions::prevent_overwrites);
        show_entry(-1);
        break;
    case ids::kCmdHelp: on_help(); break;
    case ids::kCmdAbout: on_about(); break;
    case ids::kCmdWriteHistory: on_write_history(); break;
    case ids::kCmdKeepHistory: toggle_option(&DocumentOptions::journal); break;
    case ids::kCmdDictionaryCompression:
        toggle_option(&DocumentOptions::compress);
        if (document().is_open()) update_size_status();
        break;
    case ids::kCmdRelocateLonger: toggle_option(&DocumentOptions::relocate); break;
    case ids::kCmdFreeSpaceMap: on_free_space_map(); break;
    case ids::kCmdExportTableFile: on_export_table_file(); break;
    case ids::kCmdCharacterTable: on_character_table(); break;
    case ids::kCmdCreatePatch: on_create_patch(); break;
    case ids::kCmdApplyPatch: on_apply_patch(); break;
    case ids::kCmdExportTranslation: on_export_translation_file(); break;
    case ids::kCmdExportTranslationOriginal: on_export_translation_against_original(); break;
    case ids::kCmdImportTranslation: on_import_translation_file(); break;
    case ids::kCmdWrapText: on_wrap_text(); break;
    case ids::kCmdTextLayout: on_text_layout(); break;
    default: break;
    }
}

QAbstractItemView* CEditorDlg::entry_list() const { return list_; }
QLineEdit* CEditorDlg::filter_box() const { return filter_box_; }
QPlainTextEdit* CEditorDlg::edit_box() const { return edit_box_; }

void CEditorDlg::keyPressEvent(QKeyEvent* event) {
    const auto modifiers = event->modifiers();
    const bool enter = (event->key() == Qt::Key_Return && modifiers == Qt::NoModifier) ||
                       (event->key() == Qt::Key_Enter && (modifiers & ~Qt::KeypadModifier) == 0);
    if (enter && apply_button_->hasFocus()) {
        apply_button_->click();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void CEditorDlg::closeEvent(QCloseEvent* event) {
    if (!settle_unapplied_edit()) {
        event->ignore();
        return;
    }
    editor_settings::set_window_geometry(saveGeometry());
    QMainWindow::closeEvent(event);
}

void CEditorDlg::restore_kept_settings() {
    // The two safety options start on at every run, as set up above; the
    // packing and relocation choices are the last run's.
    const editor_settings::KeptOptions kept = editor_settings::options();
    DocumentOptions options = document().options();
    options.compress = kept.compress;
    options.relocate = kept.relocate;
    document_->set_options(options);
    const QByteArray geometry = editor_settings::window_geometry();
    if (!geometry.isEmpty()) restoreGeometry(geometry);
}

void CEditorDlg::keep_settings() { editor_settings::set_options({compress(), relocate_longer()}); }

// ---------------------------------------------------------------------------
// Unapplied edits

bool CEditorDlg::has_unapplied_edit() const {
    return document().is_open() && entry_table().valid_row(shown_row_) && edit_box_->text() != shown_text_;
}

bool CEditorDlg::settle_unapplied_edit() {
    if (!has_unapplied_edit()) return true;
    const int answer = prompter_.ask(this, kUnappliedText.arg(shown_row_ + 1), kUnappliedCaption, kUnappliedButtons);
    if (answer == kAnswerDiscard) {
        // The command that asked goes on; whatever it shows next replaces the edit.
        edit_discarded_ = true;
        return true;
    }
    if (answer == kAnswerApply && apply_changes(shown_row_)) return true;
    // Back to editing: the text stays as the user left it.
    edit_box_->setFocus(Qt::OtherFocusReason);
    return false;
}

// ---------------------------------------------------------------------------
// File menu

void CEditorDlg::on_close() {
    document_->close();
    show_no_image();
}

void CEditorDlg::show_no_image() {
    setWindowTitle(latin1_qstring(messages::kTitleNoFile));
    list_->set_placeholder(kNoImageHint);
    list_model_->clear();
    filter_box_->clear();
    list_->setEnabled(false);
    edit_box_->setEnabled(false);
    edit_box_->set_text(QString());
    shown_text_.clear();
    shown_row_ = -1;
    shown_size_ = 0;
    shown_key_ = RowKey{};
    statusBar()->clearMessage();
    entry_size_->clear();
    size_status_->clear();
    preview_->show_nothing();
    line_status_->clear();
    for (const int id : kImageCommands) enable_command(id, false);
    for (const int id : {ids::kCmdExpandRom, ids::kCmdExpandedListing, ids::kCmdEditTptEntry}) {
        enable_command(id, false);
    }
    show_settings();
    enable_edit_commands(false);
    update_edit_state();
}

void CEditorDlg::show_image_opened() {
    show_no_image();
    // The image's name in front, and the marker of an unapplied edit after it.
    QString shown_name = file_name_;
    shown_name.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    setWindowTitle(shown_name + QStringLiteral("[*] - ") + latin1_qstring(messages::kTitleFileLoaded));
    list_->set_placeholder(QString());
    list_->setEnabled(true);
    edit_box_->setEnabled(true);
    for (const int id : kImageCommands) enable_command(id, true);
    enable_size_commands();
    document_->rebuild();
}

void CEditorDlg::on_exit() {
    if (!settle_unapplied_edit()) return;
    on_close();
    close();
}

// ---------------------------------------------------------------------------
// What the document holds

void CEditorDlg::on_document_changed(const DocumentChange& change) {
    switch (change.scope) {
    case ChangeScope::kNothing: break;
    case ChangeScope::kRows:
        for (const std::int32_t row : change.rows) {
            replace_row(row, game_qstring(document().rows()[static_cast<std::size_t>(row)], characters()));
        }
        break;
    case ChangeScope::kListing: show_listing(); break;
    }
    if (document().is_open()) enable_size_commands();
    show_settings();
    update_edit_state();
    update_permanent_status();
}

void CEditorDlg::show_settings() {
    const Listing listing = document().listing();
    check_command(ids::kCmdPointerListing, listing == Listing::kPointerTable);
    check_command(ids::kCmdRawListing, listing == Listing::kRawText);
    check_command(ids::kCmdExpandedListing, listing == Listing::kExpanded);
    check_command(ids::kCmdDisplayTextAndCodes, display_mode() == DisplayMode::kTextAndCodes);
    check_command(ids::kCmdDisplayCodesOnly, display_mode() == DisplayMode::kCodesOnly);
    check_command(ids::kCmdPreventOverwrites, prevent_overwrites());
    check_command(ids::kCmdKeepHistory, keep_history());
    check_command(ids::kCmdDictionaryCompression, compress());
    check_command(ids::kCmdRelocateLonger, relocate_longer());
}

void CEditorDlg::enable_size_commands() {
    // A changed size changes which commands and listings there are.
    const bool expanded = document().expanded();
    enable_command(ids::kCmdExpandRom, !expanded);
    enable_command(ids::kCmdExpandedListing, expanded);
}

void CEditorDlg::show_listing() {
    if (!document().has_listing()) return;  // show_no_image empties the window
    // The entry shown before is shown again where the listing still has it,
    // highlighted as it was; otherwise row 0, without highlight.
    const bool highlighted = shown_row_ >= 0 && list_->is_highlighted(shown_row_);
    const bool editing = has_unapplied_edit() && !edit_discarded_;
    const int kept = document().row_of(shown_key_);

    std::vector<EntryRow> rows;
    rows.reserve(static_cast<std::size_t>(entry_table().entry_count));
    for (int row = 0; row < entry_table().entry_count; ++row) {
        rows.push_back(entry_row(row, game_qstring(document().rows()[static_cast<std::size_t>(row)], characters())));
    }
    list_model_->set_rows(std::move(rows));
    list_->clearSelection();
    list_->scrollToTop();

    if (kept >= 0) {
        if (highlighted) {
            mark_row(kept);
        } else {
            list_->set_selection_mark(kept);
            list_->scrollTo(list_->view_index(kept), QAbstractItemView::EnsureVisible);
        }
        // An edit of an entry that still reads as it did stays in the box (a
        // change elsewhere, as an expansion); otherwise the box shows the entry.
        if (editing && bracket_qstring(document().decode_row(kept).text, characters()) == shown_text_) {
            shown_row_ = kept;
            line_status_->setText(QStringLiteral("Line: %1/%2").arg(kept + 1).arg(entry_table().entry_count));
        } else {
            show_entry(kept);
            update_size_status();
        }
    } else if (entry_table().entry_count > 0) {
        list_->set_selection_mark(0);
        show_entry(0);
        update_size_status();
    } else {
        edit_box_->set_text(QString());
        shown_text_.clear();
        shown_row_ = -1;
        shown_size_ = 0;
        shown_key_ = RowKey{};
        line_status_->clear();
        entry_size_->clear();
        size_status_->clear();
        preview_->show_nothing();
    }
    if (entry_table().cut) {
        prompter_.message(this, kListingCutText.arg(kEntryCapacity), kListingCutCaption, Prompter::Icon::kWarning);
    }
}

// ---------------------------------------------------------------------------
// The current entry

void CEditorDlg::show_entry(int row) {
    if (row != -1 && document().is_open() && entry_table().valid_row(row)) {
        const TextEntry& entry = entry_table()[row];
        const RowDecode shown = document().decode_row(row);
        edit_box_->set_text(bracket_qstring(shown.text, characters()));
        // Read back, so that the comparison sees the text as the box holds it.
        shown_text_ = edit_box_->text();
        shown_row_ = row;
        shown_size_ = shown.byte_count;
        shown_key_ = document().key_of(row);
        edit_discarded_ = false;
        line_status_->setText(QStringLiteral("Line: %1/%2").arg(row + 1).arg(entry_table().entry_count));
        entry_size_->setText(QStringLiteral("Size: %1").arg(shown.byte_count));
        enable_command(ids::kCmdEditTptEntry,
                       listing() == Listing::kPointerTable && entry.sprite != 0 && entry.movement != 0);
        update_edit_state();
    }
    check_command(ids::kCmdPreventOverwrites, prevent_overwrites());
}

int CEditorDlg::selection_mark() const { return list_->selection_mark(); }

void CEditorDlg::select_row(int row) {
    if (row < 0 || row >= list_model_->rowCount()) return;
    if (!settle_unapplied_edit()) return;
    mark_row(row);
    show_entry(row);
    update_size_status();
}

void CEditorDlg::mark_row(int row) {
    if (row < 0 || row >= list_model_->rowCount()) return;
    list_->mark_and_highlight(row);
}

void CEditorDlg::replace_row(int row, const QString& text) {
    list_model_->set_row(row, entry_row(row, text));
    list_->unhighlight(row);
    list_->set_selection_mark(row);
}

EntryRow CEditorDlg::entry_row(int row, const QString& text) {
    return {text, entry_table()[row].snes_address, document().decode_row(row, RowView::kPlain).byte_count};
}

void CEditorDlg::update_size_status() {
    const Utf8Decoded typed = typed_game_text(edit_box_->text(), characters());
    const std::string& text = typed.bytes;
    MeasuredText measured = document().measure(text);
    if (!typed.ok) measured.size = -1;  // a stray combining mark: nothing to measure yet
    // The size against the room of the entry shown: red when over it.
    QPalette palette;
    if (measured.size > shown_size_) palette.setColor(QPalette::WindowText, kOverRoomColour);
    size_status_->setPalette(palette);
    QString status;
    if (measured.size == -1) {
        status = QStringLiteral("Current Size: Unknown");
    } else {
        status = QStringLiteral("Current Size: %1 of %2 bytes (%3)")
                     .arg(measured.size)
                     .arg(shown_size_)
                     .arg(measured.packed ? QStringLiteral("compressed") : QStringLiteral("uncompressed"));
    }
    size_status_->setText(status + preview_layout(text));
}

void CEditorDlg::on_typed() {
    edit_discarded_ = false;
    update_size_status();
    // Back at the shown entry's text, the typing has nothing left to undo: Undo
    // and Redo turn to the write history.
    if (edit_box_->text() == shown_text_) edit_box_->document()->clearUndoRedoStacks();
    update_edit_state();
}

bool CEditorDlg::follow_selection() {
    const int row = selection_mark();
    if (has_unapplied_edit()) {
        // The question is about the edited row: the list shows that one while
        // it is asked, and again when the user goes back to it.
        const int edited = shown_row_;
        mark_row(edited);
        if (!settle_unapplied_edit()) return false;
        mark_row(row);
    }
    show_entry(row);
    update_size_status();
    return true;
}

void CEditorDlg::on_right_click() {
    if (!follow_selection()) return;
    if (listing() == Listing::kPointerTable) {
        on_edit_tpt_entry();
    } else {
        on_view_details();
    }
}

// ---------------------------------------------------------------------------
// Edit menu: Undo and Redo

void CEditorDlg::update_edit_state() {
    setWindowModified(has_unapplied_edit());
    QAction* undo = command(ids::kCmdUndo);
    QAction* redo = command(ids::kCmdRedo);
    if (has_unapplied_edit()) {
        undo->setText(kUndoTypingText);
        undo->setEnabled(edit_box_->document()->isUndoAvailable());
        redo->setText(kRedoTypingText);
        redo->setEnabled(edit_box_->document()->isRedoAvailable());
        return;
    }
    const std::optional<std::string> undone = document().undo_name();
    const std::optional<std::string> redone = document().redo_name();
    undo->setText(undone ? kUndoText + QLatin1Char(' ') + latin1_qstring(*undone) : kUndoText);
    undo->setEnabled(undone.has_value());
    redo->setText(redone ? kRedoText + QLatin1Char(' ') + latin1_qstring(*redone) : kRedoText);
    redo->setEnabled(redone.has_value());
}

void CEditorDlg::on_undo(bool undo) {
    if (has_unapplied_edit()) {
        if (undo) {
            edit_box_->undo();
        } else {
            edit_box_->redo();
        }
        return;
    }
    turn_write(undo);
}

bool CEditorDlg::turn_write(bool undo) {
    const std::optional<std::string> name = undo ? document().undo_name() : document().redo_name();
    const TurnOutcome outcome = document_->change(undo ? &RomDocument::undo : &RomDocument::redo);
    if (outcome.status == TurnStatus::kDone) {
        // The listing shows what the image holds; the status bar what was turned.
        show_status((undo ? QStringLiteral("Undid ") : QStringLiteral("Redid ")) + latin1_qstring(name.value_or("")));
        return true;
    }
    prompter_.message(this, latin1_qstring(outcome.message), kHistoryCaption,
                      outcome.status == TurnStatus::kNothing ? Prompter::Icon::kNone : Prompter::Icon::kWarning);
    return false;
}

bool CEditorDlg::undo_or_redo_write(bool undo) {
    if (!document().is_open()) return false;
    if (!settle_unapplied_edit()) return false;
    return turn_write(undo);
}

// ---------------------------------------------------------------------------
// Options menu

void CEditorDlg::on_listing_command(Listing listing) {
    if (listing == document().listing()) return;
    if (!settle_unapplied_edit()) return;
    document_->set_listing(listing);
}

void CEditorDlg::on_display_command(DisplayMode mode) {
    if (display_mode() == mode) return;
    if (!settle_unapplied_edit()) return;
    const int row = selection_mark();
    document_->set_display_mode(mode);
    if (document().is_open()) {
        show_entry(row);
        update_size_status();
    }
}

void CEditorDlg::toggle_option(bool DocumentOptions::*option) {
    DocumentOptions options = document().options();
    options.*option = !(options.*option);
    document_->set_options(options);
}

// ---------------------------------------------------------------------------
// Tools and Help menus

void CEditorDlg::on_expand_rom() {
    if (!document().is_open()) return;
    // The listing is built anew for the larger image; the row shown, and an
    // edit of it, stay.
    const WriteOutcome result = document_->change(&RomDocument::expand);
    if (!result.ok) {
        // Refused, or rolled back: the image stays loaded as it was.
        const std::string& why = result.image_reason.empty() ? result.error : result.image_reason;
        prompter_.message(this, kExpandFailedText.arg(rom_path_, latin1_qstring(why)), kExpandFailedCaption,
                          Prompter::Icon::kWarning);
        return;
    }
    show_status(QStringLiteral("Expanded the image to %1 bytes").arg(document().image_size().bytes));
    prompter_.message(this, latin1_qstring(messages::kExpandedText), latin1_qstring(messages::kExpandedCaption),
                      Prompter::Icon::kNone);
}

void CEditorDlg::on_help() {
    const QString help_file = help_file_path(QCoreApplication::applicationFilePath());
    if (!QFileInfo::exists(help_file)) {
        prompter_.message(this, kNoHelpFileText.arg(help_file), kHelpCaption, Prompter::Icon::kNone);
        return;
    }
    // In a window of the program: no external viewer is needed.
    if (help_window_ == nullptr) help_window_ = new CHelpWindow(this);
    help_window_->show_guide(help_file);
}

// ---------------------------------------------------------------------------
// Apply Changes (button 1002)

void CEditorDlg::on_apply_changes() { apply_changes(selection_mark()); }

QString CEditorDlg::bracket_error_text(const Utf8Decoded& typed) const {
    return latin1_qstring(messages::kBracketErrorText) + QStringLiteral("\n\n") +
           utf8_qstring(format_text_check(check_text_strict(typed, EndCodeRule::kNotChecked, characters())));
}

bool CEditorDlg::refuse_untypable_text(const Utf8Decoded& typed, const QString& caption) {
    if (!typed.ok) {
        // A combining mark that makes no letter with the character before it.
        prompter_.message(this, kUnreadableText.arg(typed.error_column).arg(utf8_qstring(typed.error)), caption,
                          Prompter::Icon::kWarning);
        return true;
    }
    if (typed.foreign.empty()) return false;
    prompter_.message(
        this,
        kForeignCharactersText + QStringLiteral("\n\n") + utf8_qstring(format_foreign_characters(typed, characters())),
        caption, Prompter::Icon::kWarning);
    return true;
}

bool CEditorDlg::apply_changes(int row) {
    if (!document().is_open() || !entry_table().valid_row(row)) return false;
    const Utf8Decoded typed =
        typed_game_text(edit_box_->text().left(static_cast<int>(kEditTextCapacity)), characters());
    const std::string& text = typed.bytes;
    // No byte stands for a character the table does not have: nothing to
    // write (a bracket error names them with its other faults).
    const QString pre_write = latin1_qstring(messages::kPreWriteErrorCaption);
    if ((!typed.ok || measure_text(text) != -1) && refuse_untypable_text(typed, pre_write)) return false;
    // Taken before the write: the row comes back from it without highlight.
    const bool highlighted = list_->is_highlighted(row);
    // A text the game would read past is written only when asked for; a
    // bracket error is told as such by the write.
    if (measure_text(text) != -1 && !text_has_end_code(text, characters()) &&
        prompter_.ask(this, kNoEndCodeText, kNoEndCodeCaption, kNoEndCodeButtons) != 0) {
        return false;
    }
    // Running over what follows the entry is the user's choice, asked first.
    const Overwrite overwrite = planned_overwrite(row, text);
    if (overwrite.longer && !confirm_overwrite(overwrite)) return false;

    // The list shows what the image holds once the document has the change.
    const TextApplied result = document_->change(&RomDocument::apply_text, row, text);
    switch (result.outcome) {
    case RelocationOutcome::kBracketError:
        prompter_.message(this, bracket_error_text(typed), pre_write, Prompter::Icon::kWarning);
        return false;
    case RelocationOutcome::kTooLarge:
        prompter_.message(this, too_large_text(text, result.new_size, result.old_size), pre_write,
                          Prompter::Icon::kWarning);
        return false;
    case RelocationOutcome::kNotPointerRow:
    case RelocationOutcome::kNotExpanded:
    case RelocationOutcome::kNoRoom:
        prompter_.message(this, latin1_qstring(result.message), pre_write, Prompter::Icon::kWarning);
        return false;
    case RelocationOutcome::kWriteFailed:
        // The typed text stays in the box, unapplied, for another try once
        // the cause is put right; a highlighted row stays highlighted. Rows
        // the bytes may have reached show what the image holds.
        refresh_rows_written_over(row, result.old_address, std::max(result.new_size, 0));
        if (highlighted) mark_row(row);
        prompter_.message(this,
                          kWriteFailedText.arg(rom_path_) + QStringLiteral("\n\n") +
                              latin1_qstring(result.write_error) + QStringLiteral("."),
                          kWriteFailedCaption, Prompter::Icon::kWarning);
        return false;
    case RelocationOutcome::kWrittenInPlace:
    case RelocationOutcome::kRelocated: break;
    }
    if (result.outcome == RelocationOutcome::kWrittenInPlace) {
        refresh_rows_written_over(row, result.new_address, result.new_size);
    }
    // The edit box shows what the ROM now holds.
    show_entry(row);
    update_size_status();
    show_status(written_message(row, result, overwrite.rows));
    if (result.outcome == RelocationOutcome::kRelocated) {
        prompter_.message(this, latin1_qstring("The text was " + describe_relocation(result) + "."),
                          QStringLiteral("Text Relocated"), Prompter::Icon::kNone);
    }
    return true;
}

}  // namespace stonehaven
