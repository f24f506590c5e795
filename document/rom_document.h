// What an editor window or a command-line run works on: the open image, the
// entry table of the current listing with its row texts, the codec state and
// the settings. Open, identify and rebuild are written once here, and so is
// every change to the image: each says what it did to the listing, so that the
// views (the window, stonehaven-text) only show what the document holds.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec/codec_state.h"
#include "codec/text_decoder.h"
#include "codec/text_layout.h"
#include "codec/text_wrap.h"
#include "exchange/image_patch.h"
#include "exchange/translation_export.h"
#include "exchange/translation_import.h"
#include "image/rom_image.h"
#include "rom/entry_edit.h"
#include "rom/entry_table.h"
#include "rom/free_space.h"
#include "rom/relocation.h"

namespace stonehaven {

class DictionaryPacker;

// What an import asks for beside the document's options.
struct DocumentImport {
    bool partial = false;  // write what passes even when some messages are refused
    ImportFitting fitting;
    // The image the files were made from (see ImportOptions::original); its
    // bytes are the caller's.
    std::optional<ByteView> original;
};

// The three listings of the entry table.
enum class Listing {
    kPointerTable = kListingPointerTable,
    kRawText = kListingRawText,
    kExpanded = kListingExpanded,
};

// How the window shows an entry: its bracket text, or every byte of it as one
// bracket group.
enum class DisplayMode { kCodesOnly, kTextAndCodes };

struct DocumentOptions {
    bool prevent_overwrites = false;  // apply refuses a text longer than the entry in the image
    bool journal = true;              // keep the write history
    bool compress = false;            // apply and import pack with the dictionary
    bool relocate = false;            // a longer pointer-table text moves into free space
    // The game's text window that texts are laid out in, checked against and
    // wrapped to (games and their fonts differ).
    TextLayout layout;
};

// Which images open accepts.
enum class ImageKinds {
    kEditable,  // the kinds the editor opens (1 and 3)
    kAny,       // every file that opens as an image, recognised or not
};

struct DocumentOpen {
    bool ok = false;
    RomImage::Failure failure = RomImage::Failure::kNone;
    int error = 0;                     // errno of a failed open
    std::string message;               // why it failed
    int kind = kRomUnknown;            // identify_rom's result, when the file opened
    std::vector<std::string> notices;  // recovery and journal sentences for the user
};

// What a change did to what the views show.
enum class ChangeScope {
    kNothing,  // no row's text changed
    kRows,     // the entries and row texts of `rows` are made anew; the other rows stay as built
    kListing,  // the whole listing is built anew (or gone, with the image)
};

struct DocumentChange {
    ChangeScope scope = ChangeScope::kNothing;
    std::vector<std::int32_t> rows;  // kRows: in the order they were made
};

// A change's own result, and what it did to the listing.
template <typename Outcome>
struct Changed : Outcome {
    DocumentChange change;
};

// An apply, with relocation on or off: without it the outcome is one of
// kWrittenInPlace, kBracketError, kTooLarge and kWriteFailed.
using TextApplied = Changed<RelocationResult>;
// Whether the text's bytes are in the image.
bool text_written(const RelocationResult& result);

// Which entry a row stands for, across rebuilds: a pointer-table row by its
// TPT record's location, a row of another listing by its text's address.
struct RowKey {
    Listing listing = Listing::kPointerTable;
    std::int32_t value = -1;
    bool operator==(const RowKey&) const = default;
};

// The ways to read an entry.
enum class RowView {
    kBracket,      // bracket text, control codes as bracket groups
    kCodesOnly,    // every byte of the entry as one bracket group
    kPlain,        // the characters only
    kInterpreter,  // the characters, and the plain-language rendering of the codes
};

// An entry as read: its text, the bytes it occupies (its end code included)
// and, for kInterpreter, the interpreter text (lines separated by "\r\n").
using RowDecode = DecodedText;

// The length that row_text keeps of a row made for Apply: the whole text.
inline constexpr std::size_t kWholeRowText = kTextBufferSize - 1;

// The size typed text would take, as Apply writes it.
struct MeasuredText {
    std::int32_t size = 0;  // -1: the brackets do not match
    bool packed = false;    // measured with dictionary compression
};

class RomDocument {
public:
    RomDocument();
    ~RomDocument();

