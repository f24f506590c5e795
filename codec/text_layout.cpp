/*
 * Turns an entry's stored bytes into windows of lines and checks them against the limits of a
 * TextLayout. read_text_pieces cuts the bytes into pieces, asking control_command_at how far a
 * command reaches; lay_out_pieces then feeds them to a WindowBuilder, which gathers lines and
 * records faults as it closes a window. Pieces hold views into the dictionary or static tables and
 * a pointer to the character table, so these must live until the layout is built; the finished
 * EntryLayout owns its strings. The parse functions fill a TextLayout beforehand, and the describe
 * functions put faults into words afterwards.
 */
#include "codec/text_layout.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>

#include "codec/text_decoder.h"

namespace stonehaven {

namespace {

// Proves at compile time that kInsertKinds[k] has the role kName + k, which is what lets
// kind_index find a position by subtraction. The last line also pins the end of the array to
// kCharacter, so reordering either list stops the build instead of mixing up widths.
constexpr bool kinds_follow_the_roles() {
    for (std::size_t k = 0; k < kInsertKindCount; ++k) {
        if (static_cast<std::size_t>(kInsertKinds[k].role) != static_cast<std::size_t>(LayoutRole::kName) + k) {
            return false;
        }
    }
    return kInsertKinds.back().role == LayoutRole::kCharacter;
}
static_assert(kinds_follow_the_roles(), "the kinds of inserted text follow their roles, kName first");

// The kind's position in kInsertKinds, or kInsertKindCount for a role that
// inserts nothing.
constexpr std::size_t kind_index(LayoutRole role) {
    const auto r = static_cast<std::size_t>(role);
    const auto first = static_cast<std::size_t>(LayoutRole::kName);
    // The test r >= first has to come before the subtraction: both are unsigned, so a role below
    // kName would otherwise wrap to a huge value.
    return r >= first && r - first < kInsertKindCount ? r - first : kInsertKindCount;
}

// A whole number from `low` to kMaxLayoutSize, digits only.
bool parse_size(std::string_view text, int low, int& value) {
    // With three characters at most, the value cannot overflow an int; "1000" is refused here by
    // its length, while "007" passes as 7.
    if (text.empty() || text.size() > 3) return false;
    int parsed = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // from_chars stops at the first character it cannot use and still reports success, so the end
    // pointer is compared too: "28x" parses as 28 but ends one character early and is refused.
    if (failure != std::errc() || end != text.data() + text.size()) return false;
    if (parsed < low || parsed > kMaxLayoutSize) return false;
    value = parsed;
    return true;
}

// The text before the first `separator` and after it; none without one.
struct Sides {
    std::string_view left;
    std::string_view right;
};
std::optional<Sides> split_at(std::string_view text, char separator) {
    // The first separator decides. "28:3:1" splits into "28" and "3:1", and parse_size then
    // refuses the right side because of the colon left in it.
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos) return std::nullopt;
    return Sides{text.substr(0, at), text.substr(at + 1)};
}

// Returns false in every case, so a parser can set its message and fail in one return statement.
bool refuse(std::string& error, std::string message) {
    error = std::move(message);
    return false;
}

std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    out.append(text);
    out.push_back('"');
    return out;
}

std::string whole_number(int low) {
    return "a whole number from " + std::to_string(low) + " to " + std::to_string(kMaxLayoutSize);
}

std::string kind_names() {
    std::string names;
    for (const InsertKind& kind : kInsertKinds) {
        if (!names.empty()) names += ", ";
        names += kind.name;
    }
    return names;
}

constexpr bool has_sub_code(std::uint8_t code) { return code >= 0x18 && code <= 0x1F; }

// Every byte value as a one-character string, for the pieces that show a
// character.
constexpr std::array<char, 256> make_characters() {
    std::array<char, 256> characters{};
    for (std::size_t b = 0; b < 256; ++b) characters[b] = static_cast<char>(b);
    return characters;
}
constexpr std::array<char, 256> kCharacters = make_characters();

}  // namespace

const InsertKind* find_insert_kind(std::string_view name) {
    for (const InsertKind& kind : kInsertKinds) {
        if (kind.name == name) return &kind;
    }
    return nullptr;
}

const InsertKind* insert_kind_of(LayoutRole role) {
    const std::size_t k = kind_index(role);
    return k < kInsertKindCount ? &kInsertKinds[k] : nullptr;
}

