#include "codec/text_decoder.h"

#include <algorithm>

#include "codec/control_codes.h"

namespace stonehaven {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::size_t kTextLimit = kTextBufferSize - 1;  // room kept for the terminator

// Positions the stream for a read from `offset`. An offset the stream cannot
// seek to (a negative one) reads like the end of the file, as FF bytes, rather
// than from wherever the stream happened to stand.
void seek_for_reading(std::FILE* file, std::int32_t offset) {
    if (std::fseek(file, offset, SEEK_SET) != 0) std::fseek(file, 0, SEEK_END);
}

// One byte of the stream; the end of the file reads as FF.
std::uint8_t read_byte(std::FILE* file) {
    const int c = std::fgetc(file);
    return c == EOF ? 0xFF : static_cast<std::uint8_t>(c);
}

// The text being decoded, cut at `limit` characters.
struct TextSink {
    std::string& text;
    std::size_t limit;

    void append(std::string_view piece) {
        if (text.size() >= limit) return;
        text.append(piece.substr(0, limit - text.size()));
    }
    void push_back(char c) {
        if (text.size() < limit) text.push_back(c);
    }
};

void decode_entry(std::FILE* file, std::int32_t offset, TextSink out, int bracket_mode,
                  int interpret_mode, std::int32_t& byte_count, CodecState& codec) {
    seek_for_reading(file, offset);
    codec.interpreter_text.clear();
    codec.flags.first_token = 1;
    byte_count = 0;

    bool group_open = false;
    int previous_class = kPrintable;
    // The bytes a command covers, as the control-code routine writes them; they
    // go into the text through the sink, which cuts them at the same place.
    std::string arguments;

    // The limit is tested before each token, so a command begun below it is
    // taken whole and the count can end a few bytes above it.
    while (byte_count < kEntryByteLimit) {
        const std::uint8_t b = read_byte(file);
        const int byte_class = classify_byte(b);

        if (byte_class != kControlCode) {
            if (previous_class == kControlCode && interpret_mode) {
                codec.interpreter_text.append("\r\n");
            }
            if (group_open && bracket_mode) {
                out.push_back(']');
                group_open = false;
            }
        }
        previous_class = byte_class;

        if (byte_class == kPrintable) {
            const char c = static_cast<char>(b - 0x30);
            out.push_back(c);
            byte_count += 1;
            if (interpret_mode) codec.interpreter_text.push_back(c);
            codec.flags.first_token = 0;
        } else if (byte_class == kDictionaryRef) {
            const std::uint8_t d = read_byte(file);
            const std::string_view piece = codec.dictionary.slot(TextDictionary::slot_index(b, d));
            out.append(piece);
            byte_count += 2;
            if (interpret_mode) codec.interpreter_text.append(piece);
            codec.flags.first_token = 0;
        } else {
            byte_count += 1;
            if (bracket_mode) {
                const char group[3] = {group_open ? ' ' : '[', kHexDigits[b >> 4],
                                       kHexDigits[b & 0x0F]};
                out.append({group, 3});
            }
            group_open = true;
            arguments.clear();
            const bool end = interpret_control_code(file, b, arguments, byte_count, bracket_mode,
                                                    interpret_mode, codec);
            out.append(arguments);
            if (end) break;
        }
    }

    if (group_open && bracket_mode) out.push_back(']');
}

}  // namespace

int classify_byte(std::uint8_t b) {
    if (b >= 0x50 && b <= 0xAA) return kPrintable;
    if (b >= 0x15 && b <= 0x17) return kDictionaryRef;
    return kControlCode;
}

void decode_text(std::FILE* file, std::int32_t offset, std::string& out_text, int bracket_mode,
                 int interpret_mode, std::int32_t& byte_count, CodecState& codec) {
    out_text.clear();
    out_text.reserve(kTextBufferSize);
    decode_entry(file, offset, TextSink{out_text, kTextLimit}, bracket_mode, interpret_mode,
                 byte_count, codec);
}

void decode_whole_text(std::FILE* file, std::int32_t offset, std::string& out_text,
                       int bracket_mode, int interpret_mode, std::int32_t& byte_count,
                       CodecState& codec) {
    out_text.clear();
    decode_entry(file, offset, TextSink{out_text, std::string::npos}, bracket_mode,
                 interpret_mode, byte_count, codec);
}

void render_codes_only(std::FILE* file, std::int32_t offset, std::int32_t length,
                       std::string& out_text) {
    if (length <= 0) {
        out_text = "[]";
        return;
    }
    // "[" and three characters per byte, the last space becoming "]": only as
    // many whole bytes as the text buffer holds.
    const std::size_t fitting = (kTextLimit - 1) / 3;
    const std::size_t shown = std::min(static_cast<std::size_t>(length), fitting);

    seek_for_reading(file, offset);
    out_text.clear();
    out_text.reserve(1 + 3 * shown);
    out_text.push_back('[');
    for (std::size_t i = 0; i < shown; ++i) {
        const std::uint8_t b = read_byte(file);
        out_text.push_back(kHexDigits[b >> 4]);
        out_text.push_back(kHexDigits[b & 0x0F]);
        out_text.push_back(' ');
    }
    out_text.back() = ']';
}

}  // namespace stonehaven
