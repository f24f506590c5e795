#include "codec/text_decoder.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codec/byte_reader.h"
#include "codec/charset.h"
#include "codec/control_codes.h"

namespace stonehaven {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::size_t kTextLimit = kTextBufferSize - 1;  // room kept for the terminator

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
// the flags (which do not depend on the text). With kInterpret the interpreter
// text goes to `interpreter`.
template <bool kBracket, bool kInterpret, bool kText, std::size_t kCapacity, typename Reader, bool kEarlier = false>
void decode_entry(Reader reader, std::string& out_text, std::size_t limit, BoundedText* interpreter,
                  std::int32_t& byte_count, CodecState& codec) {
    static_assert(kText || !kBracket, "bracket text is text");
    // Bytes whose characters would not read back as themselves stand as hex
    // groups in the bracket text of today's notation.
    constexpr bool kHexUnshown = kBracket && !kEarlier;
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
    const CharacterTable& table = codec.table;
    // The interpreter text is UTF-8: the game's characters go through the
    // table, the library's descriptions are ASCII.
    [[maybe_unused]] const auto interpret_characters = [&](std::string_view characters) {
        if constexpr (kInterpret) interpreter->append_utf8(game_text_to_utf8(characters, table));
    };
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
            if (kInterpret && after_code) interpreter->append("\r\n");
            after_code = false;
            first_token = false;
            // A byte shown in a group in place of its character, and a
            // reference shown as its two bytes: each a byte of the open group,
            // or of a new one.
            const auto push_group_byte = [&](std::uint8_t value) {
                push(group_open ? ' ' : '[');
                push(kHexDigits[value >> 4]);
                push(kHexDigits[value & 0x0F]);
                group_open = true;
            };
            if (kHexUnshown && byte_class == kPrintable && !table.byte_shows_as_character(b)) {
                push_group_byte(b);
                count += 1;
                const char c = character_of_byte(b);
                interpret_characters({&c, 1});
                continue;
            }
            std::string_view piece;
            [[maybe_unused]] std::uint8_t d = 0;
            if (byte_class == kDictionaryRef) {
                d = read_byte(reader);
                if constexpr (kText || kInterpret) {
                    // The slot's string up to its zero, as TextDictionary::slot gives it.
                    const auto& slot = codec.dictionary.slots[TextDictionary::slot_index(b, d)];
                    piece = std::string_view(
                        slot.data(),
                        static_cast<std::size_t>(std::find(slot.begin(), slot.end(), '\0') - slot.begin()));
                }
                if (kHexUnshown && !table.string_shows_as_characters(piece)) {
                    push_group_byte(b);
                    push_group_byte(d);
                    interpret_characters(piece);
                    count += 2;
                    continue;
                }
            }
            if (kBracket && group_open) {
                push(']');
                group_open = false;
            }
            if (byte_class == kPrintable) {
                const char c = kEarlier ? character_of_byte(b) : table.character_of(b);
                push(c);
                count += 1;
                interpret_characters({&c, 1});
                if constexpr (!kInterpret) {
                    // The rest of the run of characters, 16 bytes at a time; each
                    // is a token of its own, so the run stops at the byte limit.
                    while (count < kEntryByteLimit) {
                        const std::uint8_t* ahead = reader.peek16();
                        int run = 0;
                        if (ahead == nullptr || !printable_run(ahead, kText ? put : nullptr, &run)) break;
                        if constexpr (kHexUnshown) {
                            // The run of characters ends before a byte shown as a group.
                            run = static_cast<int>(
                                std::find_if(ahead, ahead + run,
                                             [&](std::uint8_t x) { return !table.byte_shows_as_character(x); }) -
                                ahead);
                        }
                        if (!kEarlier && table.brackets_are_characters()) {
                            // And before 8B or 8D, whose characters are not byte - 0x30.
                            run = static_cast<int>(std::find_if(ahead, ahead + run,
                                                                [](std::uint8_t x) {
                                                                    return x == kGameOpenBracket ||
                                                                           x == kGameCloseBracket;
                                                                }) -
                                                   ahead);
                        }
                        run = std::min(run, kEntryByteLimit - count);
                        if constexpr (kText) put += std::min<std::ptrdiff_t>(run, put_limit - put);
                        reader.skip(static_cast<std::size_t>(run));
                        count += run;
                        if (run < 16) break;
                    }
                }
            } else {
                if constexpr (kText || kInterpret) {
                    if constexpr (kText) {
                        const std::size_t n = std::min(piece.size(), static_cast<std::size_t>(put_limit - put));
                        if (!kEarlier && table.brackets_are_characters()) {
                            put = std::transform(piece.data(), piece.data() + n, put,
                                                 [&](char c) { return table.character_of(byte_of_character(c)); });
                        } else {
                            put = std::copy_n(piece.data(), n, put);
                        }
                    }
                    interpret_characters(piece);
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
        if constexpr (!kBracket && !kInterpret) {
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
        constexpr CodeRendering codes = kBracket ? CodeRendering::kBrackets : CodeRendering::kOmitted;
        BoundedText* const lines = kInterpret ? interpreter : nullptr;
        if (!kBracket || limit == kTextLimit) {
            end = interpret_control_code_from(command, b, out_text, covered, codes, lines, codec);
        } else {
            // The control-code routine cuts the command's bytes at the edit box's
            // buffer: for another limit they go through a string of their own and
            // are cut here.
            std::string arguments;
            end = interpret_control_code_from(command, b, arguments, covered, codes, lines, codec);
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

template <std::size_t kCapacity, typename Reader>
void decode_modes(Reader reader, std::string& out_text, std::size_t limit, CodeRendering codes,
                  BoundedText* interpreter, std::int32_t& byte_count, CodecState& codec, BracketNotation notation) {
    const bool brackets = codes == CodeRendering::kBrackets;
    if (brackets && notation == BracketNotation::kEarlier) {
        // The notation of earlier texts is only ever compared, never interpreted.
        decode_entry<true, false, true, kCapacity, Reader, true>(reader, out_text, limit, nullptr, byte_count, codec);
    } else if (brackets && interpreter != nullptr) {
        decode_entry<true, true, true, kCapacity>(reader, out_text, limit, interpreter, byte_count, codec);
    } else if (brackets) {
        decode_entry<true, false, true, kCapacity>(reader, out_text, limit, interpreter, byte_count, codec);
    } else if (interpreter != nullptr) {
        decode_entry<false, true, true, kCapacity>(reader, out_text, limit, interpreter, byte_count, codec);
    } else {
        decode_entry<false, false, true, kCapacity>(reader, out_text, limit, interpreter, byte_count, codec);
    }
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

}  // namespace

DecodedText decode(const ByteSource& source, std::int32_t offset, const DecodeOptions& options, CodecState& codec) {
    DecodedText result;
    std::optional<BoundedText> interpreter;
    if (options.interpret) interpreter.emplace(kInterpreterBufferSize);
    BoundedText* const lines = interpreter ? &*interpreter : nullptr;
    codec.flags.first_token = 1;
    if (options.max_length <= kTextLimit) {
        // The edit box's buffer, or a cut below it (a list row).
        const std::size_t limit = options.max_length;
        result.text.reserve(limit);
        with_entry_reader(source, offset, [&](auto reader) {
            decode_modes<kTextLimit>(reader, result.text, limit, options.codes, lines, result.byte_count, codec,
                                     options.notation);
        });
    } else {
        const std::size_t limit = std::min(options.max_length, kWholeTextLimit);
        result.text.reserve(kTextBufferSize);
        with_entry_reader(source, offset, [&](auto reader) {
            decode_modes<kWholeTextLimit>(reader, result.text, limit, options.codes, lines, result.byte_count, codec,
                                          options.notation);
        });
    }
    if (interpreter) result.interpreter_text = interpreter->release();
    return result;
}

std::int32_t entry_byte_count(const ByteSource& source, std::int32_t offset, CodecState& codec) {
    std::string none;
    std::int32_t byte_count = 0;
    codec.flags.first_token = 1;
    with_entry_reader(source, offset, [&](auto reader) {
        decode_entry<false, false, false, kTextLimit>(reader, none, 0, nullptr, byte_count, codec);
    });
    return byte_count;
}

std::string render_codes_only(const ByteSource& source, std::int32_t offset, std::int32_t length) {
    if (length <= 0) return "[]";
    // "[" and three characters per byte, the last space becoming "]": only as
    // many whole bytes as the text buffer holds.
    const std::size_t shown = std::min(static_cast<std::size_t>(length), (kTextLimit - 1) / 3);
    SpanReader reader(source.bytes(offset, shown));
    std::string text;
    text.reserve(1 + 3 * shown);
    text.push_back('[');
    for (std::size_t i = 0; i < shown; ++i) {
        const std::uint8_t b = read_byte(reader);
        text.push_back(kHexDigits[b >> 4]);
        text.push_back(kHexDigits[b & 0x0F]);
        text.push_back(' ');
    }
    text.back() = ']';
    return text;
}

}  // namespace stonehaven
