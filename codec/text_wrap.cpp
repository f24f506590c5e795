#include "codec/text_wrap.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>

#include "codec/text_encoder.h"

namespace stonehaven {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kNewline = 0x00;
constexpr std::uint8_t kClearWindow = 0x01;
constexpr std::uint8_t kWaitForUser = 0x03;

// The changes, by offset in the bytes being wrapped: each replaces the one byte
// there (a space or a line break) with its bytes.
using Edits = std::map<std::int32_t, Bytes>;

bool ends_line(const TextPiece& piece) {
    return piece.role == LayoutRole::kLineBreak || piece.role == LayoutRole::kWindowBreak ||
           (piece.kind == TextPiece::kCommand && piece.code == 0x02);
}

// Whether the byte of piece i may become `replacement` with every command
// reading as before. A command of 18 to 1F that covers nothing read the one or
// two bytes after it only to choose its row; with that byte changed it might
// choose a row that covers it.
bool keeps_commands(std::span<const std::uint8_t> bytes, const TextPieces& text, std::size_t i,
                    std::initializer_list<std::uint8_t> replacement) {
    const std::int32_t at = text.pieces[i].begin;
    for (std::size_t back = 1; back <= 2 && back <= i; ++back) {
        const TextPiece& before = text.pieces[i - back];
        if (at - before.begin != static_cast<std::int32_t>(back)) break;
        if (before.kind != TextPiece::kCommand || before.end - before.begin != 1 || before.code < 0x18 ||
            before.code > 0x1F) {
            continue;
        }
        std::array<std::uint8_t, 6> changed{};
        std::size_t size = 0;
        for (std::int32_t k = before.begin; k < at; ++k) changed[size++] = bytes[static_cast<std::size_t>(k)];
        for (const std::uint8_t b : replacement) changed[size++] = b;
        for (std::size_t k = static_cast<std::size_t>(at) + 1; size < changed.size() && k < bytes.size(); ++k) {
            changed[size++] = bytes[k];
        }
        if (control_command_at({changed.data(), size}, 0).length != 0) return false;
    }
    return true;
}

// Breaks every line that is too wide at its last space that leaves it within
// the width; a line with no such space runs on to its first space after the
// width, which ends it.
Edits break_lines(std::span<const std::uint8_t> bytes, const TextPieces& text, const TextLayout& layout) {
    Edits edits;
    int width = 0;
    std::optional<std::size_t> space;  // the last space the line may break at
    int width_before_space = 0;
    bool too_wide = false;  // no space to break at before the width
    for (std::size_t i = 0; i < text.pieces.size(); ++i) {
        const TextPiece& piece = text.pieces[i];
        if (ends_line(piece)) {
            width = 0;
            space.reset();
            too_wide = false;
            continue;
        }
        if (piece.is_space() && keeps_commands(bytes, text, i, {kNewline})) {
            if (too_wide) {
                edits[piece.begin] = {kNewline};
                width = 0;
                too_wide = false;
                continue;
            }
            space = i;
            width_before_space = width;
        }
        width += piece.width;
        if (too_wide || width <= layout.line_width) continue;
        if (space) {
            const TextPiece& at = text.pieces[*space];
            edits[at.begin] = {kNewline};
            width -= width_before_space + at.width;
            space.reset();
        }
        too_wide = width > layout.line_width;
    }
    return edits;
}

struct Applied {
    Bytes bytes;
    std::vector<std::int32_t> origin;  // for each byte, the offset it comes from
};

Applied apply_edits(std::span<const std::uint8_t> bytes, const Edits& edits) {
    Applied applied;
    applied.bytes.reserve(bytes.size() + edits.size() * 2);
    applied.origin.reserve(bytes.size() + edits.size() * 2);
    auto edit = edits.begin();
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        const auto offset = static_cast<std::int32_t>(k);
        if (edit != edits.end() && edit->first == offset) {
            applied.bytes.insert(applied.bytes.end(), edit->second.begin(), edit->second.end());
            applied.origin.insert(applied.origin.end(), edit->second.size(), offset);
            ++edit;
        } else {
            applied.bytes.push_back(bytes[k]);
            applied.origin.push_back(offset);
        }
    }
    return applied;
}

std::size_t piece_at(const TextPieces& text, std::int32_t offset) {
    const auto found = std::lower_bound(text.pieces.begin(), text.pieces.end(), offset,
                                        [](const TextPiece& piece, std::int32_t at) { return piece.begin < at; });
    return static_cast<std::size_t>(found - text.pieces.begin());
}

struct Wrap {
    Edits edits;
    Bytes bytes;
    EntryLayout layout;
};

Wrap wrap(std::span<const std::uint8_t> bytes, const TextLayout& layout, const TextDictionary& dictionary,
          const CharacterTable& table) {
    const TextPieces text = read_text_pieces(bytes, layout, dictionary, std::numeric_limits<std::size_t>::max(), table);
    Wrap result;
    result.edits = break_lines(bytes, text, layout);
    // One window at a time: each new window break changes which lines the
    // windows after it hold.
    for (;;) {
        Applied applied = apply_edits(bytes, result.edits);
        EntryLayout laid = lay_out_text(applied.bytes, layout, dictionary, table);
        const auto fault = std::find_if(laid.faults.begin(), laid.faults.end(),
                                        [](const LayoutFault& f) { return f.kind == LayoutFaultKind::kTooManyLines; });
        if (fault == laid.faults.end()) {
            result.bytes = std::move(applied.bytes);
            result.layout = std::move(laid);
            return result;
        }
        // The break that ends the window's last line that fits.
        const LayoutLine& last =
            laid.windows[static_cast<std::size_t>(fault->window)].lines[static_cast<std::size_t>(fault->line - 1)];
        const std::int32_t at = applied.origin[static_cast<std::size_t>(last.end)];
        const bool replaceable = keeps_commands(bytes, text, piece_at(text, at), {kWaitForUser, kClearWindow});
        result.edits[at] =
            replaceable ? Bytes{kWaitForUser, kClearWindow} : Bytes{kNewline, kWaitForUser, kClearWindow};
    }
}