    // Opens and recognises the image with the current options; on success the
    // image opened before is closed and the listing is the pointer table, not
    // yet built. With kEditable kinds 1 and 3 are accepted; on any failure the
    // document stays as it was.
    DocumentOpen open(const std::string& path, ImageAccess access, ImageKinds kinds = ImageKinds::kEditable);
    // Closes the image; the listing goes back to the pointer table. The display
    // mode and the options stay.
    void close();

    bool is_open() const { return image_ != nullptr && image_->is_open(); }
    RomImage* image() const { return image_.get(); }
    const std::string& path() const { return path_; }

    // ---------------------------------------------------------------------
    // Settings

    const DocumentOptions& options() const { return options_; }
    // The journal setting reaches the open image at once.
    void set_options(const DocumentOptions& options);
    Listing listing() const { return listing_; }
    // Chooses the listing the next rebuild builds.
    void set_listing(Listing listing) { listing_ = listing; }
    DisplayMode display_mode() const { return display_mode_; }
    void set_display_mode(DisplayMode mode) { display_mode_ = mode; }
    // The character table in use: the game's own until another is set. Every
    // view, search, dump, export and import reads the game's bytes through it,
    // and every typed text goes back through it. It stays across open and
    // close. The row texts do not depend on it; the bracket texts do (a byte
    // the table leaves out stands as a hex group), so a view shows its entry
    // anew after a change.
    const CharacterTable& character_table() const { return codec_->table; }
    void set_character_table(CharacterTable table);

    // ---------------------------------------------------------------------
    // The image and the listing, as they are

    // The image's bytes in memory (checked against the file at every call).
    const ByteSource& view() const { return image_->view(); }
    // The file's length, or why it cannot be learnt (or that no image is open).
    ImageSize image_size() const;
    // At least expanded_rom_size bytes: the expanded listing and relocation
    // have an expanded area.
    bool expanded() const;
    // Every byte of the image, or why it could not be read.
    ImageRead image_bytes() const;
    // The listing dump of the current listing: one line of bracket text per row.
    std::string listing_dump();
    const JournalContents& history() const { return image_->history(); }

    // Loads the dictionary (rebuild does it too).
    void load_dictionary();
    // Loads the dictionary, fills the entry table for the listing and makes
    // every row's text (kListRowLength characters).
    void rebuild();
    // Whether rebuild has run since the image was opened.
    bool has_listing() const { return has_listing_; }

    const EntryTable& table() const { return *table_; }
    EntryTable& table() { return *table_; }
    CodecState& codec() { return *codec_; }
    const TextDictionary& dictionary() const { return codec_->dictionary; }
    // The list's row texts, one for each row of the table.
    const std::vector<std::string>& rows() const { return rows_; }

    // The plain text of `row`, cut to `length` characters: kListRowLength for
    // a rebuild's rows, kWholeRowText for the row an apply writes.
    std::string row_text(std::int32_t row, std::size_t length);
    // Reads the entry of `row` as `view` says, or as the display mode shows it.
    RowDecode decode_row(std::int32_t row, RowView view);
    RowDecode decode_row(std::int32_t row);
    // The same for the entry at an SNES address.
    RowDecode decode_at(std::int32_t snes_address, RowView view);
    // The size typed text would take when applied with the current options.
    MeasuredText measure(std::string_view text);

