// How an entry's text falls into the game's text window: a fixed number of
// characters per line and of lines per window. The layout follows the entry's
// bytes as stored, in order: a character takes one place (the font has one
// width), a dictionary reference the characters of its string, a command that
// inserts text of the game's making (a name, a number) the width set for its
// kind, and every other command none. NEWLINE ends a line; CLEAR WINDOW, the
// WAIT FOR USER and the CLOSE WINDOW commands end a window (the control-code
// table's layout column). Jumps are not followed: the text after one is laid
// out as if it went on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec/byte_source.h"
#include "codec/charset.h"
#include "codec/control_codes.h"
#include "codec/text_dictionary.h"

namespace stonehaven {

// ---------------------------------------------------------------------------
// Kinds of inserted text

// One kind of text that a command inserts, by its role in the control-code table.
struct InsertKind {
    LayoutRole role;
    std::string_view name;         // as in "name=8", lower case
    std::string_view placeholder;  // what a line shows in its place: "«NAME»" in Latin-1
    int default_width;
    std::string_view placeholder_utf8;  // the same in UTF-8
};

inline constexpr std::size_t kInsertKindCount = 5;

// In the order of the roles, kName first.
inline constexpr std::array<InsertKind, kInsertKindCount> kInsertKinds{{
    {LayoutRole::kName, "name",
     "\xAB"
     "NAME"
     "\xBB",
     8,
     "\xC2\xAB"
     "NAME"
     "\xC2\xBB"},
    {LayoutRole::kItem, "item",
     "\xAB"
     "ITEM"
     "\xBB",
     8,
     "\xC2\xAB"
     "ITEM"
     "\xC2\xBB"},
    {LayoutRole::kTeleport, "teleport",
     "\xAB"
     "TELEPORT"
     "\xBB",
     8,
     "\xC2\xAB"
     "TELEPORT"
     "\xC2\xBB"},
    {LayoutRole::kNumber, "number",
     "\xAB"
     "NUMBER"
     "\xBB",
     4,
     "\xC2\xAB"
     "NUMBER"
     "\xC2\xBB"},
    {LayoutRole::kCharacter, "char",
     "\xAB"
     "CHAR"
     "\xBB",
     1,
     "\xC2\xAB"
     "CHAR"
     "\xC2\xBB"},
}};

// The kind of that name (exactly as listed), or null.
const InsertKind* find_insert_kind(std::string_view name);
// The kind a role inserts, or null for the roles that insert nothing.
const InsertKind* insert_kind_of(LayoutRole role);

// ---------------------------------------------------------------------------
// The window

inline constexpr int kDefaultLineWidth = 28;
inline constexpr int kDefaultLinesPerWindow = 3;
inline constexpr int kMaxLayoutSize = 999;  // the most a width or a line count may be

constexpr std::array<int, kInsertKindCount> default_insert_widths() {
    std::array<int, kInsertKindCount> widths{};
    for (std::size_t k = 0; k < kInsertKindCount; ++k) widths[k] = kInsertKinds[k].default_width;
    return widths;
}

struct TextLayout {
    int line_width = kDefaultLineWidth;
    int lines_per_window = kDefaultLinesPerWindow;
    // By kind, in the order of kInsertKinds.
    std::array<int, kInsertKindCount> insert_widths = default_insert_widths();

    // The width of the text a command of this role inserts: 0 for a role that
    // inserts nothing.
    int insert_width(LayoutRole role) const;
};

// "WIDTH:LINES" (such as "28:3"): sets the line width and the lines per window,
// each a whole number from 1 to kMaxLayoutSize. False with a message naming
// what is wrong otherwise; the layout is then left as it was.
bool parse_window_size(std::string_view text, TextLayout& layout, std::string& error);
// "NAME=N" (such as "item=12"): sets the width of that kind of inserted text,
// from 0 to kMaxLayoutSize. False with a message otherwise, the layout unchanged.
bool parse_insert_width(std::string_view text, TextLayout& layout, std::string& error);

// ---------------------------------------------------------------------------
// Commands

// The command whose code byte is at `at`: its row (null for an undescribed
// code, sub-code or selector) and the bytes it covers after the code byte, as
// the decoder takes them. A sub-code or selector past the end of the bytes is
// taken as FF, as the decoder reads past the end of the file. The length may
// run past the end of the bytes.
struct ControlCommand {
    const ControlCodeRow* row = nullptr;
    int length = 0;
};
ControlCommand control_command_at(std::span<const std::uint8_t> bytes, std::size_t at);

// ---------------------------------------------------------------------------
// Pieces

// One piece of an entry, in the order of its bytes: a character, a dictionary
// reference or a command with the bytes it covers.
struct TextPiece {
    enum Kind : std::uint8_t { kCharacter, kReference, kCommand };
    Kind kind = kCharacter;
    LayoutRole role = LayoutRole::kNone;  // a command's role, kNone for the others
    std::uint8_t code = 0;                // the first byte
    std::int32_t begin = 0;               // the bytes [begin, end)
    std::int32_t end = 0;
    int width = 0;  // the room it takes in a line
    // What a line shows of it: the character, the reference's string, an
    // inserted text's placeholder, nothing for any other command. Points into
    // static storage or into the dictionary, which must outlive it.
    std::string_view shown;

