#include "codec/text_decoder.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codec/byte_reader.h"
#include "codec/control_codes.h"
#include "platform/platform_file.h"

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

// One byte of the reader; the end of the file reads as FF.
template <typename Reader>
std::uint8_t read_byte(Reader& reader) {
    const int c = reader.get();
    return c == EOF ? 0xFF : static_cast<std::uint8_t>(c);
}

// The characters of a run of printable bytes, up to 16 at a time: `*length`
// is how many of the 16 bytes at `from` are printable before the first that
// is not, and all 16 less 0x30 go to `to` (which has room for them). False
// where the machine has no 16-byte vectors (the run is then taken byte by byte).
inline bool printable_run(const std::uint8_t* from, char* to, int* length) {
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    // 0x50..0xAA: less 0x50, at most 0x5A (unsigned).
    const __m128i shifted = _mm_sub_epi8(bytes, _mm_set1_epi8(0x50));
    const __m128i in_range = _mm_cmpeq_epi8(_mm_min_epu8(shifted, _mm_set1_epi8(0x5A)), shifted);
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(in_range));
    *length = __builtin_ctz(~mask);  // bit 16 is always clear
    if (to != nullptr) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_sub_epi8(bytes, _mm_set1_epi8(0x30)));
    }
    return true;
#else
    (void)from;
    (void)to;
    (void)length;
    return false;
#endif
}

// Room kept behind the text limit in the decoder's buffer for the 16 characters
// of a run stored at once.
constexpr std::size_t kRunSlack = 16;

// No entry's whole text comes near this: at most 4006 bytes of at most a
// dictionary string (24 characters for 2 bytes) or three characters each.
constexpr std::size_t kWholeTextLimit = std::size_t{1} << 17;

