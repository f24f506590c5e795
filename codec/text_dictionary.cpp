#include "codec/text_dictionary.h"

#include <algorithm>

namespace stonehaven {

std::string_view TextDictionary::slot(std::size_t index) const {
    const auto& bytes = slots[index];
    const auto end = std::find(bytes.begin(), bytes.end(), '\0');
    return {bytes.data(), static_cast<std::size_t>(end - bytes.begin())};
}

void load_text_dictionary(std::FILE* file, TextDictionary& dictionary) {
    // Every load replaces every string, so a shorter file never leaves strings
    // of the previous one behind; slot 0 stays the empty string.
    for (auto& slot : dictionary.slots) slot.fill('\0');

    if (std::fseek(file, kDictionaryOffset, SEEK_SET) != 0) return;

    for (std::size_t index = 1; index < kDictionarySlots; ++index) {
        auto& slot = dictionary.slots[index];
        std::size_t length = 0;
        for (;;) {
            const int c = std::fgetc(file);
            if (c == EOF) {
                // The file ends inside the region: this string never got its
                // terminator, so it and every slot after it stay empty.
                slot.fill('\0');
                return;
            }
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
