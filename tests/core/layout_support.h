// What the layout and wrapping tests share: a small dictionary, short names
// for the placeholders, and the entries of the sample image's listings.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/byte_source.h"
#include "codec/codec_state.h"
#include "codec/text_dictionary.h"
#include "codec/text_encoder.h"
#include "codec/text_layout.h"
#include "core/test_image.h"
#include "rom/entry_table.h"
#include "rom/rom_file.h"
#include "sample/sample_image.h"

namespace stonehaven::testing {

using Bytes = std::vector<std::uint8_t>;

// What a line shows for each kind of inserted text.
inline const std::string kNameShown =
    "\xAB"
    "NAME"
    "\xBB";
inline const std::string kNumberShown =
    "\xAB"
    "NUMBER"
    "\xBB";

// Slot 3 (15 03) holds "the ", slot 0x105 (16 05) "lantern", slot 767 (17 FF)
// 24 characters; every other slot is empty.
inline TextDictionary layout_dictionary() {
    TextDictionary dictionary;
    const auto put = [&](std::size_t slot, std::string_view text) {
        std::copy(text.begin(), text.end(), dictionary.slots[slot].begin());
    };
    put(3, "the ");
    put(0x105, "lantern");
    put(767, "Lantern Ford Ferry Docks");
    return dictionary;
}

inline TextLayout layout_of(int width, int lines) {
    TextLayout layout;
    layout.line_width = width;
    layout.lines_per_window = lines;
    return layout;
}

// The sample image with its dictionary, and the offset of every entry its
// pointer-table and raw-text listings hold.
struct SampleEntries {
    Bytes image = sample::build_sample_image(false);
    TextDictionary dictionary;
    std::vector<std::int32_t> offsets;
};

inline SampleEntries load_sample_entries() {
    SampleEntries s;
    const MemoryBytes source(s.image);
    load_text_dictionary(source, s.dictionary);
    CodecState codec;
    codec.dictionary = s.dictionary;
    auto table = std::make_unique<EntryTable>();
    for (const int mode : {kListingPointerTable, kListingRawText}) {
        build_entry_table(source, mode, *table, codec);
        for (std::int32_t row = 0; row < table->entry_count; ++row) {
            s.offsets.push_back(snes_to_file_offset((*table)[row].snes_address));
        }
    }
    return s;
}

inline const SampleEntries& sample_entries() {
    static const SampleEntries entries = load_sample_entries();
    return entries;
}

}  // namespace stonehaven::testing
