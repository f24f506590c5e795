// Shared pieces of the fuzz targets: the check that stops a run on a broken
// invariant, a dictionary with strings of every length, and the invariants that
// hold for every decode and for the packing of its text.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec/byte_reader.h"
#include "codec/byte_source.h"
#include "codec/charset.h"
#include "codec/codec_state.h"
#include "codec/control_codes.h"
#include "codec/text_decoder.h"
#include "codec/text_encoder.h"
#include "codec/text_packer.h"
#include "rom/rom_file.h"

namespace stonehaven::fuzz {

// Stops the run: libFuzzer keeps the input that got here as a crash artifact.
[[noreturn]] inline void broken(const char* what) {
    std::fprintf(stderr, "broken invariant: %s\n", what);
    std::abort();
}

#define FUZZ_CHECK(condition)                                     \
    do {                                                          \
        if (!(condition)) ::stonehaven::fuzz::broken(#condition); \
    } while (false)

// Slot i holds i % 25 characters (0 to 24, the longest a slot holds), so that a
// run of references outgrows the bracket text quickly. Each string starts with
// "{", a character that no printable byte decodes to.
inline void fill_dictionary(TextDictionary& dictionary) {
    for (std::size_t i = 1; i < kDictionarySlots; ++i) {
        auto& slot = dictionary.slots[i];
        slot.fill('\0');
        const std::size_t length = i % (kDictionaryStringMax + 1);
        for (std::size_t k = 0; k < length; ++k) {
            slot[k] = k == 0 ? '{' : static_cast<char>('a' + (i + k) % 26);
        }
    }
}

// The byte at `offset` of an image as the decoder reads it: FF outside the file.
inline std::uint8_t image_byte(std::span<const std::uint8_t> image, std::int64_t offset) {
    return offset >= 0 && offset < static_cast<std::int64_t>(image.size()) ? image[static_cast<std::size_t>(offset)]
                                                                           : std::uint8_t{0xFF};
}

// The bracket text without its groups: what the plain decode of the same entry
// shows, as long as no character of the text is itself a bracket.
inline std::string without_groups(std::string_view bracket) {
    std::string plain;
    bool in_group = false;
    for (const char c : bracket) {
        if (c == '[')
            in_group = true;
        else if (c == ']')
            in_group = false;
        else if (!in_group)
            plain.push_back(c);
    }
    return plain;
}

// The entry at `offset` (wholly inside the image) walked as the decoder walks
// it: the bytes its bracket text encodes to, each reference shown as its
// string's characters replaced by the game bytes of the string. The codec's
// flags are left as they were.
struct ReferenceWalk {
    std::vector<std::uint8_t> expanded;
    bool all_characters = true;  // no printable byte or reference stands as a group
};

inline ReferenceWalk walk_references(std::span<const std::uint8_t> image, std::int32_t offset, CodecState& codec) {
    const CodecFlags flags = codec.flags;
    ReferenceWalk walk;
    std::string ignored;
    SpanReader reader(image, static_cast<std::size_t>(offset));
    for (std::int32_t count = 0; count < kEntryByteLimit;) {
        const auto at = static_cast<std::int64_t>(reader.at);
        const std::uint8_t b = image_byte(image, at);
        reader.get();
        if (classify_byte(b) == kPrintable) {
            walk.expanded.push_back(b);
            walk.all_characters = walk.all_characters && codec.table.byte_shows_as_character(b);
            count += 1;
        } else if (classify_byte(b) == kDictionaryRef) {
            reader.get();
            const std::uint8_t d = image_byte(image, at + 1);
            const std::string_view s = codec.dictionary.slot(TextDictionary::slot_index(b, d));
            if (codec.table.string_shows_as_characters(s)) {
                for (const char c : s)
                    walk.expanded.push_back(static_cast<std::uint8_t>(static_cast<unsigned char>(c) + 0x30));
            } else {
                walk.expanded.insert(walk.expanded.end(), {b, d});
                walk.all_characters = false;
            }
            count += 2;
        } else {
            count += 1;
            const bool end =
                interpret_control_code_from(reader, b, ignored, count, CodeRendering::kOmitted, nullptr, codec);
            for (auto k = at; k < static_cast<std::int64_t>(reader.at); ++k)
                walk.expanded.push_back(image_byte(image, k));
            if (end) break;
        }
    }
    codec.flags = flags;
    return walk;
}

// A packer for the dictionary and table, made again only when either changed.
inline const DictionaryPacker& packer_for(const TextDictionary& dictionary,
                                          const CharacterTable& table = CharacterTable::game()) {
    static TextDictionary made_from;
    static CharacterTable made_with;
    static DictionaryPacker packer(made_from);
    if (made_from.slots != dictionary.slots || !(made_with == table)) {
        made_from = dictionary;
        made_with = table;
        packer = DictionaryPacker(made_from, made_with);
    }
    return packer;
}

// The bracket text of an entry that ends at its end code, not cut by the
// edit box, comes back: it encodes to the entry's bytes with each reference
// shown as characters grown into them, and written back with packing, as the
// editor writes it, it reads back as the same text in no more bytes than the
// entry had.
inline void check_write_back(std::span<const std::uint8_t> image, std::int32_t offset, std::int32_t count,
                             const std::string& bracket, const std::string& plain, CodecState& codec) {
    const ReferenceWalk walk = walk_references(image, offset, codec);
    FUZZ_CHECK(encode_text(bracket, codec.table) == walk.expanded);
    FUZZ_CHECK(measure_text(bracket) == static_cast<std::int32_t>(walk.expanded.size()));
    if (walk.all_characters) FUZZ_CHECK(without_groups(bracket) == plain);
    PackedText packed = packer_for(codec.dictionary, codec.table).pack(bracket);
    FUZZ_CHECK(packed.size >= 1 && packed.size <= count);
    FUZZ_CHECK(packed.size == static_cast<std::int32_t>(packed.bytes.size()));
    const CodecFlags flags = codec.flags;
    const DecodedText decoded = decode(MemoryBytes(packed.bytes), 0, {}, codec);
    codec.flags = flags;
    FUZZ_CHECK(decoded.byte_count == packed.size);
    FUZZ_CHECK(decoded.text == bracket);
}

// The longest text a rendering may hold: the buffer less its terminating zero.
inline constexpr std::size_t kTextMax = kTextBufferSize - 1;
inline constexpr std::size_t kInterpreterMax = kInterpreterBufferSize - 1;
// The most bytes a codes-only group shows: "[", then three characters a byte.
inline constexpr std::int32_t kCodesBytesMax = static_cast<std::int32_t>((kTextMax - 1) / 3);
// The most bytes one decode takes: a six-byte command begun at the last byte
// below the limit, code byte included.
inline constexpr std::int32_t kEntryBytesMax = kEntryByteLimit + 6;

// A codes-only rendering of `length` bytes from `offset`: within the buffer, and
// for a positive length one group of as many whole bytes as fit, each as stored
// (FF past the end, and everywhere for a negative offset), which encodes back
// to the same bytes.
inline void check_codes_only(const std::string& codes, std::span<const std::uint8_t> image, std::int32_t offset,
                             std::int32_t length) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    FUZZ_CHECK(codes.size() <= kTextMax);
    if (length <= 0) return;
    const std::int32_t shown = std::min(length, kCodesBytesMax);
    FUZZ_CHECK(codes.size() == 1 + 3 * static_cast<std::size_t>(shown));
    FUZZ_CHECK(codes.front() == '[' && codes.back() == ']');
    std::vector<std::uint8_t> expected;
    for (std::int32_t i = 0; i < shown; ++i) {
        // A negative offset cannot be sought to: every byte reads as past the end.
        const std::uint8_t b = offset < 0 ? std::uint8_t{0xFF} : image_byte(image, std::int64_t{offset} + i);
        const std::size_t at = 1 + 3 * static_cast<std::size_t>(i);
        FUZZ_CHECK(codes[at] == kHex[b >> 4] && codes[at + 1] == kHex[b & 0x0F]);
        FUZZ_CHECK(codes[at + 2] == (i + 1 == shown ? ']' : ' '));
        expected.push_back(b);
    }
    FUZZ_CHECK(encode_text(codes) == expected);
}

// The decodes of the entry at `offset` in the image and in a copy of it that
// ends short of the decoder's longest reach from there, with codec states alike:
// the reader that can skip the end tests and the one that makes them give the
// same text, count, interpreter text and flags.
inline void check_readers_agree(std::span<const std::uint8_t> image, std::int32_t offset, const DecodeOptions& options,
                                const CodecState& before) {
    if (offset < 0) return;
    const std::size_t reach = std::min<std::size_t>(image.size(), std::size_t(offset) + kEntryByteLimit + 15);
    CodecState fast = before;
    CodecState checked = before;
    const DecodedText a = decode(MemoryBytes(image), offset, options, fast);
    const DecodedText b = decode(MemoryBytes(image.first(reach)), offset, options, checked);
    FUZZ_CHECK(a.text == b.text && a.byte_count == b.byte_count && a.interpreter_text == b.interpreter_text);
    FUZZ_CHECK(fast.flags.first_token == checked.flags.first_token);
    FUZZ_CHECK(fast.flags.last_code_described == checked.flags.last_code_described);
}

// The checks for one entry of the image at `offset`, in every mode the editor
// decodes it, and for the codes-only view of the entry and of a stretch of
// `codes_length` bytes. Returns the entry's byte_count.
inline std::int32_t check_decode(std::span<const std::uint8_t> image, std::int32_t offset, std::int32_t codes_length,
                                 CodecState& codec) {
    const MemoryBytes source(image);
    for (const DecodeOptions& options : {DecodeOptions{}, DecodeOptions{CodeRendering::kOmitted, false, kTextMax},
                                         DecodeOptions{CodeRendering::kBrackets, true, kWholeText},
                                         DecodeOptions{CodeRendering::kOmitted, true, 149}}) {
        check_readers_agree(image, offset, options, codec);
    }

    const DecodedText bracketed = decode(source, offset, {}, codec);
    const std::string& bracket = bracketed.text;
    const std::int32_t count = bracketed.byte_count;
    FUZZ_CHECK(bracket.size() <= kTextMax);
    FUZZ_CHECK(count >= 1 && count <= kEntryBytesMax);
    FUZZ_CHECK(bracketed.interpreter_text.empty());
    FUZZ_CHECK(codec.flags.first_token == 0);

    const DecodedText plain = decode(source, offset, {.codes = CodeRendering::kOmitted}, codec);
    FUZZ_CHECK(plain.byte_count == count);

    const DecodedText interpreted =
        decode(source, offset, {.codes = CodeRendering::kOmitted, .interpret = true}, codec);
    const std::string& lines = interpreted.interpreter_text;
    FUZZ_CHECK(interpreted.byte_count == count);
    FUZZ_CHECK(interpreted.text == plain.text);
    FUZZ_CHECK(lines.size() <= kInterpreterMax);
    // No line break at the very start, unless the entry starts with a reference
    // to an empty slot: that clears first_token without rendering anything.
    if (classify_byte(image_byte(image, offset)) != kDictionaryRef) {
        FUZZ_CHECK(lines.compare(0, 2, "\r\n") != 0);
    }

    // Below the limit the loop can only have stopped at an end code.
    const bool ended_at_end_code = count < kEntryByteLimit;
    if (ended_at_end_code && lines.size() < kInterpreterMax) {
        FUZZ_CHECK(lines.ends_with("END OF STRING"));
    }
    const bool inside = offset >= 0 && std::int64_t{offset} + count <= static_cast<std::int64_t>(image.size());
    if (ended_at_end_code && inside && bracket.size() < kTextMax) {
        const auto entry = image.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(count));
        FUZZ_CHECK(entry.back() == 0x02);
        check_write_back(image, offset, count, bracket, plain.text, codec);
    }

    check_codes_only(render_codes_only(source, offset, count), image, offset, count);
    check_codes_only(render_codes_only(source, offset, codes_length), image, offset, codes_length);
    return count;
}

// Little-endian integers from the front of a fuzz input (missing bytes are 0).
inline std::uint32_t take_u32(std::span<const std::uint8_t> data, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;) value = value * 256u + (at + i < data.size() ? data[at + i] : 0u);
    return value;
}

}  // namespace stonehaven::fuzz