int TextLayout::insert_width(LayoutRole role) const {
    const std::size_t k = kind_index(role);
    return k < kInsertKindCount ? insert_widths[k] : 0;
}

bool parse_window_size(std::string_view text, TextLayout& layout, std::string& error) {
    const std::optional<Sides> sides = split_at(text, ':');
    if (!sides) return refuse(error, "window size " + quoted(text) + " is not WIDTH:LINES, such as 28:3");
    int width = 0;
    int lines = 0;
    if (!parse_size(sides->left, 1, width)) {
        return refuse(error, "line width " + quoted(sides->left) + " in window size " + quoted(text) + " is not " +
                                 whole_number(1));
    }
    if (!parse_size(sides->right, 1, lines)) {
        return refuse(error, "lines per window " + quoted(sides->right) + " in window size " + quoted(text) +
                                 " is not " + whole_number(1));
    }
    // Both numbers are stored only after both have passed, so a good width beside a bad line count
    // leaves the layout untouched.
    layout.line_width = width;
    layout.lines_per_window = lines;
    return true;
}

bool parse_insert_width(std::string_view text, TextLayout& layout, std::string& error) {
    const std::optional<Sides> sides = split_at(text, '=');
    if (!sides) return refuse(error, "inserted text width " + quoted(text) + " is not NAME=N, such as name=8");
    const InsertKind* kind = find_insert_kind(sides->left);
    if (kind == nullptr) {
        return refuse(error, quoted(sides->left) + " in " + quoted(text) + " is not a kind of inserted text (" +
                                 kind_names() + ")");
    }
    int width = 0;
    if (!parse_size(sides->right, 0, width)) {
        return refuse(error, "width " + quoted(sides->right) + " in " + quoted(text) + " is not " + whole_number(0));
    }
    // The index is in range without a check: the kind came from kInsertKinds, whose order the
    // static_assert ties to the roles. A width of 0 is allowed here, unlike in the window size.
    layout.insert_widths[kind_index(kind->role)] = width;
    return true;
}