    bool is_space() const { return kind == kCharacter && code == 0x50; }
};

struct TextPieces {
    std::vector<TextPiece> pieces;
    // What the characters and references show (must outlive the pieces).
    const CharacterTable* table = &CharacterTable::game();
    bool ended = false;           // the last piece is the end code
    bool cut = false;             // the bytes end inside a command or a reference
    std::int32_t byte_count = 0;  // the bytes the pieces cover
};

// The pieces of an entry's bytes, from the first up to the end code, to the
// last whole piece, or to the last piece begun below `limit` bytes (so that a
// command begun below it is taken whole, as the decoder takes it).
TextPieces read_text_pieces(std::span<const std::uint8_t> bytes, const TextLayout& layout,
                            const TextDictionary& dictionary,
                            std::size_t limit = std::numeric_limits<std::size_t>::max(),
                            const CharacterTable& table = CharacterTable::game());

// ---------------------------------------------------------------------------
// Laying an entry out

// One line of a window: the bytes from `begin` up to `end` (offsets in the
// entry; the break that ends it, if any, stands at `end`), its width in
// characters and what it shows: the game's characters, inserted texts as their
// kinds' placeholders.
struct LayoutLine {
    std::int32_t begin = 0;
    std::int32_t end = 0;
    int width = 0;
    std::string text;   // 8-bit: the library's characters, the placeholders in Latin-1
    std::string shown;  // UTF-8: the characters through the character table, the placeholders
};

// A window's lines. A line break right at a window's start and an empty last
// line (a break just before the window's end) add no line; a window that
// shows nothing, blank lines at most, is none.
struct LayoutWindow {
    std::vector<LayoutLine> lines;
};

enum class LayoutFaultKind : std::uint8_t {
    kLineTooWide,   // a line wider than the line width
    kTooManyLines,  // a window of more lines than a window holds
};

struct LayoutFault {
    LayoutFaultKind kind = LayoutFaultKind::kLineTooWide;
    int window = 0;  // counted from 0
    // The line that is too wide, or the first line that does not fit the window.
    int line = 0;
    int amount = 0;  // the line's width, or the window's number of lines
    int limit = 0;   // the line width, or the lines per window
};

struct EntryLayout {
    std::vector<LayoutWindow> windows;
    std::vector<LayoutFault> faults;  // in the order of the windows and lines
    bool has_jumps = false;           // GOTO, BRANCH or an IF: the text may go on elsewhere
    bool ended = false;               // the end code was reached
    bool cut = false;                 // the bytes ended inside a command or a reference
    std::int32_t byte_count = 0;      // the bytes laid out, the end code included
};

// ---------------------------------------------------------------------------
// Faults in words

// "window 1, line 2: 31 characters wide (a line holds 28)" or "window 2: 4
// lines (a window holds 3)": windows and lines counted from 1.
std::string describe_layout_fault(const LayoutFault& fault);
// Each fault described, separated by "; ".
std::string describe_layout_faults(std::span<const LayoutFault> faults);
// One part for each kind of fault there is: "2 lines too wide", "1 window too long".
std::vector<std::string> count_layout_faults(std::span<const LayoutFault> faults);
// "a window of 28 characters and 3 lines".
std::string describe_window_size(const TextLayout& layout);

// The layout of an entry's pieces.
EntryLayout lay_out_pieces(const TextPieces& pieces, const TextLayout& layout);

// The layout of an entry's bytes, from the first up to the end code (or to the
// last whole command or reference, or the end of the bytes).
EntryLayout lay_out_text(std::span<const std::uint8_t> bytes, const TextLayout& layout,
                         const TextDictionary& dictionary, const CharacterTable& table = CharacterTable::game());

// The layout of the entry at `offset` of the image, as far as the decoder takes
// it: up to its end code, or to the last command begun below kEntryByteLimit
// bytes, or to the end of the image.
EntryLayout lay_out_entry(const ByteSource& source, std::int32_t offset, const TextLayout& layout,
                          const TextDictionary& dictionary, const CharacterTable& table = CharacterTable::game());

}  // namespace stonehaven
