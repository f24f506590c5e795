// The decoder's ways of reading an entry's bytes one at a time from bytes in
// memory: with an end to test, or over a span known to hold every byte a read
// asks for. Past the end a read gives EOF and stays put, so that the
// control-code routine gives back only bytes it really read. Used by
// text_decoder.cpp and control_codes.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "codec/codec_state.h"
#include "codec/text_decoder.h"

namespace stonehaven {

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

// Handles the control code just read by the decoder (already counted and, with
// kBrackets, already written as "[XX" or " XX"): consumes and counts the bytes
// its command covers, appends them to out_text with kBrackets (cut at
// kTextBufferSize - 1 characters), appends its interpreter piece to
// `interpreter` unless that is null, and updates the codec's flags. True for
// 02, the end of the string. On return the reader stands just after the
// command's bytes.
bool interpret_control_code_from(SpanReader& reader, std::uint8_t code, std::string& out_text, std::int32_t& byte_count,
                                 CodeRendering codes, BoundedText* interpreter, CodecState& codec);
bool interpret_control_code_from(FullSpanReader& reader, std::uint8_t code, std::string& out_text,
                                 std::int32_t& byte_count, CodeRendering codes, BoundedText* interpreter,
                                 CodecState& codec);

}  // namespace stonehaven
