#include "document/rom_document.h"

#include "codec/text_dictionary.h"
#include "codec/text_packer.h"
#include "codec/text_encoder.h"
#include "rom/tpt_record.h"

namespace stonehaven {

RomDocument::RomDocument() : table_(std::make_unique<EntryTable>()), codec_(std::make_unique<CodecState>()) {}

RomDocument::~RomDocument() = default;

DocumentOpen RomDocument::open(const std::string& path, ImageAccess access) {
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
    const ViewReads reads(view);
    result.kind = identify_rom(view);
    if (reads.failed()) {
        result.failure = RomImage::Failure::kOpen;
        result.error = reads.error_number();
        result.message = reads.error();
        return result;
    }
    if (result.kind != kRomStandard && result.kind != kRomSecondTitle) return result;
    image_ = std::move(opened.image);
    path_ = path;
    result.ok = true;
    return result;
}

void RomDocument::close() {
    image_.reset();
    path_.clear();
    table_->entry_count = 0;
    table_->cut = false;
}

void RomDocument::rebuild() {
    if (!is_open()) return;
    const ImageView& view = image_->view();
    load_text_dictionary(view, codec_->dictionary);
    build_entry_table(view, listing_mode_, *table_, *codec_);
}

std::string RomDocument::row_text(std::int32_t row) {
    if (!is_open() || !table_->valid_row(row)) return {};
    return entry_row_text(image_->view(), (*table_)[row], *codec_);
}

std::vector<std::string> RomDocument::row_texts() {
    std::vector<std::string> rows;
    if (!is_open()) return rows;
    const ByteSource& bytes = image_->view();
    rows.reserve(static_cast<std::size_t>(table_->entry_count));
    for (std::int32_t row = 0; row < table_->entry_count; ++row)
        rows.push_back(entry_row_text(bytes, (*table_)[row], *codec_));
    return rows;
}

std::string_view listing_description(int mode) {
    switch (mode) {
    case kListingRawText: return "raw text listing";
    case kListingExpanded: return "expanded listing";
    default: return "pointer table";
    }
}

std::string RomDocument::describe_apply(std::int32_t row) const {
    return "apply line " + std::to_string(row + 1) + " of the " + std::string(listing_description(listing_mode_));
}

ApplyResult RomDocument::apply_text(std::int32_t row, std::string_view text) {
    ApplyResult result;
    if (!is_open() || !table_->valid_row(row)) {
        result.write_ok = false;
        result.write_error = "no such entry";
        return result;
    }
    return apply_entry_text(*image_, (*table_)[row], text, options_.prevent_overwrites, *codec_, describe_apply(row),
                            options_.compress);
}

RelocationResult RomDocument::apply_text_relocating(std::int32_t row, std::string_view text) {
    RelocationResult result;
    if (!is_open() || !table_->valid_row(row)) {
        result.outcome = RelocationOutcome::kWriteFailed;
        result.write_error = "no such entry";
        return result;
    }
    text = text.substr(0, kEditTextCapacity);
    if (measure_text(text) == -1) {
        result.outcome = RelocationOutcome::kBracketError;
        result.new_size = -1;
        return result;
    }
    // With packing on, "longer", the fit and the blocks are all the packed size.
    Bytes bytes = options_.compress ? pack_text(text, codec_->dictionary).bytes : encode_text(text);
    return apply_relocating(*image_, *table_, row, bytes, options_.prevent_overwrites, *codec_, describe_apply(row));
}

WriteOutcome RomDocument::write_tpt(std::int32_t row, std::int32_t snes_address, std::int32_t sprite,
                                    std::int32_t movement) {
    if (!is_open() || !table_->valid_row(row)) {
        WriteOutcome refused;
        refused.error = "no such entry";
        return refused;
    }
    return write_tpt_record(*image_, (*table_)[row].location, snes_address, sprite, movement);
}

WriteOutcome RomDocument::expand() {
    if (!is_open()) {
        WriteOutcome refused;
        refused.error = "No ROM file is open.";
        return refused;
    }
    return image_->expand(static_cast<std::uint32_t>(expanded_rom_size), "expand to 4 MB");
}

TurnOutcome RomDocument::undo() {
    if (!is_open()) return {TurnStatus::kFailed, "No ROM file is open.", 0, false};
    return image_->undo();
}

TurnOutcome RomDocument::redo() {
    if (!is_open()) return {TurnStatus::kFailed, "No ROM file is open.", 0, false};
    return image_->redo();
}

}  // namespace stonehaven