namespace {

std::string counted(int n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

std::string describe_layout_fault(const LayoutFault& fault) {
    const std::string window = "window " + std::to_string(fault.window + 1);
    if (fault.kind == LayoutFaultKind::kTooManyLines) {
        return window + ": " + counted(fault.amount, "line", "lines") + " (a window holds " +
               std::to_string(fault.limit) + ")";
    }
    return window + ", line " + std::to_string(fault.line + 1) + ": " +
           counted(fault.amount, "character", "characters") + " wide (a line holds " + std::to_string(fault.limit) +
           ")";
}

std::string describe_layout_faults(std::span<const LayoutFault> faults) {
    std::string text;
    for (const LayoutFault& fault : faults) {
        if (!text.empty()) text += "; ";
        text += describe_layout_fault(fault);
    }
    return text;
}

std::vector<std::string> count_layout_faults(std::span<const LayoutFault> faults) {
    // Counting faults gives lines and windows directly, since close_window records at most one
    // kLineTooWide per line and one kTooManyLines per window.
    const auto count = [&](LayoutFaultKind kind) {
        return static_cast<int>(
            std::count_if(faults.begin(), faults.end(), [&](const LayoutFault& f) { return f.kind == kind; }));
    };
    std::vector<std::string> parts;
    if (const int wide = count(LayoutFaultKind::kLineTooWide)) {
        parts.push_back(counted(wide, "line", "lines") + " too wide");
    }
    if (const int long_windows = count(LayoutFaultKind::kTooManyLines)) {
        parts.push_back(counted(long_windows, "window", "windows") + " too long");
    }
    return parts;
}

std::string describe_window_size(const TextLayout& layout) {
    return "a window of " + counted(layout.line_width, "character", "characters") + " and " +
           counted(layout.lines_per_window, "line", "lines");
}

ControlCommand control_command_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    // Reads past the end give 0xFF instead of touching memory outside the span, so a command cut
    // short still gets a row lookup; its length then lets read_text_pieces notice the cut.
    const auto byte = [&](std::size_t k) -> std::uint8_t { return at + k < bytes.size() ? bytes[at + k] : 0xFF; };
    const std::uint8_t code = byte(0);
    const std::span<const ControlCodeRow> table = control_code_table();
    const ControlCodeRow* found = nullptr;
    if (!has_sub_code(code)) {
        for (const ControlCodeRow& row : table) {
            if (row.code == code) found = &row;
        }
    } else {
        // The sub-code chooses the row, and for some sub-codes a selector after
        // it; a sub-code without a row of its own falls to the family's row of
        // the other sub-codes, where it has one.
        const std::uint8_t sub_code = byte(1);
        const ControlCodeRow* other = nullptr;
        bool listed = false;
        for (const ControlCodeRow& row : table) {
            if (row.code != code) continue;
            if (row.sub_code == kAnyOther) other = &row;
            if (row.sub_code != sub_code) continue;
            listed = true;
            if (row.selector == kNoByte || row.selector == byte(2)) found = &row;
        }
        // The family's general row applies only when the sub-code has no row at all. A listed
        // sub-code whose selector matches none of its rows stays null with length 0, so the
        // command then covers just its code byte.
        if (!listed) found = other;
    }
    return {found, found != nullptr ? found->length : 0};
}

TextPieces read_text_pieces(std::span<const std::uint8_t> bytes, const TextLayout& layout,
                            const TextDictionary& dictionary, std::size_t limit, const CharacterTable& table) {
    TextPieces result;
    result.table = &table;
    std::size_t at = 0;
    while (at < bytes.size() && at < limit) {
        TextPiece piece;
        piece.code = bytes[at];
        piece.begin = static_cast<std::int32_t>(at);
        std::size_t end = at + 1;
        switch (classify_byte(piece.code)) {
        case kPrintable:
            piece.kind = TextPiece::kCharacter;
            piece.width = 1;
            // The stored byte is the character plus 0x30: 0x71 shows index 0x41, "A". The cast
            // keeps the index within the 256 entries.
            piece.shown = {&kCharacters[static_cast<std::uint8_t>(piece.code - 0x30)], 1};
            break;
        case kDictionaryRef:
            piece.kind = TextPiece::kReference;
            end = at + 2;
            // The second byte is read only if it exists; otherwise the piece stays blank and the
            // check after the switch drops it. For 16 05 the slot is 1 * 256 + 5 = 261.
            if (end <= bytes.size()) {
                piece.shown = dictionary.slot(TextDictionary::slot_index(piece.code, bytes[at + 1]));
                piece.width = static_cast<int>(piece.shown.size());
            }
            break;
        default: {
            piece.kind = TextPiece::kCommand;
            const ControlCommand command = control_command_at(bytes, at);
            end = at + 1 + static_cast<std::size_t>(command.length);
            if (command.row != nullptr) piece.role = command.row->layout;
            if (const InsertKind* kind = insert_kind_of(piece.role)) {
                // The room taken is the configured width, not the placeholder's length: with
                // name=8 the line grows by 8 although «NAME» has 6 characters.
                piece.width = layout.insert_width(piece.role);
                piece.shown = kind->placeholder;
            }
            break;
        }
        }
        // An incomplete piece is not stored and `at` stays at its first byte, so byte_count covers
        // whole pieces only.
        if (end > bytes.size()) {
            result.cut = true;
            break;
        }
        piece.end = static_cast<std::int32_t>(end);
        result.pieces.push_back(piece);
        at = end;
        // Tested after the piece is stored, so the end code is the last piece and is included in
        // byte_count.
        if (piece.kind == TextPiece::kCommand && piece.code == 0x02) {
            result.ended = true;
            break;
        }
    }
    result.byte_count = static_cast<std::int32_t>(at);
    return result;
}

namespace {

// Gathers the lines of the window being laid out and closes each window.
class WindowBuilder {
public:
    WindowBuilder(const TextLayout& layout, const CharacterTable& table, EntryLayout& result)
        : layout_(layout), table_(table), result_(result) {}

    void add(const TextPiece& piece) {
        line_.width += piece.width;
        line_.text.append(piece.shown);
        if (piece.kind != TextPiece::kCommand) {
            // The text collects the raw 8-bit characters while the UTF-8 form goes through the
            // table one character at a time. Placeholders bypass the table because they have a
            // ready UTF-8 form.
            for (const char c : piece.shown) table_.append_utf8(line_.shown, c);
        } else if (const InsertKind* kind = insert_kind_of(piece.role)) {
            line_.shown.append(kind->placeholder_utf8);
        }
    }

