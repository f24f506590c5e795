// The steps every ROM command takes before it does its own work, the same as the
// editor window's (they live in the document, rom/rom_document.h): open the
// file, recognise it, and build the listing (load the dictionary, fill the entry
// table for the chosen mode, decode every row).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codec/codec_state.h"
#include "rom/entry_table.h"
#include "document/rom_document.h"
#include "image/rom_image.h"

namespace stonehaven::cli {

using Access = ImageAccess;

// Opens the image (any kind) or fails with exit status 2 (missing, a
// directory, not writable, in use, ...). Notices of the write history go to
// standard error.
std::unique_ptr<RomImage> open_image(const std::string& path, Access access, bool journal = true);

// Which entry a command works on: --line N or --address HEX, one of them.
struct EntryChoice {
    std::optional<std::int64_t> line;
    std::optional<std::string> address;
};

// The value of --address: hex digits (at most 8), optionally after "$"; fails
// with exit status 2 otherwise.
std::int32_t entry_address_of(const std::string& text);

struct RomSession {
    RomDocument document;
    std::vector<std::string> rows;  // the list rows: plain text cut to 149 characters

    const ImageView& view() const { return document.image()->view(); }
    // The image's length; fails with exit status 2 when it cannot be learnt.
    std::int64_t size() const;
    const std::string& path() const { return document.path(); }
    EntryTable& table() { return document.table(); }
    CodecState& codec() { return document.codec(); }
    // The row of a 1-based line number; fails with exit status 2 outside the listing.
    std::int32_t row_of_line(std::int64_t line) const;
    // The first row whose SNES address is `address`; fails with exit status 2
    // when no row has it.
    std::int32_t row_of_address(std::int32_t address) const;
    // The row of --line or --address; fails with exit status 2 when neither was given.
    std::int32_t row_of(const EntryChoice& choice) const;
};

// Opens and recognises the image: an unrecognised image and the foreign edition
// are refused with the editor's texts (exit status 2).
std::unique_ptr<RomSession> open_session(const std::string& path, Access access, bool journal = true);

// Builds the listing of `mode` as the editor does when it opens a ROM or switches
// listings. The expanded listing needs an expanded image. A listing cut at the
// entry table's capacity is noted on standard error.
void build_listing(RomSession& session, int mode);

// The listing names of --listing, and the mode of each.
inline constexpr const char* kListingNames[] = {"pointer", "raw", "expanded"};
int listing_mode_of(const std::string& name);

}  // namespace stonehaven::cli
