// The files the tool's commands write beside the image (dumps, exports,
// tables, patches): never over the image, its write history or another file
// the command reads, and never half a file. Every --output goes through these
// functions.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace stonehaven::cli {

// A file besides the images that a command reads and must not write over, and
// what a refusal calls it ("the patch").
struct InputFile {
    std::string path;
    std::string what;
};

// Fails with exit status 2 when `output` names one of `images` or the write
// history of one (`<image>.journal`), as output_clash (rom/output_file.h)
// tells it, or one of `inputs`: the same path, or an existing file that is the
// same file (same device and inode, as through a link). "-" (standard output)
// passes.
void refuse_output_over(const std::string& output, const std::vector<std::string>& images,
                        const std::vector<InputFile>& inputs = {});

// The same for a command on one image.
inline void refuse_output_over_image(const std::string& output, const std::string& image) {
    refuse_output_over(output, {image});
}

// Fails with exit status 2 when standard output or standard error is a file
// named by one of `words` (the command line), or the write history of one:
// what the tool prints would land in an image outside the image layer, or in
// a file the command reads or writes itself. When it is standard error, the
// refusal is not printed either.
void refuse_standard_streams_into(const std::vector<std::string>& words);

// Writes `bytes` to `path`, or to standard output when the path is "-". A
// regular file is written as a new file beside it and renamed over it once
// complete, so that a failed write leaves the old file (or none) as it was;
// the new file takes the old one's permissions, or the usual ones for a new
// file. A path that names an existing device or FIFO is written directly.
// Fails with exit status 2, naming the file.
void write_output_file(const std::string& path, std::span<const std::uint8_t> bytes);
void write_output_file(const std::string& path, std::string_view bytes);

}  // namespace stonehaven::cli
