// The files the tool's commands write beside the image (dumps, exports,
// tables, patches): never over the image or its write history, and never half
// a file. Every --output goes through these two functions.
#pragma once

#include <string>
#include <string_view>

namespace stonehaven::cli {

// Fails with exit status 2 when `output` names the image or its journal
// (`<image>.journal`): the same path, or an existing file that is the same
// file (same device and inode, as through a link). "-" (standard output)
// passes.
void refuse_output_over_image(const std::string& output, const std::string& image);

// Writes `bytes` to `path`, or to standard output when the path is "-". A
// regular file is written as a new file beside it and renamed over it once
// complete, so that a failed write leaves the old file (or none) as it was;
// the new file takes the old one's permissions, or the usual ones for a new
// file. A path that names an existing device or FIFO is written directly.
// Fails with exit status 2, naming the file.
void write_output_file(const std::string& path, std::string_view bytes);

}  // namespace stonehaven::cli
