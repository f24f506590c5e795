// What the IPS and BPS patch code shares: byte buffers in memory, the results
// of making and applying a patch, and patches for copies without the 512-byte
// copier header.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "rom/rom_file.h"

namespace stonehaven {

using ByteView = std::span<const std::uint8_t>;

// The largest image a patch may make. Far above any image of this game; a
// patch that asks for more is damaged or for something else.
inline constexpr std::uint64_t kPatchTargetLimit = 64u << 20;

struct PatchCreateResult {
    bool ok = false;
    std::vector<std::uint8_t> patch;  // the whole patch file
    std::string error;                // why no patch could be made (empty on success)
};

struct PatchApplyResult {
    bool ok = false;
    std::vector<std::uint8_t> target;  // the patched image (empty on failure)
    std::string error;                 // why the patch was refused (empty on success)
};

// A patch for copies without the copier header is made and applied on the
// images less their first 512 bytes: create(without_copier_header(source),
// without_copier_header(target)), and to apply it to a headered image, apply it
// to without_copier_header(image) and put the image's first 512 bytes back in
// front of the result (with_copier_header). An image of 512 bytes or fewer
// gives an empty view.
inline ByteView without_copier_header(ByteView image) {
    const auto header = static_cast<std::size_t>(kCopierHeaderSize);
    return image.size() > header ? image.subspan(header) : ByteView{};
}

// The first 512 bytes of `headered` (as many as it has) followed by `body`.
inline std::vector<std::uint8_t> with_copier_header(ByteView headered, ByteView body) {
    const auto header = std::min(headered.size(), static_cast<std::size_t>(kCopierHeaderSize));
    std::vector<std::uint8_t> image(headered.begin(), headered.begin() + static_cast<std::ptrdiff_t>(header));
    image.insert(image.end(), body.begin(), body.end());
    return image;
}

// How an image's size stands to the source size a patch names.
enum class CopierHeaderFit {
    kSameSize,            // the sizes agree
    kPatchForHeadered,    // the patch wants 512 bytes more: a copy with the header
    kPatchForHeaderless,  // the patch wants 512 bytes fewer: a copy without it
    kOtherSize,           // any other difference
};

inline CopierHeaderFit copier_header_fit(std::uint64_t image_size, std::uint64_t patch_source_size) {
    const auto header = static_cast<std::uint64_t>(kCopierHeaderSize);
    if (image_size == patch_source_size) return CopierHeaderFit::kSameSize;
    if (patch_source_size >= header && image_size == patch_source_size - header) {
        return CopierHeaderFit::kPatchForHeadered;
    }
    if (image_size >= header && patch_source_size == image_size - header) {
        return CopierHeaderFit::kPatchForHeaderless;
    }
    return CopierHeaderFit::kOtherSize;
}

}  // namespace stonehaven
