/*
 * Turns a filled entry table into text by decoding its rows in order, and names the dump after the
 * listing mode.
 */
#include "rom/listing_dump.h"

#include <string>
#include <string_view>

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

std::string listing_dump_text(const ByteSource& rom, const EntryTable& table, CodecState& codec) {
    std::string dump;
    for (std::int32_t i = 0; i < table.entry_count; ++i) {
        // Decoding goes by address alone, so rows with location 0 work too. The codec's flags are
        // not restored afterwards.
        const std::string text = decode(rom, snes_to_file_offset(table[i].snes_address), {}, codec).text;
        // Without a zero byte, find gives npos and substr keeps the whole text.
        dump += bracket_text_to_utf8(std::string_view(text).substr(0, text.find('\0')), codec.table);
        dump.push_back('\n');
    }
    return dump;
}

}  // namespace stonehaven
