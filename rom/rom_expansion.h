// Expansion: appends 256-byte blocks (255 bytes 00 and one end code 02) until the
// file holds at least the target size.
#pragma once

#include <cstdint>
#include <string>

#include "image/write_journal.h"
#include "rom/rom_file.h"

namespace stonehaven {


struct ExpandResult {
    // The handle open on the file afterwards: the given one when nothing had to be
    // done, a new "rb+" handle after an extension, null when it failed.
    RomHandle handle;
    bool extended = false;  // blocks were appended
    std::string error;      // why it failed (empty on success)
};

// The image layer's way of growing a file (RomImage::expand journals it and
// calls this); nothing else calls it on an open image. Takes over the caller's handle. When the file is already at least target_size
// bytes long (unsigned comparison) the handle comes back as it is. Otherwise it is
// closed, the blocks are appended through an "ab" stream and the file is opened
// again by its path in "rb+". On failure the result holds no handle and says why;
// the bytes below the old end are never changed, and a partly written extension
// is cut off again.
ExpandResult expand_rom(RomHandle handle, const std::string& path, std::uint32_t target_size);

}  // namespace stonehaven
