// The decoder's two ways of reading an entry's bytes one at a time: from a stdio
// stream (whose lock the caller holds) or from bytes in memory. Both give EOF
// past the end and stay put there, so that the control-code routine gives back
// only bytes it really read. Used by text_decoder.cpp and control_codes.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "codec/codec_state.h"

namespace stonehaven {

struct StreamReader {
    std::FILE* file;

    // The caller holds the stream's lock.
    int get() {
#ifdef _WIN32
        return _getc_nolock(file);
#else
        return getc_unlocked(file);
#endif
    }
    void give_back(int count) { std::fseek(file, -static_cast<long>(count), SEEK_CUR); }
};

struct SpanReader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at;

    explicit SpanReader(std::span<const std::uint8_t> bytes, std::size_t from = 0)
        : data(bytes.data()), size(bytes.size()), at(from < bytes.size() ? from : bytes.size()) {}

    int get() { return at < size ? data[at++] : EOF; }
    void give_back(int count) { at -= static_cast<std::size_t>(count); }
    void skip(std::size_t count) { at = count < size - at ? at + count : size; }
    // The next 16 bytes, when there are as many; null otherwise.
    const std::uint8_t* peek16() const { return size - at >= 16 ? data + at : nullptr; }
};

// A span known to hold every byte the reads ask for, and 16 bytes from any
// position a read is made at (an entry's whole reach, see text_decoder.cpp):
// no end to test.
struct FullSpanReader {
    const std::uint8_t* data;
    std::size_t at;

    int get() { return data[at++]; }
    void give_back(int count) { at -= static_cast<std::size_t>(count); }
    void skip(std::size_t count) { at += count; }
    const std::uint8_t* peek16() const { return data + at; }
};

// The bytes a command covers after its code byte, for the codes without a
// sub-code (00..17, 20..FF); kUndescribedCode for a code the table does not
// describe (it covers nothing).
inline constexpr std::uint8_t kUndescribedCode = 0xFF;
const std::uint8_t* command_lengths_without_sub_code();

// For the codes 18..1F, by family (code - 0x18) and sub-code: the bytes the
// command covers after its code byte (its sub-code and selector included),
// kUndescribedCode for no row, kAnyOtherRow for the family's row of the other
// sub-codes (which covers nothing), or kSelectorList + k: the row is chosen by
// the byte after the sub-code, in by_selector[k] (a length or kUndescribedCode).
inline constexpr std::uint8_t kAnyOtherRow = 0xFE;
inline constexpr std::uint8_t kSelectorList = 0xF0;
struct SubCodeLengths {
    std::array<std::array<std::uint8_t, 256>, 8> by_sub_code;
    std::array<std::array<std::uint8_t, 256>, 2> by_selector;
};
const SubCodeLengths& sub_code_lengths();

// interpret_control_code over any of the readers (see control_codes.h).
bool interpret_control_code_from(StreamReader& reader, std::uint8_t code, std::string& out_text,
                                 std::int32_t& byte_count, int bracket_mode, int interpret_mode,
                                 CodecState& codec);
bool interpret_control_code_from(SpanReader& reader, std::uint8_t code, std::string& out_text,
                                 std::int32_t& byte_count, int bracket_mode, int interpret_mode,
                                 CodecState& codec);
bool interpret_control_code_from(FullSpanReader& reader, std::uint8_t code, std::string& out_text,
                                 std::int32_t& byte_count, int bracket_mode, int interpret_mode,
                                 CodecState& codec);

}  // namespace stonehaven
