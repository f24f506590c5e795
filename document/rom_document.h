// What an editor window or a command-line run works on: the open image, the
// entry table of the current listing, the codec state and the options. Open,
// identify and rebuild are written once here; the window is one view on it,
// stonehaven-text another.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "codec/codec_state.h"
#include "rom/entry_edit.h"
#include "rom/entry_table.h"
#include "rom/relocation.h"
#include "image/rom_image.h"

namespace stonehaven {

struct DocumentOptions {
    bool prevent_overwrites = false;
    bool journal = true;  // keep the write history
    bool compress = false;  // apply_text packs with the dictionary
};

struct DocumentOpen {
    bool ok = false;
    RomImage::Failure failure = RomImage::Failure::kNone;
    int error = 0;           // errno of a failed open
    std::string message;     // why it failed
    int kind = kRomUnknown;  // identify_rom's result, when the file opened
    std::vector<std::string> notices;  // recovery and journal sentences for the user
};

class RomDocument {
public:
    RomDocument();
    ~RomDocument();

    // Opens and recognises the image: kinds 1 and 3 are accepted; on any
    // failure the document stays as it was.
    DocumentOpen open(const std::string& path, ImageAccess access);
    void close();

    bool is_open() const { return image_ != nullptr && image_->is_open(); }
    RomImage* image() const { return image_.get(); }
    const std::string& path() const { return path_; }

    EntryTable& table() { return *table_; }
    const EntryTable& table() const { return *table_; }
    CodecState& codec() { return *codec_; }
    DocumentOptions& options() { return options_; }
    const DocumentOptions& options() const { return options_; }

    int listing_mode() const { return listing_mode_; }
    void set_listing_mode(int mode) { listing_mode_ = mode; }

    // Loads the dictionary and fills the entry table for the listing mode.
    void rebuild();
    // The list row of `row` (plain text cut to the row length).
    std::string row_text(std::int32_t row);
    // Every row's list text, in order: row_text of each, with the file checked
    // once for them all.
    std::vector<std::string> row_texts();

    // "apply line 12 of the pointer table", "expand to 4 MB": how the write
    // history names the operations.
    std::string describe_apply(std::int32_t row) const;

    ApplyResult apply_text(std::int32_t row, std::string_view text);
    // Apply with relocation on (rom/relocation.h): a text that fits is written
    // in place as apply_text writes it; a longer one on a pointer-table row
    // moves into free space and its records are repointed, in one group; a
    // longer one on another row follows prevent_overwrites.
    RelocationResult apply_text_relocating(std::int32_t row, std::string_view text);
    WriteOutcome write_tpt(std::int32_t row, std::int32_t snes_address, std::int32_t sprite,
                           std::int32_t movement);
    // Expands to expanded_rom_size, through the open image like every write. On
    // failure the image stays open, as it was before.
    WriteOutcome expand();

    TurnOutcome undo();
    TurnOutcome redo();

private:
    std::unique_ptr<RomImage> image_;
    std::string path_;
    std::unique_ptr<EntryTable> table_;
    std::unique_ptr<CodecState> codec_;
    DocumentOptions options_;
    int listing_mode_ = kListingPointerTable;
};

// "pointer table", "raw text listing", "expanded listing".
std::string_view listing_description(int mode);

}  // namespace stonehaven
