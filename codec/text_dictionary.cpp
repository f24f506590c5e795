#include "codec/text_dictionary.h"

#include <algorithm>
#include <span>

#include "codec/byte_source.h"

namespace stonehaven {

std::string_view TextDictionary::slot(std::size_t index) const {
    const auto& bytes = slots[index];
    const auto end = std::find(bytes.begin(), bytes.end(), '\0');
    return {bytes.data(), static_cast<std::size_t>(end - bytes.begin())};
}

void load_text_dictionary(const ByteSource& image, TextDictionary& dictionary) {
    // Every load replaces every string, so a shorter image never leaves strings
    // of the previous one behind; slot 0 stays the empty string.
    for (auto& slot : dictionary.slots) slot.fill('\0');

    // The region's bytes a piece at a time: a string cut at 24 characters is
    // still read on to its zero byte, however far that is.
    constexpr std::size_t kPiece = 4096;
    std::int64_t at = kDictionaryOffset;
    std::span<const std::uint8_t> piece;
    std::size_t next = 0;
    for (std::size_t index = 1; index < kDictionarySlots; ++index) {
        auto& slot = dictionary.slots[index];
        std::size_t length = 0;
        for (;;) {
            if (next == piece.size()) {
                at += static_cast<std::int64_t>(piece.size());
                piece = image.bytes(at, kPiece);
                next = 0;
            }
            if (piece.empty()) {
                // The image ends inside the region: this string never got its
                // terminator, so it and every slot after it stay empty.
                slot.fill('\0');
                return;
            }
            const std::uint8_t c = piece[next++];
            if (c == 0) break;
            // Characters beyond a slot's 24 are dropped; the string is still
            // read on to its zero byte so the next one starts in the right place.
            if (length < kDictionaryStringMax) {
                slot[length++] = static_cast<char>(static_cast<std::uint8_t>(c - 0x30));
            }
        }
    }
}

}  // namespace stonehaven