    // Typed text laid out in the options' window, as the bytes Apply writes
    // would be; none when its brackets do not match.
    std::optional<EntryLayout> lay_out(std::string_view text) const;
    // The entry of `row` laid out as the image holds it.
    EntryLayout lay_out_row(std::int32_t row) const;
    // Typed text wrapped to the options' window (see codec/text_wrap.h).
    WrappedText wrap(std::string_view text) const;

    RowKey key_of(std::int32_t row) const;
    // The row of the listing that stands for `key`, -1 when none does.
    std::int32_t row_of(const RowKey& key) const;

    // "apply line 12 of the pointer table": how the write history names an apply.
    std::string describe_apply(std::int32_t row) const;
    // What undo would take back and redo would put back: the write history's
    // name of that write, nothing when there is none.
    std::optional<std::string> undo_name() const;
    std::optional<std::string> redo_name() const;

    FreeSpaceMap free_space_map();
    // The translation catalog of the current listing.
    TranslationExportResult export_translation();
    // The catalog of the current listing as `original` holds it, with the
    // image's texts where they differ as msgstrs (export_translation_against).
    TranslationExportResult export_translation(ByteView original);
    // The image as it was before its first recorded write, rebuilt from the
    // write history (original_from_history), or why it cannot be.
    OriginalResult original_from_history() const;
    // What importing `catalog` would write, with the relocation and packing of
    // the options; nothing is written.
    ImportPlan plan_import(const PoCatalog& catalog, std::string_view file_name, bool partial,
                           ImportFitting fitting = {});
    // The same for several files at once, and with what `how` asks.
    ImportPlan plan_import(std::span<const ImportFile> files, const DocumentImport& how);

    // ---------------------------------------------------------------------
    // Changes. Apply and the TPT write refresh the rows they change; every
    // other change (and an apply that relocates) builds the whole listing anew
    // when a listing was built, falling back to the pointer table when the
    // expanded area went away.

    // Apply Changes on `row` with the options: prevent overwrites, packing and
    // relocation. At most kEditTextCapacity characters of `text` count. After
    // a write, failed or not, the row's text is the whole text the image holds.
    TextApplied apply_text(std::int32_t row, std::string_view text);
    // Writes the TPT record of pointer-table row `row` and gives the row the
    // record's new values; a new address makes the row's text anew.
    Changed<WriteOutcome> write_tpt(std::int32_t row, std::int32_t snes_address, std::int32_t sprite,
                                    std::int32_t movement);
    // Expands to expanded_rom_size, through the open image like every write. On
    // failure the image stays open, as it was before.
    Changed<WriteOutcome> expand();
    // Applies a patch in place as one recorded write named `what`, as the
    // options say (a patch made for copies without the copier header; a
    // result that is not a StoneHaven image written all the same).
    Changed<InPlaceOutcome> apply_patch(ByteView patch, std::string what, const PatchApplyOptions& options = {});
    // Writes an import planned on this image as it still is.
    Changed<ImportWriteResult> import_translation(ImportPlan& plan);
    Changed<TurnOutcome> undo();
    Changed<TurnOutcome> redo();

private:
    // The change of a write that may have touched any row.
    DocumentChange listing_changed();
    // The change of an apply that wrote (or failed to write) `row` in place.
    DocumentChange row_rewritten(std::int32_t row);
    Changed<TurnOutcome> turn(bool undo);

    std::unique_ptr<RomImage> image_;
    std::string path_;
    std::unique_ptr<EntryTable> table_;
    std::unique_ptr<CodecState> codec_;
    std::vector<std::string> rows_;
    // Made from the dictionary when packed text is first measured.
    std::unique_ptr<DictionaryPacker> packer_;
    DocumentOptions options_;
    Listing listing_ = Listing::kPointerTable;
    DisplayMode display_mode_ = DisplayMode::kTextAndCodes;
    bool has_listing_ = false;
};

// "pointer table", "raw text listing", "expanded listing".
std::string_view listing_description(Listing listing);

}  // namespace stonehaven
