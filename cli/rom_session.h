// The steps every ROM command takes before it does its own work, the same as the
// editor window's: open the file, recognise it, and build the listing (load the
// dictionary, fill the entry table for the chosen mode, decode every row).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/codec_state.h"
#include "rom/entry_table.h"
#include "rom/rom_file.h"

namespace stonehaven::cli {

enum class Access {
    kRead,   // "rb": commands that only read, so a read-only image works
    kWrite,  // "rb+": commands that write into the image in place
};

// Opens the image or fails with exit status 2 (missing, a directory, not
// writable, ...).
RomHandle open_image(const std::string& path, Access access);

struct RomSession {
    std::string path;
    RomHandle rom;
    int listing_mode = kListingPointerTable;
    CodecState codec;
    std::unique_ptr<EntryTable> table = std::make_unique<EntryTable>();
    std::vector<std::string> rows;  // the list rows: plain text cut to 149 characters

    std::FILE* file() const { return rom.get(); }
    // The row of a 1-based line number; fails with exit status 2 outside the listing.
    std::int32_t row_of_line(std::int64_t line) const;
    // Closes the image, failing with exit status 2 when buffered bytes could not
    // be written.
    void close();
};

// Opens and recognises the image: an unrecognised image and the foreign edition
// are refused with the editor's texts (exit status 2).
RomSession open_session(const std::string& path, Access access);

// Builds the listing of `mode` as the editor does when it opens a ROM or switches
// listings. The expanded listing needs an expanded image. A listing cut at the
// entry table's capacity is noted on standard error.
void build_listing(RomSession& session, int mode);

// The listing names of --listing, and the mode of each.
inline constexpr const char* kListingNames[] = {"pointer", "raw", "expanded"};
int listing_mode_of(const std::string& name);

}  // namespace stonehaven::cli