    void break_line(const TextPiece& piece) {
        // One break right at the window's start adds no line.
        if (!fresh_ || !line_.text.empty()) end_line(piece.begin);
        fresh_ = false;
        // Set after end_line, which resets the line and would wipe the new start.
        line_.begin = piece.end;
    }

    void break_window(std::int32_t at, std::int32_t next) {
        // An unfinished line counts only if it has text, so a break just before the window's end
        // leaves no blank line behind.
        if (!line_.text.empty()) end_line(at);
        const bool shows =
            std::any_of(lines_.begin(), lines_.end(), [](const LayoutLine& l) { return !l.text.empty(); });
        // A window of blank lines is dropped without taking a number, so the window numbers in
        // faults count only windows that show something. A line of spaces does count, as its text
        // is not empty.
        if (shows) close_window();
        lines_.clear();
        fresh_ = true;
        line_ = LayoutLine{};
        line_.begin = next;
    }

private:
    void end_line(std::int32_t at) {
        line_.end = at;
        lines_.push_back(std::move(line_));
        line_ = LayoutLine{};
    }

    void close_window() {
        const int window = static_cast<int>(result_.windows.size());
        const int count = static_cast<int>(lines_.size());
        for (int l = 0; l < count; ++l) {
            // Equality, not "greater than", gives one fault per window, placed at the first line
            // that does not fit: 5 lines with a limit of 3 report line index 3 and amount 5. Later
            // lines still have their widths checked.
            if (l == layout_.lines_per_window) {
                result_.faults.push_back({LayoutFaultKind::kTooManyLines, window, l, count, layout_.lines_per_window});
            }
            const int width = lines_[static_cast<std::size_t>(l)].width;
            if (width > layout_.line_width) {
                result_.faults.push_back({LayoutFaultKind::kLineTooWide, window, l, width, layout_.line_width});
            }
        }
        // Moving the lines out must follow the loop that reads their widths; the clear afterwards
        // puts the moved-from vector back into a known state.
        result_.windows.push_back({std::move(lines_)});
        lines_.clear();
    }

    const TextLayout& layout_;
    const CharacterTable& table_;
    EntryLayout& result_;
    std::vector<LayoutLine> lines_;
    LayoutLine line_;
    bool fresh_ = true;  // nothing of the window, not even a break, yet
};

}  // namespace

EntryLayout lay_out_pieces(const TextPieces& pieces, const TextLayout& layout) {
    EntryLayout result;
    result.ended = pieces.ended;
    result.cut = pieces.cut;
    result.byte_count = pieces.byte_count;
    WindowBuilder windows(layout, *pieces.table, result);
    // Without an end code the last line runs to the end of the covered bytes; with one, it stops
    // where that code begins.
    std::int32_t end = pieces.byte_count;
    for (const TextPiece& piece : pieces.pieces) {
        if (piece.kind == TextPiece::kCommand && piece.code == 0x02) {
            end = piece.begin;
            break;
        }
        switch (piece.role) {
        case LayoutRole::kLineBreak: windows.break_line(piece); break;
        case LayoutRole::kWindowBreak: windows.break_window(piece.begin, piece.end); break;
        case LayoutRole::kJump: result.has_jumps = true; break;
        default: windows.add(piece); break;
        }
    }
    // Closes whatever is still open, as an entry need not finish with a window break.
    windows.break_window(end, end);
    return result;
}

EntryLayout lay_out_text(std::span<const std::uint8_t> bytes, const TextLayout& layout,
                         const TextDictionary& dictionary, const CharacterTable& table) {
    return lay_out_pieces(read_text_pieces(bytes, layout, dictionary, std::numeric_limits<std::size_t>::max(), table),
                          layout);
}

EntryLayout lay_out_entry(const ByteSource& source, std::int32_t offset, const TextLayout& layout,
                          const TextDictionary& dictionary, const CharacterTable& table) {
    // The decoder takes tokens while fewer than kEntryByteLimit bytes are behind
    // it: the last may be a command of up to 7 bytes.
    constexpr std::size_t kLimit = kEntryByteLimit;
    // A piece may begin as late as byte kLimit - 1, so the extra 8 bytes let that last command be
    // read whole instead of being reported as cut.
    const std::span<const std::uint8_t> bytes = source.bytes(offset, kLimit + 8);
    return lay_out_pieces(read_text_pieces(bytes, layout, dictionary, kLimit, table), layout);
}

}  // namespace stonehaven
