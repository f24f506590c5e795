// The decoder's two ways of reading an entry's bytes one at a time: from a stdio
// stream (whose lock the caller holds) or from bytes in memory. Both give EOF
// past the end and stay put there, so that the control-code routine gives back
// only bytes it really read. Used by text_decoder.cpp and control_codes.cpp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "codec/codec_state.h"

namespace stonehaven {

struct StreamReader {
    std::FILE* file;

    int get() { return getc_unlocked(file); }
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
};

// interpret_control_code over either reader (see control_codes.h).
bool interpret_control_code_from(StreamReader& reader, std::uint8_t code, std::string& out_text,
                                 std::int32_t& byte_count, int bracket_mode, int interpret_mode,
                                 CodecState& codec);
bool interpret_control_code_from(SpanReader& reader, std::uint8_t code, std::string& out_text,
                                 std::int32_t& byte_count, int bracket_mode, int interpret_mode,
                                 CodecState& codec);

}  // namespace stonehaven
