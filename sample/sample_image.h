// Builds ROM images in memory: the full sample image that the editor and the
// benchmarks open, and small targeted images for tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace stonehaven::sample {

inline constexpr std::int32_t kSampleImageSize = 0x300200;

// An image being built: bytes addressed by file offset.
class ImageBuilder {
public:
    // An image of `size` bytes of 0xFF (reads as "no end code" everywhere).
    explicit ImageBuilder(std::size_t size = kSampleImageSize, std::uint8_t fill = 0xFF);

    // The 15 title bytes at the header title offset (cut or padded with spaces).
    ImageBuilder& title(std::string_view title);
    ImageBuilder& bytes(std::int32_t offset, const std::vector<std::uint8_t>& data);
    // Characters as game bytes (character + 0x30), no end code.
    ImageBuilder& text(std::int32_t offset, std::string_view characters);
    // The dictionary region: the strings back to back, each as game bytes and 00.
    // Missing strings up to 767 are written as a single character each.
    ImageBuilder& dictionary(const std::vector<std::string>& strings);
    // One TPT record (index 0..1405): sprite, movement and text address fields;
    // the other record bytes are left as they are.
    ImageBuilder& tpt_record(int index, std::int32_t snes_address, std::int32_t sprite, std::int32_t movement);
    ImageBuilder& resize(std::size_t size);

    const std::vector<std::uint8_t>& image() const { return image_; }
    std::vector<std::uint8_t>& image() { return image_; }

private:
    std::vector<std::uint8_t> image_;
};

// Game bytes of a character string (each character + 0x30).
std::vector<std::uint8_t> game_bytes(std::string_view characters);

// The sample image: 0x300200 bytes titled "STONE HAVEN (J)", a full dictionary of
// 767 strings, the eleven raw-text ranges filled with invented dialogue using most
// control codes, and 1406 TPT records (a few dropped by the address filter).
// With `expanded`, the image is extended to 0x400200 bytes as expansion does.
// Another `seed` makes other dialogue from the same lists, and varies it as
// the sample never is: some dictionary strings hold characters the game does
// not show or shows as "[" and "]", and the dialogue also refers to any slot
// (the empty slot 0 among them) and holds the bytes 8B and 8D.
inline constexpr std::uint32_t kSampleSeed = 0x5704E4A7u;
std::vector<std::uint8_t> build_sample_image(bool expanded = false, std::uint32_t seed = kSampleSeed);

// Writes bytes to a file; false on failure.
bool write_image(const std::string& path, const std::vector<std::uint8_t>& image);

}  // namespace stonehaven::sample
