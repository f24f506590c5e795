// Files the editor and the tool write beside the image (dumps, tables, patches,
// translation files): never over the image or its write history, and never
// half-written: a new file beside the target is made durable and renamed into
// place, so the target holds the old content or the new.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace stonehaven {

// Whether two paths name the same file: by device and file identity where both
// exist, else by their absolute, normalised form (links followed as far as
// they exist).
bool same_file_path(const std::string& a, const std::string& b);

// Why `output` must not be written: it is one of `images` or the write history
// of one. Empty when it may.
std::string output_clash(const std::string& output, const std::vector<std::string>& images);

struct SaveResult {
    bool ok = false;
    std::string error;  // why the file was not written (it is then as it was)
};

// Writes `bytes` to `path` whole or not at all. A link is followed (the file it
// names is replaced, the link stays); an existing file keeps its permission
// bits; a device or FIFO is written directly; a folder is refused. Never
// replaced: a write history (`<image>.journal` beside an image, or a file that
// holds one), an image that has a write history, or an image another window
// or run holds open for writing; the replaced file's lock is held until the
// new one is in its place, so that no write to it starts in between.
SaveResult save_file_replacing(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace stonehaven
