#include "rom/listing_dump.h"

#include <algorithm>
#include <string>

#include "codec/codec_state.h"
#include "codec/text_decoder.h"
#include "rom/rom_file.h"

namespace stonehaven {

std::string_view listing_dump_file_name(int listing_mode) {
    switch (listing_mode) {
    case kListingPointerTable: return "ptrlist.txt";
    case kListingRawText: return "rawlist.txt";
    case kListingExpanded: return "explist.txt";
    default: return "";
    }
}

bool write_listing_dump(std::FILE* rom, const EntryTable& table, CodecState& codec, std::FILE* out) {
    if (out == nullptr) return false;
    if (rom != nullptr) {
        std::string text;
        for (std::int32_t i = 0; i < table.entry_count; ++i) {
            std::int32_t byte_count = 0;
            decode_text(rom, snes_to_file_offset(table[i].snes_address), text, 1, 0, byte_count, codec);
            if (std::fprintf(out, "%s\n", text.c_str()) < 0) return false;
        }
    }
    // A failure may only show when the last buffered lines go out.
    return std::fflush(out) == 0 && std::ferror(out) == 0;
}

bool write_listing_dump(const ByteSource& rom, const EntryTable& table, CodecState& codec, std::FILE* out) {
    if (out == nullptr) return false;
    std::string text;
    for (std::int32_t i = 0; i < table.entry_count; ++i) {
        std::int32_t byte_count = 0;
        decode_text(rom, snes_to_file_offset(table[i].snes_address), text, 1, 0, byte_count, codec);
        // The line as "%s\n" writes it: up to the text's first zero byte.
        const std::size_t length = std::min(text.size(), text.find('\0'));
        text.resize(length);
        text.push_back('\n');
        if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) return false;
    }
    return std::fflush(out) == 0 && std::ferror(out) == 0;
}

}  // namespace stonehaven