// The lines still too wide, each from its first piece that shows to its last.
std::vector<LongWord> long_words(const Wrap& wrapped, const TextLayout& layout, const TextDictionary& dictionary,
                                 const CharacterTable& table) {
    std::vector<LongWord> words;
    const TextPieces text =
        read_text_pieces(wrapped.bytes, layout, dictionary, std::numeric_limits<std::size_t>::max(), table);
    const auto shows = [&](std::size_t k, const LayoutLine& line) {
        return k < text.pieces.size() && text.pieces[k].begin < line.end && !text.pieces[k].shown.empty();
    };
    for (const LayoutFault& fault : wrapped.layout.faults) {
        if (fault.kind != LayoutFaultKind::kLineTooWide) continue;
        const LayoutLine& line =
            wrapped.layout.windows[static_cast<std::size_t>(fault.window)].lines[static_cast<std::size_t>(fault.line)];
        std::size_t first = piece_at(text, line.begin);
        while (first < text.pieces.size() && text.pieces[first].begin < line.end && !shows(first, line)) ++first;
        std::size_t last = first;
        for (std::size_t k = first; k < text.pieces.size() && text.pieces[k].begin < line.end; ++k) {
            if (shows(k, line)) last = k;
        }
        words.push_back({fault.window, fault.line, text.pieces[first].begin, text.pieces[last].end, line.width,
                         line.text, line.shown});
    }
    return words;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The text that writes `replacement` in place of the characters that wrote the
// byte: in a group its numbers, elsewhere a group of its own. Where the
// replacement keeps the byte first, its characters stay as they were.
std::string replacement_text(std::string_view text, const EncodedByte& source, const Bytes& replacement) {
    const bool keeps = replacement.front() == source.byte;
    std::string numbers;
    for (std::size_t k = keeps ? 1 : 0; k < replacement.size(); ++k) {
        if (!numbers.empty()) numbers.push_back(' ');
        numbers.push_back(kHexDigits[replacement[k] >> 4]);
        numbers.push_back(kHexDigits[replacement[k] & 0x0F]);
    }
    const std::string kept(keeps ? text.substr(source.begin, source.end - source.begin) : std::string_view());
    if (source.in_group) return kept.empty() ? numbers : kept + " " + numbers;
    return kept + "[" + numbers + "]";
}

}  // namespace

WrappedBytes wrap_text(std::span<const std::uint8_t> bytes, const TextLayout& layout, const TextDictionary& dictionary,
                       const CharacterTable& table) {
    Wrap wrapped = wrap(bytes, layout, dictionary, table);
    WrappedBytes result;
    result.changed = !wrapped.edits.empty();
    result.long_words = long_words(wrapped, layout, dictionary, table);
    result.bytes = std::move(wrapped.bytes);
    result.layout = std::move(wrapped.layout);
    return result;
}

WrappedText wrap_bracket_text(std::string_view text, const TextLayout& layout, const TextDictionary& dictionary,
                              const CharacterTable& table) {
    WrappedText result;
    if (measure_text(text) < 0) {
        result.text = std::string(text);
        result.brackets_match = false;
        return result;
    }
    const std::vector<EncodedByte> traced = encode_text_traced(text, table);
    Bytes bytes;
    bytes.reserve(traced.size());
    for (const EncodedByte& b : traced) bytes.push_back(b.byte);
    Wrap wrapped = wrap(bytes, layout, dictionary, table);

    std::size_t cursor = 0;
    for (const auto& [at, replacement] : wrapped.edits) {
        const EncodedByte& source = traced[static_cast<std::size_t>(at)];
        result.text.append(text.substr(cursor, source.begin - cursor));
        result.text += replacement_text(text, source, replacement);
        cursor = source.end;
    }
    result.text.append(text.substr(cursor));
    result.changed = !wrapped.edits.empty();

    // The long words' bytes as characters of the wrapped text, a group's
    // brackets with them where they start or end with the group.
    result.long_words = long_words(wrapped, layout, dictionary, table);
    if (!result.long_words.empty()) {
        const std::string_view wrapped_text = result.text;
        const std::vector<EncodedByte> spans = encode_text_traced(wrapped_text, table);
        for (LongWord& word : result.long_words) {
            const EncodedByte& first = spans[static_cast<std::size_t>(word.begin)];
            const EncodedByte& last = spans[static_cast<std::size_t>(word.end - 1)];
            std::size_t begin = first.begin;
            std::size_t end = last.end;
            if (first.in_group) {
                const std::size_t open = wrapped_text.find_last_not_of(' ', begin - 1);
                if (open != std::string_view::npos && wrapped_text[open] == '[') begin = open;
            }
            if (last.in_group) {
                const std::size_t close = wrapped_text.find_first_not_of(' ', end);
                if (close != std::string_view::npos && wrapped_text[close] == ']') end = close + 1;
            }
            word.begin = static_cast<std::int32_t>(begin);
            word.end = static_cast<std::int32_t>(end);
        }
    }
    result.layout = std::move(wrapped.layout);
    return result;
}

}  // namespace stonehaven
