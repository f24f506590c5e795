/*
 * Keeps one open ROM image and the list of its text entries in step while the image is read and
 * changed. The order of calls is open, then rebuild, which loads the dictionary, fills the entry
 * table and makes one text per row; the methods that take a row number find nothing until then.
 * Reading, measuring and writing share the codec state, and the packer built from it is dropped
 * whenever the dictionary or character table is replaced. A change goes to the image first, then
 * refreshes either one row or the whole listing, and the returned DocumentChange tells the caller
 * which.
 */
#include "document/rom_document.h"

#include <algorithm>

#include "codec/text_decoder.h"
#include "codec/text_dictionary.h"
#include "codec/text_encoder.h"
#include "codec/text_packer.h"
#include "rom/listing_dump.h"
#include "rom/tpt_record.h"

namespace stonehaven {
namespace {

// The one way a row's text is made: the entry's plain decode, cut to `length`.
std::string plain_row_text(const ByteSource& bytes, const TextEntry& entry, std::size_t length, CodecState& codec) {
    // A caller may ask for any length, but a row's text never asks the decoder for more than
    // kWholeRowText characters.
    const DecodeOptions plain{.codes = CodeRendering::kOmitted, .max_length = std::min(length, kWholeRowText)};
    return decode(bytes, snes_to_file_offset(entry.snes_address), plain, codec).text;
}

}  // namespace

// False for a refused text (bracket error, too large) as well as for a write that failed.
bool text_written(const RelocationResult& result) {
    return result.outcome == RelocationOutcome::kWrittenInPlace || result.outcome == RelocationOutcome::kRelocated;
}

// The table and the codec state are made here and never replaced, so other methods use them
// without a null check even when no image is open. image_ and packer_ start out null.
RomDocument::RomDocument() : table_(std::make_unique<EntryTable>()), codec_(std::make_unique<CodecState>()) {}

// Defined here because the header only forward-declares DictionaryPacker, and destroying its
// unique_ptr needs the complete type.
RomDocument::~RomDocument() = default;

// Works on a local image until it is accepted, so each early return leaves the current image,
// table and rows untouched. Notices are moved out first, so the caller gets them even when the
// open fails.
DocumentOpen RomDocument::open(const std::string& path, ImageAccess access, ImageKinds kinds) {
    DocumentOpen result;
    RomImage::OpenResult opened = RomImage::open(path, access, options_.journal);
    result.notices = std::move(opened.notices);
    if (!opened.image) {
        result.failure = opened.failure;
        result.error = opened.error;
        result.message = std::move(opened.message);
        return result;
    }
    // Identified only now: an interrupted write may have changed the title. A
    // title that could not be read is no title: the open fails with the reason.
    const ImageView& view = opened.image->view();
    // Set up before identify_rom reads the title and asked afterwards, so that a title that could
    // not be read is told apart from one that is merely unknown.
    const ViewReads reads(view);
    result.kind = identify_rom(view);
    if (reads.failed()) {
        result.failure = RomImage::Failure::kOpen;
        result.error = reads.error_number();
        result.message = reads.error();
        return result;
    }
    const bool editable = result.kind == kRomStandard || result.kind == kRomSecondTitle;
    // A refused kind is not reported as a failure: ok is false, but failure stays kNone and
    // message stays empty. The caller has to look at kind to explain it.
    if (kinds == ImageKinds::kEditable && !editable) return result;
    close();  // the image open before goes only now that the new one is accepted
    image_ = std::move(opened.image);
    path_ = path;
    result.ok = true;
    return result;
}

// Empties the table rather than freeing it, so references handed out by table() stay valid. Count
// and row texts are cleared together because rows_ holds one text per table row. The codec state
// is kept, and with it the chosen character table.
void RomDocument::close() {
    image_.reset();
    path_.clear();
    table_->entry_count = 0;
    table_->cut = false;
    rows_.clear();
    packer_.reset();
    has_listing_ = false;
    listing_ = Listing::kPointerTable;
}

// Only the journal setting has to be pushed to the image; the others are read from options_ at
// each use. With no image open, the next open passes the journal setting on.
void RomDocument::set_options(const DocumentOptions& options) {
    options_ = options;
    if (image_) image_->set_journal(options.journal);
}

// ---------------------------------------------------------------------------
// The image and the listing

ImageSize RomDocument::image_size() const {
    if (!is_open()) return {false, 0, "No ROM file is open."};
    return image_->size();
}

// A size that cannot be learnt counts as not expanded.
bool RomDocument::expanded() const {
    const ImageSize size = image_size();
    return size.ok && size.bytes >= expanded_rom_size;
}

ImageRead RomDocument::image_bytes() const {
    if (!is_open()) return {false, {}, "No ROM file is open."};
    return stonehaven::image_bytes(*image_);
}

// Dumps the table as it was last built; it does not rebuild it first.
std::string RomDocument::listing_dump() {
    if (!is_open()) return {};
    return listing_dump_text(image_->view(), *table_, *codec_);
}

void RomDocument::set_character_table(CharacterTable table) {
    codec_->table = std::move(table);
    // Which strings the packer may use follows the table.
    packer_.reset();
}

// The packer was made from the dictionary being replaced, so it goes too; measure makes a new one
// when it next needs it.
void RomDocument::load_dictionary() {
    if (!is_open()) return;
    load_text_dictionary(image_->view(), codec_->dictionary);
    packer_.reset();
}

// The dictionary is loaded first because building the table and decoding the rows both work
// through the codec state. Does nothing without an open image, and leaves has_listing_ as it was.
void RomDocument::rebuild() {
    if (!is_open()) return;
    load_dictionary();
    const ByteSource& bytes = image_->view();
    // The cast relies on the Listing enumerators being defined from the kListing constants that
    // the table builder takes.
    build_entry_table(bytes, static_cast<int>(listing_), *table_, *codec_);
    rows_.clear();
    rows_.reserve(static_cast<std::size_t>(table_->entry_count));
    // Rows are added in table order, so rows_[n] is the text of table entry n. Other methods index
    // both with the same number.
    for (std::int32_t row = 0; row < table_->entry_count; ++row)
        rows_.push_back(plain_row_text(bytes, (*table_)[row], kListRowLength, *codec_));
    has_listing_ = true;
}

std::string RomDocument::row_text(std::int32_t row, std::size_t length) {
    if (!is_open() || !table_->valid_row(row)) return {};
    return plain_row_text(image_->view(), (*table_)[row], length, *codec_);
}

// Takes any address, whether or not a row of the table stands for it. kBracket keeps the default
// options, kPlain leaves the codes out, and kInterpreter leaves them out of the text but also asks
// for their plain-language rendering.
RowDecode RomDocument::decode_at(std::int32_t snes_address, RowView view) {
    RowDecode decoded;
    if (!is_open()) return decoded;
    const ByteSource& bytes = image_->view();
    const std::int32_t offset = snes_to_file_offset(snes_address);
    DecodeOptions options;
    if (view == RowView::kPlain || view == RowView::kInterpreter) options.codes = CodeRendering::kOmitted;
    options.interpret = view == RowView::kInterpreter;
    decoded = decode(bytes, offset, options, *codec_);
    // For this view the decode above serves to find how many bytes the entry occupies; its text is
    // then replaced, while the byte count stays.
    if (view == RowView::kCodesOnly) decoded.text = render_codes_only(bytes, offset, decoded.byte_count);
    return decoded;
}

RowDecode RomDocument::decode_row(std::int32_t row, RowView view) {
    if (!is_open() || !table_->valid_row(row)) return {};
    return decode_at((*table_)[row].snes_address, view);
}

// The display mode reaches two of the four views; kPlain and kInterpreter must be asked for by
// name.
RowDecode RomDocument::decode_row(std::int32_t row) {
    return decode_row(row, display_mode_ == DisplayMode::kCodesOnly ? RowView::kCodesOnly : RowView::kBracket);
}

// Cuts the text at the same length as apply_text, so both count the same characters. Without an
// open image the plain size is given even when compress is on, and packed is false to say so.
MeasuredText RomDocument::measure(std::string_view text) {
    text = text.substr(0, kEditTextCapacity);
    if (!options_.compress || !is_open()) return {measure_text(text), false};
    // Kept between calls, so that repeated measuring does not build it each time. Whatever changes
    // the dictionary or the character table must reset packer_, or sizes would come from the old
    // ones.
    if (!packer_) packer_ = std::make_unique<DictionaryPacker>(codec_->dictionary, codec_->table);
    return {packer_->measure(text), true};
}

std::optional<EntryLayout> RomDocument::lay_out(std::string_view text) const {
    text = text.substr(0, kEditTextCapacity);
    // Checked before encoding: a negative size means the brackets do not match, and there is
    // nothing to lay out.
    if (measure_text(text) < 0) return std::nullopt;
    return lay_out_text(encode_text(text, codec_->table), options_.layout, codec_->dictionary, codec_->table);
}

EntryLayout RomDocument::lay_out_row(std::int32_t row) const {
    if (!is_open() || !table_->valid_row(row)) return {};
    return lay_out_entry(image_->view(), snes_to_file_offset((*table_)[row].snes_address), options_.layout,
                         codec_->dictionary, codec_->table);
}

WrappedText RomDocument::wrap(std::string_view text) const {
    return wrap_bracket_text(text, options_.layout, codec_->dictionary, codec_->table);
}

// A pointer-table row is known by its record's location because its text address can change: after
// a relocation or a write_tpt to a new address the key still finds the same row. An invalid row
// gives -1, which row_of refuses.
RowKey RomDocument::key_of(std::int32_t row) const {
    if (!table_->valid_row(row)) return {listing_, -1};
    const TextEntry& entry = (*table_)[row];
    return {listing_, listing_ == Listing::kPointerTable ? entry.location : entry.snes_address};
}

// Scans the rows from the top and returns the first match. A key made in another listing never
// matches, since its value may be a different sort of address.
std::int32_t RomDocument::row_of(const RowKey& key) const {
    if (key.listing != listing_ || key.value < 0) return -1;
    for (std::int32_t row = 0; row < table_->entry_count; ++row) {
        if (key_of(row) == key) return row;
    }
    return -1;
}

std::string_view listing_description(Listing listing) {
    switch (listing) {
    case Listing::kRawText: return "raw text listing";
    case Listing::kExpanded: return "expanded listing";
    // Leaves the switch for the return below, which also gives the function a result for a value
    // outside the enumeration.
    case Listing::kPointerTable: break;
    }
    return "pointer table";
}

std::string RomDocument::describe_apply(std::int32_t row) const {
    return "apply line " + std::to_string(row + 1) + " of the " + std::string(listing_description(listing_));
}

namespace {

// The write that undo (or redo) would turn: the last of its stack.
std::optional<std::string> turn_name(const JournalContents& history, const std::vector<std::int64_t>& stack) {
    if (stack.empty()) return std::nullopt;
    // A stack may name a write that the history does not find; that gives no name, just as an
    // empty stack does.
    const JournalGroupEntry* entry = history.find(stack.back());
    if (entry == nullptr) return std::nullopt;
    return entry->group.what;
}

}  // namespace

std::optional<std::string> RomDocument::undo_name() const {
    if (!is_open()) return std::nullopt;
    return turn_name(history(), history().undo_stack);
}

std::optional<std::string> RomDocument::redo_name() const {
    if (!is_open()) return std::nullopt;
    return turn_name(history(), history().redo_stack);
}

// Needs an open image.
FreeSpaceMap RomDocument::free_space_map() { return build_free_space_map(*image_, *codec_); }

// ---------------------------------------------------------------------------
// Changes

DocumentChange RomDocument::listing_changed() {
    // If no listing was ever built, none is built now, yet the change is still reported as
    // kListing.
    if (is_open() && has_listing_) {
        // Without the expanded area its listing is gone: the pointer table instead.
        if (listing_ == Listing::kExpanded && !expanded()) listing_ = Listing::kPointerTable;
        rebuild();
    }
    return {ChangeScope::kListing, {}};
}

// Expects a valid row of a built listing, since it indexes rows_ directly. The entry itself is
// left alone because a write in place does not move it. The text keeps its full length until the
// next rebuild cuts it to kListRowLength.
DocumentChange RomDocument::row_rewritten(std::int32_t row) {
    // What the image holds now, whether the write landed or not: the row's
    // whole plain text.
    rows_[static_cast<std::size_t>(row)] = row_text(row, kWholeRowText);
    return {ChangeScope::kRows, {row}};
}

TextApplied RomDocument::apply_text(std::int32_t row, std::string_view text) {
    TextApplied applied;
    // Refers to the base part of applied, so filling or assigning result leaves applied.change to
    // be set at the end.
    RelocationResult& result = applied;
    if (!is_open() || !table_->valid_row(row)) {
        result.outcome = RelocationOutcome::kWriteFailed;
        result.write_error = "no such entry";
        return applied;
    }
    text = text.substr(0, kEditTextCapacity);
    if (options_.relocate) {
        // The relocating write takes finished bytes, so unmatched brackets must be caught here.
        // The other branch passes the text itself on and gets the bracket error back as an
        // outcome.
        if (measure_text(text) == -1) {
            result.outcome = RelocationOutcome::kBracketError;
            result.new_size = -1;
            return applied;
        }
        // With packing on, "longer", the fit and the blocks are all the packed size.
        const Bytes bytes = options_.compress ? pack_text(text, codec_->dictionary, codec_->table).bytes
                                              : encode_text(text, codec_->table);
        result =
            apply_relocating(*image_, *table_, row, bytes, options_.prevent_overwrites, *codec_, describe_apply(row));
    } else {
        const TextEntry entry = (*table_)[row];
        const ApplyResult written = apply_entry_text(*image_, entry, text, options_.prevent_overwrites, *codec_,
                                                     describe_apply(row), options_.compress);
        switch (written.outcome) {
        case ApplyOutcome::kBracketError: result.outcome = RelocationOutcome::kBracketError; break;
        case ApplyOutcome::kTooLarge: result.outcome = RelocationOutcome::kTooLarge; break;
        case ApplyOutcome::kWritten:
            // kWritten means that the write was tried; write_ok tells whether it succeeded.
            result.outcome = written.write_ok ? RelocationOutcome::kWrittenInPlace : RelocationOutcome::kWriteFailed;
            break;
        }
        // Copied field by field so that callers read one result type for both branches. Old and
        // new address are equal because this branch never moves the text.
        result.new_size = written.new_size;
        result.old_size = written.old_size;
        result.old_address = entry.snes_address;
        result.new_address = entry.snes_address;
        result.written = written.written;
        result.write_error = written.write_error;
        result.image_reason = written.image_reason;
        result.group = written.group;
    }
    // A failed write also refreshes its row, while a relocation rebuilds the listing because the
    // entry now has another address. The "no such entry" case returned earlier, so its
    // kWriteFailed comes with no change.
    switch (result.outcome) {
    case RelocationOutcome::kWrittenInPlace:
    case RelocationOutcome::kWriteFailed: applied.change = row_rewritten(row); break;
    case RelocationOutcome::kRelocated: applied.change = listing_changed(); break;
    default: break;  // refused: nothing was written
    }
    return applied;
}

// Meant for the pointer-table listing, where an entry's location is that of its record. On failure
// the table entry keeps its old values.
Changed<WriteOutcome> RomDocument::write_tpt(std::int32_t row, std::int32_t snes_address, std::int32_t sprite,
                                             std::int32_t movement) {
    Changed<WriteOutcome> written;
    if (!is_open() || !table_->valid_row(row)) {
        written.error = "no such entry";
        return written;
    }
    TextEntry& entry = (*table_)[row];
    static_cast<WriteOutcome&>(written) = write_tpt_record(*image_, entry.location, snes_address, sprite, movement);
    if (!written.ok) return written;
    // The row and the record change together, once the record is in the file;
    // the row's text only when the text it stands for moved.
    const bool moved = entry.snes_address != snes_address;
    entry.snes_address = snes_address;
    entry.sprite = sprite;
    entry.movement = movement;
    // When only sprite or movement differs, the table entry is updated but the change stays
    // kNothing, since no row text is affected.
    if (moved) {
        rows_[static_cast<std::size_t>(row)] = row_text(row, kListRowLength);
        written.change = {ChangeScope::kRows, {row}};
    }
    return written;
}

Changed<WriteOutcome> RomDocument::expand() {
    Changed<WriteOutcome> expanded;
    if (!is_open()) {
        expanded.error = "No ROM file is open.";
        return expanded;
    }
    const ImageSize before = image_size();
    static_cast<WriteOutcome&>(expanded) =
        image_->expand(static_cast<std::uint32_t>(expanded_rom_size), "expand to 4 MB");
    // A failed expansion is rolled back, or left for the next open to settle:
    // the image stays open either way.
    if (expanded.ok && (!before.ok || image_size().bytes != before.bytes)) expanded.change = listing_changed();
    return expanded;
}

Changed<InPlaceOutcome> RomDocument::apply_patch(ByteView patch, std::string what, const PatchApplyOptions& options) {
    Changed<InPlaceOutcome> applied;
    if (!is_open()) return applied;
    static_cast<InPlaceOutcome&>(applied) = apply_patch_in_place(*image_, patch, std::move(what), options);
    switch (applied.status) {
    case InPlaceStatus::kApplied:
    case InPlaceStatus::kWriteFailed:
    // The two failures rebuild like a success, because the image may no longer hold the bytes the
    // listing was made from. The statuses below leave the change at kNothing.
    case InPlaceStatus::kReadBackFailed: applied.change = listing_changed(); break;
    case InPlaceStatus::kNeedsHistory:
    case InPlaceStatus::kRefused:
    case InPlaceStatus::kAlreadyHeld: break;
    }
    return applied;
}

Changed<TurnOutcome> RomDocument::turn(bool undo) {
    if (!is_open()) return {{TurnStatus::kFailed, "No ROM file is open.", 0, false}, {}};
    Changed<TurnOutcome> turned{undo ? image_->undo() : image_->redo(), {}};
    // Any write may be turned, so the whole listing is rebuilt. Undoing an expansion while the
    // expanded listing is shown brings back the pointer table this way.
    if (turned.status == TurnStatus::kDone) turned.change = listing_changed();
    return turned;
}

Changed<TurnOutcome> RomDocument::undo() { return turn(true); }
Changed<TurnOutcome> RomDocument::redo() { return turn(false); }

}  // namespace stonehaven
