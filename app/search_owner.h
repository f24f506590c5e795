// What the Search dialog needs from the window that opened it: the current row
// to start after, and a way to make a found row current.
#pragma once

namespace stonehaven {

class SearchOwner {
public:
    virtual ~SearchOwner() = default;
    // The list's selection mark, -1 when no row holds it.
    virtual int selection_mark() const = 0;
    // Makes `row` current: selected, highlighted, scrolled into view and shown.
    virtual void select_row(int row) = 0;
};

}  // namespace stonehaven
