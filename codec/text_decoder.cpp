#include "codec/text_decoder.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "codec/control_codes.h"
#include "rom/platform_file.h"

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

// Holds the stream's lock for a whole decode, so that each byte is read without
// taking it again (the lock is recursive: seeks inside still take it).
class StreamLock {
public:
    explicit StreamLock(std::FILE* file) : file_(file) { platform::lock_stream(file_); }
    ~StreamLock() { platform::unlock_stream(file_); }
    StreamLock(const StreamLock&) = delete;
    StreamLock& operator=(const StreamLock&) = delete;

private:
    std::FILE* file_;
};

// One byte of the stream, whose lock the caller holds; the end of the file reads
// as FF.
std::uint8_t read_byte(std::FILE* file) {
    const int c = platform::get_unlocked(file);
    return c == EOF ? 0xFF : static_cast<std::uint8_t>(c);
}

// No entry's whole text comes near this: at most 4006 bytes of at most a
// dictionary string (24 characters for 2 bytes) or three characters each.
constexpr std::size_t kWholeTextLimit = std::size_t{1} << 17;

// The decode loop, one instance per combination of modes and per limit: the
// text is cut at kLimit characters (kTextLimit for the edit box's buffer).
template <bool kBracket, bool kInterpret, std::size_t kLimit>
void decode_entry(std::FILE* file, std::string& out_text, std::int32_t& byte_count, CodecState& codec) {
    // The characters not yet in out_text are gathered here and appended in one
    // piece, before a control code goes there and at the end. The
    // cursor and its limit stay local, so that the stores of characters leave
    // them in registers; the limit keeps out_text within kTextLimit characters,
    // the rest cut off.
    // Large limits keep their buffer off the stack.
    std::conditional_t<(kLimit > kTextLimit), std::vector<char>, std::array<char, kLimit>> pending;
    if constexpr (kLimit > kTextLimit) pending.resize(kLimit);
    char* put = pending.data();
    char* put_limit = put + (kLimit - std::min(kLimit, out_text.size()));
    const auto push = [&](char c) {
        if (put < put_limit) *put++ = c;
    };
    const auto flush = [&] {
        out_text.append(pending.data(), static_cast<std::size_t>(put - pending.data()));
        put = pending.data();
        put_limit = put + (kLimit - std::min(kLimit, out_text.size()));
    };

    std::int32_t count = 0;
    bool first_token = true;  // kept here, and in codec.flags whenever a code is handled
    bool group_open = false;
    bool after_code = false;  // the class of the previous byte was "control code"

    // The limit is tested before each token, so a command begun below it is
    // taken whole and the count can end a few bytes above it.
    while (count < kEntryByteLimit) {
        const std::uint8_t b = read_byte(file);
        const int byte_class = classify_byte(b);

        if (byte_class != kControlCode) {
            if (kInterpret && after_code) codec.interpreter_text.append("\r\n");
            if (kBracket && group_open) {
                push(']');
                group_open = false;
            }
            after_code = false;
            first_token = false;
            if (byte_class == kPrintable) {
                const char c = static_cast<char>(b - 0x30);
                push(c);
                count += 1;
                if (kInterpret) codec.interpreter_text.push_back(c);
            } else {
                const std::uint8_t d = read_byte(file);
                const std::string_view piece = codec.dictionary.slot(TextDictionary::slot_index(b, d));
                const std::size_t n = std::min(piece.size(), static_cast<std::size_t>(put_limit - put));
                put = std::copy_n(piece.data(), n, put);
                count += 2;
                if (kInterpret) codec.interpreter_text.append(piece);
            }
            continue;
        }

        after_code = true;
        count += 1;
        if (kBracket) {
            // The code and the command's bytes go straight to out_text, after the
            // characters before them.
            if (put != pending.data()) flush();
            const char group[3] = {group_open ? ' ' : '[', kHexDigits[b >> 4], kHexDigits[b & 0x0F]};
            if (out_text.size() < kLimit) {
                out_text.append(group, std::min<std::size_t>(3, kLimit - out_text.size()));
            }
        }
        group_open = true;
        codec.flags.first_token = first_token ? 1 : 0;
        std::int32_t covered = 0;
        bool end = false;
        if constexpr (kLimit == kTextLimit) {
            end = interpret_control_code(file, b, out_text, covered, kBracket ? 1 : 0, kInterpret ? 1 : 0, codec);
        } else {
            // The command's bytes cut at the edit box's buffer inside the control-code
            // routine: they go through a string of their own and are never cut here.
            std::string arguments;
            end = interpret_control_code(file, b, arguments, covered, kBracket ? 1 : 0, kInterpret ? 1 : 0, codec);
            out_text.append(arguments, 0, kLimit - std::min(kLimit, out_text.size()));
        }
        if (kBracket) put_limit = put + (kLimit - std::min(kLimit, out_text.size()));
        count += covered;
        first_token = false;
        if (end) break;
    }

    if (kBracket && group_open) push(']');
    flush();
    codec.flags.first_token = first_token ? 1 : 0;
    byte_count = count;
}

}  // namespace

int classify_byte(std::uint8_t b) {
    if (b >= 0x50 && b <= 0xAA) return kPrintable;
    if (b >= 0x15 && b <= 0x17) return kDictionaryRef;
    return kControlCode;
}

namespace {

template <std::size_t kLimit>
void decode_with_limit(std::FILE* file, std::int32_t offset, std::string& out_text, int bracket_mode,
                       int interpret_mode, std::int32_t& byte_count, CodecState& codec) {
    const StreamLock lock(file);
    seek_for_reading(file, offset);
    codec.interpreter_text.clear();
    out_text.clear();
    out_text.reserve(kTextBufferSize);
    codec.flags.first_token = 1;
    byte_count = 0;

    if (bracket_mode && interpret_mode) {
        decode_entry<true, true, kLimit>(file, out_text, byte_count, codec);
    } else if (bracket_mode) {
        decode_entry<true, false, kLimit>(file, out_text, byte_count, codec);
    } else if (interpret_mode) {
        decode_entry<false, true, kLimit>(file, out_text, byte_count, codec);
    } else {
        decode_entry<false, false, kLimit>(file, out_text, byte_count, codec);
    }
}

}  // namespace

void decode_text(std::FILE* file, std::int32_t offset, std::string& out_text, int bracket_mode,
                 int interpret_mode, std::int32_t& byte_count, CodecState& codec) {
    decode_with_limit<kTextLimit>(file, offset, out_text, bracket_mode, interpret_mode, byte_count, codec);
}

void decode_whole_text(std::FILE* file, std::int32_t offset, std::string& out_text, int bracket_mode,
                       int interpret_mode, std::int32_t& byte_count, CodecState& codec) {
    decode_with_limit<kWholeTextLimit>(file, offset, out_text, bracket_mode, interpret_mode, byte_count, codec);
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

    const StreamLock lock(file);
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
