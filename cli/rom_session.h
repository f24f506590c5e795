// The image a command works on: the document (document/rom_document.h), opened
// and recognised as the editor opens it, with its listing built as the editor
// builds it. The command table (cli/command_table.h) sets it up before a
// command runs; these are the steps it takes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "document/rom_document.h"

namespace stonehaven::cli {

using Access = ImageAccess;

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
    int kind = kRomUnknown;  // identify_rom's result for the image opened
    // The sentences of the write history that opening gave, when the command
    // reports them itself (recover); otherwise they went to standard error.
    std::vector<std::string> notices;

    const EntryTable& table() const { return document.table(); }
    // The row of a 1-based line number; fails with exit status 2 outside the listing.
    std::int32_t row_of_line(std::int64_t line) const;
    // The first row whose SNES address is `address`; fails with exit status 2
    // when no row has it.
    std::int32_t row_of_address(std::int32_t address) const;
    // The row of --line or --address; fails with exit status 2 when neither was given.
    std::int32_t row_of(const EntryChoice& choice) const;
};

// How an image is opened for a command.
struct OpenRequest {
    Access access = Access::kRead;
    bool journal = true;
    // kAny: every image (the write history's commands, info, patches); kEditable
    // refuses an unrecognised image and the foreign edition with the editor's
    // texts (exit status 2).
    ImageKinds kinds = ImageKinds::kEditable;
    // The notices go into the session instead of standard error.
    bool keep_notices = false;
};

// Opens the image into the session or fails with exit status 2 (missing, a
// directory, not writable, in use, not recognised, ...).
void open_session(RomSession& session, const std::string& path, const OpenRequest& request);

// Builds the listing as the editor does when it opens a ROM or switches
// listings. The expanded listing needs an expanded image. A listing cut at the
// entry table's capacity is noted on standard error.
void build_listing(RomSession& session, Listing listing);

// The listing names of --listing, and the listing of each.
inline constexpr const char* kListingNames[] = {"pointer", "raw", "expanded"};
Listing listing_of(const std::string& name);

}  // namespace stonehaven::cli