// The decode loop, one instance per reader, combination of modes and buffer:
// the text is cut at `limit` characters (kTextLimit for the edit box's buffer),
// at most kCapacity. Without kText no text is made at all, only the count and
// the flags (which do not depend on the text).
template <bool kBracket, bool kInterpret, bool kText, std::size_t kCapacity, typename Reader>
void decode_entry(Reader reader, std::string& out_text, std::size_t limit, std::int32_t& byte_count,
                  CodecState& codec) {
    static_assert(kText || !kBracket, "bracket text is text");
    // The characters not yet in out_text are gathered here and appended in one
    // piece, before a control code goes there and at the end. The
    // cursor and its limit stay local, so that the stores of characters leave
    // them in registers; the limit keeps out_text within kTextLimit characters,
    // the rest cut off.
    // Large limits keep their buffer off the stack, made once per thread (a
    // decode never calls another, so one buffer serves every call).
    using Pending = std::conditional_t<(kCapacity > kTextLimit), std::vector<char>,
                                       std::array<char, kText ? kCapacity + kRunSlack : 1>>;
    Pending local;
    Pending* buffer = &local;
    if constexpr (kCapacity > kTextLimit) {
        static thread_local Pending shared(kCapacity + kRunSlack);
        buffer = &shared;
    }
    Pending& pending = *buffer;
    char* put = pending.data();
    char* put_limit = put + (limit - std::min(limit, out_text.size()));
    const auto push = [&](char c) {
        if constexpr (kText) {
            if (put < put_limit) *put++ = c;
        }
    };
    const auto flush = [&] {
        if constexpr (kText) {
            out_text.append(pending.data(), static_cast<std::size_t>(put - pending.data()));
            put = pending.data();
            put_limit = put + (limit - std::min(limit, out_text.size()));
        }
    };

    [[maybe_unused]] const std::uint8_t* const plain_lengths = command_lengths_without_sub_code();
    [[maybe_unused]] const SubCodeLengths& sub_lengths = sub_code_lengths();
    std::int32_t count = 0;
    bool first_token = true;  // kept here, and in codec.flags whenever a code is handled
    bool group_open = false;
    bool after_code = false;  // the class of the previous byte was "control code"

    // The limit is tested before each token, so a command begun below it is
    // taken whole and the count can end a few bytes above it.
    while (count < kEntryByteLimit) {
        const std::uint8_t b = read_byte(reader);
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
                if constexpr (!kInterpret && !std::is_same_v<Reader, StreamReader>) {
                    // The rest of the run of characters, 16 bytes at a time; each
                    // is a token of its own, so the run stops at the byte limit.
                    while (count < kEntryByteLimit) {
                        const std::uint8_t* ahead = reader.peek16();
                        int run = 0;
                        if (ahead == nullptr || !printable_run(ahead, kText ? put : nullptr, &run)) break;
                        run = std::min(run, kEntryByteLimit - count);
                        if constexpr (kText) put += std::min<std::ptrdiff_t>(run, put_limit - put);
                        reader.skip(static_cast<std::size_t>(run));
                        count += run;
                        if (run < 16) break;
                    }
                }
            } else {
                const std::uint8_t d = read_byte(reader);
                if constexpr (kText || kInterpret) {
                    // The slot's string up to its zero, as TextDictionary::slot gives it.
                    const auto& slot = codec.dictionary.slots[TextDictionary::slot_index(b, d)];
                    const std::string_view piece(
                        slot.data(), static_cast<std::size_t>(std::find(slot.begin(), slot.end(), '\0') - slot.begin()));
                    if constexpr (kText) {
                        const std::size_t n = std::min(piece.size(), static_cast<std::size_t>(put_limit - put));
                        put = std::copy_n(piece.data(), n, put);
                    }
                    if (kInterpret) codec.interpreter_text.append(piece);
                }
                count += 2;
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
            if (out_text.size() < limit) {
                out_text.append(group, std::min<std::size_t>(3, limit - out_text.size()));
            }
        }
        group_open = true;
        if constexpr (!kBracket && !kInterpret && !std::is_same_v<Reader, StreamReader>) {
            // A code without a sub-code, where its command's bytes are neither
            // shown nor described: they are only stepped over (what the
            // control-code routine does for it in these modes, here in line).
            if (b < 0x18 || b > 0x1F) {
                const std::uint8_t length = plain_lengths[b];
                codec.flags.last_code_described = length != kUndescribedCode ? 1 : 0;
                first_token = false;
                if (length != kUndescribedCode) {
                    reader.skip(length);
                    count += length;
                }
                if (b == 0x02) break;
                continue;
            }
            if constexpr (std::is_same_v<Reader, FullSpanReader>) {
                // A sub-code (and a selector) chooses the row; bytes read only
                // to choose it are given back, that is, not taken at all.
                const std::uint8_t* ahead = reader.peek16();
                std::uint8_t length = sub_lengths.by_sub_code[b - 0x18u][ahead[0]];
                if (length >= kSelectorList && length < kAnyOtherRow) {
                    length = sub_lengths.by_selector[length - kSelectorList][ahead[1]];
                }
                codec.flags.last_code_described = length != kUndescribedCode ? 1 : 0;
                first_token = false;
                if (length < kSelectorList) {
                    reader.skip(length);
                    count += length;
                }
                continue;
            }
        }
        codec.flags.first_token = first_token ? 1 : 0;
        std::int32_t covered = 0;
        bool end = false;
        // The reader goes to the routine as a copy and comes back, so that its
        // position stays in a register here while characters are stored.
        Reader command = reader;
        if (!kBracket || limit == kTextLimit) {
            end = interpret_control_code_from(command, b, out_text, covered, kBracket ? 1 : 0, kInterpret ? 1 : 0,
                                              codec);
        } else {
            // The control-code routine cuts the command's bytes at the edit box's
            // buffer: for another limit they go through a string of their own and
            // are cut here.
            std::string arguments;
            end = interpret_control_code_from(command, b, arguments, covered, 1, kInterpret ? 1 : 0, codec);
            out_text.append(arguments, 0, limit - std::min(limit, out_text.size()));
        }
        reader = command;
        if (kBracket) put_limit = put + (limit - std::min(limit, out_text.size()));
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

// Starts a decode: the codec's rendering emptied, the text cleared (and room
// made for the edit box's buffer), first_token set, the count at 0.
void begin_decode(std::string& out_text, std::int32_t& byte_count, CodecState& codec) {
    codec.interpreter_text.clear();
    out_text.clear();
    out_text.reserve(kTextBufferSize);
    codec.flags.first_token = 1;
    byte_count = 0;
}

template <std::size_t kCapacity, typename Reader>
void decode_modes(Reader reader, std::string& out_text, std::size_t limit, int bracket_mode, int interpret_mode,
                  std::int32_t& byte_count, CodecState& codec) {
    if (bracket_mode && interpret_mode) {
        decode_entry<true, true, true, kCapacity>(reader, out_text, limit, byte_count, codec);
    } else if (bracket_mode) {
        decode_entry<true, false, true, kCapacity>(reader, out_text, limit, byte_count, codec);
    } else if (interpret_mode) {
        decode_entry<false, true, true, kCapacity>(reader, out_text, limit, byte_count, codec);
    } else {
        decode_entry<false, false, true, kCapacity>(reader, out_text, limit, byte_count, codec);
    }
}

template <std::size_t kLimit>
void decode_with_limit(std::FILE* file, std::int32_t offset, std::string& out_text, int bracket_mode,
                       int interpret_mode, std::int32_t& byte_count, CodecState& codec) {
    const StreamLock lock(file);
    seek_for_reading(file, offset);
    begin_decode(out_text, byte_count, codec);
    decode_modes<kLimit>(StreamReader{file}, out_text, kLimit, bracket_mode, interpret_mode, byte_count, codec);
}

// The bytes an entry's decode may read from `offset`: the limit, and the longest
// command begun just below it.
constexpr std::size_t kEntryReadLimit = kEntryByteLimit + 16;

// Runs `decode` with the reader for the entry at `offset`: one without end
// tests when the source gives the entry's whole reach (all but the last few
// kilobytes of an image).
template <typename Decode>
void with_entry_reader(const ByteSource& source, std::int32_t offset, Decode decode) {
    const std::span<const std::uint8_t> bytes = source.bytes(offset, kEntryReadLimit);
    if (bytes.size() == kEntryReadLimit) {
        decode(FullSpanReader{bytes.data(), 0});
    } else {
        decode(SpanReader(bytes));
    }
}

template <std::size_t kLimit>
void decode_with_limit(const ByteSource& source, std::int32_t offset, std::string& out_text, int bracket_mode,
                       int interpret_mode, std::int32_t& byte_count, CodecState& codec) {
    begin_decode(out_text, byte_count, codec);
    with_entry_reader(source, offset, [&](auto reader) {
        decode_modes<kLimit>(reader, out_text, kLimit, bracket_mode, interpret_mode, byte_count, codec);
    });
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

void decode_text(const ByteSource& source, std::int32_t offset, std::string& out_text, int bracket_mode,
                 int interpret_mode, std::int32_t& byte_count, CodecState& codec) {
    decode_with_limit<kTextLimit>(source, offset, out_text, bracket_mode, interpret_mode, byte_count, codec);
}

void decode_whole_text(const ByteSource& source, std::int32_t offset, std::string& out_text, int bracket_mode,
                       int interpret_mode, std::int32_t& byte_count, CodecState& codec) {
    decode_with_limit<kWholeTextLimit>(source, offset, out_text, bracket_mode, interpret_mode, byte_count, codec);
}

void decode_text_cut(const ByteSource& source, std::int32_t offset, std::size_t max_length, std::string& out_text,
                     int bracket_mode, int interpret_mode, std::int32_t& byte_count, CodecState& codec) {
    const std::size_t limit = std::min(max_length, kTextLimit);
    codec.interpreter_text.clear();
    out_text.clear();
    out_text.reserve(limit);
    codec.flags.first_token = 1;
    byte_count = 0;
    with_entry_reader(source, offset, [&](auto reader) {
        decode_modes<kTextLimit>(reader, out_text, limit, bracket_mode, interpret_mode, byte_count, codec);
    });
}

std::int32_t entry_byte_count(const ByteSource& source, std::int32_t offset, CodecState& codec) {
    std::string none;
    std::int32_t byte_count = 0;
    codec.interpreter_text.clear();
    codec.flags.first_token = 1;
    with_entry_reader(source, offset, [&](auto reader) {
        decode_entry<false, false, false, kTextLimit>(reader, none, 0, byte_count, codec);
    });
    return byte_count;
}

namespace {

template <typename Reader>
void render_codes(Reader reader, std::size_t shown, std::string& out_text) {
    out_text.clear();
    out_text.reserve(1 + 3 * shown);
    out_text.push_back('[');
    for (std::size_t i = 0; i < shown; ++i) {
        const std::uint8_t b = read_byte(reader);
        out_text.push_back(kHexDigits[b >> 4]);
        out_text.push_back(kHexDigits[b & 0x0F]);
        out_text.push_back(' ');
    }
    out_text.back() = ']';
}

// "[" and three characters per byte, the last space becoming "]": only as many
// whole bytes as the text buffer holds.
std::size_t codes_shown(std::int32_t length) {
    const std::size_t fitting = (kTextLimit - 1) / 3;
    return std::min(static_cast<std::size_t>(length), fitting);
}

}  // namespace

void render_codes_only(std::FILE* file, std::int32_t offset, std::int32_t length, std::string& out_text) {
    if (length <= 0) {
        out_text = "[]";
        return;
    }
    const std::size_t shown = codes_shown(length);
    const StreamLock lock(file);
    seek_for_reading(file, offset);
    render_codes(StreamReader{file}, shown, out_text);
}

void render_codes_only(const ByteSource& source, std::int32_t offset, std::int32_t length, std::string& out_text) {
    if (length <= 0) {
        out_text = "[]";
        return;
    }
    const std::size_t shown = codes_shown(length);
    render_codes(SpanReader(source.bytes(offset, shown)), shown, out_text);
}

}  // namespace stonehaven
