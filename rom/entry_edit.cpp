#include "rom/entry_edit.h"

#include <algorithm>
#include <string>
#include <utility>

#include "codec/codec_state.h"
#include "codec/text_decoder.h"
#include "codec/text_encoder.h"
#include "codec/text_packer.h"
#include "rom/rom_file.h"

namespace stonehaven {

namespace {

// Letters become upper case, whatever the locale says: inside groups a-z as
// the ASCII they are, elsewhere each character as the table folds it (with the
// game's table a-z too); every other byte stays.
void fold_case(std::string& text, const CharacterTable& table) {
    if (table.is_game()) {
        // The game's table folds a-z, which groups fold alike: one pass.
        for (char& c : text) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        return;
    }
    bool in_group = false;
    for (char& c : text) {
        if (c == '[') in_group = true;
        if (c == ']') in_group = false;
        if (!in_group) {
            c = table.fold_case(c);
        } else if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
}

}  // namespace

ApplyResult apply_entry_text(RomImage& image, const TextEntry& entry, std::string_view text, bool prevent_overwrites,
                             CodecState& codec, std::string_view what, bool compress) {
    // The text as the edit box's buffer holds it: at most kEditTextCapacity characters.
    text = text.substr(0, kEditTextCapacity);
    PackedText packed;
    if (compress) packed = pack_text(text, codec.dictionary, codec.table);
    if (compress ? packed.size == -1 : measure_text(text) == -1) {
        ApplyResult result;
        result.outcome = ApplyOutcome::kBracketError;
        result.new_size = -1;
        return result;
    }
    return apply_entry_text(image, entry, compress ? std::move(packed.bytes) : encode_text(text, codec.table),
                            prevent_overwrites, codec, what);
}

ApplyResult apply_entry_text(RomImage& image, const TextEntry& entry, const Bytes& bytes, bool prevent_overwrites,
                             CodecState& codec, std::string_view what) {
    ApplyResult result;
    result.new_size = static_cast<std::int32_t>(bytes.size());

    // The old entry's size is what the decoder counts for it, end code included.
    const std::int32_t offset = snes_to_file_offset(entry.snes_address);
    const ImageView& view = image.view();
    const ViewReads reads(view);
    result.old_size = entry_byte_count(view, offset, codec);
    if (reads.failed()) {
        // A size counted over bytes that could not be read is no size.
        result.write_ok = false;
        result.write_error = "could not read the entry's old text: " + reads.error() + "; nothing was written";
        return result;
    }

    // Strict: a text of exactly the old size is written.
    if (prevent_overwrites && result.new_size > result.old_size) {
        result.outcome = ApplyOutcome::kTooLarge;
        return result;
    }

    result.outcome = ApplyOutcome::kWritten;
    if (offset < 0) {
        // No position in the file to write at; nothing is written.
        result.write_ok = false;
        result.write_error = std::string(kEntryOutsideImage);
        return result;
    }
    WriteRequest request;
    request.what = std::string(what);
    request.ranges.push_back({offset, bytes});
    const WriteOutcome outcome = image.write(request);
    result.write_ok = outcome.ok;
    result.write_error = outcome.error;
    result.image_reason = outcome.image_reason;
    result.group = outcome.group;
    if (outcome.ok) result.written = result.new_size;
    return result;
}

std::int32_t find_next_entry(const ByteSource& image, const EntryTable& table, CodecState& codec, std::int32_t start,
                             std::string_view needle) {
    // The search buffer holds kTextBufferSize characters with its terminating zero.
    std::string wanted(needle.substr(0, kTextBufferSize - 1));
    fold_case(wanted, codec.table);

    // Rows start + 1 to entry_count - 1 (computed wide so that start + 1 cannot overflow).
    for (std::int64_t i = std::max<std::int64_t>(std::int64_t{start} + 1, 0); i < table.entry_count; ++i) {
        const auto row = static_cast<std::int32_t>(i);
        std::string text = decode(image, snes_to_file_offset(table[row].snes_address), {}, codec).text;
        fold_case(text, codec.table);
        if (text.find(wanted) != std::string::npos) return row;
    }
    return -1;
}

}  // namespace stonehaven
