// Bytes of an image held in memory, for the readers that go through them byte
// by byte (the decoder, the listings). The image class keeps one such view of
// its file; a test or a benchmark wraps bytes it already holds.
#pragma once

#include <cstdint>
#include <span>

namespace stonehaven {

class ByteSource {
public:
    virtual ~ByteSource() = default;

    // Up to `count` bytes from `offset` on: fewer where the image ends, none for
    // an offset outside it (a negative one, or one at or past the end). A reader
    // takes every byte past what it was given as FF, as past the end of a file.
    // The bytes stay valid until the source is next refreshed or written.
    virtual std::span<const std::uint8_t> bytes(std::int64_t offset, std::size_t count) const = 0;
};

// A source over bytes that are all in memory already; they must outlive it.
class MemoryBytes final : public ByteSource {
public:
    explicit MemoryBytes(std::span<const std::uint8_t> image) : image_(image) {}

    std::span<const std::uint8_t> bytes(std::int64_t offset, std::size_t count) const override {
        if (offset < 0 || static_cast<std::uint64_t>(offset) >= image_.size()) return {};
        const auto at = static_cast<std::size_t>(offset);
        return image_.subspan(at, count < image_.size() - at ? count : image_.size() - at);
    }

private:
    std::span<const std::uint8_t> image_;
};

}  // namespace stonehaven
