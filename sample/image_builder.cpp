/*
 * Assembles a ROM image in a byte vector and saves it to disk. The title, text, dictionary and
 * record setters each turn their input into raw bytes and pass them to `bytes`, which does the
 * actual placing. Setters return the builder so that calls chain, and a later write replaces
 * whatever an earlier one left at the same offsets.
 */
#include <algorithm>
#include <cstdio>

#include "codec/text_dictionary.h"
#include "platform/platform_file.h"
#include "rom/rom_file.h"
#include "rom/tpt_record.h"
#include "sample/sample_image.h"

namespace stonehaven::sample {

ImageBuilder::ImageBuilder(std::size_t size, std::uint8_t fill) : image_(size, fill) {}

ImageBuilder& ImageBuilder::title(std::string_view title) {
    std::string padded(title.substr(0, kTitleLength));
    padded.resize(kTitleLength, ' ');
    return bytes(kTitleOffset, std::vector<std::uint8_t>(padded.begin(), padded.end()));
}

ImageBuilder& ImageBuilder::bytes(std::int32_t offset, const std::vector<std::uint8_t>& data) {
    const auto start = static_cast<std::size_t>(offset);
    // Growth comes before the copy because resizing can invalidate iterators. A gap reads FF
    // whatever fill the constructor got: two bytes at offset 6 of a 4-byte image make it 8 long,
    // with FF at 4 and 5.
    if (start + data.size() > image_.size()) image_.resize(start + data.size(), 0xFF);
    std::copy(data.begin(), data.end(), image_.begin() + static_cast<std::ptrdiff_t>(start));
    return *this;
}

ImageBuilder& ImageBuilder::text(std::int32_t offset, std::string_view characters) {
    return bytes(offset, game_bytes(characters));
}

ImageBuilder& ImageBuilder::dictionary(const std::vector<std::string>& strings) {
    std::vector<std::uint8_t> region;
    // Slot 0 gets no bytes, so `strings[0]` is slot 1. Entries beyond the last slot are ignored.
    for (std::size_t slot = 1; slot < kDictionarySlots; ++slot) {
        const std::size_t index = slot - 1;
        const std::string piece = index < strings.size() ? strings[index] : std::string("?");
        const auto encoded = game_bytes(piece);
        region.insert(region.end(), encoded.begin(), encoded.end());
        region.push_back(0x00);
    }
    return bytes(kDictionaryOffset, region);
}

ImageBuilder& ImageBuilder::tpt_record(int index, std::int32_t snes_address, std::int32_t sprite,
                                       std::int32_t movement) {
    const std::int32_t location = kTptFirstRecord + index * kTptRecordSize;
    // Unsigned, so that -1 splits into FF FF FF FF; 0xC51B11 is stored low byte first as 11 1B C5
    // 00.
    const auto address = static_cast<std::uint32_t>(snes_address);
    bytes(location + kTptSpriteField,
          {static_cast<std::uint8_t>(sprite & 0xFF), static_cast<std::uint8_t>((sprite >> 8) & 0xFF)});
    bytes(location + kTptMovementField, {static_cast<std::uint8_t>(movement & 0xFF)});
    bytes(location + kTptAddressField,
          {static_cast<std::uint8_t>(address & 0xFF), static_cast<std::uint8_t>((address >> 8) & 0xFF),
           static_cast<std::uint8_t>((address >> 16) & 0xFF), static_cast<std::uint8_t>((address >> 24) & 0xFF)});
    return *this;
}

ImageBuilder& ImageBuilder::resize(std::size_t size) {
    image_.resize(size, 0xFF);
    return *this;
}

std::vector<std::uint8_t> game_bytes(std::string_view characters) {
    std::vector<std::uint8_t> out;
    out.reserve(characters.size());
    // The sum wraps at a byte: 'A' (41) becomes 71, D1 becomes 01.
    for (const char c : characters) out.push_back(static_cast<std::uint8_t>(static_cast<unsigned char>(c) + 0x30));
    return out;
}

bool write_image(const std::string& path, const std::vector<std::uint8_t>& image) {
    RomHandle file(platform::open_stream(path, "wb"));
    if (!file) return false;
    // An empty image has no data pointer to hand to fwrite; the file stays empty.
    if (!image.empty() && std::fwrite(image.data(), 1, image.size(), file.get()) != image.size()) return false;
    // Closing flushes buffered data and can still fail, so its result counts; `release` keeps the
    // handle from closing the stream again.
    return std::fclose(file.release()) == 0;
}

}  // namespace stonehaven::sample
