// An entry's layout as both front ends show it, row by row: each line of each
// window as the game shows it (inserted texts as their placeholders), a rule
// between windows, and a mark on every line that is too wide and on the first
// line of a window that has too many. `show --view layout` prints the rows; the
// editor's preview pane shows them under the edit box.
#pragma once

#include <string>
#include <vector>

#include "codec/text_layout.h"

namespace stonehaven {

struct LayoutViewRow {
    enum Kind { kLine, kRule, kNote };
    Kind kind = kLine;
    // The line's characters (game text, 8-bit: LayoutLine::text), the rule,
    // or a note about the whole entry ("the entry has jumps").
    std::string text;
    // Why the line, or the window from this line on, does not fit: empty when
    // it fits. "31 characters wide (a line holds 28)", "the window has 4
    // lines (it holds 3)", both separated by "; " when both hold.
    std::string mark;
    int window = 0;  // a line's window, counted from 0
    // The same as `text` in UTF-8, the characters through the character table
    // (LayoutLine::shown).
    std::string shown;
};

// The note of an entry that shows nothing, and of one with jumps.
inline constexpr const char* kLayoutShowsNothing = "(the entry shows no text)";
inline constexpr const char* kLayoutHasJumps = "the entry has jumps";

// The rows of `laid`, laid out in `layout`'s window: its lines, a rule of
// line-width dashes (at most 80) between windows, and the notes.
std::vector<LayoutViewRow> layout_view(const EntryLayout& laid, const TextLayout& layout);

// A row as one line of text: the text, and "  <- " and the mark where it has one.
std::string layout_view_line(const LayoutViewRow& row);
// The same in UTF-8, from `shown`.
std::string layout_view_line_utf8(const LayoutViewRow& row);

}  // namespace stonehaven
